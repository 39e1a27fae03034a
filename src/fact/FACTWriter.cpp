// FACTWriter: the solution file — 3DFL form with RAID, RAMS, FHDR/FINF, then one GRUP form
// per solved surface object.
#include "fact/FACTWriter.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <system_error>

#include "fact/FACTFormat.h"
#include "report/Diagnostics.h"
#include "report/ErrorLog.h"
#include "report/ProgressMonitor.h"
#include "scene/SceneUtilities.h"

namespace {

// Codes of the file-level steps.
constexpr int kCannotOpen = 84;
// File-level step codes are reported by WriteFile's fail after the failing writer has reported its
// own code, so one failed write leaves a chain of codes from the lowest write up to the file step.
constexpr int kStepRAID = 85;
constexpr int kStepRAMS = 86;
constexpr int kStepFINF = 87;
constexpr int kStepFHDR = 88;
constexpr int kStepGroup = 89;
constexpr int kStep3DFL = 90;
// Codes of the group steps.
constexpr int kGroupGINF = 100;
// WriteGroup reports these; kGroupGINF also covers the Backtrack that closes the GHDR form, and
// kGroupELEM the Backtrack that closes the GRUP form.
constexpr int kGroupGHDR = 101;
constexpr int kGroupDCOR = 102;
constexpr int kGroupCVRT = 103;
constexpr int kGroupNVRT = 104;
constexpr int kGroupTVRT = 105;
constexpr int kGroupELEM = 106;
constexpr int kGroupGRUP = 107;
// Codes of the block writers whose opening tag failed.
constexpr int kTagRAID = 108;
// Each is reported only after WriteBlockType has already reported kBlockType with the tag.
constexpr int kTagRAMS = 109;
constexpr int kTagFINF = 111;
constexpr int kTagGINF = 112;
constexpr int kTagDCOR = 113;
constexpr int kTagCVRT = 114;
constexpr int kTagNVRT = 115;
constexpr int kTagTVRT = 116;
constexpr int kTagELEM = 117;
// Codes of the low-level writes.
constexpr int kValue = 118;
// kSize and kBlockType/kFormType carry a value (the size or the tag); kValue, kPosition and
// kBacktrack are reported without one.
constexpr int kBlockType = 119;
constexpr int kFormType = 120;
constexpr int kSize = 121;
constexpr int kPosition = 122;
constexpr int kBacktrack = 123;

// WriteGINF writes this many 4×4 matrices, so 64 extended values in all.
constexpr int kMatrixCount = 4;

// Clamps to the largest int so a 64-bit size or position is never reported as a wrapped or
// negative number: 5000000000 is reported as 2147483647.
int AsReportedInt(std::uint64_t value) {
    return value > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(value);
}

// Saturates instead of wrapping for the 32-bit count fields of GINF: 4294967301 points would be
// written as 4294967295, not as 5.
std::uint32_t CountOf(std::size_t n) {
    return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(n);
}

}  // namespace

// Closes the stream and forgets any open blocks; the temporary file is not removed here.
FACTWriter::~FACTWriter() {
    Close();
}

// Clearing the stack keeps stale size positions from a failed write out of the next file;
// WriteFile clears it again on entry.
void FACTWriter::Close() {
    if (file.is_open()) {
        file.close();
    }
    openBlocks.clear();
}

