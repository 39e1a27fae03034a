// WindowStatusView: the status interface of the window front end. The run's worker thread
// calls it; each call is carried to the status dialog on the user-interface thread as a
// queued call, and the worker waits until the dialog has taken it (for the error message,
// until the user has dismissed the box). The user-interface thread's nested loops (the quit
// prompt, the pause dialog, message boxes) keep serving these calls, so a prompt never
// blocks the run's updates. Once detached (the dialog is going away) calls return at once.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "report/StatusView.h"

class StatusDialog;

class WindowStatusView : public StatusView {
public:
    // Made on the user-interface thread, the dialog's.
    explicit WindowStatusView(StatusDialog* dialog);

    void SetControlText(int id, const char* text) override;
    void SetBarRange(Bar bar, int low, int high) override;
    void SetBarStep(Bar bar, int step) override;
    void SetBarPosition(Bar bar, int position) override;
    void StepBar(Bar bar) override;
    void ShowErrorMessage(const char* message) override;

    // From now on calls do nothing, and a worker waiting for one is let go.
    void Detach();

private:
    // Runs `update` on the dialog's thread and waits until it has run (or the view is
    // detached). Called on the dialog's own thread, it runs at once.
    void Call(std::function<void(StatusDialog&)> update);

    StatusDialog* dialog_;
    const std::thread::id uiThread_;
    // The text each control was last given through this view: the run repeats most of its
    // texts (the time between two counter updates, unchanged counters), and a text the control
    // already shows needs no trip to the window.
    std::map<int, std::string> shown_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool detached_ = false;
};
