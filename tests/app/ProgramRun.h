// Helpers of the end-to-end tests: a fresh temporary folder, and the real program started in
// it with its output streams on pipes.
#pragma once

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

// A fresh folder under /tmp, removed with everything in it at the end of the test.
class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/orvanth-e2e-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr) std::abort();
        path_ = made;
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const fs::path& Path() const { return path_; }
    bool Has(const std::string& name) const { return fs::exists(path_ / name); }
    std::string Read(const std::string& name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(path_ / name, std::ios::binary) << text;
    }
    // The names of the folder's entries, sorted.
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

// The program started in a folder with the given arguments, its output streams on pipes;
// as the user `runAs` when one is given (a test running as root uses it to see what an
// ordinary user would).
class ProgramRun {
public:
    // `environment` is set in the program's environment (after the display is taken away).
    using Environment = std::vector<std::pair<std::string, std::string>>;
    explicit ProgramRun(const fs::path& folder, std::vector<std::string> args = {}, int runAs = -1,
                        const Environment& environment = {}) {
        std::vector<char*> argv{const_cast<char*>(ORVANTH_BINARY)};
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0) std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            if (runAs >= 0 && (setgid(static_cast<gid_t>(runAs)) != 0 || setuid(static_cast<uid_t>(runAs)) != 0))
                _exit(126);
            if (chdir(folder.c_str()) != 0) _exit(127);
            // The console front end, also on a desktop, where the program would open its window.
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
            dup2(out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            close(out[0]);
            close(err[0]);
            execv(ORVANTH_BINARY, argv.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        outFd_ = out[0];
        errFd_ = err[0];
    }
    ~ProgramRun() {
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            Wait();
        }
        close(outFd_);
        close(errFd_);
    }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // Reads a stream until it holds `text`; false when the stream ends first or stays silent
    // for a minute (so that a broken program cannot hang the test).
    bool WaitForOutput(const std::string& text) { return WaitFor(outFd_, out_, text); }
    bool WaitForError(const std::string& text) { return WaitFor(errFd_, err_, text); }

    void Signal(int sig) { kill(pid_, sig); }
    void Interrupt() { Signal(SIGINT); }

    // The exit status, -1 when the program did not exit normally. Both streams are read
    // to their end at the same time, so that neither pipe can fill up and block the program.
    int Wait() {
        bool outOpen = true, errOpen = true;
        while (outOpen || errOpen) {
            pollfd p[2] = {{outOpen ? outFd_ : -1, POLLIN, 0}, {errOpen ? errFd_ : -1, POLLIN, 0}};
            if (poll(p, 2, -1) < 0) break;
            char buf[4096];
            if (outOpen && (p[0].revents & (POLLIN | POLLHUP))) {
                const ssize_t n = read(outFd_, buf, sizeof buf);
                if (n > 0) out_.append(buf, static_cast<std::size_t>(n)); else outOpen = false;
            }
            if (errOpen && (p[1].revents & (POLLIN | POLLHUP))) {
                const ssize_t n = read(errFd_, buf, sizeof buf);
                if (n > 0) err_.append(buf, static_cast<std::size_t>(n)); else errOpen = false;
            }
        }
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
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) return false;
            seen.append(buf, static_cast<std::size_t>(n));
        }
        return true;
    }

    pid_t pid_ = -1;
    int outFd_ = -1, errFd_ = -1;
    bool waited_ = false;
    std::string out_, err_;
};

}  // namespace e2e
