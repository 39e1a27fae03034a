// Tests of the progress monitor: counter and time formats, the task bar's scaling, the
// milestones of the overall bar, what reaches the display, the elapsed time and the
// quit/pause check.
#include "report/ProgressMonitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <locale>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "report/RecordingView.h"
#include "report/RunRequests.h"

namespace {

// Both static modules are reset before and after every test, so no test inherits another's bars,
// texts, quit or pause flags. The monitor's display calls go to this fixture's recording view,
// which the tests inspect.
class ProgressMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ProgressMonitor::ResetForTesting();
        RunRequests::ResetForTesting();
        ProgressMonitor::SetView(&view);
    }
    void TearDown() override {
        ProgressMonitor::ResetForTesting();
        RunRequests::ResetForTesting();
    }
    RecordingView view;
};

// A negative number keeps its sign ahead of the first group, so -100 has no comma. INT_MIN shows
// the grouping also covers the one magnitude with no positive int.
TEST(ProgressMonitorFormat, CountsGetACommaEveryThirdDigit) {
    const std::pair<int, const char*> cases[] = {
        {0, "0"},
        {7, "7"},
        {999, "999"},
        {1000, "1,000"},
        {-1234, "-1,234"},
        {-100, "-100"},
        {100000, "100,000"},
        {1234567, "1,234,567"},
        {INT_MAX, "2,147,483,647"},
        {INT_MIN, "-2,147,483,648"},
    };
    for (auto [value, text] : cases) EXPECT_EQ(ProgressMonitor::FormatCount(value), text);
}

// The standard library's own digit grouping is an independent way to the same text.
struct CommaEveryThree : std::numpunct<char> {
    // Every separator is a comma.
    char do_thousands_sep() const override { return ','; }
    // A grouping of "\3" means groups of three digits. The last group size repeats for all higher
    // groups, so it covers any length.
    std::string do_grouping() const override { return "\3"; }
};

// The fixed seed makes the 2000 values the same on every run. Even iterations draw from a small
// range, where short numbers and the 1,000 boundary are common, and odd ones from the whole int
// range.
TEST(ProgressMonitorFormat, CountsAgreeWithLocaleGrouping) {
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> any(INT_MIN, INT_MAX);
    std::uniform_int_distribution<int> small(-100000, 100000);
    for (int i = 0; i < 2000; ++i) {
        int value = i % 2 ? any(rng) : small(rng);
        std::ostringstream out;
        // The facet is created with a reference count of zero, so the locale deletes it when the
        // last locale using it goes away.
        out.imbue(std::locale(std::locale::classic(), new CommaEveryThree));
        out << value;
        ASSERT_EQ(ProgressMonitor::FormatCount(value), out.str()) << value;
    }
}

// Below 1000 seconds the tenth is rounded. The choice of format is made before that rounding, so
// 999.96 becomes "1000.0 sec" without a comma. From 1000 on, the tenth is cut, so 1999.99 gives
// "1,999.9 sec".
TEST(ProgressMonitorFormat, TimesBelowAndAbove1000Seconds) {
    const std::pair<double, const char*> cases[] = {
        {0.0, "0.0 sec"},
        {12.34, "12.3 sec"},
        {12.36, "12.4 sec"},       // rounded below 1000
        {999.94, "999.9 sec"},
        {999.96, "1000.0 sec"},    // rounds up, but is still formatted as below 1000
        {1000.0, "1,000.0 sec"},
        {1000.04, "1,000.0 sec"},
        {1999.99, "1,999.9 sec"},  // cut, not rounded, from 1000 on
        {12345.678, "12,345.6 sec"},
        {1234567.891, "1,234,567.8 sec"},
    };
    for (auto [seconds, text] : cases) EXPECT_EQ(ProgressMonitor::FormatTime(seconds), text);
}

