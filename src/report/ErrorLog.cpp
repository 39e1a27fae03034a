// ErrorLog: the code table (189 detail texts, 31 user messages and the message of every code),
// the recording of codes and the writing of the error report.
#include "report/ErrorLog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <sys/stat.h>

#include "report/Diagnostics.h"
#include "report/TextFormat.h"

namespace {

// Both kDetailTexts and kMessageOfCode are sized by this count, and every public entry checks a
// code against it before indexing. A new code therefore needs a detail text and a message index at
// the same position in both tables.
constexpr int kCodeCount = 189;
// Sizes kUserMessages. Record checks each message index against it before indexing, so a
// kMessageOfCode entry outside 0..30 records nothing.
constexpr int kMessageCount = 31;
// The bound handed to FormatText for every detail text and user message built from a record.
constexpr size_t kTextLimit = 255;

// The 31 user messages, by message index.
const char* const kUserMessages[kMessageCount] = {
    "An unknown error has occurred.",
    "A non-fatal clustering error has occurred. The solution may be flawed.",
    "A non-fatal linkage error has occurred. The solution may be flawed.",
    "A non-fatal hierarchy error has occurred. The solution may be flawed.",
    "A non-fatal visibility grid error has occurred. The solution may be flawed.",
    "Out of memory while clustering.",
    "Out of memory while creating linkages.",
    "Out of memory while creating light source geometry.",
    "Out of memory while creating the hierarchy.",
    "Out of memory while levelizing the hierarchy.",
    "Out of memory while creating the radiosity method.",
    "Out of memory while connecting the mesh.",
    "Out of memory (Vector/Matrix Library).",
    "Out of memory while setting up the system.",
    "Out of memory while creating the visibility grid.",
    "Out of memory while loading the scene description.",
    "Out of memory handling image data.",
    "A fatal error occurred while preparing the scene.",
    "A fatal error has occurred while configuring the system.",
    "A fatal error has occurred while loading the scene description.",
    "A fatal error has occurred while calculating the radiosity solution.",
    "A fatal error has occurred while processing the scene.",
    "A fatal error has occurred while writing the solution file.",
    "A fatal error has occurred while loading source geometry.",
    "The scene contains no light sources. Add at least one and try again.",
    "The scene does not contain legitimate point/polys/normals.",
    "The scene description file is invalid.",
    "A FACT geometry file descriptor shows a zero index. (Object: %s)",
    "A FACT geometry file could not be opened for reading. (File: %s)",
    "The scene description file could not be opened for reading.",
    "The solution file could not be opened for writing. (File: %s)",
};

// The detail texts, by detail index (equal to the code).
const char* const kDetailTexts[kCodeCount] = {
    "[0] Unknown Error",
    "[1] Cluster::CreateHierarchy (%f)",
    "[2] Cluster::CreateHierarchy (%f)",
    "[3] Cluster::Pull",
    "[4] Cluster::Pull",
    "[5] Cluster::Pull",
    "[6] Cluster::Pull",
    "[7] Cluster::Pull",
    "[8] Cluster::CalcLeafRadiosity",
    "[9] Cluster::MakeChildLinks",
    "[10] Cluster::EltSampleTransport",
    "[11] Cluster::EltCalcTransport",
    "[12] Cluster::EltProjArea",
    "[13] Cluster::EltProjArea",
    "[14] Cluster::EltMaxProjArea",
    "[15] Cluster::EltMaxProjArea",
    "[16] GenLink::CalcTransport",
    "[17] GenLink::CalcTransport",
    "[18] GenLink::Gather",
    "[19] GenLink::Gather",
    "[20] GenLink::Gather",
    "[21] GenLink::Gather",
    "[22] (HierMesh) Child1AlongEdge",
    "[23] (HierMesh) Child2AlongEdge",
    "[24] (HierMesh) EdgeVertex",
    "[25] (HierMesh) EdgeVertex1",
    "[26] HierRad::SetScene",
    "[27] HRLink::MakeLink",
    "[28] HRMeshElem:SubToSubFormFactor (%f)",
    "[29] RTGrid::PrepareGrid",
    "[30] RadMain::RunRadiosity (SetPreferences failed)",
    "[31] RadMain::RunRadiosity (LoadScene failed)",
    "[32] RadMain::RunRadiosity (Quit before performing radiosity)",
    "[33] RadMain::RunRadiosity (PerformRadiosity failed)",
    "[34] RadMain::LoadScene (RCNParser::LoadScene failed)",
    "[35] RadMain::LoadScene (RadControl::SetOptions failed)",
    "[36] RadMain::LoadScene (SceneUtilities::ValidateScene failed)",
    "[37] RadMain::LoadScene (SceneUtilities::ProcessObjects failed)",
    "[38] RadMain::LoadScene (SceneUtilities::ValidateSceneGeometry failed)",
    "[39] RadMain::PerformRadiosity (RadMethod::SetScene failed)",
    "[40] RadMain::PerformRadiosity (SceneUtilities::PostProcessObjects failed)",
    "[41] RadMain::PerformRadiosity (FACTWriter::WriteFile failed)",
    "[42] RCNParser::LoadScene",
    "[43] RCNParser::LoadScene",
    "[44] RCNParser::LoadScene (%s)",
    "[45] RCNParser::LoadScene",
    "[46] RCNParser::LoadScene",
    "[47] RCNParser::LoadScene",
    "[48] RCNParser::LoadScene (%i, %i, %i)",
    "[49] RCNParser::GetObjectTotal",
    "[50] RCNParser::GetObjectTotal",
    "[51] RCNParser::GetObject",
    "[52] RCNParser::GetObject",
    "[53] RCNParser::GetSceneOptions",
    "[54] RCNParser::GetGeometry",
    "[55] RCNParser::GetGeometryFileInfo",
    "[56] RCNParser::GetGroupOptions",
    "[57] RCNParser::GetSphereInfo",
    "[58] RCNParser::GetCupInfo (%f)",
    "[59] RCNParser::GetLightType (%i)",
    "[60] RCNParser::SkipBracket",
    "[61] ObjectUtilities::ConstructOppositeSides",
    "[62] ObjectUtilities::ValidateGeometry (no points)",
    "[63] ObjectUtilities::ValidateGeometry (no normals)",
    "[64] ObjectUtilities::ValidateGeometry (no polys)",
    "[65] SceneUtilities::ProcessObjects",
    "[66] SceneUtilities::ValidateScene (%i)",
    "[67] SceneUtilities::ValidateScene (%i)",
    "[68] SceneUtilities::ValidateScene (%s)",
    "[69] SceneUtilities::ValidateScene",
    "[70] SceneUtilities::ValidateSceneGeometry (%i)",
    "[71] FACTParser::LoadFACTGeometry (%s)",
    "[72] FACTParser::LoadFACTGeometry (%s)",
    "[73] FACTParser::LoadFACTGeometry (%s)",
    "[74] FACTParser::LoadFACTGeometry (%s)",
    "[75] FACTParser::LoadFACTGeometry (%s)",
    "[76] FACTParser::LoadFACTGeometry (%s)",
    "[77] FACTParser::LoadFACTGeometry (%s)",
    "[78] FACTParser::LoadFACTGeometry (%s)",
    "[79] FACTParser::GetCORD (%i)",
    "[80] FACTParser::GetDCOR (%i)",
    "[81] FACTParser::GetNVRT (%i)",
    "[82] FACTParser::GetTVRT (%i)",
    "[83] FACTParser::GetELEM (%i)",
    "[84] FACTWriter::WriteFile (%s)",
    "[85] FACTWriter::WriteFile",
    "[86] FACTWriter::WriteFile",
    "[87] FACTWriter::WriteFile",
    "[88] FACTWriter::WriteFile",
    "[89] FACTWriter::WriteFile (%i)",
    "[90] FACTWriter::WriteFile",
    "[91] FACTWriter::WriteErrorFile (%s)",
    "[92] FACTWriter::WriteErrorFile",
    "[93] FACTWriter::WriteErrorFile",
    "[94] FACTWriter::WriteErrorFile",
    "[95] FACTWriter::WriteDebugFile (%s)",
    "[96] FACTWriter::WriteDebugFile",
    "[97] FACTWriter::WriteDebugFile",
    "[98] FACTWriter::WriteDebugFile",
    "[99] FACTWriter::WriteDebugFile",
    "[100] FACTWriter::WriteGroup",
    "[101] FACTWriter::WriteGroup",
    "[102] FACTWriter::WriteGroup",
    "[103] FACTWriter::WriteGroup",
    "[104] FACTWriter::WriteGroup",
    "[105] FACTWriter::WriteGroup",
    "[106] FACTWriter::WriteGroup",
    "[107] FACTWriter::WriteGroup",
    "[108] FACTWriter::WriteRAID",
    "[109] FACTWriter::WriteRAMS",
    "[110] FACTWriter::WriteRERR",
    "[111] FACTWriter::WriteFINF",
    "[112] FACTWriter::WriteGINF",
    "[113] FACTWriter::WriteDCOR",
    "[114] FACTWriter::WriteCVRT",
    "[115] FACTWriter::WriteNVRT",
    "[116] FACTWriter::WriteTVRT",
    "[117] FACTWriter::WriteELEM",
    "[118] FACTWriter::WriteValue",
    "[119] FACTWriter::WriteBlockType (%i)",
    "[120] FACTWriter::WriteFORMType (%i)",
    "[121] FACTWriter::WriteSize (%i)",
    "[122] FACTWriter::Position",
    "[123] FACTWriter::Backtrack",
    "[124] Cluster::PushElem",
    "[125] GenLink::New",
    "[126] (Geodesic) CreateGeodesic",
    "[127] (Geodesic) CreateGeodesic",
    "[128] HaarLink::New",
    "[129] HaarElem::New",
    "[130] HierElem::New",
    "[131] HierRad::CreateLink",
    "[132] HierRad::CreateLink",
    "[133] HierRad::CreateClusterLink",
    "[134] HierRad::CreateClusterLink",
    "[135] HierRad::NewMesh",
    "[136] HierRad::GetElements",
    "[137] HierRad::GetFinalElements",
    "[138] HierRad::New",
    "[139] HProgRad::NewMesh",
    "[140] HProgRad::New",
    "[141] Matd::Matd",
    "[142] Matd::Matd",
    "[143] Matd::SetSize",
    "[144] Matd::Matd",
    "[145] Matf::Matf",
    "[146] Matf::Matf",
    "[147] Matf::SetSize",
    "[148] Matf::Matf",
    "[149] MeshJoin::Init",
    "[150] RadMain::SetPreferences",
    "[151] RadMain::LoadScene",
    "[152] RadMain::PerformRadiosity",
    "[153] GridBase::Mesh",
    "[154] RadMethod::CreateRTObjects",
    "[155] RadMethod::CreateRTObjects",
    "[156] RadMethod::CreateRTGrid",
    "[157] RadMethod::Reanimate",
    "[158] RadMethod::AssignNormals",
    "[159] RadMethod::ColorVertices",
    "[160] RadMethod::SetScene",
    "[161] RCNParser::LoadScene",
    "[162] RCNParser::LoadScene",
    "[163] ObjectUtilities::CreateCupLight",
    "[164] (RTDefs.h) rt_alloc_clear",
    "[165] GridStore::Init",
    "[166] GridStore::Init",
    "[167] RT_Grid::AddObject",
    "[168] RT_Grid::AddTriangle",
    "[169] RT_Grid::CreateNestedGrids",
    "[170] RT_Grid::CreateNestedGrids",
    "[171] RT_Grid::PushPrimitives",
    "[172] RT_Object::Init",
    "[173] (Spectrum) MakeAccumData",
    "[174] SpectralCurve::MakeImage",
    "[175] SpectralCurve::MakeImage",
    "[176] Vecd::Vecd",
    "[177] Vecd::Vecd",
    "[178] Vecd::Vecd",
    "[179] Vecd::SetSize",
    "[180] Vecd::Vecd",
    "[181] Vecf::Vecf",
    "[182] Vecf::Vecf",
    "[183] Vecf::Vecf",
    "[184] Vecf::SetSize",
    "[185] Vecf::Vecf",
    "[186] VertexJoin::Init",
    "[187] VertexJoin::Init",
    "[188] TVLArray::PreAllocate",
};

// The message index of each code.
const int kMessageOfCode[kCodeCount] = {
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0..9
    1, 1, 1, 1, 1, 1, 2, 2, 2, 2,  // 10..19
    2, 2, 3, 3, 3, 3, 17, 2, 3, 4,  // 20..29
    18, 19, 0, 20, 19, 18, 24, 21, 25, 21,  // 30..39
    21, 22, 26, 29, 26, 26, 26, 26, 26, 29,  // 40..49
    26, 26, 26, 26, 26, 26, 26, 26, 26, 26,  // 50..59
    26, 25, 25, 25, 25, 21, 26, 25, 25, 24,  // 60..69
    25, 27, 28, 23, 23, 23, 23, 23, 23, 23,  // 70..79
    23, 23, 23, 23, 30, 22, 22, 22, 22, 22,  // 80..89
    22, 22, 22, 22, 22, 22, 22, 22, 22, 22,  // 90..99
    22, 22, 22, 22, 22, 22, 22, 22, 22, 22,  // 100..109
    22, 22, 22, 22, 22, 22, 22, 22, 22, 22,  // 110..119
    22, 22, 22, 22, 5, 6, 7, 7, 6, 8,  // 120..129
    8, 6, 6, 6, 6, 8, 9, 9, 10, 8,  // 130..139
    10, 12, 12, 12, 12, 12, 12, 12, 12, 11,  // 140..149
    13, 13, 13, 11, 14, 14, 14, 13, 13, 13,  // 150..159
    13, 15, 15, 7, 14, 14, 14, 14, 14, 14,  // 160..169
    14, 14, 14, 16, 16, 16, 12, 12, 12, 12,  // 170..179
    12, 12, 12, 12, 12, 12, 11, 11, 12,  // 180..188
};

// The report text normally holds every record of the run. So that a run that records a
// non-fatal code millions of times cannot exhaust memory, the text is bounded: once the first
// half of the bound is used, later records are kept in a window of the most recent ones, and
// a marker says how many were dropped in between. The first records (the cause) and the last
// ones (the run driver's) always survive.
constexpr size_t kDefaultReportLimit = 8u << 20;

// The head fills first. When a record would take the head past half the limit, that record and
// every later one go to the tail, so the head keeps the first records in order. The tail is
// trimmed from the front to stay near half the limit, and each dropped record is counted in
// omitted. composed caches head, marker and tail for ReportText. composedValid is cleared by each
// append.
struct LogState {
    std::string lastMessage;
    std::string head;               // the report text from the first record on
    std::deque<std::string> tail;   // the most recent records once the head is full
    size_t tailBytes = 0;
    size_t omitted = 0;             // records dropped between head and tail
    size_t limit = kDefaultReportLimit;
    std::string composed;           // head + marker + tail, rebuilt on demand
    bool composedValid = true;
};

// Created on first use and shared by every thread. Record, ReportText, WriteReport and the test
// hooks reach it while holding LogLock.
LogState& State() {
    static LogState state;
    return state;
}

// Each record becomes "\r" followed by its detail. The head only takes an entry while the tail is
// still empty, so once one record has gone to the tail, even a short one that would fit in the
// head goes there too. Example with limit 100: the head may grow to 50 bytes. With 45 bytes
// already used, a 10-byte entry starts the tail. From then on the tail keeps the newest entries
// within 50 bytes and drops the oldest.
void AppendEntry(LogState& s, const std::string& detail) {
    std::string entry = "\r" + detail;
    // Makes ReportText rebuild the composed text on its next read. When the tail is empty this has
    // no effect, because ReportText then returns the head directly.
    s.composedValid = false;
    if (s.tail.empty() && s.head.size() + entry.size() <= s.limit / 2) {
        s.head += entry;
        return;
    }
    s.tail.push_back(std::move(entry));
    s.tailBytes += s.tail.back().size();
    // The size() > 1 condition keeps the newest record even when it alone is larger than half the
    // limit. In that case tailBytes stays above limit/2 until the next append.
    while (s.tailBytes > s.limit / 2 && s.tail.size() > 1) {
        s.tailBytes -= s.tail.front().size();
        s.tail.pop_front();
        ++s.omitted;
    }
}

// Held while the log changes or is read, so that codes may be recorded from any thread.
std::recursive_mutex& LogLock() {
    // Recursive because WriteReport holds this lock and then calls ReportText, which takes it
    // again on the same thread.
    static std::recursive_mutex lock;
    return lock;
}

// The detail text and the user message are both formatted from the same argument list, so both
// texts of a code show the same values. Example: code 72 with "a.fact" gives "[72]
// FACTParser::LoadFACTGeometry (a.fact)", and kMessageOfCode[72] is 28, the "could not be opened
// for reading (File: %s)" message, filled with the same name. An out-of-range code records
// nothing.
bool Record(int code, std::initializer_list<FormatArg> args) {
    if (code < 0 || code >= kCodeCount) return false;
    std::lock_guard<std::recursive_mutex> lock(LogLock());
    int message = kMessageOfCode[code];
    if (message < 0 || message >= kMessageCount) return false;
    LogState& s = State();
    std::string detail = FormatText(kDetailTexts[code], args, kTextLimit);
    // Each record overwrites this, so LastMessage gives the message of the most recent record, not
    // of the first one.
    s.lastMessage = FormatText(kUserMessages[message], args, kTextLimit);
    AppendEntry(s, detail);
    // False on every path, so a failing bool operation can return the call directly.
    return false;
}

}  // namespace

