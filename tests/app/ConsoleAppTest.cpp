// End-to-end tests: the real program run in a fresh temporary folder, checked through its
// exit status, its output streams and the files it leaves.
#include "app/ConsoleApp.h"
#include "app/ProgramRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

using e2e::ProgramRun;
using e2e::TempFolder;

// Plain output lines without their "[1.2 s] " time stamps.
std::string WithoutStamps(const std::string& text) {
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            const std::size_t end = line.find(" s] ");
            if (end != std::string::npos) line = line.substr(end + 4);
        }
        out += line + "\n";
    }
    return out;
}

// The last line pointing at the folder's report.
std::string ReportLine(const TempFolder& folder) {
    return "Error report: " + (folder.Path() / "Orvanth Error Report.txt").string() + "\n";
}

TEST(ConsoleApp, EmptyFolderEndsWithTheLoadingErrorAndItsReport) {
    TempFolder folder;
    ProgramRun program(folder.Path());
    EXPECT_EQ(program.Wait(), 1);
    EXPECT_EQ(program.Err(), "error: cannot open Orvanth.rcn in the run's folder: No such file or directory\n"
                             "Error: A fatal error has occurred while loading the scene description.\n" +
                                 ReportLine(folder));
    EXPECT_EQ(WithoutStamps(program.Out()), "Loading the scene...\n");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"Orvanth Error Report.txt"});
    EXPECT_EQ(folder.Read("Orvanth Error Report.txt"),
              "\r[49] RCNParser::GetObjectTotal\r[42] RCNParser::LoadScene"
              "\r[34] RadMain::LoadScene (RCNParser::LoadScene failed)"
              "\r[31] RadMain::RunRadiosity (LoadScene failed)");
}

TEST(ConsoleApp, InvalidDescriptionIsKeptAndReported) {
    TempFolder folder;
    folder.Write("Orvanth.rcn", "scene {\n  name \"unfinished\"\n");
    ProgramRun program(folder.Path());
    EXPECT_EQ(program.Wait(), 1);
    // Where reading stopped, the fixed message, and where the report is, last.
    EXPECT_EQ(program.Err(), "Orvanth.rcn:3:1: error: the file ends before the \"}\" that closes the scene block: "
                             "a block is not closed\n"
                             "Error: A fatal error has occurred while loading the scene description.\n" +
                                 ReportLine(folder));
    EXPECT_EQ(folder.Read("Orvanth.rcn"), "scene {\n  name \"unfinished\"\n");
    const std::string report = folder.Read("Orvanth Error Report.txt");
    const std::string end = "\r[34] RadMain::LoadScene (RCNParser::LoadScene failed)"
                            "\r[31] RadMain::RunRadiosity (LoadScene failed)";
    ASSERT_GT(report.size(), end.size());
    EXPECT_EQ(report.substr(report.size() - end.size()), end);
    EXPECT_EQ(report[0], '\r');
}

TEST(ConsoleApp, RejectedSceneReportsValidationThenTheDriversCodes) {
    TempFolder folder;
    folder.Write("Orvanth.rcn",
                 "scene {\n  version { 999 }\n  file { total { 1 } name { \"out.fac\" } }\n"
                 "  light { name { \"bulb\" } type { local } geometry_sphere { radius { 1 } } }\n"
                 "}\n");
    ProgramRun program(folder.Path());
    EXPECT_EQ(program.Wait(), 1);
    // The box shows the message of the driver's last code, not that of the validation.
    EXPECT_EQ(program.Err(), "error: the scene description says \"version { 999 }\"; this program reads version 1000\n"
                             "Error: A fatal error has occurred while loading the scene description.\n" +
                                 ReportLine(folder));
    EXPECT_EQ(folder.Read("Orvanth Error Report.txt"),
              "\r[66] SceneUtilities::ValidateScene (999)"
              "\r[36] RadMain::LoadScene (SceneUtilities::ValidateScene failed)"
              "\r[31] RadMain::RunRadiosity (LoadScene failed)");
    EXPECT_TRUE(fs::exists(folder.Path() / "Orvanth.rcn"));
    EXPECT_FALSE(fs::exists(folder.Path() / "out.fac"));
}

// A scene description that is a pipe nobody writes to holds the run inside its first phase,
// so the interrupts arrive while it runs.
TEST(ConsoleApp, SecondInterruptEndsTheProgramAtOnce) {
    TempFolder folder;
    ASSERT_EQ(mkfifo((folder.Path() / "Orvanth.rcn").c_str(), 0600), 0);
    ProgramRun program(folder.Path());
    // The first task line comes after the program has taken over Ctrl-C.
    ASSERT_TRUE(program.WaitForOutput("Loading the scene...\n"));
    program.Signal(SIGINT);
    ASSERT_TRUE(program.WaitForError("Quitting"));
    program.Signal(SIGINT);
    EXPECT_EQ(program.Wait(), 130);
    EXPECT_FALSE(fs::exists(folder.Path() / "Orvanth Error Report.txt"));
}