bool FACTWriter::CheckTarget(const std::string& target) {
    namespace fs = std::filesystem;
    // Every refusal prints the reason to the console and then records code 84 with the target, the
    // same code and value that WriteFile records when it cannot open.
    auto refuse = [&target](const std::string& why) {
        Diagnostics::Error("the solution file \"" + target + "\" cannot be written: " + why);
        return ErrorLog::Report(kCannotOpen, target);
    };
    if (target.empty()) return refuse("the scene description names no solution file (its \"file\" entry)");
    // With an error_code, is_directory yields false on an error instead of throwing, so an
    // unreadable target falls through to the folder checks.
    std::error_code ec;
    if (fs::is_directory(target, ec)) return refuse("a folder of that name is in the way");
    // The file is written next to the target and renamed over it: the folder must take new files.
    const fs::path folder = fs::path(target).parent_path();
    // A bare file name has an empty parent path, which means the current directory, shown and
    // checked as ".".
    const std::string shown = folder.empty() ? std::string(".") : folder.string();
    const fs::file_status status = fs::status(folder.empty() ? fs::path(".") : folder, ec);
    if (!fs::exists(status)) return refuse("its folder \"" + shown + "\" does not exist");
    if (!fs::is_directory(status)) return refuse("\"" + shown + "\" is not a folder");
    // W_OK lets the temporary file be created and X_OK lets the folder be searched; access sets
    // errno on failure, which strerror turns into the reason shown.
    if (access(shown.c_str(), W_OK | X_OK) != 0)
        return refuse("its folder \"" + shown + "\" is not writable (" + std::strerror(errno) + ")");
    return true;
}

std::string FACTWriter::TemporaryPath(const std::string& target) {
    // The temporary sits beside the target, so the final rename stays in one folder:
    // "out/scene.fact" is written as "out/scene.fact.tmp".
    return target + ".tmp";
}

std::string FACTWriter::BuildSummary(const std::string& lastMessage, bool aborted,
                                     std::uint32_t points, std::uint32_t polygons, double seconds) {
    // A recorded message takes precedence even over the aborted flag; only without one is the
    // outcome chosen by `aborted`.
    const char* outcome = !lastMessage.empty() ? lastMessage.c_str()
                          : aborted            ? "Aborted... Partial solution."
                                               : "Successful.";
    std::string summary = outcome;
    char tail[160];
    // snprintf cuts at 159 characters plus the terminator. Example: 120 points, 200 polygons and
    // 1.5 seconds give "\rPoints: 120\rPolygons: 200\rSolution Time: 1.50 sec".
    std::snprintf(tail, sizeof tail,
                  "\rPoints: %" PRIu32 "\rPolygons: %" PRIu32 "\rSolution Time: %3.2f sec", points,
                  polygons, seconds);
    summary += tail;
    // The field holds a length byte and at most 254 characters.
    const std::size_t limit = static_cast<std::size_t>(FACTFormat::kSummaryFieldWidth - 1);
    // The cut happens after the totals are appended, so a long message can push the totals and
    // time out of the stored summary.
    if (summary.size() > limit) {
        summary.resize(limit);
    }
    return summary;
}

// ---------------------------------------------------------------- values

bool FACTWriter::WriteValue(const std::uint8_t* bytes, std::size_t count) {
    // `position` advances only after a successful write, so it keeps matching the stream's put
    // position; Backtrack's size arithmetic depends on that.
    file.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(count));
    if (!file) {
        return ErrorLog::Report(kValue);
    }
    position += count;
    return true;
}

bool FACTWriter::WriteInt8(std::uint32_t value) {
    // Only the low 8 bits of `value` are kept.
    std::uint8_t b = static_cast<std::uint8_t>(value);
    return WriteValue(&b, 1);
}

bool FACTWriter::WriteInt16(std::uint32_t value) {
    std::uint8_t b[2];
    FACTFormat::PutUInt(b, value, 2);
    return WriteValue(b, 2);
}

bool FACTWriter::WriteInt24(std::uint32_t value) {
    std::uint8_t b[3];
    FACTFormat::PutUInt(b, value, 3);
    return WriteValue(b, 3);
}

bool FACTWriter::WriteInt32(std::uint32_t value) {
    std::uint8_t b[4];
    FACTFormat::PutUInt(b, value, 4);
    return WriteValue(b, 4);
}

bool FACTWriter::WriteFloat32(double value) {
    std::uint8_t b[4];
    FACTFormat::PutFloat32(b, static_cast<float>(value));
    return WriteValue(b, 4);
}

bool FACTWriter::WriteFloat64(double value) {
    std::uint8_t b[8];
    FACTFormat::PutFloat64(b, value);
    return WriteValue(b, 8);
}