// Valid indices are 0 to 46, and anything outside gives a null pointer instead of text. The set
// proves all 47 texts are distinct.
TEST(ProgressMonitorFormat, TaskTableHas47Messages) {
    EXPECT_STREQ(ProgressMonitor::TaskMessage(0), "Dummy");
    EXPECT_STREQ(ProgressMonitor::TaskMessage(6), "Loading the scene...");
    EXPECT_STREQ(ProgressMonitor::TaskMessage(13), "Done.");
    EXPECT_STREQ(ProgressMonitor::TaskMessage(30), "Idle.");
    EXPECT_STREQ(ProgressMonitor::TaskMessage(31), "Writing the solution file...");
    EXPECT_STREQ(ProgressMonitor::TaskMessage(46), "Setting up...");
    EXPECT_EQ(ProgressMonitor::TaskMessage(47), nullptr);
    EXPECT_EQ(ProgressMonitor::TaskMessage(-1), nullptr);
    std::set<std::string> distinct;
    for (int i = 0; i < 47; ++i) distinct.insert(ProgressMonitor::TaskMessage(i));
    EXPECT_EQ(distinct.size(), 47u);
}

// Before any update, each counter reads "-", the time reads zero, and the task reads "Idle.". Both
// bars run from 0 to 10 in steps of 1 at position 0, and no quit has been seen.
TEST_F(ProgressMonitorTest, DefaultsBeforeAnyUpdate) {
    using F = ProgressMonitor::Field;
    for (F f : {F::Method, F::Groups, F::Polygons, F::Points, F::Rays, F::Fifth, F::Iterations,
                F::Links}) {
        EXPECT_EQ(ProgressMonitor::FieldText(f), "-");
    }
    EXPECT_EQ(ProgressMonitor::FieldText(F::Time), "0.0 sec");
    EXPECT_EQ(ProgressMonitor::FieldText(F::CurrentTask), "Idle.");
    auto task = ProgressMonitor::TaskBar();
    auto overall = ProgressMonitor::OverallBar();
    EXPECT_EQ((std::vector<int>{task.minimum, task.maximum, task.step, task.position}),
              (std::vector<int>{0, 10, 1, 0}));
    EXPECT_EQ((std::vector<int>{overall.minimum, overall.maximum, overall.step, overall.position}),
              (std::vector<int>{0, 10, 1, 0}));
    EXPECT_FALSE(ProgressMonitor::CheckAbort());
}

// Brute force: step through n items and record after which items the display's bar moved.
std::vector<int> AdvancingItems(RecordingView& view, int n) {
    std::vector<int> items;
    for (int i = 1; i <= n; ++i) {
        // StepBar calls are counted instead of the position, because the view's position is
        // clamped at high while every call still counts.
        int before = view.task.steps;
        ProgressMonitor::Step();
        if (view.task.steps != before) items.push_back(i);
    }
    return items;
}