std::string InlineRoom() {
    std::ifstream in(std::string(ORVANTH_SOURCE_DIR) + "/examples/inline-room/Orvanth.rcn", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The typos a new user makes: each is warned about with its line and column, the run goes on
// (exit 0); with --strict the same file fails before anything is solved.
TEST(ConsoleApp, TyposWarnAndFailOnlyWhenStrict) {
    struct Case {
        const char* from;
        const char* to;
        const char* warning;
    };
    const Case cases[] = {
        {"reflectance { 0.65 }", "reflectence { 0.65 }",
         "Orvanth.rcn:42:5: warning: unknown keyword \"reflectence\" in object \"room\" is skipped; did you mean "
         "\"reflectance\"?\n"},
        {"    solution_control {\n      cast", "    solution_contrl {\n      cast",
         "Orvanth.rcn:43:5: warning: unknown keyword \"solution_contrl\" in object \"room\" is skipped; did you "
         "mean \"solution_control\"?\n"},
        {"intensity { 8 }", "intensty { 8 }",
         "Orvanth.rcn:17:5: warning: unknown keyword \"intensty\" in light \"lamp\" is skipped; did you mean "
         "\"intensity\"?\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        const std::string text = Replaced(InlineRoom(), c.from, c.to);
        {
            TempFolder folder;
            folder.Write("Orvanth.rcn", text);
            ProgramRun program(folder.Path(), {"--quiet"});
            EXPECT_EQ(program.Wait(), 0);
            EXPECT_EQ(program.Err(), c.warning);
            EXPECT_EQ(program.Out(), "");
            EXPECT_EQ(folder.Names(), std::vector<std::string>{"inline-room.fac"});
        }
        {
            TempFolder folder;
            folder.Write("Orvanth.rcn", text);
            ProgramRun program(folder.Path(), {"--strict", "--quiet"});
            EXPECT_EQ(program.Wait(), 1);
            EXPECT_EQ(program.Err(), std::string(c.warning) +
                                         "error: 1 warning in Orvanth.rcn count as errors in strict mode\n"
                                         "Error: A fatal error has occurred while loading the scene description.\n" +
                                         ReportLine(folder));
            EXPECT_EQ(folder.Read("Orvanth Error Report.txt"),
                      "\r[42] RCNParser::LoadScene\r[34] RadMain::LoadScene (RCNParser::LoadScene failed)"
                      "\r[31] RadMain::RunRadiosity (LoadScene failed)");
            EXPECT_EQ(folder.Read("Orvanth.rcn"), text);
        }
    }
}

TEST(ConsoleApp, ReportOfAnEarlierRunIsRemovedWhenARunStarts) {
    TempFolder folder;
    folder.Write("Orvanth Error Report.txt", "\r[43] RCNParser::LoadScene");
    folder.Write("Orvanth.rcn", InlineRoom());
    ProgramRun program(folder.Path(), {"--quiet"});
    EXPECT_EQ(program.Wait(), 0);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"inline-room.fac"});

    // A failing run leaves its own report, not the earlier one.
    folder.Write("Orvanth Error Report.txt", "\r[43] RCNParser::LoadScene");
    ProgramRun failing(folder.Path(), {"--quiet"});
    EXPECT_EQ(failing.Wait(), 1);
    EXPECT_EQ(folder.Read("Orvanth Error Report.txt"),
              "\r[49] RCNParser::GetObjectTotal\r[42] RCNParser::LoadScene"
              "\r[34] RadMain::LoadScene (RCNParser::LoadScene failed)"
              "\r[31] RadMain::RunRadiosity (LoadScene failed)");
}

// A solution that could not be written fails before the solve, with the writer's codes.
void ExpectFailureBeforeTheSolve(const TempFolder& folder, const std::string& why, int runAs = -1) {
    ProgramRun program(folder.Path(), {}, runAs);
    EXPECT_EQ(program.Wait(), 1);
    EXPECT_EQ(folder.Read("Orvanth Error Report.txt"),
              "\r[84] FACTWriter::WriteFile (out/room.fac)"
              "\r[41] RadMain::PerformRadiosity (FACTWriter::WriteFile failed)"
              "\r[33] RadMain::RunRadiosity (PerformRadiosity failed)");
    EXPECT_EQ(program.Err(), "error: the solution file \"out/room.fac\" cannot be written: " + why +
                                 "\nError: A fatal error has occurred while calculating the radiosity solution.\n" +
                                 ReportLine(folder));
    // Nothing was solved: the mesh was never set up.
    EXPECT_EQ(program.Out().find("Setting up the radiosity mesh..."), std::string::npos) << program.Out();
}

std::string SceneWritingIntoOut() {
    const std::string scene = Replaced(InlineRoom(), "name { \"inline-room.fac\" }",
                                       "name { \"out\" }\n    name { \"room.fac\" }");
    return Replaced(scene, "total { 1 }", "total { 2 }");
}

TEST(ConsoleApp, MissingSolutionFolderFailsBeforeTheSolve) {
    TempFolder folder;
    folder.Write("Orvanth.rcn", SceneWritingIntoOut());
    ExpectFailureBeforeTheSolve(folder, "its folder \"out\" does not exist");
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"Orvanth Error Report.txt", "Orvanth.rcn"}));
}