bool FACTWriter::WriteExtended96(double value) {
    auto b = FACTFormat::Extended96(value);
    return WriteValue(b.data(), b.size());
}

bool FACTWriter::WriteVectorFloat32(const Vec3d& v) {
    std::uint8_t b[12];
    // Each coordinate is narrowed to float, giving 12 bytes per vector in x, y, z order.
    for (int k = 0; k < 3; ++k) FACTFormat::PutFloat32(b + 4 * k, static_cast<float>(v[k]));
    return WriteValue(b, sizeof b);
}

bool FACTWriter::WriteVectorFloat64(const Vec3d& v) {
    std::uint8_t b[24];
    for (int k = 0; k < 3; ++k) FACTFormat::PutFloat64(b + 8 * k, v[k]);
    return WriteValue(b, sizeof b);
}

bool FACTWriter::WriteTextureVertex(const TexCoord& t) {
    std::uint8_t b[12];
    // A texture vertex is stored as three float32 values like a vector, with the third always 0.
    FACTFormat::PutFloat32(b, static_cast<float>(t.u));
    FACTFormat::PutFloat32(b + 4, static_cast<float>(t.v));
    FACTFormat::PutFloat32(b + 8, 0.0f);
    return WriteValue(b, sizeof b);
}

bool FACTWriter::WritePString(const std::string& text, int width) {
    std::string field = FACTFormat::PString(text, width);
    return WriteValue(reinterpret_cast<const std::uint8_t*>(field.data()), field.size());
}

bool FACTWriter::WritePackedColor(const Color& color) {
    auto b = FACTFormat::PackColor(color);
    return WriteValue(b.data(), b.size());
}

// ---------------------------------------------------------------- structure

bool FACTWriter::WriteSize(std::uint64_t size) {
    // A size field holds 32 bits; a block that outgrows it cannot be described.
    if (size > 0xFFFFFFFFu) {
        return ErrorLog::Report(kSize, AsReportedInt(size));
    }
    std::uint8_t b[4];
    FACTFormat::PutUInt(b, static_cast<std::uint32_t>(size), 4);
    // Written directly instead of through WriteValue, so a failure is reported once as kSize with
    // the size rather than as kValue.
    file.write(reinterpret_cast<const char*>(b), 4);
    if (!file) {
        return ErrorLog::Report(kSize, AsReportedInt(size));
    }
    position += 4;
    return true;
}

bool FACTWriter::Position(std::uint64_t offset) {
    // A failed seek leaves the stream in a failed state, so later writes fail as well.
    file.seekp(static_cast<std::streamoff>(offset), std::ios::beg);
    if (!file) {
        return ErrorLog::Report(kPosition);
    }
    position = offset;
    return true;
}

// Layout is tag (4 bytes) then a zero size placeholder (4 bytes). The pushed position is that of
// the size field: a block opened at offset 12 has its tag at 12–15 and pushes 16.
bool FACTWriter::WriteBlockType(std::uint32_t tag) {
    std::uint8_t b[4];
    FACTFormat::PutUInt(b, tag, 4);
    if (!WriteValue(b, 4)) {
        return ErrorLog::Report(kBlockType, static_cast<int>(tag));
    }
    openBlocks.push_back(position);
    if (!WriteSize(0)) {
        return ErrorLog::Report(kBlockType, static_cast<int>(tag));
    }
    return true;
}

bool FACTWriter::WriteFORMType(std::uint32_t type) {
    std::uint8_t form[4];
    FACTFormat::PutUInt(form, FACTFormat::kTagFORM, 4);
    if (!WriteValue(form, 4)) {
        return ErrorLog::Report(kFormType, static_cast<int>(type));
    }
    // The FORM type is written after the size field, so it is counted inside the form's size.
    openBlocks.push_back(position);
    std::uint8_t b[4];
    FACTFormat::PutUInt(b, type, 4);
    if (!WriteSize(0) || !WriteValue(b, 4)) {
        return ErrorLog::Report(kFormType, static_cast<int>(type));
    }
    return true;
}

