// ConsoleStatusView: the status display on a console. On a terminal it keeps a live panel
// (method, source counts, rays, iterations, links, time, the two bars, the current task)
// that fits the terminal's width and that the front end's thread redraws at most ten times a
// second, with the cursor hidden meanwhile; otherwise it prints one plain line per task change
// with the run's elapsed time, and the solver's counters every few seconds. Error messages go
// to the error stream as "Error: ...", diagnostics as they are formatted.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "report/StatusView.h"

class ConsoleStatusView : public StatusView {
public:
    struct BarState {
        int low = 0;
        int high = 100;
        int step = 10;
        int position = 0;
    };
    // What the panel shows: the control texts by id and the two bars.
    struct Panel {
        std::map<int, std::string> texts;
        BarState task;
        BarState overall;
    };

    // `interactive` selects the live panel (for a terminal) over plain lines; `quiet` shows
    // neither, only errors and diagnostics.
    ConsoleStatusView(std::FILE* out, std::FILE* err, bool interactive, bool quiet = false);
    ~ConsoleStatusView() override;

    // Display updates, called by the run's worker thread.
    void SetControlText(int id, const char* text) override;
    void SetBarRange(Bar bar, int low, int high) override;
    void SetBarStep(Bar bar, int step) override;
    void SetBarPosition(Bar bar, int position) override;
    void StepBar(Bar bar) override;
    void ShowErrorMessage(const char* message) override;
    void SetFinished() override;

    // Front end thread: waits until the run has finished or `timeout` has passed.
    void WaitForFinish(std::chrono::milliseconds timeout);
    // Front end thread: redraws the panel if it changed since it was last drawn.
    void Redraw();
    // Front end thread: a line of its own on the error stream (the panel continues below).
    void Note(const std::string& text);
    // Front end thread, after the run: the last panel or the last pending line; the cursor is
    // shown again.
    void Finish();
    // A clean run is complete: the overall bar is shown at its end.
    void CompleteOverallBar();

    Panel Snapshot() const;
    // The panel as lines of at most `width` characters: two columns from 64 characters on,
    // one value a line below that; the bars shrink to fit (from 40 characters down).
    static std::vector<std::string> RenderPanel(const Panel& panel, int width = 79);

    // The terminal's width in characters (79 when it cannot be told). Test views override it.
    virtual int Width() const;

    // Shows the cursor again if a live panel hid it. Safe to call from a signal handler.
    static void RestoreCursorFromSignal();

private:
    BarState& Get(Bar bar) { return bar == Bar::Task ? panel_.task : panel_.overall; }
    void PrintTaskLine(const std::string& text);  // plain mode; lock held
    void FlushPending();                          // plain mode; lock held
    void PrintCounters();                         // plain mode; lock held
    void DrawLocked();                            // live mode; lock held
    void ShowCursor();                            // live mode; lock held
    // "[12.3 s] " for the plain line printed at `ms`.
    std::string Stamp(std::uint64_t ms);

    std::FILE* out_;
    std::FILE* err_;
    const bool interactive_;
    const bool quiet_;
    // The clock at the first plain line: plain lines show the time since then.
    bool started_ = false;
    std::uint64_t startMs_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    Panel panel_;
    bool dirty_ = true;
    int linesDrawn_ = 0;

    // Plain mode: the last task line printed, and a progress line held back so that a task
    // that reports its progress many times a second prints about once a second.
    std::string lastLine_;
    std::string pendingLine_;
    std::uint64_t pendingTime_ = 0;
    std::uint64_t lastLineTime_ = 0;
    // Plain mode: when the counters were last printed, and what they were.
    std::uint64_t lastCountersTime_ = 0;
    std::string lastCounters_;
};
