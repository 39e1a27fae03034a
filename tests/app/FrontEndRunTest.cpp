// The program's choice of front end, end to end: a display that cannot be opened leaves the
// console exactly as without a display; on a virtual display the program runs behind its
// window (no console progress), which closes by itself, and --no-window keeps the console.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/ProgramRun.h"

namespace {

namespace fs = std::filesystem;
using e2e::ProgramRun;
using e2e::TempFolder;

void CopyExample(const TempFolder& folder, const char* name) {
    fs::copy(fs::path(ORVANTH_SOURCE_DIR) / "examples" / name, folder.Path(), fs::copy_options::recursive);
}

// A virtual X display on a free number, ended with the test.
class VirtualDisplay {
public:
    VirtualDisplay() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) dup2(null, STDERR_FILENO);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) name_ = ":" + number;
    }
    ~VirtualDisplay() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    const std::string& Name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

TEST(FrontEndRun, DisplayThatCannotBeOpenedKeepsTheConsole) {
    const std::string display = ":4242";
    if (fs::exists("/tmp/.X11-unix/X4242")) GTEST_SKIP() << "display " << display << " exists here";
    TempFolder folder;
    CopyExample(folder, "inline-room");
    ProgramRun program(folder.Path(), {}, -1, {{"DISPLAY", display}});
    EXPECT_EQ(program.Wait(), 0);
    // The console's plain progress lines and its summary; nothing from the window system.
    EXPECT_NE(program.Out().find("] Loading the scene...\n"), std::string::npos) << program.Out();
    EXPECT_NE(program.Out().find("Solution file: "), std::string::npos) << program.Out();
    EXPECT_EQ(program.Err(), "");
}

TEST(FrontEndRun, VirtualDisplayGetsTheWindowAndNoWindowTheConsole) {
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "no Xvfb here";
    VirtualDisplay display;
    ASSERT_FALSE(display.Name().empty());
    TempFolder runtime;
    const ProgramRun::Environment environment = {
        {"DISPLAY", display.Name()},
        {"CI", ""},  // the test itself may run under CI, which would keep the console
        {"XDG_RUNTIME_DIR", runtime.Path().string()},
        {"LSAN_OPTIONS", "suppressions=" + (fs::path(ORVANTH_SOURCE_DIR) / "tests/app/lsan-window.supp").string()},
    };
    for (bool noWindow : {false, true}) {
        TempFolder folder;
        CopyExample(folder, "inline-room");
        ProgramRun program(folder.Path(), noWindow ? std::vector<std::string>{"--no-window"} : std::vector<std::string>{},
                           -1, environment);
        EXPECT_EQ(program.Wait(), 0) << program.Err();
        // Both end with the solution's summary; only the console shows progress lines.
        EXPECT_NE(program.Out().find("\nSuccessful.\n"), std::string::npos) << program.Out();
        EXPECT_NE(program.Out().find("Solution file: "), std::string::npos) << program.Out();
        EXPECT_EQ(program.Out().find("] Loading the scene...") != std::string::npos, noWindow) << program.Out();
        EXPECT_FALSE(folder.Has("Orvanth.rcn"));
    }
}

}  // namespace