// Each overload wraps its values as FormatArg in the order the text's conversions read them: Int
// for %i, Text for %s, Real for %f.
bool ErrorLog::Report(int code) { return Record(code, {}); }

bool ErrorLog::Report(int code, int value) { return Record(code, {FormatArg::Int(value)}); }

bool ErrorLog::Report(int code, const char* text) { return Record(code, {FormatArg::Text(text)}); }

// The three-value forms fit texts with three conversions, such as code 48's "(%i, %i, %i)".
bool ErrorLog::Report(int code, int a, int b, int c) {
    return Record(code, {FormatArg::Int(a), FormatArg::Int(b), FormatArg::Int(c)});
}

bool ErrorLog::Report(int code, const double& value) {
    return Record(code, {FormatArg::Real(value)});
}

bool ErrorLog::Report(int code, const double& a, const double& b, const double& c) {
    return Record(code, {FormatArg::Real(a), FormatArg::Real(b), FormatArg::Real(c)});
}

// The pointer points into the stored string. A later record or ResetForTesting changes that
// string, so a caller that keeps the text past the next record should copy it.
const char* ErrorLog::LastMessage() { return State().lastMessage.c_str(); }

// With an empty tail the head is the whole report. Otherwise the composed text is rebuilt at most
// once per change: the head, then the marker, then each tail entry. The returned reference points
// into the log state, so the next record can change what it shows.
const std::string& ErrorLog::ReportText() {
    std::lock_guard<std::recursive_mutex> lock(LogLock());
    LogState& s = State();
    if (s.tail.empty()) return s.head;
    if (!s.composedValid) {
        s.composed = s.head;
        if (s.omitted > 0) {
            // The marker starts with "\r" like a record, so it reads as its own line. Example: 3
            // dropped records give "\r[...] 3 more entries omitted". It is left out when the tail
            // has held every record since the head filled.
            s.composed += "\r[...] " + std::to_string(s.omitted) + " more entries omitted";
        }
        for (const std::string& entry : s.tail) s.composed += entry;
        s.composedValid = true;
    }
    return s.composed;
}