// Root may write into a read-only folder, so a test running as root runs the program as the
// unprivileged user "nobody" (65534), in a run folder opened to everyone.
TEST(ConsoleApp, ReadOnlySolutionFolderFailsBeforeTheSolve) {
    TempFolder folder;
    folder.Write("Orvanth.rcn", SceneWritingIntoOut());
    fs::create_directory(folder.Path() / "out");
    fs::permissions(folder.Path() / "out", fs::perms::owner_read | fs::perms::owner_exec |
                                               fs::perms::group_read | fs::perms::group_exec |
                                               fs::perms::others_read | fs::perms::others_exec);
    int runAs = -1;
    if (geteuid() == 0) {
        runAs = 65534;
        fs::permissions(folder.Path(), fs::perms::all);
        fs::permissions(folder.Path() / "Orvanth.rcn", fs::perms::all);
    }
    ExpectFailureBeforeTheSolve(folder, "its folder \"out\" is not writable (Permission denied)", runAs);
    fs::permissions(folder.Path() / "out", fs::perms::owner_all);
}

// When the report itself cannot be written (a folder is in its place, which stops root too),
// the console says so and why, and its last line does not point at a report.
TEST(ConsoleApp, UnwritableReportIsSaidWithItsReason) {
    TempFolder folder;
    fs::create_directory(folder.Path() / "Orvanth Error Report.txt");
    ProgramRun program(folder.Path(), {"--quiet"});
    EXPECT_EQ(program.Wait(), 1);
    EXPECT_EQ(program.Err(), "error: cannot open Orvanth.rcn in the run's folder: No such file or directory\n"
                             "error: the error report \"Orvanth Error Report.txt\" could not be written: Is a directory\n"
                             "Error: A fatal error has occurred while loading the scene description.\n"
                             "No error report was written (see above).\n");
    EXPECT_TRUE(fs::is_directory(folder.Path() / "Orvanth Error Report.txt"));
}

TEST(ConsoleApp, BlackSolutionIsSaidSo) {
    TempFolder folder;
    // A lamp that emits black light: every vertex of the solution stays black.
    folder.Write("Orvanth.rcn", Replaced(InlineRoom(), "color { 1 1 1 }", "color { 0 0 0 }"));
    ProgramRun program(folder.Path(), {"--quiet"});
    EXPECT_EQ(program.Wait(), 0);
    EXPECT_EQ(program.Err(), "warning: every vertex of the solution is black: check that the lights have an "
                             "intensity and lux above 0, a colour that is not black, and that their front "
                             "sides face the surfaces\n");

    TempFolder lit;
    lit.Write("Orvanth.rcn", InlineRoom());
    ProgramRun litProgram(lit.Path(), {"--quiet"});
    EXPECT_EQ(litProgram.Wait(), 0);
    EXPECT_EQ(litProgram.Err(), "");
}

// A failing object is named with its geometry file and index.
TEST(ConsoleApp, FailingObjectIsNamedWithItsGeometryFileAndIndex) {
    TempFolder folder;
    const std::string example = std::string(ORVANTH_SOURCE_DIR) + "/examples/cornell/";
    fs::copy_file(example + "cornell.fact", folder.Path() / "cornell.fact");
    std::ifstream in(example + "Orvanth.rcn", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    folder.Write("Orvanth.rcn", Replaced(text.str(), "index { 363 }", "index { 364 }"));
    ProgramRun program(folder.Path(), {"--quiet"});
    EXPECT_EQ(program.Wait(), 1);
    EXPECT_EQ(program.Err(), "error: object \"floor\" (entry 2; geometry file \"cornell.fact\", index 364): its "
                             "geometry could not be read from the FACT file\n"
                             "Error: A fatal error has occurred while loading the scene description.\n" +
                                 ReportLine(folder));
}

}  // namespace
