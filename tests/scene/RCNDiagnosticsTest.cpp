// Tests of what the scene description parser tells the console: a warning with file, line
// and column for every keyword it skips and every misspelt value word, with the keyword that
// was probably meant; the place where reading stopped and what was expected there; and strict
// loading, in which any warning fails the load. Line and column expected here are found in the
// test's own text, independently of the parser.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "report/Diagnostics.h"
#include "report/ErrorLog.h"
#include "report/ProgressMonitor.h"
#include "scene/RCNKeywords.h"
#include "scene/RCNParser.h"

namespace fs = std::filesystem;

namespace {

// Line and column (1-based, in characters) of the first occurrence of `needle` in `text` at
// or after `from`.
std::pair<long long, long long> PositionOf(const std::string& text, const std::string& needle,
                                           std::size_t from = 0) {
    // The search starts at `from` so a caller can pass the start of the text it changed; a
    // matching substring earlier in the file is then never chosen as the place of the fault.
    const std::size_t at = text.find(needle, from);
    // EXPECT rather than ASSERT, since gtest's fatal assertions cannot be used in a function that
    // returns a value; a miss is recorded as a failure, and the needle is printed with it.
    EXPECT_NE(at, std::string::npos) << needle;
    // Both counts are 1-based, so a needle at the very start of the text gives (1, 1).
    long long line = 1, column = 1;
    for (std::size_t i = 0; i < at; ++i) {
        // The byte is cast to unsigned char so that the bit test below gives the same result
        // whether plain char is signed or not.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A newline starts a new line, and the column restarts at its first character.
        if (c == '\n') {
            ++line;
            column = 1;
        } else if ((c & 0xC0) != 0x80) {
            // Only bytes whose top two bits are not 10 advance the column, so each UTF-8
            // continuation byte adds nothing. The two-byte letter in the Köln case therefore
            // counts as one column, as the parser's positions are expected to count.
            ++column;
        }
    }
    return {line, column};
}

// Every test starts with an empty error log, progress monitor and diagnostics list, and runs in
// its own new temporary folder. Load writes the scene under the parser's relative file name, so
// the parser finds it in the current folder.
class RCNDiagnosticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ErrorLog::ResetForTesting();
        ProgressMonitor::ResetForTesting();
        Diagnostics::ResetForTesting();
        // The old working folder is kept so that TearDown can step out of the temporary one before
        // deleting it.
        previous_ = fs::current_path();
        // mkdtemp rewrites the trailing XXXXXX in place, so it needs the string's mutable buffer;
        // the ASSERT ends SetUp if no folder could be made.
        std::string pattern = (fs::temp_directory_path() / "orvanth-rcn-diag-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        fs::current_path(folder_);
    }
    void TearDown() override {
        // Diagnostics are cleared again so that no entry from this test is left for the next one.
        Diagnostics::ResetForTesting();
        // The test steps out of the folder before removing it; the error_code overload means a
        // failed removal does not throw during teardown.
        fs::current_path(previous_);
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    // The temporary ofstream is destroyed at the end of its statement, which flushes and closes
    // the file before LoadScene reads it. Binary mode writes line ends unchanged, and the expected
    // columns depend on that.
    bool Load(const std::string& text, bool strict = false) {
        std::ofstream(RCNParser::kSceneFileName, std::ios::binary) << text;
        // A new Scene and parser are made for each call, so nothing from an earlier load carries
        // over; strict mode is off unless asked for.
        Scene scene;
        RCNParser parser;
        parser.SetStrict(strict);
        return parser.LoadScene(scene);
    }

    // Copies the entries of one severity, so that a test can count warnings and errors separately.
    static std::vector<Diagnostics::Entry> Of(Diagnostics::Severity severity) {
        std::vector<Diagnostics::Entry> found;
        for (const Diagnostics::Entry& e : Diagnostics::Entries())
            if (e.severity == severity) found.push_back(e);
        return found;
    }

    fs::path previous_;
    fs::path folder_;
};

// A small valid scene with the entries under test added to the scene block, the scene's
// solution options, the light, the object and the object's solution_control block.
std::string SceneText(const std::string& scene, const std::string& options, const std::string& light,
                  const std::string& object, const std::string& group) {
    // The pieces are inserted after "version", after "method", after the light's "intensity" and
    // after the wall's "color", and `group` goes inside the object's one-line solution_control
    // block. With all five empty, the scene has one light and one object and is expected to load
    // with no diagnostic.
    return "// test scene\n"
           "scene {\n"
           "  name { \"Typos\" }\n"
           "  version { 1000 }\n" + scene +
           "  solution_control {\n"
           "    method { hierarchical }\n" + options +
           "  }\n"
           "  file { total { 1 } name { \"out.fact\" } }\n"
           "  light {\n"
           "    name { \"lamp\" }\n"
           "    color { 1 1 1 }\n"
           "    intensity { 10 }\n" + light +
           "    lux { 1 }\n"
           "    geometry_sphere { radius { 0.5 } }\n"
           "  }\n"
           "  object {\n"
           "    name { \"wall\" }\n"
           "    color { 0.5 0.5 0.5 }\n" + object +
           "    solution_control { cast { true } solve { tesselate }" + group + " }\n"
           "    geometry {\n"
           "      vertex_size { 3 }\n"
           "      vertex { 0 0 0  1 0 0  0 1 0 }\n"
           "      polygon_size { 1 }\n"
           "      polygon { 3 0 1 2 }\n"
           "    }\n"
           "  }\n"
           "}\n";
}

// Each case adds one slip to the clean scene. The expected warning is either a skipped keyword
// with a suggested keyword, or a misspelt value word with the meaning the parser falls back to.
TEST_F(RCNDiagnosticsTest, MisspeltKeywordsAndWordsWarnWithTheirPlaceAndTheNearestKeyword) {
    struct Case {
        const char* scene;
        const char* options;
        const char* light;
        const char* object;
        const char* group;
        const char* at;        // the text whose first character the warning points at
        const char* warning;
    };
    const Case cases[] = {
        {"", "", "", "    reflectence { 0.5 }\n", "", "reflectence",
         "unknown keyword \"reflectence\" in object \"wall\" is skipped; did you mean \"reflectance\"?"},
        {"", "", "", "    solution_contrl { cast { true } }\n", "", "solution_contrl",
         "unknown keyword \"solution_contrl\" in object \"wall\" is skipped; did you mean \"solution_control\"?"},
        {"", "", "    intensty { 20 }\n", "", "", "intensty",
         "unknown keyword \"intensty\" in light \"lamp\" is skipped; did you mean \"intensity\"?"},
        {"  solution_contrl { error { 0.1 } }\n", "", "", "", "", "solution_contrl",
         "unknown keyword \"solution_contrl\" in the scene block is skipped; did you mean \"solution_control\"?"},
        {"", "    limit_tme { 60 }\n", "", "", "", "limit_tme",
         "unknown keyword \"limit_tme\" in the scene's solution_control block is skipped; did you mean \"limit_time\"?"},
        {"", "", "", "", " wnding { reverse }", "wnding",
         "unknown keyword \"wnding\" in an object's solution_control block of object \"wall\" is skipped; "
         "did you mean \"winding\"?"},
        {"", "", "", "    cast { true }\n", "", "cast { true }\n    solution",
         "unknown keyword \"cast\" in object \"wall\" is skipped; \"cast\" belongs in an object's "
         "solution_control block"},
        {"", "", "", "", " surface { double_side }", "double_side",
         "\"surface { double_side }\" in object \"wall\" is taken as single-sided; did you mean \"double_sided\"?"},
        {"", "    method { Hierarchical }\n", "", "", "", "Hierarchical",
         "\"method { Hierarchical }\" is taken as the hierarchical progressive method; did you mean "
         "\"hierarchical\"?"},
        {"", "", "    emit { two-sided }\n", "", "", "two-sided",
         "\"emit { two-sided }\" in light \"lamp\" is taken as emitting from the front side only; did you "
         "mean \"two_sided\"?"},
        {"", "", "    type { lcoal }\n", "", "", "lcoal",
         "\"type { lcoal }\" in light \"lamp\" is taken as a polygon light; did you mean \"local\"?"},
        {"", "", "", "", " cast { ture }", "ture",
         "\"cast { ture }\" in object \"wall\" is taken as false; did you mean \"true\"?"},
    };
    for (const Case& c : cases) {
        // The text is built once per case and used for both the lenient load and the strict load.
        const std::string text = SceneText(c.scene, c.options, c.light, c.object, c.group);
        // The trace tags any failure in this iteration with the case's `at` text.
        SCOPED_TRACE(c.at);
        // Load clears neither log, so each case clears both itself; otherwise the warning count
        // would grow from case to case.
        Diagnostics::ResetForTesting();
        ErrorLog::ResetForTesting();
        EXPECT_TRUE(Load(text)) << ErrorLog::ReportText();
        const auto warnings = Of(Diagnostics::Severity::Warning);
        // ASSERT stops the case if the count is not 1, so warnings[0] is never read from an empty
        // list.
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].text, c.warning);
        EXPECT_EQ(warnings[0].file, "Orvanth.rcn");
        const auto [line, column] = PositionOf(text, c.at);
        EXPECT_EQ(warnings[0].line, line);
        EXPECT_EQ(warnings[0].column, column);

