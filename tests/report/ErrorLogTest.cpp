// Tests of the error log: the code table against the message ranges written out by hand,
// the formatting of every value kind, the bounds on text length and report size, and the
// exact bytes of the report file.
#include "report/ErrorLog.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The log is cleared before each test. Afterwards the report limit goes back to 0, so the 4096
// limit set by the bounded-text test does not carry into later tests.
class ErrorLogTest : public ::testing::Test {
protected:
    void SetUp() override { ErrorLog::ResetForTesting(); }
    void TearDown() override {
        ErrorLog::SetReportLimitForTesting(0);
        ErrorLog::ResetForTesting();
    }
};

// The user messages with the codes that map to each, as ranges.
struct MessageRanges {
    // The user message exactly as MessageFormat must return it, unfilled placeholders such as %s
    // included.
    const char* text;
    // Inclusive [lo, hi] code ranges. One message may own several disjoint ranges, e.g. the
    // linkage message owns 16–21 and 27.
    std::vector<std::pair<int, int>> ranges;
};

// Built once on first call as a function-local static. Its 31 messages are meant to cover each
// code from 0 to 188 exactly once.
const std::vector<MessageRanges>& MessageTable() {
    static const std::vector<MessageRanges> table = {
        {"An unknown error has occurred.", {{0, 0}, {32, 32}}},
        {"A non-fatal clustering error has occurred. The solution may be flawed.", {{1, 15}}},
        {"A non-fatal linkage error has occurred. The solution may be flawed.",
         {{16, 21}, {27, 27}}},
        {"A non-fatal hierarchy error has occurred. The solution may be flawed.",
         {{22, 25}, {28, 28}}},
        {"A non-fatal visibility grid error has occurred. The solution may be flawed.",
         {{29, 29}}},
        {"Out of memory while clustering.", {{124, 124}}},
        {"Out of memory while creating linkages.", {{125, 125}, {128, 128}, {131, 134}}},
        {"Out of memory while creating light source geometry.", {{126, 127}, {163, 163}}},
        {"Out of memory while creating the hierarchy.",
         {{129, 130}, {135, 135}, {139, 139}}},
        {"Out of memory while levelizing the hierarchy.", {{136, 137}}},
        {"Out of memory while creating the radiosity method.", {{138, 138}, {140, 140}}},
        {"Out of memory while connecting the mesh.", {{149, 149}, {153, 153}, {186, 187}}},
        {"Out of memory (Vector/Matrix Library).", {{141, 148}, {176, 185}, {188, 188}}},
        {"Out of memory while setting up the system.", {{150, 152}, {157, 160}}},
        {"Out of memory while creating the visibility grid.", {{154, 156}, {164, 172}}},
        {"Out of memory while loading the scene description.", {{161, 162}}},
        {"Out of memory handling image data.", {{173, 175}}},
        {"A fatal error occurred while preparing the scene.", {{26, 26}}},
        {"A fatal error has occurred while configuring the system.", {{30, 30}, {35, 35}}},
        {"A fatal error has occurred while loading the scene description.",
         {{31, 31}, {34, 34}}},
        {"A fatal error has occurred while calculating the radiosity solution.", {{33, 33}}},
        {"A fatal error has occurred while processing the scene.",
         {{37, 37}, {39, 40}, {65, 65}}},
        {"A fatal error has occurred while writing the solution file.", {{41, 41}, {85, 123}}},
        {"A fatal error has occurred while loading source geometry.", {{73, 83}}},
        {"The scene contains no light sources. Add at least one and try again.",
         {{36, 36}, {69, 69}}},
        {"The scene does not contain legitimate point/polys/normals.",
         {{38, 38}, {61, 64}, {67, 68}, {70, 70}}},
        {"The scene description file is invalid.",
         {{42, 42}, {44, 48}, {50, 60}, {66, 66}}},
        {"A FACT geometry file descriptor shows a zero index. (Object: %s)", {{71, 71}}},
        {"A FACT geometry file could not be opened for reading. (File: %s)", {{72, 72}}},
        {"The scene description file could not be opened for reading.", {{43, 43}, {49, 49}}},
        {"The solution file could not be opened for writing. (File: %s)", {{84, 84}}},
    };
    return table;
}

