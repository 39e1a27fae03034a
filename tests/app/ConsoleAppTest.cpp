// End-to-end tests: the real program run in a fresh temporary folder, checked through its
// exit status, its output streams and the files it leaves.
#include "app/ConsoleApp.h"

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

class Folder {
public:
    Folder() {
        char pattern[] = "/tmp/orvanth-e2e-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~Folder() { fs::remove_all(path_); }
    const fs::path& Path() const { return path_; }
    std::string Read(const std::string& name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(path_ / name, std::ios::binary) << text;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path path_;
};

// The program started in a folder with its output streams on pipes.
class Program {
public:
    explicit Program(const fs::path& folder) {
        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0) std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(folder.c_str()) != 0) _exit(127);
            dup2(out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            close(out[0]);
            close(err[0]);
            execl(ORVANTH_BINARY, ORVANTH_BINARY, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        outFd_ = out[0];
        errFd_ = err[0];
    }
    ~Program() {
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            Wait();
        }
        close(outFd_);
        close(errFd_);
    }

    // Read a stream until it holds `text`; false if the stream ends first or nothing arrives
    // for a long while (only so that a broken program cannot hang the test).
    bool WaitForOutput(const std::string& text) { return WaitFor(outFd_, out_, text); }
    bool WaitForError(const std::string& text) { return WaitFor(errFd_, err_, text); }

    void Signal(int sig) { kill(pid_, sig); }

    // Waits for the end; returns the exit status (-1 if it did not exit normally).
    int Wait() {
        out_ += Drain(outFd_);
        err_ += Drain(errFd_);
        int status = 0;
        waitpid(pid_, &status, 0);
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string& Out() const { return out_; }
    const std::string& Err() const { return err_; }

private:
    static bool WaitFor(int fd, std::string& seen, const std::string& text) {
        while (seen.find(text) == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 60000) <= 0) return false;
            char buf[1024];
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) return false;
            seen.append(buf, static_cast<size_t>(n));
        }
        return true;
    }

    static std::string Drain(int fd) {
        std::string text;
        char buf[4096];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
        return text;
    }

    pid_t pid_ = -1;
    int outFd_ = -1, errFd_ = -1;
    bool waited_ = false;
    std::string out_, err_;
};

TEST(ConsoleApp, EmptyFolderEndsWithTheLoadingErrorAndItsReport) {
    Folder folder;
    Program program(folder.Path());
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
    Folder folder;
    folder.Write("Orvanth.rcn", "scene {\n  name \"unfinished\"\n");
    Program program(folder.Path());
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
    Folder folder;
    folder.Write("Orvanth.rcn",
                 "scene {\n  version { 999 }\n  file { total { 1 } name { \"out.fac\" } }\n"
                 "  light { name { \"bulb\" } type { local } geometry_sphere { radius { 1 } } }\n"
                 "}\n");
    Program program(folder.Path());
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
    Folder folder;
    ASSERT_EQ(mkfifo((folder.Path() / "Orvanth.rcn").c_str(), 0600), 0);
    Program program(folder.Path());
    // The first task line comes after the program has taken over Ctrl-C.
    ASSERT_TRUE(program.WaitForOutput("Loading the scene...\n"));
    program.Signal(SIGINT);
    ASSERT_TRUE(program.WaitForError("Quitting"));
    program.Signal(SIGINT);
    EXPECT_EQ(program.Wait(), 130);
    EXPECT_FALSE(fs::exists(folder.Path() / "Orvanth Error Report.txt"));
}

}  // namespace