        // Strict: the same scene fails as invalid, and the console says why.
        Diagnostics::ResetForTesting();
        ErrorLog::ResetForTesting();
        // The same text with strict mode on must fail, although the lenient load succeeded.
        EXPECT_FALSE(Load(text, true));
        // The only detail text left is the LoadScene code 42.
        EXPECT_EQ(ErrorLog::ReportText(), "\r[42] RCNParser::LoadScene");
        // The warning itself is not counted here, only the single error that sums up the warnings.
        const auto errors = Of(Diagnostics::Severity::Error);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].text, "1 warning in Orvanth.rcn count as errors in strict mode");
    }
}

// This is the untouched template: a strict load succeeds, and no entry of any severity is
// recorded.
TEST_F(RCNDiagnosticsTest, ACleanSceneDrawsNoWarningAndLoadsStrictly) {
    EXPECT_TRUE(Load(SceneText("", "", "", "", ""), true)) << ErrorLog::ReportText();
    EXPECT_TRUE(Diagnostics::Entries().empty());
}

// Each case breaks the wall's object. The expected error names the token where reading stopped,
// and its line and column are checked against the text.
TEST_F(RCNDiagnosticsTest, ParseFailuresNameWhereReadingStoppedAndWhatWasExpected) {
    struct Case {
        const char* object;   // replaces the wall's colour line
        const char* at;       // where reading stops
        const char* message;  // the error's text
        const char* report;   // the parser's codes
    };
    const Case cases[] = {
        {"    color { 0.5 0.5 }\n", "}\n    solution_control",
         "expected a number, found \"}\" (reading \"color\") in object \"wall\"",
         "\r[47] RCNParser::LoadScene"},
        {"    reflectance { 0.5x }\n", "x }",
         "expected \"{\" or \"}\" around the value of \"reflectance\", found \"x\" in object \"wall\"",
         "\r[60] RCNParser::SkipBracket\r[47] RCNParser::LoadScene"},
        {"    reflectance 0.5\n", "0.5",
         "expected \"{\" or \"}\" around the value of \"reflectance\", found \"0.5\" in object \"wall\"",
         "\r[60] RCNParser::SkipBracket\r[47] RCNParser::LoadScene"},
        // Columns count characters: the two-byte letter before the fault counts once.
        {"    name { \"K\xc3\xb6ln\" } color { 1 x 1 }\n", "x 1 }",
         "expected a number, found \"x\" (reading \"color\") in object \"K\xc3\xb6ln\"",
         "\r[47] RCNParser::LoadScene"},
        {"    geometry_file { file { total { 1 } name { \"g.fact\" } } }\n", "}\n    solution_control",
         "a geometry_file block needs a non-zero \"index\" (the byte offset of the object's group in its "
         "FACT file) in object \"wall\"",
         "\r[55] RCNParser::GetGeometryFileInfo\r[47] RCNParser::LoadScene"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        Diagnostics::ResetForTesting();
        ErrorLog::ResetForTesting();
        // A new clean text is built each time, because replace edits it in place.
        std::string text = SceneText("", "", "", "", "");
        const std::string colour = "    color { 0.5 0.5 0.5 }\n";
        text.replace(text.find(colour), colour.size(), c.object);
        EXPECT_FALSE(Load(text));
        EXPECT_EQ(ErrorLog::ReportText(), c.report);
        const auto errors = Of(Diagnostics::Severity::Error);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].text, c.message);
        // The fault lies in the replaced line or right after it.
        const auto [line, column] = PositionOf(text, c.at, text.find(c.object));
        EXPECT_EQ(errors[0].line, line);
        EXPECT_EQ(errors[0].column, column);
    }
}