// Every range is expanded into a per-code array, so a gap or an overlap fails before any
// comparison. Each code is then checked by string content against MessageFormat. The neighbours
// 189 and -1 must give null.
TEST_F(ErrorLogTest, EveryCodeMapsToTheMessageOfItsRange) {
    ASSERT_EQ(MessageTable().size(), 31u);
    // One slot per code 0..188. The table's ranges must stay inside this size, since
    // expected[code] is indexed without a bounds check.
    std::vector<const char*> expected(189, nullptr);
    for (const MessageRanges& m : MessageTable()) {
        for (auto [lo, hi] : m.ranges) {
            for (int code = lo; code <= hi; ++code) {
                // ASSERT stops at the first overlap, e.g. if 27 were listed under both the linkage
                // and the hierarchy messages.
                ASSERT_EQ(expected[code], nullptr) << "code " << code << " listed twice";
                expected[code] = m.text;
            }
        }
    }
    for (int code = 0; code < 189; ++code) {
        ASSERT_NE(expected[code], nullptr) << "code " << code << " not listed";
        ASSERT_NE(ErrorLog::MessageFormat(code), nullptr);
        EXPECT_STREQ(ErrorLog::MessageFormat(code), expected[code]) << "code " << code;
    }
    EXPECT_EQ(ErrorLog::MessageFormat(189), nullptr);
    EXPECT_EQ(ErrorLog::MessageFormat(-1), nullptr);
}

// rfind(prefix, 0) can only match at position 0, so this is a starts-with test for "[code] ". The
// size check then demands some text after the prefix.
TEST_F(ErrorLogTest, EveryDetailStartsWithItsCodeInBrackets) {
    for (int code = 0; code < 189; ++code) {
        const char* detail = ErrorLog::DetailFormat(code);
        ASSERT_NE(detail, nullptr);
        std::string prefix = "[" + std::to_string(code) + "] ";
        EXPECT_EQ(std::string(detail).rfind(prefix, 0), 0u) << detail;
        EXPECT_GT(std::string(detail).size(), prefix.size()) << detail;
    }
    EXPECT_EQ(ErrorLog::DetailFormat(189), nullptr);
}

// Exact detail texts for codes spread over the table, printf-style placeholders included, since
// the overload tests rely on those placeholders.
TEST_F(ErrorLogTest, SampleDetailTextsAreExact) {
    const std::pair<int, const char*> samples[] = {
        {0, "[0] Unknown Error"},
        {28, "[28] HRMeshElem:SubToSubFormFactor (%f)"},
        {31, "[31] RadMain::RunRadiosity (LoadScene failed)"},
        {38, "[38] RadMain::LoadScene (SceneUtilities::ValidateSceneGeometry failed)"},
        {48, "[48] RCNParser::LoadScene (%i, %i, %i)"},
        {84, "[84] FACTWriter::WriteFile (%s)"},
        {122, "[122] FACTWriter::Position"},
        {152, "[152] RadMain::PerformRadiosity"},
        {164, "[164] (RTDefs.h) rt_alloc_clear"},
        {188, "[188] TVLArray::PreAllocate"},
    };
    for (auto [code, text] : samples) EXPECT_STREQ(ErrorLog::DetailFormat(code), text);
}

// Each overload applies its values to both texts of the code.
struct FormatCase {
    const char* name;
    std::function<bool()> report;
    const char* entry;
    const char* message;
};

