// ProgressMonitor: the progress message table, the milestones of the overall bar, the
// formats of counters and times, the task bar's scaling and the worker's quit/pause check.
#include "report/ProgressMonitor.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>

#include "report/RunRequests.h"
#include "report/StatusView.h"
#include "report/TextFormat.h"

namespace {

// Indexed by the task number SetTask takes. The milestone lists below refer to these indices, so
// moving an entry changes which messages advance the overall bar.
const char* const kTaskMessages[ProgressMonitor::kTaskCount] = {
    "Dummy",
    "Creating links...",
    "Initializing links...",
    "Initializing radiosity...",
    "Beginning solution...",
    "Performing scheduled solve...",
    "Loading the scene...",
    "Valid scene loaded.",
    "Pre-processing scene...",
    "Valid scene geometry.",
    "Using the hierarchical method.",
    "Using the hierarchical progressive method.",
    "Preparing to write the solution file...",
    "Done.",
    "Assembling geometry...",
    "Setting up the radiosity mesh...",
    "Optimizing mesh vertices...",
    "Optimizing mesh entities...",
    "Optimizing mesh normals...",
    "Preparing the visibility mesh...",
    "Reconfiguring the system...",
    "Post-processing objects...",
    "Creating nested visibility grids...",
    "Optimizing visibility grids...",
    "Reconfiguring visibility grids...",
    "Writing initial scene file...",
    "Writing initial scene OBJ file...",
    "Writing processed scene file...",
    "Writing normalized scene as OBJ...",
    "Finished writing scene file.",
    "Idle.",
    "Writing the solution file...",
    "Refining links in the scene...",
    "Solving for radiosity...",
    "Generating final elements...",
    "Setting up the scene...",
    "Writing base elements...",
    "Internal Error...",
    "Rendering...",
    "Preparing to quit...",
    "Creating patches...",
    "Creating elements...",
    "Coloring the mesh...",
    "Calculating visibility...",
    "Performing final subdivision...",
    "Initializing properties...",
    "Setting up...",
};

// Messages that also advance the overall bar, seven per method.
constexpr int kHierarchicalMilestones[] = {4, 6, 12, 13, 15, 19, 31};
// Both lists hold seven entries, matching the overall maximum of 7 that SetMethod sets. SetTask
// caps the position at that maximum.
constexpr int kProgressiveMilestones[] = {6, 12, 13, 15, 19, 31, 38};

constexpr size_t kTextLimit = 255;
// One string per Field value, reached by its numeric value through FieldRef. The initial texts are
// what FieldText returns before any update.
constexpr int kFieldCount = 10;

// scaled, unscaledTotal, counter and stride belong to the task bar's scaling in BeginSteps and
// Step. abortLatch, once set, stays set until ResetForTesting.
struct MonitorState {
    StatusView* view = nullptr;
    std::string fields[kFieldCount] = {"-", "-", "-", "-", "-", "-", "-", "-", "0.0 sec", "Idle."};
    ProgressMonitor::BarState overall{0, 10, 1, 0};
    ProgressMonitor::BarState task{0, 10, 1, 0};
    bool scaled = false;
    int unscaledTotal = 0;
    int counter = 0;
    int stride = 0;
    bool hierarchical = false;
    double elapsed = 0.0;
    double pausedCorrection = 0.0;  // time is counted through pauses, so this stays 0
    double start = 0.0;
    bool abortLatch = false;
};

MonitorState& State() {
    static MonitorState state;
    return state;
}

// Held by every call that changes or reads the display state, so that the solver's parallel
// loops may report from any thread. Recursive: some calls build on others.
std::recursive_mutex& Lock() {
    static std::recursive_mutex lock;
    return lock;
}

std::string& FieldRef(ProgressMonitor::Field f) { return State().fields[static_cast<int>(f)]; }

double NowSeconds(const MonitorState& s) {
    // The view's clock is used when a view is set, and the steady clock otherwise. SetView should
    // therefore come before SetStartTime, so that start and later readings come from the same
    // clock.
    std::uint64_t ms = s.view ? s.view->Milliseconds() : StatusView::SteadyMilliseconds();
    return static_cast<double>(ms) * 0.001;
}

// After every display update except the time's own: recompute the elapsed time and show it.
void RefreshTime() {
    MonitorState& s = State();
    // Called at the end of every display update, so the time field moves with any other change.
    s.elapsed = NowSeconds(s) - s.start - s.pausedCorrection;
    std::string& text = FieldRef(ProgressMonitor::Field::Time);
    text = ProgressMonitor::FormatTime(s.elapsed);
    if (s.view) s.view->SetControlText(StatusView::kTimeText, text.c_str());
}

void ShowField(ProgressMonitor::Field f, int controlId) {
    MonitorState& s = State();
    if (s.view) s.view->SetControlText(controlId, FieldRef(f).c_str());
    RefreshTime();
}

void SetBar(StatusView::Bar bar, const ProgressMonitor::BarState& b) {
    MonitorState& s = State();
    if (s.view) {
        s.view->SetBarRange(bar, b.minimum, b.maximum);
        s.view->SetBarStep(bar, b.step);
        s.view->SetBarPosition(bar, b.position);
    }
    RefreshTime();
}

void AdvanceBar(StatusView::Bar bar) {
    MonitorState& s = State();
    // Steps the view's bar by its own step. Callers update the position kept in state themselves.
    if (s.view) s.view->StepBar(bar);
    RefreshTime();
}

std::string Cut(std::string text) {
    if (text.size() > kTextLimit) text.resize(kTextLimit);
    return text;
}

// Inserts a comma after every third digit of a run of decimal digits, counted from the right.
std::string GroupDigits(const std::string& digits) {
    // Example: "1234567" has n = 7. Commas go before i = 1 (6 % 3 == 0) and i = 4 (3 % 3 == 0),
    // giving "1,234,567".
    std::string out;
    size_t n = digits.size();
    for (size_t i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

}  // namespace

void ProgressMonitor::SetView(StatusView* view) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    State().view = view;
}

StatusView* ProgressMonitor::View() { return State().view; }

void ProgressMonitor::SetStartTime() {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    MonitorState& s = State();
    s.start = NowSeconds(s);
    s.elapsed = 0.0;
}

double ProgressMonitor::Elapsed() {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    return State().elapsed;
}

const char* ProgressMonitor::TaskMessage(int index) {
    if (index < 0 || index >= kTaskCount) return nullptr;
    return kTaskMessages[index];
}

bool ProgressMonitor::IsMilestone(int index, bool hierarchical) {
    const int* begin = hierarchical ? std::begin(kHierarchicalMilestones)
                                    : std::begin(kProgressiveMilestones);
    const int* end = hierarchical ? std::end(kHierarchicalMilestones)
                                  : std::end(kProgressiveMilestones);
    return std::find(begin, end, index) != end;
}

std::string ProgressMonitor::FormatCount(int value) {
    // Example: -1234 gives "-1,234". INT_MIN is negated in 64 bits, so it becomes
    // "-2,147,483,648".
    std::int64_t wide = value;  // so that the most negative value can be negated
    bool negative = wide < 0;
    std::string digits = std::to_string(negative ? -wide : wide);
    return Cut((negative ? "-" : "") + GroupDigits(digits));
}

std::string ProgressMonitor::FormatTime(double seconds) {
    char buf[512];
    // The negated test also sends NaN to this branch, because every comparison with NaN is false.
    // Example: 59.96 rounds to "60.0 sec".
    if (!(seconds >= 1000.0)) {
        // Below 1000 s (and for anything that is not a number) one rounded decimal.
        std::snprintf(buf, sizeof buf, "%0.1f", seconds);
        return Cut(std::string(buf) + " sec");
    }
    // From 1000 s on: nine decimals cut after the first one (no rounding), with commas in
    // the integer part.
    std::snprintf(buf, sizeof buf, "%.9f", seconds);
    std::string text = buf;
    size_t dot = text.find('.');
    std::string whole = dot == std::string::npos ? text : text.substr(0, dot);
    std::string decimal = dot == std::string::npos ? "0" : text.substr(dot + 1, 1);
    return Cut(GroupDigits(whole) + "." + decimal + " sec");
}

void ProgressMonitor::SetTask(int index) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    // An out-of-range index is ignored and leaves the current task text unchanged.
    if (index < 0 || index >= kTaskCount) return;
    MonitorState& s = State();
    FieldRef(Field::CurrentTask) = kTaskMessages[index];
    // A milestone advances the overall bar before the task text is shown. The milestone list
    // depends on the last SetMethod.
    if (IsMilestone(index, s.hierarchical)) {
        s.overall.position = std::min(s.overall.position + 1, s.overall.maximum);
        AdvanceBar(StatusView::Bar::Overall);
    }
    ShowField(Field::CurrentTask, StatusView::kCurrentTaskText);
}

