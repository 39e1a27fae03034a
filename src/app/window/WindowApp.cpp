// WindowApp: the probe for a display, and the run behind the status window.
#include "app/window/WindowApp.h"

#include <QApplication>
#include <QGuiApplication>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "app/ConsoleApp.h"
#include "app/window/AppIcon.h"
#include "app/window/StatusDialog.h"
#include "report/Diagnostics.h"
#include "report/RunRequests.h"
#include "run/RadMain.h"

namespace {

// How long the probe may take to reach the window system.
constexpr auto kProbeLimit = std::chrono::seconds(5);

std::atomic<int> gInterrupts{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Ctrl-C in the terminal the program was started from: the first asks the run to stop at its
// next check (as a confirmed quit does), the second ends the process at once.
extern "C" void OnWindowInterrupt(int) {
    if (gInterrupts.fetch_add(1) == 0) {
        RunRequests::quit.store(true);
    } else {
        _exit(CommandLine::kExitQuit);
    }
}

}  // namespace

bool CanOpenWindow(int argc, char** argv) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        // The toolkit's complaints about a display it cannot reach are the probe's answer,
        // not the user's concern.
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, STDERR_FILENO);
        int count = argc;
        QGuiApplication probe(count, argv);
        _exit(0);
    }
    const auto deadline = std::chrono::steady_clock::now() + kProbeLimit;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done < 0) return false;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int RunWindow(const CommandLineOptions& options, int argc, char** argv) {
    int count = argc;
    QApplication app(count, argv);
    QApplication::setApplicationName(QStringLiteral("Orvanth"));
    QApplication::setWindowIcon(AppIcon());

    struct sigaction action {};
    action.sa_handler = OnWindowInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);

    RadMain::SetStrict(options.strict);
    // Warnings and notes about the run go to the terminal, one line each, as they come.
    const std::string folder = options.folder;
    const bool quiet = options.quiet;
    Diagnostics::SetSink([folder, quiet](const Diagnostics::Entry& entry) {
        if (quiet && entry.severity == Diagnostics::Severity::Note) return;
        std::fprintf(stderr, "%s\n", Diagnostics::Format(entry, folder).c_str());
        std::fflush(stderr);
    });
    {
        StatusDialog dialog;
        dialog.exec();
    }  // the worker has been joined
    Diagnostics::SetSink(nullptr);
    return ReportRunEnd(options, stdout, stderr);
}