TEST_F(ErrorLogTest, OverloadsFormatDetailAndMessage) {
    // Each overload fills the same values into both the detail and the message. Reals print with
    // six decimals (0.25 becomes 0.250000). Code 58 has a single %f, so of three reals only the
    // first, 1.5, appears.
    const FormatCase cases[] = {
        {"none", [] { return ErrorLog::Report(34); },
         "[34] RadMain::LoadScene (RCNParser::LoadScene failed)",
         "A fatal error has occurred while loading the scene description."},
        {"text", [] { return ErrorLog::Report(84, "Orvanth.fac"); },
         "[84] FACTWriter::WriteFile (Orvanth.fac)",
         "The solution file could not be opened for writing. (File: Orvanth.fac)"},
        {"string", [] { return ErrorLog::Report(72, std::string("geo/room.fac")); },
         "[72] FACTParser::LoadFACTGeometry (geo/room.fac)",
         "A FACT geometry file could not be opened for reading. (File: geo/room.fac)"},
        {"integer", [] { return ErrorLog::Report(66, 999); },
         "[66] SceneUtilities::ValidateScene (999)", "The scene description file is invalid."},
        {"three integers", [] { return ErrorLog::Report(48, 1, -2, 3); },
         "[48] RCNParser::LoadScene (1, -2, 3)", "The scene description file is invalid."},
        {"real", [] { return ErrorLog::Report(1, 0.25); },
         "[1] Cluster::CreateHierarchy (0.250000)",
         "A non-fatal clustering error has occurred. The solution may be flawed."},
        {"three reals", [] { return ErrorLog::Report(58, 1.5, 2.0, 3.0); },
         "[58] RCNParser::GetCupInfo (1.500000)", "The scene description file is invalid."},
    };
    // Resetting per case means ReportText holds exactly one record: a carriage return followed by
    // the filled detail. Report returns false for every code shown.
    for (const FormatCase& c : cases) {
        ErrorLog::ResetForTesting();
        EXPECT_FALSE(c.report()) << c.name;
        EXPECT_EQ(ErrorLog::ReportText(), std::string("\r") + c.entry) << c.name;
        EXPECT_STREQ(ErrorLog::LastMessage(), c.message) << c.name;
    }
}

// Values that do not fit the placeholders must never make the formatting unsafe.
TEST_F(ErrorLogTest, MismatchedOrMissingValuesFormatSafely) {
    // Values that don't fit are converted or defaulted: missing or null text becomes empty,
    // missing numbers become 0 or 0.000000, and an integer prints as text. Text given for a real
    // gives 0.000000, and NaN for an integer gives 0. Percent signs inside a value come out
    // literally and are never read as placeholders.
    const FormatCase cases[] = {
        {"missing text", [] { return ErrorLog::Report(84); }, "[84] FACTWriter::WriteFile ()",
         "The solution file could not be opened for writing. (File: )"},
        {"null text", [] { return ErrorLog::Report(84, static_cast<const char*>(nullptr)); },
         "[84] FACTWriter::WriteFile ()",
         "The solution file could not be opened for writing. (File: )"},
        {"percent signs in the value", [] { return ErrorLog::Report(84, "a%s%n%d.fac"); },
         "[84] FACTWriter::WriteFile (a%s%n%d.fac)",
         "The solution file could not be opened for writing. (File: a%s%n%d.fac)"},
        {"integer for a text", [] { return ErrorLog::Report(72, 17); },
         "[72] FACTParser::LoadFACTGeometry (17)",
         "A FACT geometry file could not be opened for reading. (File: 17)"},
        {"missing integers", [] { return ErrorLog::Report(48, 5); },
         "[48] RCNParser::LoadScene (5, 0, 0)", "The scene description file is invalid."},
        {"missing real", [] { return ErrorLog::Report(28); },
         "[28] HRMeshElem:SubToSubFormFactor (0.000000)",
         "A non-fatal hierarchy error has occurred. The solution may be flawed."},
        {"text for a real", [] { return ErrorLog::Report(2, "x"); },
         "[2] Cluster::CreateHierarchy (0.000000)",
         "A non-fatal clustering error has occurred. The solution may be flawed."},
        {"not-a-number for an integer", [] { return ErrorLog::Report(59, std::nan("")); },
         "[59] RCNParser::GetLightType (0)", "The scene description file is invalid."},
    };
    // Same per-case reset and checks as the overload test, so each expected entry is the whole
    // report text.
    for (const FormatCase& c : cases) {
        ErrorLog::ResetForTesting();
        EXPECT_FALSE(c.report()) << c.name;
        EXPECT_EQ(ErrorLog::ReportText(), std::string("\r") + c.entry) << c.name;
        EXPECT_STREQ(ErrorLog::LastMessage(), c.message) << c.name;
    }
}