// Closes the most recently opened block, so blocks must be closed in reverse order of opening.
bool FACTWriter::Backtrack() {
    const std::uint64_t end = position;
    std::uint64_t start = 0;
    if (!openBlocks.empty()) {
        start = openBlocks.back();
        openBlocks.pop_back();
    }
    // The size counts the bytes after the size field up to the current end.
    if (end < start + 4 || !Position(start) || !WriteSize(end - start - 4) || !Position(end)) {
        return ErrorLog::Report(kBacktrack);
    }
    return true;
}

// ---------------------------------------------------------------- blocks

bool FACTWriter::WriteRAID(std::uint32_t solutionId) {
    if (!WriteBlockType(FACTFormat::kTagRAID)) {
        return ErrorLog::Report(kTagRAID);
    }
    // Layout: tag, size, then the 32-bit solution id.
    return WriteInt32(solutionId) && Backtrack();
}

bool FACTWriter::WriteRAMS(const std::string& summary, std::uint32_t version) {
    if (!WriteBlockType(FACTFormat::kTagRAMS)) {
        return ErrorLog::Report(kTagRAMS);
    }
    return WriteInt32(version) && WritePString(summary, FACTFormat::kSummaryFieldWidth) &&
           Backtrack();
}

bool FACTWriter::WriteFINF(Scene& scene, std::uint32_t points, std::uint32_t polygons,
                           std::uint32_t objects) {
    if (!WriteBlockType(FACTFormat::kTagFINF)) {
        return ErrorLog::Report(kTagFINF);
    }
    // These failures are not reported here; WriteValue has reported kValue and WriteFile adds
    // kStepFINF.
    if (!WriteInt32(points) || !WriteInt32(polygons) || !WriteInt32(objects)) {
        return false;
    }
    SceneUtilities::ComputeSceneBox(scene);
    // Centre is the middle of the scene box: min (0,0,0) and max (4,2,6) give (2,1,3). A zero
    // int32 is written between the max corner and the centre.
    const Vec3d centre = scene.boxMin + (scene.boxMax - scene.boxMin) * 0.5;
    return WriteVectorFloat32(scene.boxMin) && WriteVectorFloat32(scene.boxMax) && WriteInt32(0) &&
           WriteVectorFloat32(centre) && Backtrack();
}

bool FACTWriter::WriteGINF(const SceneObject& object) {
    if (!WriteBlockType(FACTFormat::kTagGINF)) {
        return ErrorLog::Report(kTagGINF);
    }
    const std::uint32_t flags =
        object.textureVertices.empty() ? FACTFormat::kGroupFlags : FACTFormat::kGroupFlagsTextured;
    if (!WriteInt32(CountOf(object.points.size())) ||
        !WriteInt32(CountOf(object.polygons.size())) || !WriteInt32(0) ||
        !WriteVectorFloat32(object.boxMin) || !WriteVectorFloat32(object.boxMax) ||
        !WriteInt32(flags) || !WritePString(object.name, FACTFormat::kNameFieldWidth) ||
        !WriteInt32(0) || !WriteInt16(0)) {
        return false;
    }
    // Four identity matrices, row by row.
    for (int m = 0; m < kMatrixCount; ++m) {
        for (int row = 0; row < 4; ++row) {
            for (int col = 0; col < 4; ++col) {
                // Ones on the diagonal only, written row by row.
                if (!WriteExtended96(row == col ? 1.0 : 0.0)) return false;
            }
        }
    }
    // Only GINF is closed here; the enclosing GHDR form is closed by WriteGroup.
    return WriteInt32(0) && WriteInt32(0) && WriteInt32(0) && Backtrack();
}

bool FACTWriter::WriteDCOR(const SceneObject& object) {
    if (!WriteBlockType(FACTFormat::kTagDCOR)) {
        return ErrorLog::Report(kTagDCOR);
    }
    for (const Vec3d& p : object.points) {
        // Points are written in full double precision, 24 bytes each, unlike the float32 normals.
        if (!WriteVectorFloat64(p)) return false;
    }
    return Backtrack();
}