// At most 100 items, the bar's maximum is the item count and every item moves it. Above 100, the
// maximum is fixed at 100, and the table's strides equal high / 100 in integer division. For
// example, 250 gives 2 and 101 gives 1. A high of 0 leaves an empty bar.
TEST_F(ProgressMonitorTest, TaskBarScalesLoopsAbove100Items) {
    struct Case {
        int high;
        bool scaled;
        int stride;
        int maximum;
    };
    const Case cases[] = {
        {0, false, 0, 0}, {1, false, 0, 1}, {100, false, 0, 100}, {101, true, 1, 100},
        {250, true, 2, 100}, {1000, true, 10, 100}, {100000, true, 1000, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.high);
        // The view's bar is checked too, so the range, step and position must reach the display
        // and not only the monitor's copy.
        ProgressMonitor::BeginSteps(0, c.high, 1);
        EXPECT_EQ(ProgressMonitor::TaskBarScaled(), c.scaled);
        if (c.scaled) {
            EXPECT_EQ(ProgressMonitor::TaskBarStride(), c.stride);
        }
        auto bar = ProgressMonitor::TaskBar();
        EXPECT_EQ(bar.maximum, c.maximum);
        EXPECT_EQ(bar.step, 1);
        EXPECT_EQ(bar.position, 0);
        EXPECT_EQ(view.task.low, 0);
        EXPECT_EQ(view.task.high, c.maximum);
        EXPECT_EQ(view.task.step, 1);
        EXPECT_EQ(view.task.position, 0);

        // The same view carries over between the table's cases, so its step count is zeroed before
        // each run.
        view.task.steps = 0;
        std::vector<int> items = AdvancingItems(view, c.high);
        // Unscaled: every item. Scaled: every (stride + 1)-th item, until the bar is full.
        std::vector<int> expected;
        // Stride 2 means the bar moves on items 3, 6, 9, and so on, so 250 items give 83 moves.
        // None of the scaled cases fills its bar, so the min only matters for the unscaled ones.
        int period = c.scaled ? c.stride + 1 : 1;
        for (int i = period; i <= c.high; i += period) expected.push_back(i);
        EXPECT_EQ(items, expected);
        int position = std::min(static_cast<int>(expected.size()), c.maximum);
        EXPECT_EQ(ProgressMonitor::TaskBar().position, position);
        EXPECT_EQ(view.task.position, position);
    }
}

// A loop of 1000 has a stride of 10, so the bar moves once every 11 items. The first 40 items
// therefore move it three times.
TEST_F(ProgressMonitorTest, ScaledLoopOf1000AdvancesOnItems11And22And33) {
    ProgressMonitor::BeginSteps(0, 1000, 1);
    std::vector<int> items = AdvancingItems(view, 40);
    EXPECT_EQ(items, (std::vector<int>{11, 22, 33}));
}

// A position past the maximum is clamped to it. A lower one is taken as given, even after a clamp,
// so 42 goes back below the full bar.
TEST_F(ProgressMonitorTest, StepPositionIsClampedToTheMaximum) {
    ProgressMonitor::BeginSteps(0, 100, 1);
    ProgressMonitor::SetStepPosition(150);
    EXPECT_EQ(ProgressMonitor::TaskBar().position, 100);
    EXPECT_EQ(view.task.position, 100);
    ProgressMonitor::SetStepPosition(42);
    EXPECT_EQ(ProgressMonitor::TaskBar().position, 42);
    EXPECT_EQ(view.task.position, 42);
    // Steps past the end stay at the end.
    ProgressMonitor::BeginSteps(0, 3, 1);
    for (int i = 0; i < 10; ++i) ProgressMonitor::Step();
    EXPECT_EQ(ProgressMonitor::TaskBar().position, 3);
}

// SetMethod(true) is the hierarchical method. It is called before each task to reset the overall
// bar, so the position afterwards is 1 exactly when that single task is a milestone. The two sets
// share five milestones and differ only in 4, which is hierarchical only, and 38, which is
// progressive only.
TEST_F(ProgressMonitorTest, MilestonesAdvanceTheOverallBarPerMethod) {
    const std::set<int> hierarchical = {4, 6, 12, 13, 15, 19, 31};
    const std::set<int> progressive = {6, 12, 13, 15, 19, 31, 38};
    for (bool mode : {true, false}) {
        const std::set<int>& milestones = mode ? hierarchical : progressive;
        for (int index = 0; index < ProgressMonitor::kTaskCount; ++index) {
            ProgressMonitor::SetMethod(mode);
            int before = view.overall.steps;
            ProgressMonitor::SetTask(index);
            bool advanced = view.overall.steps != before;
            EXPECT_EQ(advanced, milestones.count(index) == 1)
                << (mode ? "hierarchical " : "progressive ") << index;
            EXPECT_EQ(ProgressMonitor::OverallBar().position, advanced ? 1 : 0);
            EXPECT_EQ(ProgressMonitor::IsMilestone(index, mode), milestones.count(index) == 1);
            // Every index also sets the current task text, milestone or not.
            EXPECT_EQ(view.Text(StatusView::kCurrentTaskText), ProgressMonitor::TaskMessage(index));
        }
    }
}

