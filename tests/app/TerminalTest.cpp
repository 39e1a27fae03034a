// The real program on a pseudo-terminal of 40 columns: the live panel's lines never exceed the
// width, and the cursor the panel hides comes back on every ending, a clean run, a quit by
// Ctrl-C and a second Ctrl-C that ends the program at once.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <cctype>
#include <sstream>
#include <string>

#include "app/ProgramRun.h"

namespace {

using e2e::TempFolder;

// The program on a terminal of the given width, its output collected from the terminal.
class TerminalRun {
public:
    TerminalRun(const std::filesystem::path& folder, int columns) {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = 30;
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            if (chdir(folder.c_str()) != 0) _exit(127);
            // The console front end, also on a desktop, where the program would open its window.
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            execl(ORVANTH_BINARY, ORVANTH_BINARY, static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~TerminalRun() {
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            Wait();
        }
        if (master_ >= 0) close(master_);
    }
    bool Started() const { return pid_ > 0; }

    // Reads until the output holds `text`; false when it ends first or stays silent a minute.
    bool WaitFor(const std::string& text) {
        while (out_.find(text) == std::string::npos) {
            if (!ReadSome(60000)) return false;
        }
        return true;
    }
    void Signal(int sig) { kill(pid_, sig); }
    // Reads to the end and returns the exit status (-1 when not a normal exit).
    int Wait() {
        while (ReadSome(60000)) {
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string& Out() const { return out_; }

private:
    bool ReadSome(int timeoutMs) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return false;
        char buf[4096];
        const ssize_t n = read(master_, buf, sizeof buf);  // EIO once the program has exited
        if (n <= 0) return false;
        out_.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int master_ = -1;
    bool waited_ = false;
    std::string out_;
};

// The text each terminal line shows at the end: escape sequences dropped, and what a carriage
// return overwrote.
std::vector<std::string> VisibleLines(const std::string& output) {
    // Control sequences: ESC [, parameters (digits, ";", "?"), one final letter.
    std::string plain;
    for (std::size_t i = 0; i < output.size(); ++i) {
        if (output[i] == '\x1b' && i + 1 < output.size() && output[i + 1] == '[') {
            i += 2;
            while (i < output.size() && (std::isdigit(static_cast<unsigned char>(output[i])) || output[i] == ';' ||
                                         output[i] == '?'))
                ++i;
            continue;  // the final letter is skipped with the loop's step
        }
        plain += output[i];
    }
    std::vector<std::string> lines;
    std::istringstream in(plain);
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t cr = line.rfind('\r');
        lines.push_back(cr == std::string::npos ? line : line.substr(cr + 1));
    }
    return lines;
}

// True when the output shows the cursor again after it last hid it (or never hid it).
bool CursorShownAtEnd(const std::string& output) {
    const std::size_t hidden = output.rfind("\x1b[?25l");
    const std::size_t shown = output.rfind("\x1b[?25h");
    return hidden == std::string::npos || (shown != std::string::npos && shown > hidden);
}

std::string InlineRoom() {
    std::ifstream in(std::string(ORVANTH_SOURCE_DIR) + "/examples/inline-room/Orvanth.rcn", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Terminal, PanelFitsFortyColumnsAndTheCursorComesBack) {
    TempFolder folder;
    folder.Write("Orvanth.rcn", InlineRoom());
    TerminalRun program(folder.Path(), 40);
    ASSERT_TRUE(program.Started());
    EXPECT_EQ(program.Wait(), 0);
    EXPECT_NE(program.Out().find("Orvanth Status"), std::string::npos);
    EXPECT_NE(program.Out().find("\x1b[?25l"), std::string::npos);
    EXPECT_TRUE(CursorShownAtEnd(program.Out()));
    for (const std::string& line : VisibleLines(program.Out())) {
        // The summary's path may be longer; every panel line fits.
        if (line.rfind("Solution file: ", 0) == 0) continue;
        EXPECT_LE(line.size(), 40u) << line;
    }
    // The overall bar of the clean run's last panel is at its end.
    const std::string out = program.Out();
    const std::size_t last = out.rfind("Overall:");
    ASSERT_NE(last, std::string::npos);
    EXPECT_NE(out.find("] 7/7", last), std::string::npos) << out.substr(last, 60);
}

// A scene description that is a pipe nobody writes to holds the run in its first phase.
TEST(Terminal, CtrlCRestoresTheCursor) {
    for (int interrupts : {1, 2}) {
        SCOPED_TRACE(interrupts);
        TempFolder folder;
        ASSERT_EQ(mkfifo((folder.Path() / "Orvanth.rcn").c_str(), 0600), 0);
        TerminalRun program(folder.Path(), 40);
        ASSERT_TRUE(program.Started());
        ASSERT_TRUE(program.WaitFor("Loading the scene..."));
        program.Signal(SIGINT);
        if (interrupts == 2) {
            ASSERT_TRUE(program.WaitFor("Quitting"));
            program.Signal(SIGINT);
        } else {
            // The run only sees the quit once its phase returns: open the pipe and close it.
            ASSERT_TRUE(program.WaitFor("Quitting"));
            std::ofstream(folder.Path() / "Orvanth.rcn") << "";
        }
        const int status = program.Wait();
        EXPECT_TRUE(CursorShownAtEnd(program.Out())) << program.Out();
        if (interrupts == 2) {
            EXPECT_EQ(status, 130);
        }
    }
}

TEST(Terminal, TerminationBySignalRestoresTheCursor) {
    TempFolder folder;
    ASSERT_EQ(mkfifo((folder.Path() / "Orvanth.rcn").c_str(), 0600), 0);
    TerminalRun program(folder.Path(), 60);
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.WaitFor("Orvanth Status"));
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(), -1);  // ended by the signal, as it asked
    EXPECT_TRUE(CursorShownAtEnd(program.Out())) << program.Out();
}

}  // namespace