void ProgressMonitor::SetTaskText(const char* format, const double& value) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    FieldRef(Field::CurrentTask) = FormatText(format, {FormatArg::Real(value)}, kTextLimit);
    ShowField(Field::CurrentTask, StatusView::kCurrentTaskText);
}

void ProgressMonitor::SetMethod(bool hierarchical) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    MonitorState& s = State();
    // Resets the overall bar to 0..7 and selects the milestone list. It should run before the
    // tasks whose milestones it should count.
    FieldRef(Field::Method) = hierarchical ? "Hierarchical" : "Progressive";
    s.hierarchical = hierarchical;
    s.overall.minimum = 0;
    s.overall.maximum = 7;
    s.overall.position = 0;
    SetBar(StatusView::Bar::Overall, s.overall);
    ShowField(Field::Method, StatusView::kMethodText);
}

void ProgressMonitor::SetSourceCounts(int groups, int polygons, int points) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    FieldRef(Field::Groups) = FormatCount(groups);
    FieldRef(Field::Polygons) = FormatCount(polygons);
    FieldRef(Field::Points) = FormatCount(points);
    ShowField(Field::Groups, StatusView::kGroupsText);
    ShowField(Field::Polygons, StatusView::kPolygonsText);
    ShowField(Field::Points, StatusView::kPointsText);
}