// Seven distinct milestones plus a repeat of 4 make eight SetTask calls. The bar's high of 7 keeps
// the position at 7, and a further SetMethod starts it again from 0.
TEST_F(ProgressMonitorTest, SetMethodResetsTheOverallBarAndEightMilestonesStopAtSeven) {
    ProgressMonitor::SetMethod(false);
    EXPECT_EQ(view.Text(StatusView::kMethodText), "Progressive");
    ProgressMonitor::SetMethod(true);
    EXPECT_EQ(view.Text(StatusView::kMethodText), "Hierarchical");
    EXPECT_EQ(view.overall.low, 0);
    EXPECT_EQ(view.overall.high, 7);
    EXPECT_EQ(view.overall.step, 1);
    EXPECT_EQ(view.overall.position, 0);
    for (int index : {4, 6, 12, 13, 15, 19, 31, 4}) ProgressMonitor::SetTask(index);
    EXPECT_EQ(ProgressMonitor::OverallBar().position, 7);
    EXPECT_EQ(view.overall.position, 7);
    ProgressMonitor::SetMethod(true);
    EXPECT_EQ(ProgressMonitor::OverallBar().position, 0);
    EXPECT_EQ(view.overall.position, 0);
}

TEST_F(ProgressMonitorTest, CountersReachTheirControls) {
    // The three-value form fills rays, the fifth counter and iterations, and leaves links at its
    // default "-". The four-value form also sets links.
    ProgressMonitor::SetCounters(1234567, 99, 3);
    EXPECT_EQ(view.Text(StatusView::kRaysText), "1,234,567");
    EXPECT_EQ(view.Text(StatusView::kIterationsText), "3");
    EXPECT_EQ(view.Text(StatusView::kLinksText), "-");
    EXPECT_EQ(ProgressMonitor::FieldText(ProgressMonitor::Field::Fifth), "99");

    ProgressMonitor::SetCounters(5, 0, 12, 45678);
    EXPECT_EQ(view.Text(StatusView::kRaysText), "5");
    EXPECT_EQ(view.Text(StatusView::kIterationsText), "12");
    EXPECT_EQ(view.Text(StatusView::kLinksText), "45,678");

    // Source counts go to groups, polygons and points, and a negative count is shown with its
    // sign.
    ProgressMonitor::SetSourceCounts(7, 1200, -3);
    EXPECT_EQ(view.Text(StatusView::kGroupsText), "7");
    EXPECT_EQ(view.Text(StatusView::kPolygonsText), "1,200");
    EXPECT_EQ(view.Text(StatusView::kPointsText), "-3");
    // The fifth counter has no control.
    for (auto& [id, text] : view.texts) EXPECT_NE(text, "99") << id;
}

// The format takes a single double, so "%3.2f" applied to 42.5 gives "42.50", and "%%" gives a
// literal percent sign.
TEST_F(ProgressMonitorTest, TaskTextIsFormattedWithOneValue) {
    ProgressMonitor::SetTaskText("Solved: %3.2f%%", 42.5);
    EXPECT_EQ(view.Text(StatusView::kCurrentTaskText), "Solved: 42.50%");
    ProgressMonitor::SetTaskText("Solved: %3.2f%%", 7.0);
    EXPECT_EQ(view.Text(StatusView::kCurrentTaskText), "Solved: 7.00%");
    // A format asking for more than one value, or for memory, stays safe.
    ProgressMonitor::SetTaskText("%f %s %n %p", 1.0);
    // The value fills only "%f". "%s" becomes an empty string, which leaves two spaces, while "%n"
    // and "%p" are copied as written.
    EXPECT_EQ(view.Text(StatusView::kCurrentTaskText), "1.000000  %n %p");
}

