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

TEST(ConsoleApp, EmptyFolderEndsWithTheLoadingErrorAndItsReport) {
    TempFolder folder;
    ProgramRun program(folder.Path());
    EXPECT_EQ(program.Wait(), 1);
    EXPECT_EQ(program.Err(), "Error: A fatal error has occurred while loading the scene description.\n");
    EXPECT_EQ(program.Out(), "Loading the scene...\n");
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
    EXPECT_EQ(program.Err().rfind("Error: A fatal error has occurred while loading the scene description.\n", 0), 0u);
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
    EXPECT_EQ(program.Err(), "Error: A fatal error has occurred while loading the scene description.\n");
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

}  // namespace