bool FACTWriter::WriteCVRT(const SceneObject& object) {
    if (!WriteBlockType(FACTFormat::kTagCVRT)) {
        return ErrorLog::Report(kTagCVRT);
    }
    // One record per point, so that the colours stay aligned with the points; a point
    // without a colour is written black.
    for (std::size_t i = 0; i < object.points.size(); ++i) {
        const Color c = i < object.vertexColors.size() ? object.vertexColors[i] : Color();
        if (!WritePackedColor(c)) return false;
    }
    return Backtrack();
}

bool FACTWriter::WriteNVRT(const SceneObject& object) {
    if (!WriteBlockType(FACTFormat::kTagNVRT)) {
        return ErrorLog::Report(kTagNVRT);
    }
    // Every normal is written, whether or not there is one per point.
    for (const Vec3d& n : object.normals) {
        if (!WriteVectorFloat32(n)) return false;
    }
    return Backtrack();
}

bool FACTWriter::WriteTVRT(const SceneObject& object) {
    if (!WriteBlockType(FACTFormat::kTagTVRT)) {
        return ErrorLog::Report(kTagTVRT);
    }
    for (const TexCoord& t : object.textureVertices) {
        if (!WriteTextureVertex(t)) return false;
    }
    return Backtrack();
}

bool FACTWriter::WriteELEM(const SceneObject& object) {
    const std::size_t n = object.points.size();
    // Every index must name a point (the fourth may be -1, a triangle); anything else cannot
    // be stored in the group's index width and would be read back as another polygon.
    for (const PolygonIndices& p : object.polygons) {
        for (int k = 0; k < 4; ++k) {
            const bool absent = k == 3 && p[k] == -1;
            if (!absent && (p[k] < 0 || static_cast<std::size_t>(p[k]) >= n)) return false;
        }
    }
    if (!WriteBlockType(FACTFormat::kTagELEM)) {
        return ErrorLog::Report(kTagELEM);
    }
    // The index width follows the point count. The buffer holds the widest record (22 bytes), and
    // only recordSize bytes of it are written.
    const int width = FACTFormat::IndexWidth(n);
    std::uint8_t record[2 + 4 + 4 * 4];
    const std::size_t recordSize = static_cast<std::size_t>(FACTFormat::PolygonRecordSize(width));
    for (const PolygonIndices& p : object.polygons) {
        const std::size_t first = static_cast<std::size_t>(p[0]);
        // A polygon takes the colour of its first point, or black when that point has no colour.
        const Color c = first < object.vertexColors.size() ? object.vertexColors[first] : Color();
        record[0] = 0;  // type: stored as it is
        record[1] = 0;  // not an escape record
        record[2] = 0;
        record[3] = FACTFormat::ColorByte(c.r);
        record[4] = FACTFormat::ColorByte(c.g);
        record[5] = FACTFormat::ColorByte(c.b);
        for (int k = 0; k < 4; ++k) {
            // Indices are stored counted from 1, so an absent fourth index (-1) becomes 0:
            // (0,1,2,-1) is stored as 1, 2, 3, 0.
            FACTFormat::PutUInt(record + 6 + k * width, static_cast<std::uint32_t>(p[k] + 1),
                                width);
        }
        if (!WriteValue(record, recordSize)) return false;
    }
    return Backtrack();
}

bool FACTWriter::WriteGroup(const SceneObject& object) {
    // Nesting: GRUP is opened, then GHDR, then GINF. GINF closes itself and the Backtrack after it
    // closes GHDR. The data blocks each close themselves, and the Backtrack after ELEM closes
    // GRUP.
    if (!WriteFORMType(FACTFormat::kTagGRUP)) return ErrorLog::Report(kGroupGRUP);
    if (!WriteFORMType(FACTFormat::kTagGHDR)) return ErrorLog::Report(kGroupGHDR);
    if (!WriteGINF(object) || !Backtrack()) return ErrorLog::Report(kGroupGINF);
    if (!WriteDCOR(object)) return ErrorLog::Report(kGroupDCOR);
    if (!WriteCVRT(object)) return ErrorLog::Report(kGroupCVRT);
    if (!WriteNVRT(object)) return ErrorLog::Report(kGroupNVRT);
    if (!object.textureVertices.empty() && !WriteTVRT(object)) return ErrorLog::Report(kGroupTVRT);
    if (!WriteELEM(object) || !Backtrack()) return ErrorLog::Report(kGroupELEM);
    return true;
}