void ProgressMonitor::SetCounters(int rays, int fifth, int iterations) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    FieldRef(Field::Rays) = FormatCount(rays);
    FieldRef(Field::Fifth) = FormatCount(fifth);
    FieldRef(Field::Iterations) = FormatCount(iterations);
    // Fifth is stored for FieldText but has no control of its own. This form clears Links to "-".
    FieldRef(Field::Links) = "-";
    ShowField(Field::Rays, StatusView::kRaysText);
    ShowField(Field::Iterations, StatusView::kIterationsText);
    ShowField(Field::Links, StatusView::kLinksText);
}

void ProgressMonitor::SetCounters(int rays, int fifth, int iterations, int links) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    FieldRef(Field::Rays) = FormatCount(rays);
    FieldRef(Field::Fifth) = FormatCount(fifth);
    FieldRef(Field::Iterations) = FormatCount(iterations);
    FieldRef(Field::Links) = FormatCount(links);
    ShowField(Field::Rays, StatusView::kRaysText);
    ShowField(Field::Iterations, StatusView::kIterationsText);
    ShowField(Field::Links, StatusView::kLinksText);
}

void ProgressMonitor::BeginSteps(int low, int high, int step) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    MonitorState& s = State();
    // The item count in 64 bits, so that extreme bounds cannot overflow.
    std::int64_t items = static_cast<std::int64_t>(high) - low;
    if (items <= 100) {
        s.scaled = false;
        s.task.minimum = 0;
        s.task.maximum = high;
        s.task.step = step;
    } else {
        s.scaled = true;
        s.unscaledTotal = high;
        s.task.maximum = 100;
        s.counter = 0;
        s.stride = static_cast<int>(items / 100);
        s.task.step = 1;
    }
    s.task.position = 0;
    SetBar(StatusView::Bar::Task, s.task);
}

void ProgressMonitor::Step() {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    MonitorState& s = State();
    bool advance = false;
    // In scaled mode, the call that finds counter equal to stride advances the bar instead of
    // counting, so each position takes stride + 1 calls. With stride 10 that is one position per
    // 11 calls.
    if (s.scaled) {
        if (s.counter == s.stride) {
            ++s.task.position;
            s.counter = 0;
            advance = true;
        } else {
            ++s.counter;
        }
    } else {
        ++s.task.position;
        advance = true;
    }
    // Caps the position kept in state at the bar's maximum.
    s.task.position = std::min(s.task.position, s.task.maximum);
    if (advance) AdvanceBar(StatusView::Bar::Task);
}

void ProgressMonitor::SetStepPosition(int position) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    MonitorState& s = State();
    // Sets the position directly, leaving the scaled counter as it was.
    s.task.position = std::min(position, s.task.maximum);
    if (s.view) s.view->SetBarPosition(StatusView::Bar::Task, s.task.position);
    RefreshTime();
}

bool ProgressMonitor::CheckAbort() {
    MonitorState& s = State();
    // Latches quit: once seen, CheckAbort keeps returning true even if the request is later
    // cleared, until ResetForTesting.
    if (RunRequests::quit.load()) {
        std::lock_guard<std::recursive_mutex> lock(Lock());
        s.abortLatch = true;
    }
    // Holds the worker while the user has the run paused; a short sleep instead of a busy
    // loop keeps the waiting thread from taking a core.
    while (RunRequests::pause.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return s.abortLatch;
}

ProgressMonitor::BarState ProgressMonitor::TaskBar() { return State().task; }

ProgressMonitor::BarState ProgressMonitor::OverallBar() { return State().overall; }

bool ProgressMonitor::TaskBarScaled() { return State().scaled; }

int ProgressMonitor::TaskBarStride() { return State().stride; }

std::string ProgressMonitor::FieldText(Field field) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    return FieldRef(field);
}

void ProgressMonitor::ResetForTesting() {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    // Restores every default, including a null view, Idle. as the task text and zero start time.
    State() = MonitorState{
}; }
