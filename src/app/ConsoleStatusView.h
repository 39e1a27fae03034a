// ConsoleStatusView: the status display on a console. On a terminal it keeps a live panel
// (method, source counts, rays, iterations, links, time, the two bars, the current task)
// that the front end's thread redraws at most ten times a second; otherwise it prints one
// plain line per task change. Error messages go to the error stream as "Error: ...".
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

    // `interactive` selects the live panel (for a terminal) over plain lines.
    ConsoleStatusView(std::FILE* out, std::FILE* err, bool interactive);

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
    // Front end thread, after the run: the last panel or the last pending line.
    void Finish();

    Panel Snapshot() const;
    // The panel as lines of at most `width` characters.
    static std::vector<std::string> RenderPanel(const Panel& panel, int width = 79);

private:
    BarState& Get(Bar bar) { return bar == Bar::Task ? panel_.task : panel_.overall; }
    void PrintTaskLine(const std::string& text);  // plain mode; lock held
    void FlushPending();                          // plain mode; lock held
    void DrawLocked();                            // live mode; lock held

    std::FILE* out_;
    std::FILE* err_;
    const bool interactive_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    Panel panel_;
    bool dirty_ = true;
    int linesDrawn_ = 0;

    // Plain mode: the last task line printed, and a progress line held back so that a task
    // that reports its progress many times a second prints about once a second.
    std::string lastLine_;
    std::string pendingLine_;
    std::uint64_t lastLineTime_ = 0;
};
