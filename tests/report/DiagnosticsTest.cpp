// Tests of the console diagnostics (kept entries, counts, the sink, the console form) and of
// the error report's removal at the start of a run.
#include "report/Diagnostics.h"
#include "report/ErrorLog.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Each Add, Error and Note call must reach the sink in call order, be kept, and be counted by
// severity. Error and Note entries carry no file, so their console form has no location before the
// severity word.
TEST(Diagnostics, EntriesAreKeptCountedPassedOnAndFormatted) {
    Diagnostics::ResetForTesting();
    std::vector<std::string> seen;
    // The sink formats with the base folder "scenes/a", so the file name gets that folder in
    // front. Later checks show that a base of "." or no base at all leaves the bare file name.
    Diagnostics::SetSink([&seen](const Diagnostics::Entry& e) { seen.push_back(Diagnostics::Format(e, "scenes/a")); });
    Diagnostics::Add({Diagnostics::Severity::Warning, "Orvanth.rcn", 12, 5, "unknown keyword"});
    // A column of 0 counts as absent, so the expected form stops after the line number:
    // "Orvanth.rcn:3: error: no column".
    Diagnostics::Add({Diagnostics::Severity::Error, "Orvanth.rcn", 3, 0, "no column"});
    Diagnostics::Error("no file");
    Diagnostics::Note("a note");
    EXPECT_EQ(seen, (std::vector<std::string>{"scenes/a/Orvanth.rcn:12:5: warning: unknown keyword",
                                              "scenes/a/Orvanth.rcn:3: error: no column", "error: no file",
                                              "note: a note"}));
    EXPECT_EQ(Diagnostics::Count(Diagnostics::Severity::Warning), 1u);
    // Two errors are counted: the located one and the one from Error(). The Note falls under
    // neither severity checked here.
    EXPECT_EQ(Diagnostics::Count(Diagnostics::Severity::Error), 2u);
    EXPECT_EQ(Diagnostics::Entries().size(), 4u);
    EXPECT_EQ(Diagnostics::Format(Diagnostics::Entries()[0]), "Orvanth.rcn:12:5: warning: unknown keyword");
    EXPECT_EQ(Diagnostics::Format(Diagnostics::Entries()[0], "."), "Orvanth.rcn:12:5: warning: unknown keyword");
    // Entries are kept process-wide, so a reset is needed at the start against earlier tests. Here
    // it also shows that the kept list really empties.
    Diagnostics::ResetForTesting();
    EXPECT_TRUE(Diagnostics::Entries().empty());
}

// Each test gets a fresh temporary folder as its working directory, because the report is found by
// its bare file name relative to the current path.
class StaleReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        Diagnostics::ResetForTesting();
        previous_ = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "orvanth-stale-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern string becomes the created
        // folder's path. A null result stops the test before the working directory changes.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        fs::current_path(folder_);
    }
    void TearDown() override {
        // Leave the folder before deleting it. The error_code overload of remove_all reports a
        // failed removal through ec instead of throwing from TearDown.
        fs::current_path(previous_);
        std::error_code ec;
        fs::remove_all(folder_, ec);
        Diagnostics::ResetForTesting();
    }
    fs::path previous_, folder_;
};

TEST_F(StaleReportTest, AnEarlierReportFileIsRemovedAndNothingElse) {
    // Removal succeeds in all three cases: with no file, after deleting a file, and when a
    // directory of that name is left untouched. None of these adds a diagnostic.
    EXPECT_TRUE(ErrorLog::RemoveStaleReport());  // none there: nothing to do
    std::ofstream(ErrorLog::kReportFileName) << "\r[43] RCNParser::LoadScene";
    EXPECT_TRUE(ErrorLog::RemoveStaleReport());
    EXPECT_FALSE(fs::exists(ErrorLog::kReportFileName));
    // A folder of that name is the user's, not a report.
    fs::create_directory(ErrorLog::kReportFileName);
    EXPECT_TRUE(ErrorLog::RemoveStaleReport());
    EXPECT_TRUE(fs::is_directory(ErrorLog::kReportFileName));
    EXPECT_TRUE(Diagnostics::Entries().empty());
    // ... in whose way the report cannot be written, which the console is told.
    EXPECT_FALSE(ErrorLog::WriteReport());
    ASSERT_EQ(Diagnostics::Entries().size(), 1u);
    EXPECT_EQ(Diagnostics::Entries()[0].text,
              "the error report \"Orvanth Error Report.txt\" could not be written: Is a directory");
}

}  // namespace
