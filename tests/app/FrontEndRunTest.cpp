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

// A virtual X display, ended with the test. Its number is picked from this process's id
// rather than from the lowest free one, so that test runs on the same machine at the same
// time do not race for display 0; the display counts as up once its socket exists.
class VirtualDisplay {
public:
    VirtualDisplay() {
        for (int attempt = 0; attempt < 8 && name_.empty(); ++attempt) {
            const int number = 100 + static_cast<int>((getpid() * 7 + attempt * 131) % 800);
            const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
            if (fs::exists(lock) || fs::exists(socket)) continue;
            pid_ = fork();
            if (pid_ == 0) {
                const int null = open("/dev/null", O_WRONLY);
                if (null >= 0) dup2(null, STDERR_FILENO);
                const std::string name = ":" + std::to_string(number);
                execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp",
                       static_cast<char*>(nullptr));
                _exit(127);
            }
            if (pid_ < 0) return;
            // Up to 10 s for the server to open its socket; a server that ends (the number
            // was taken after all) lets the next number be tried.
            for (int wait = 0; wait < 200; ++wait) {
                int status = 0;
                if (waitpid(pid_, &status, WNOHANG) == pid_) {
                    pid_ = -1;
                    break;
                }
                if (fs::exists(socket)) {
                    name_ = ":" + std::to_string(number);
                    break;
                }
                usleep(50'000);
            }
            if (name_.empty() && pid_ > 0) Stop();
        }
    }
    ~VirtualDisplay() { Stop(); }
    const std::string& Name() const { return name_; }

private:
    void Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }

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