TEST_F(RCNDiagnosticsTest, FailuresOfTheWholeFileSayWhatIsWrong) {
    struct Case {
        const char* text;
        long long line, column;
        const char* message;
    };
    const Case cases[] = {
        {"// a scene\nscen {\n}\n", 2, 1, "a scene description starts with \"scene\", found \"scen\""},
        {"scene {\n  light {\n    name { \"lamp\" }\n", 4, 1,
         "the file ends before the \"}\" that closes the scene block: a block is not closed"},
        {"scene {\n  name { \"empty\" }\n}\n", 0, 0, "Orvanth.rcn: the scene block holds no light and no object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Diagnostics::ResetForTesting();
        // Only the diagnostics are compared here, so the error log is not cleared between cases.
        EXPECT_FALSE(Load(c.text));
        const auto errors = Of(Diagnostics::Severity::Error);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].text, c.message);
        EXPECT_EQ(errors[0].line, c.line);
        EXPECT_EQ(errors[0].column, c.column);
    }
    Diagnostics::ResetForTesting();
    // The file from the last case is removed so that the parser finds none. The expected text ends
    // with the system's message for a missing file.
    fs::remove(RCNParser::kSceneFileName);
    Scene scene;
    RCNParser parser;
    EXPECT_FALSE(parser.LoadScene(scene));
    ASSERT_EQ(Of(Diagnostics::Severity::Error).size(), 1u);
    EXPECT_EQ(Of(Diagnostics::Severity::Error)[0].text,
              "cannot open Orvanth.rcn in the run's folder: No such file or directory");
}