// The view's clock is in milliseconds. The start is taken at 5000, so 17340 is 12.34 seconds,
// shown rounded to "12.3 sec".
TEST_F(ProgressMonitorTest, ElapsedTimeIsRefreshedWithEveryDisplayUpdate) {
    view.clock = 5000;
    ProgressMonitor::SetStartTime();
    EXPECT_DOUBLE_EQ(ProgressMonitor::Elapsed(), 0.0);

    view.clock = 17340;
    ProgressMonitor::SetTask(6);
    EXPECT_NEAR(ProgressMonitor::Elapsed(), 12.34, 1e-9);
    EXPECT_EQ(view.Text(StatusView::kTimeText), "12.3 sec");

    // 12345678 ms is 12345.678 seconds. Above 1000 it is cut to "12,345.6", and BeginSteps also
    // updates the time on the display.
    view.clock = 5000 + 12345678;
    ProgressMonitor::BeginSteps(0, 10, 1);
    EXPECT_EQ(view.Text(StatusView::kTimeText), "12,345.6 sec");
    EXPECT_EQ(ProgressMonitor::FieldText(ProgressMonitor::Field::Time), "12,345.6 sec");

    // Each kind of update refreshes the time.
    const std::function<void()> updates[] = {
        [] { ProgressMonitor::SetTaskText("x %f", 1.0); },
        [] { ProgressMonitor::SetMethod(true); },
        [] { ProgressMonitor::SetSourceCounts(1, 2, 3); },
        [] { ProgressMonitor::SetCounters(1, 2, 3); },
        [] { ProgressMonitor::SetCounters(1, 2, 3, 4); },
        [] { ProgressMonitor::BeginSteps(0, 5, 1); },
        [] { ProgressMonitor::Step(); },
        [] { ProgressMonitor::SetStepPosition(2); },
    };
    // The first update runs at 7000, two seconds after the start, and each later one a second
    // further on. The elapsed time must therefore follow every kind of update, not just the first.
    std::uint64_t ms = 6000;
    for (const auto& update : updates) {
        ms += 1000;
        view.clock = ms;
        update();
        EXPECT_NEAR(ProgressMonitor::Elapsed(), (ms - 5000) * 0.001, 1e-9);
        EXPECT_EQ(view.Text(StatusView::kTimeText), ProgressMonitor::FormatTime((ms - 5000) * 0.001));
    }
}

// Once the quit flag has been seen, CheckAbort keeps answering true even after the flag is
// cleared.
TEST_F(ProgressMonitorTest, AbortLatchesOnceQuitIsSeen) {
    EXPECT_FALSE(ProgressMonitor::CheckAbort());
    RunRequests::quit = true;
    EXPECT_TRUE(ProgressMonitor::CheckAbort());
    RunRequests::quit = false;
    EXPECT_TRUE(ProgressMonitor::CheckAbort());
    EXPECT_TRUE(ProgressMonitor::CheckAbort());
}

TEST_F(ProgressMonitorTest, CheckAbortHoldsTheWorkerWhilePaused) {
    RunRequests::pause = true;
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        ProgressMonitor::CheckAbort();
        returned = true;
    });
    // The worker cannot get past the check while the pause is set; a late look can only
    // miss a fault, never report one that is not there.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned.load());
    // Clearing the pause must come before join, or join would wait on a worker still held in the
    // check.
    RunRequests::pause = false;
    worker.join();
    EXPECT_TRUE(returned.load());
}

// Indices 47 and -1 are past either end of the task table. They produce no text update and leave
// the last valid task's text in place.
TEST_F(ProgressMonitorTest, OutOfRangeTaskIsIgnored) {
    ProgressMonitor::SetTask(6);
    int updates = view.textUpdates;
    ProgressMonitor::SetTask(47);
    ProgressMonitor::SetTask(-1);
    EXPECT_EQ(view.textUpdates, updates);
    EXPECT_EQ(ProgressMonitor::FieldText(ProgressMonitor::Field::CurrentTask), "Loading the scene...");
}

}  // namespace
