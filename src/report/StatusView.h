// StatusView: the narrow display interface between a run and its front end. The run reports
// through it (control texts by id, the task and overall bars, the error message box, the
// finished flag, the millisecond clock); a console or window front end implements it.
#pragma once

#include <atomic>
#include <cstdint>

class StatusView {
public:
    // The two progress bars of the status display: the upper one follows the current loop,
    // the lower one the milestones of the whole run.
    enum class Bar { Task, Overall };

    // Ids of the controls whose texts the run sets.
    static constexpr int kMethodText = 1009;
    static constexpr int kGroupsText = 1010;
    static constexpr int kPolygonsText = 1011;
    static constexpr int kPointsText = 1012;
    static constexpr int kRaysText = 1013;
    static constexpr int kIterationsText = 1015;
    static constexpr int kLinksText = 1016;
    static constexpr int kTimeText = 1017;
    static constexpr int kCurrentTaskText = 1022;

    virtual ~StatusView() = default;

    // Sets the text of the control with the given id.
    virtual void SetControlText(int id, const char* text) = 0;

    virtual void SetBarRange(Bar bar, int low, int high) = 0;
    virtual void SetBarStep(Bar bar, int step) = 0;
    virtual void SetBarPosition(Bar bar, int position) = 0;
    // Advances the bar by its step.
    virtual void StepBar(Bar bar) = 0;

    // Shows an error message to the user; returns once the user has seen it.
    virtual void ShowErrorMessage(const char* message) = 0;

    // The run is over: the front end may close. Written by the worker, read by the front end.
    virtual void SetFinished() { finished.store(true); }
    bool IsFinished() const { return finished.load(); }

    // Millisecond clock for the elapsed time; by default a steady clock that starts with
    // the process. Test views override it to control time.
    virtual std::uint64_t Milliseconds() const { return SteadyMilliseconds(); }
    static std::uint64_t SteadyMilliseconds();

protected:
    std::atomic<bool> finished{false};
};