// LastMessage starts as an empty string. After one valid record, any code outside 0..188,
// including the int extremes, must return false and leave both the report text and the last
// message unchanged, whatever values come with it.
TEST_F(ErrorLogTest, CodesOutsideTheTableRecordNothing) {
    EXPECT_STREQ(ErrorLog::LastMessage(), "");
    ErrorLog::Report(66, 5);
    const std::string before = ErrorLog::ReportText();
    const std::string message = ErrorLog::LastMessage();
    for (int code : {-1, 189, 1000, INT_MIN, INT_MAX}) {
        EXPECT_FALSE(ErrorLog::Report(code)) << code;
        EXPECT_FALSE(ErrorLog::Report(code, "x")) << code;
        EXPECT_FALSE(ErrorLog::Report(code, 1, 2, 3)) << code;
        EXPECT_EQ(ErrorLog::ReportText(), before) << code;
        EXPECT_EQ(ErrorLog::LastMessage(), message) << code;
    }
}

// Records join in call order, each with its own leading carriage return and nothing after the
// last. LastMessage follows the latest valid code, so 31's message gives way to 43's.
TEST_F(ErrorLogTest, RecordsAccumulateInOrderAndTheLastMessageWins) {
    ErrorLog::Report(49);
    ErrorLog::Report(42);
    ErrorLog::Report(34);
    ErrorLog::Report(31);
    EXPECT_EQ(ErrorLog::ReportText(),
              "\r[49] RCNParser::GetObjectTotal\r[42] RCNParser::LoadScene"
              "\r[34] RadMain::LoadScene (RCNParser::LoadScene failed)"
              "\r[31] RadMain::RunRadiosity (LoadScene failed)");
    EXPECT_STREQ(ErrorLog::LastMessage(),
                 "A fatal error has occurred while loading the scene description.");
    ErrorLog::Report(43);
    EXPECT_STREQ(ErrorLog::LastMessage(),
                 "The scene description file could not be opened for reading.");
}

// A 300-character name overflows both texts. After the leading "\r" is stripped with substr(1),
// the detail and the message are each exactly the first 255 characters of the filled text, not of
// the value alone.
TEST_F(ErrorLogTest, FormattedTextsAreCutAt255Characters) {
    const std::string name(300, 'n');
    ErrorLog::Report(84, name.c_str());
    const std::string detail = ErrorLog::ReportText().substr(1);
    EXPECT_EQ(detail.size(), 255u);
    EXPECT_EQ(detail, ("[84] FACTWriter::WriteFile (" + name).substr(0, 255));
    const std::string message = ErrorLog::LastMessage();
    EXPECT_EQ(message.size(), 255u);
    EXPECT_EQ(message,
              ("The solution file could not be opened for writing. (File: " + name).substr(0, 255));
}

// Runs a body in a fresh temporary folder, then returns to the folder it started in.
class TempFolder {
public:
    // mkdtemp fills in the XXXXXX of the local array. Moving into the new folder makes the
    // report's bare file name land there.
    TempFolder() {
        old_ = std::filesystem::current_path();
        char pattern[] = "/tmp/orvanth-errorlog-XXXXXX";
        dir_ = mkdtemp(pattern);
        std::filesystem::current_path(dir_);
    }
    // Goes back to the old working directory first, then deletes the temporary folder with
    // everything written into it.
    ~TempFolder() {
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }
    const std::filesystem::path& Path() const { return dir_; }

private:
    std::filesystem::path old_, dir_;
};

