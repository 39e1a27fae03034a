// ConsoleApp: starts the run on its worker thread, keeps the status display up to date, shows
// the run's diagnostics, turns Ctrl-C into the user's quit request and says at the end where
// the solution or the error report is.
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
#include "report/Diagnostics.h"
#include "report/ErrorLog.h"
#include "report/ProgressMonitor.h"
#include "report/RunRequests.h"
#include "run/RadMain.h"

namespace {

constexpr int kExitClean = CommandLine::kExitClean;
constexpr int kExitError = CommandLine::kExitError;
constexpr int kExitQuit = CommandLine::kExitQuit;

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
        ConsoleStatusView::RestoreCursorFromSignal();
        _exit(kExitQuit);
    }
}

// Termination by another signal: the terminal gets its cursor back, then the signal does
// what it would have done.
extern "C" void OnTerminate(int sig) {
    ConsoleStatusView::RestoreCursorFromSignal();
    signal(sig, SIG_DFL);
    raise(sig);
}

void InstallInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);

    struct sigaction terminate {};
    terminate.sa_handler = OnTerminate;
    sigemptyset(&terminate.sa_mask);
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &terminate, nullptr);
}

// The path as the user should see it: absolute when it can be made so.
std::string Shown(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return ec ? path.string() : absolute.lexically_normal().string();
}

// After a run that wrote a solution: its summary, one line per entry, and where the file is.
void PrintRunSummary(std::FILE* out) {
    const std::string& summary = RadMain::LastSummary();
    if (summary.empty()) return;
    std::string text = summary;
    std::replace(text.begin(), text.end(), '\r', '\n');
    std::fprintf(out, "\n%s\nSolution file: %s\n", text.c_str(), Shown(RadMain::LastSolutionFile()).c_str());
    std::fflush(out);
}

// After an error ending, the last line: where the report is, or that there is none.
void PrintReportPath(std::FILE* err) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(ErrorLog::kReportFileName, ec)) {
        std::fprintf(err, "Error report: %s\n", Shown(ErrorLog::kReportFileName).c_str());
    } else {
        std::fprintf(err, "No error report was written (see above).\n");
    }
    std::fflush(err);
}

}  // namespace

int RunConsole(const CommandLineOptions& options) {
    const bool interactive = isatty(fileno(stdout)) == 1;
    ConsoleStatusView view(stdout, stderr, interactive, options.quiet);
    InstallInterruptHandler();
    RadMain::SetStrict(options.strict);
    RadMain::SetSolverOptions(options.engine, options.threads);
    // Diagnostics name files as the user gave the folder; notes are progress, not problems.
    const std::string folder = options.folder;
    const bool quiet = options.quiet;
    Diagnostics::SetSink([&view, folder, quiet](const Diagnostics::Entry& entry) {
        if (quiet && entry.severity == Diagnostics::Severity::Note) return;
        view.Note(Diagnostics::Format(entry, folder));
    });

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
    Diagnostics::SetSink(nullptr);
    const RadMain::Outcome outcome = RadMain::LastOutcome();
    if (outcome == RadMain::Outcome::Clean) view.CompleteOverallBar();
    view.Finish();
    return ReportRunEnd(options, stdout, stderr);
}

int ReportRunEnd(const CommandLineOptions& options, std::FILE* out, std::FILE* err) {
    if (!options.quiet) PrintRunSummary(out);
    switch (RadMain::LastOutcome()) {
        case RadMain::Outcome::Clean: return kExitClean;
        case RadMain::Outcome::Aborted: return kExitQuit;
        default:
            PrintReportPath(err);
            return kExitError;
    }
}
