// ProgressMonitor: the one place through which a run reports what it is doing (task text,
// method, source counts, solver counters, two progress bars, elapsed time) and through which
// the worker honours the user's quit and pause requests. Every call may come from any
// thread (the solver's parallel loops report from their workers); the state is kept under a lock.
#pragma once

#include <string>

class StatusView;

class ProgressMonitor {
public:
    static constexpr int kTaskCount = 47;

    // Where display updates go; nullptr (the default) keeps them in the monitor only.
    static void SetView(StatusView* view);
    static StatusView* View();

    // Records the start of the run: elapsed time counts from here.
    static void SetStartTime();
    // Elapsed seconds of the run as last computed by a display update.
    static double Elapsed();

    // Shows progress message `index` (0..46); a milestone of the current method also
    // advances the overall bar.
    static void SetTask(int index);
    // Shows a task text formatted with one real value, e.g. "Solved: %3.2f%%".
    static void SetTaskText(const char* format, const double& value);
    // Shows the method name, selects the milestones and resets the overall bar to 0..7.
    static void SetMethod(bool hierarchical);
    static void SetSourceCounts(int groups, int polygons, int points);
    // The three-value form shows "-" for links. The fifth counter is kept but not shown.
    static void SetCounters(int rays, int fifth, int iterations);
    static void SetCounters(int rays, int fifth, int iterations, int links);

    // Task bar for a loop of high - low items; above 100 items the bar is scaled to 0..100.
    static void BeginSteps(int low, int high, int step);
    // One loop item done.
    static void Step();
    // Sets the task bar directly (clamped to its maximum).
    static void SetStepPosition(int position);

    // True once a quit request has been seen (and forever after); waits while paused.
    static bool CheckAbort();

    // Texts and formats.
    static const char* TaskMessage(int index);  // nullptr outside 0..46
    static bool IsMilestone(int index, bool hierarchical);
    // 1234567 -> "1,234,567", -1234 -> "-1,234".
    static std::string FormatCount(int value);
    // 12.34 -> "12.3 sec", 12345.678 -> "12,345.6 sec".
    static std::string FormatTime(double seconds);

    // State, for front ends and tests.
    struct BarState {
        int minimum;
        int maximum;
        int step;
        int position;
    };
    enum class Field {
        Method, Groups, Polygons, Points, Rays, Fifth, Iterations, Links, Time, CurrentTask
    };
    static BarState TaskBar();
    static BarState OverallBar();
    static bool TaskBarScaled();
    static int TaskBarStride();
    static std::string FieldText(Field field);

    // Tests only: back to the state at process start (no view, defaults, latch clear).
    static void ResetForTesting();
};