// Binary mode keeps the "\r" separators byte for byte, so the comparison sees exactly what was
// written.
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// An earlier, longer file is written first, so a passing check shows the file is truncated rather
// than overwritten in place. Only the three records remain, with no trailing newline.
TEST_F(ErrorLogTest, ReportFileHoldsExactlyTheReportBytes) {
    TempFolder folder;
    const std::filesystem::path file = folder.Path() / "Orvanth Error Report.txt";
    {
        std::ofstream old(file, std::ios::binary);
        old << "an earlier, much longer report that must be replaced completely\n";
    }
    ErrorLog::Report(72, "walls.fac");
    ErrorLog::Report(37);
    ErrorLog::Report(31);
    ErrorLog::WriteReport();
    EXPECT_EQ(ReadAll(file),
              "\r[72] FACTParser::LoadFACTGeometry (walls.fac)"
              "\r[37] RadMain::LoadScene (SceneUtilities::ProcessObjects failed)"
              "\r[31] RadMain::RunRadiosity (LoadScene failed)");

    // An empty log writes an empty file.
    ErrorLog::ResetForTesting();
    // Even an empty log creates or truncates the file, leaving it at size zero.
    ErrorLog::WriteReport();
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
}

// With a directory at the report path, WriteReport must neither throw nor replace it, and the
// directory still exists afterwards.
TEST_F(ErrorLogTest, UnwritableReportFolderIsSkipped) {
    TempFolder folder;
    std::filesystem::create_directory(folder.Path() / "Orvanth Error Report.txt");
    ErrorLog::Report(31);
    ErrorLog::WriteReport();  // a folder is in the way: nothing is written, nothing fails
    EXPECT_TRUE(std::filesystem::is_directory(folder.Path() / "Orvanth Error Report.txt"));
}

// A run that records a code very many times keeps its first and last records and a count of
// those dropped in between, within the bound.
TEST_F(ErrorLogTest, ReportTextIsBoundedButKeepsFirstAndLastRecords) {
    // With the limit at 4096 and 5003 records, the text may run past the limit by at most 64
    // bytes. It must still begin with the first record and the first repeat, and end with the last
    // two records.
    ErrorLog::SetReportLimitForTesting(4096);
    ErrorLog::Report(72, "first.fac");
    const int repeats = 5000;
    for (int i = 0; i < repeats; ++i) ErrorLog::Report(89, i);
    ErrorLog::Report(41);
    ErrorLog::Report(33);
    const std::string text = ErrorLog::ReportText();
    // The 64 extra bytes allow for the omission marker and a record that crosses the limit.
    EXPECT_LE(text.size(), 4096u + 64u);
    EXPECT_EQ(text.rfind("\r[72] FACTParser::LoadFACTGeometry (first.fac)\r[89] FACTWriter::WriteFile (0)", 0),
              0u);
    const std::string end = "\r[41] RadMain::PerformRadiosity (FACTWriter::WriteFile failed)"
                            "\r[33] RadMain::RunRadiosity (PerformRadiosity failed)";
    ASSERT_GE(text.size(), end.size());
    EXPECT_EQ(text.substr(text.size() - end.size()), end);

    // Entries kept plus entries omitted account for every record.
    size_t kept = 0;
    // Each record and the omission marker start with "\r", so this count is the kept records plus
    // one for the marker.
    for (char ch : text) kept += ch == '\r';
    const std::string marker = "\r[...] ";
    size_t at = text.find(marker);
    ASSERT_NE(at, std::string::npos);
    // stoul reads the decimal count right after "[...] " and stops at the following "\r".
    size_t omitted = std::stoul(text.substr(at + marker.size()));
    // Worked check: 1 first record, 5000 repeats and 2 final records make 5003. The kept records
    // (count minus the marker) plus the omitted ones must equal that.
    EXPECT_EQ(kept - 1 + omitted, static_cast<size_t>(repeats + 3));
    // The kept repeats are the first ones and the last ones, in order.
    EXPECT_NE(text.find("(" + std::to_string(repeats - 1) + ")\r[41]"), std::string::npos);
}

}  // namespace