// This is a plain test with no fixture, checked against the object block's keyword list. An exact
// keyword or a distant word gives an empty suggestion. A case slip, one missing or extra letter,
// or two swapped letters gives the keyword.
TEST(RCNKeywords, NearestKeywordIsFoundForSlipsOnly) {
    const auto& object = RCNKeywords::Keywords(RCNKeywords::Block::Object);
    struct Case {
        const char* word;
        const char* nearest;
    };
    const Case cases[] = {
        {"reflectence", "reflectance"}, {"intensty", "intensity"}, {"Reflectance", "reflectance"},
        {"lx", "lux"},                  {"colour", "color"},       {"trnasform", "transform"},
        {"reflectance", ""},            {"banana", ""},            {"x", ""},
        {"geometry_files", "geometry_file"},
    };
    for (const Case& c : cases) EXPECT_EQ(RCNKeywords::Nearest(c.word, object), c.nearest) << c.word;
    // The test expects Distance("ca", "ac") to be 1, so two swapped neighbouring letters count as
    // one edit; "kitten" to "sitting" takes three substitutions and insertions.
    EXPECT_EQ(RCNKeywords::Distance("ca", "ac"), 1u);
    EXPECT_EQ(RCNKeywords::Distance("", "abc"), 3u);
    EXPECT_EQ(RCNKeywords::Distance("kitten", "sitting"), 3u);
}

}  // namespace