// ---------------------------------------------------------------- file

bool FACTWriter::WriteFile(Scene& scene, bool aborted) {
    // The time is taken from ProgressMonitor::Elapsed.
    return WriteFile(scene, aborted, ProgressMonitor::Elapsed());
}

bool FACTWriter::WriteFile(Scene& scene, bool aborted, double elapsedSeconds) {
    const std::string& target = scene.solutionFile;
    const std::string temporary = TemporaryPath(target);
    // Reset so that a writer used before starts a new file with an empty block stack at offset 0.
    openBlocks.clear();
    position = 0;

    std::error_code ec;
    // The same target checks as CheckTarget's first two, but without console text.
    if (target.empty() || std::filesystem::is_directory(target, ec)) {
        return ErrorLog::Report(kCannotOpen, target);
    }
    // trunc overwrites a temporary file left by an earlier run.
    file.open(temporary, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!file.is_open()) {
        return ErrorLog::Report(kCannotOpen, target);
    }
    // Any failure from here on drops the unfinished file and leaves the target as it was.
    auto fail = [&](int code, int value, bool withValue) {
        Close();
        std::filesystem::remove(temporary, ec);
        return withValue ? ErrorLog::Report(code, value) : ErrorLog::Report(code);
    };

    // The 3DFL form stays open around everything else and is closed only by the Backtrack after
    // the object loop.
    if (!WriteFORMType(FACTFormat::kTag3DFL)) return fail(kStep3DFL, 0, false);
    if (!WriteRAID(scene.solutionId)) return fail(kStepRAID, 0, false);

    // The totals are counted before the summary and FINF, which both need them.
    SceneUtilities::CountTotals(scene);
    const std::uint32_t points = scene.totalPoints;
    const std::uint32_t polygons = scene.totalPolygons;
    const std::uint32_t objects = scene.totalObjects;

    const std::string summary =
        BuildSummary(ErrorLog::LastMessage(), aborted, points, polygons, elapsedSeconds);
    if (!WriteRAMS(summary, scene.version)) return fail(kStepRAMS, 0, false);

    // The FHDR form wraps FINF and is closed by the Backtrack that follows.
    if (!WriteFORMType(FACTFormat::kTagFHDR)) return fail(kStepFHDR, 0, false);
    if (!WriteFINF(scene, points, polygons, objects)) return fail(kStepFINF, 0, false);
    if (!Backtrack()) return fail(kStepFHDR, 0, false);

    for (std::size_t i = 0; i < scene.objects.size(); ++i) {
        const SceneObject& object = *scene.objects[i];
        // Only surface objects marked for solving get a group.
        if (object.kind != ObjectKind::Surface || !object.solve) continue;
        // The position is counted from 1, as in the other object-list messages.
        if (!WriteGroup(object)) return fail(kStepGroup, AsReportedInt(i + 1), true);
    }

    // Closes the 3DFL form, the last block left open.
    if (!Backtrack()) return fail(kStep3DFL, 0, false);
    // Closing flushes what is still buffered; a failure there is a failed write as well.
    file.close();
    if (file.fail()) {
        ErrorLog::Report(kValue);
        return fail(kStep3DFL, 0, false);
    }
    // The rename replaces an existing target file only after the complete file has been closed
    // without error.
    std::filesystem::rename(temporary, target, ec);
    if (ec) {
        // The temporary file is removed if the rename fails, and the target keeps its earlier
        // contents.
        std::filesystem::remove(temporary, ec);
        return ErrorLog::Report(kCannotOpen, target);
    }
    return true;
}