// The lock is held from reading the text to closing the file, so no record can change the text
// while it is written. Mode "wb" writes the "\r" separators byte for byte and truncates any
// earlier file of that name.
bool ErrorLog::WriteReport() {
    std::lock_guard<std::recursive_mutex> lock(LogLock());
    const std::string& text = ReportText();
    std::FILE* file = std::fopen(kReportFileName, "wb");
    if (!file) {
        Diagnostics::Error(std::string("the error report \"") + kReportFileName +
                           "\" could not be written: " + std::strerror(errno));
        return false;
    }
    // An empty report skips fwrite and leaves an empty file.
    bool written = text.empty() || std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // errno is taken right after the write, before fclose can change it, so the message reports
    // the write's own error when there was one.
    const int writeError = errno;
    // fclose is evaluated first, so the file is closed even after a failed write. A failure to
    // flush buffered data on close also makes the result false.
    written = std::fclose(file) == 0 && written;
    if (!written) {
        Diagnostics::Error(std::string("the error report \"") + kReportFileName +
                           "\" could not be written completely: " + std::strerror(writeError ? writeError : errno));
    }
    return written;
}

bool ErrorLog::RemoveStaleReport() {
    std::lock_guard<std::recursive_mutex> lock(LogLock());
    // Only a file is an earlier report; anything else of that name is the user's.
    struct stat info {};
    // lstat rather than stat, so a symbolic link of that name is reported as a link, not a regular
    // file, and is left alone. When nothing of that name exists, lstat fails and the call succeeds
    // with nothing to do.
    if (lstat(kReportFileName, &info) != 0 || !S_ISREG(info.st_mode)) return true;
    // ENOENT covers the file disappearing between lstat and remove, which still leaves the folder
    // without a stale report.
    if (std::remove(kReportFileName) == 0 || errno == ENOENT) return true;
    Diagnostics::Warning(std::string("the error report of an earlier run, \"") + kReportFileName +
                         "\", could not be removed: " + std::strerror(errno));
    return false;
}

const char* ErrorLog::MessageFormat(int code) {
    if (code < 0 || code >= kCodeCount) return nullptr;
    // Goes through kMessageOfCode, so several codes return the same pointer: codes 1 through 15
    // all give message 1.
    return kUserMessages[kMessageOfCode[code]];
}

const char* ErrorLog::DetailFormat(int code) {
    if (code < 0 || code >= kCodeCount) return nullptr;
    return kDetailTexts[code];
}

void ErrorLog::SetReportLimitForTesting(size_t bytes) {
    std::lock_guard<std::recursive_mutex> lock(LogLock());
    // Takes effect at the next append. Records already in the head or tail are not trimmed to the
    // new bound.
    State().limit = bytes == 0 ? kDefaultReportLimit : bytes;
}

void ErrorLog::ResetForTesting() {
    std::lock_guard<std::recursive_mutex> lock(LogLock());
    LogState& s = State();
    // The limit survives the reset, so a test can set a small bound once and still reset between
    // cases. Everything else returns to its initial value, including lastMessage, head, tail and
    // omitted.
    size_t limit = s.limit;
    s = LogState{};
    s.limit = limit;
}
