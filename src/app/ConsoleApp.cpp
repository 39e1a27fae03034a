// ConsoleApp: starts the run on its worker thread, keeps the status display up to date and
// turns Ctrl-C into the user's quit request.
#include "app/ConsoleApp.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

#include "app/ConsoleStatusView.h"
#include "report/ProgressMonitor.h"
#include "run/RadMain.h"
#include "report/RunRequests.h"

namespace {

constexpr int kExitClean = 0;
constexpr int kExitError = 1;
constexpr int kExitQuit = 130;

// Touched from the signal handler, so lock-free atomics only.
std::atomic<int> gInterrupts{0};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

// The first Ctrl-C confirms a quit: the worker ends the run at its next check (writing its
// partial solution when it was solving). The second one ends the process at once.
extern "C" void OnInterrupt(int) {
    if (gInterrupts.fetch_add(1) == 0) {
        RunRequests::quit.store(true);
    } else {
        _exit(kExitQuit);
    }
}

void InstallInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
}

// After a run that wrote a solution: its summary, one line per entry, and where the file is.
void PrintRunSummary(std::FILE* out) {
    const std::string& summary = RadMain::LastSummary();
    if (summary.empty()) return;
    std::string text = summary;
    std::replace(text.begin(), text.end(), '\r', '\n');
    std::error_code ec;
    std::filesystem::path path = std::filesystem::absolute(RadMain::LastSolutionFile(), ec);
    std::fprintf(out, "\n%s\nSolution file: %s\n", text.c_str(),
                 ec ? RadMain::LastSolutionFile().c_str() : path.string().c_str());
    std::fflush(out);
}

}  // namespace

int RunConsole() {
    const bool interactive = isatty(fileno(stdout)) == 1;
    ConsoleStatusView view(stdout, stderr, interactive);
    InstallInterruptHandler();

    std::thread worker(RadMain::RunRadiosity, &view);
    bool quitNoted = false;
    while (!view.IsFinished()) {
        // At most ten redraws a second.
        view.WaitForFinish(std::chrono::milliseconds(100));
        if (!quitNoted && gInterrupts.load() > 0) {
            quitNoted = true;
            view.Note("Quitting: the run stops at its next check (Ctrl-C again stops at once).");
        }
        view.Redraw();
    }
    worker.join();
    ProgressMonitor::SetView(nullptr);
    view.Finish();
    PrintRunSummary(stdout);

    switch (RadMain::LastOutcome()) {
        case RadMain::Outcome::Clean: return kExitClean;
        case RadMain::Outcome::Aborted: return kExitQuit;
        default: return kExitError;
    }
}
