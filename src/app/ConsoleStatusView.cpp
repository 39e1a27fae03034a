// ConsoleStatusView: the live panel on a terminal, plain lines otherwise.
#include "app/ConsoleStatusView.h"

#include <algorithm>
#include <atomic>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr int kMaxBarWidth = 40;
constexpr int kMinBarWidth = 5;
// Below this width the panel shows one value a line.
constexpr int kTwoColumnWidth = 64;
constexpr int kDefaultWidth = 79;
// Plain mode prints a progress line (one whose text repeats the previous line's text up to
// its colon, such as "Solved: 12.34%") at most this often.
constexpr std::uint64_t kProgressLineMs = 1000;
// Plain mode prints the solver's counters, when they changed, at most this often.
constexpr std::uint64_t kCountersLineMs = 5000;

// Written only by a live panel: DrawLocked puts the hide sequence at the front of a frame when no
// descriptor is recorded, and ShowCursor and RestoreCursorFromSignal write the show sequence. Both
// are char arrays, so `sizeof - 1` leaves out the terminator when they are passed to write().
constexpr const char kHideCursor[] = "\x1b[?25l";
constexpr const char kShowCursor[] = "\x1b[?25h";

// The descriptor whose cursor a live panel has hidden, or -1; read by signal handlers.
std::atomic<int> gHiddenCursorFd{-1};
// Signal handlers may only touch lock-free atomics, so the exchange in RestoreCursorFromSignal
// rests on this check.
static_assert(std::atomic<int>::is_always_lock_free);

// The fallback is used only for an id that was never set. An id set to an empty text keeps showing
// as empty.
std::string TextOf(const ConsoleStatusView::Panel& panel, int id, const char* fallback) {
    auto it = panel.texts.find(id);
    return it == panel.texts.end() ? fallback : it->second;
}

// The fixed widths (16, 14, 11) line up both columns across rows; "Source Polygons:" fills the 16
// exactly. A left value longer than 14 characters pushes the right column over, and snprintf cuts
// anything past 511 characters.
std::string Row(const std::string& leftLabel, const std::string& leftValue,
                const std::string& rightLabel, const std::string& rightValue) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%16s %-14s %11s %s", leftLabel.c_str(), leftValue.c_str(),
                  rightLabel.c_str(), rightValue.c_str());
    return buf;
}

// A label right-aligned in `labelWidth` characters, a space, the value.
std::string Labelled(const std::string& label, const std::string& value, int labelWidth = 16) {
    char buf[512];
    // `%*s` takes labelWidth as the field width. A longer label is not cut here; RenderPanel cuts
    // the whole line later.
    std::snprintf(buf, sizeof buf, "%*s %s", labelWidth, label.c_str(), value.c_str());
    return buf;
}

// As a count it shows position over high, e.g. "3/7", and ignores low. As a percentage it rounds
// to the nearest whole percent: 0.125 gives 12.5 + 0.5, cut to 13, shown as " 13%" (padded to
// three digits).
std::string BarTail(const ConsoleStatusView::BarState& bar, bool asCount, double fraction) {
    char tail[64];
    if (asCount) {
        std::snprintf(tail, sizeof tail, "%d/%d", bar.position, bar.high);
    } else {
        std::snprintf(tail, sizeof tail, "%3d%%", static_cast<int>(fraction * 100.0 + 0.5));
    }
    return tail;
}

// "<label> [####----] tail", the bar as wide as the line's width leaves room for.
std::string BarLine(const char* label, const ConsoleStatusView::BarState& bar, bool asCount,
                    int labelWidth, int width) {
    // The sums are done in long long so that high - low cannot overflow int. An empty or reversed
    // range (span <= 0) draws as empty. Example: low 0, high 200, position 50 gives 0.25.
    long long span = static_cast<long long>(bar.high) - bar.low;
    long long done = static_cast<long long>(bar.position) - bar.low;
    double fraction = span > 0 ? std::clamp(static_cast<double>(done) / span, 0.0, 1.0) : 0.0;
    const std::string tail = BarTail(bar, asCount, fraction);
    // The 4 covers the space after the label, both brackets and the space before the tail.
    // Example: width 79, label 16, tail " 25%" gives 79 - 16 - 4 - 4 = 55, and the clamp brings it
    // down to 40. Below the minimum the bar keeps 5 cells and RenderPanel cuts the line.
    const int room = width - labelWidth - 4 - static_cast<int>(tail.size());
    const int barWidth = std::clamp(room, kMinBarWidth, kMaxBarWidth);
    // Rounded to the nearest cell: 0.25 * 40 + 0.5 = 10.5 gives 10. Since fraction is at most 1,
    // filled never exceeds barWidth, so the dash count below is never negative.
    int filled = static_cast<int>(fraction * barWidth + 0.5);
    std::string drawn(static_cast<size_t>(filled), '#');
    drawn.append(static_cast<size_t>(barWidth - filled), '-');
    return Labelled(label, "[" + drawn + "] " + tail, labelWidth);
}

// The text up to and including its first colon; empty when it has none.
std::string ProgressKey(const std::string& text) {
    // "Solved: 12.34%" gives "Solved:"; "Meshing" gives an empty key, so such lines are never held
    // back as progress.
    size_t colon = text.find(':');
    return colon == std::string::npos ? std::string() : text.substr(0, colon + 1);
}

}  // namespace

// Quiet switches the live panel off even on a terminal. quiet_ is kept as well so that plain mode
// also stays silent.
ConsoleStatusView::ConsoleStatusView(std::FILE* out, std::FILE* err, bool interactive, bool quiet)
    : out_(out), err_(err), interactive_(interactive && !quiet), quiet_(quiet) {}

// The lock and the cursor restore also cover a view torn down before Finish ran.
ConsoleStatusView::~ConsoleStatusView() {
    std::lock_guard<std::mutex> lock(mutex_);
    ShowCursor();
}

int ConsoleStatusView::Width() const {
    winsize size{};
    // The ioctl fails when out_ is not a terminal, e.g. a pipe or a file, and then the default
    // width applies.
    if (ioctl(fileno(out_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        // The last column is left free: writing into it makes some terminals wrap.
        return std::max(1, static_cast<int>(size.ws_col) - 1);
    }
    return kDefaultWidth;
}

void ConsoleStatusView::RestoreCursorFromSignal() {
    // The exchange lets only one caller see the descriptor, so two signals write the sequence
    // once. Raw write() is used because stdio is not usable from a handler.
    const int fd = gHiddenCursorFd.exchange(-1);
    if (fd >= 0) {
        ssize_t ignored = write(fd, kShowCursor, sizeof kShowCursor - 1);
        (void)ignored;
    }
}

void ConsoleStatusView::SetControlText(int id, const char* text) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string value = text ? text : "";
    // operator[] creates an empty slot for a new id. An unchanged text returns early: nothing is
    // marked for redraw and no duplicate task line is printed.
    std::string& slot = panel_.texts[id];
    if (slot == value) return;
    slot = value;
    dirty_ = true;
    // In plain mode only the current task's text produces output; other texts only feed the panel
    // and the counters line.
    if (!interactive_ && !quiet_ && id == kCurrentTaskText) PrintTaskLine(value);
}

// The position is not clamped into the new range; BarLine clamps the drawn fraction instead.
void ConsoleStatusView::SetBarRange(Bar bar, int low, int high) {
    std::lock_guard<std::mutex> lock(mutex_);
    Get(bar).low = low;
    Get(bar).high = high;
    dirty_ = true;
}

void ConsoleStatusView::SetBarStep(Bar bar, int step) {
    std::lock_guard<std::mutex> lock(mutex_);
    // No redraw is marked because the step is not drawn; it only matters at the next StepBar.
    Get(bar).step = step;
}

void ConsoleStatusView::SetBarPosition(Bar bar, int position) {
    std::lock_guard<std::mutex> lock(mutex_);
    Get(bar).position = position;
    dirty_ = true;
}

void ConsoleStatusView::StepBar(Bar bar) {
    std::lock_guard<std::mutex> lock(mutex_);
    BarState& b = Get(bar);
    // A bar advanced past its end stays full.
    long long next = static_cast<long long>(b.position) + b.step;
    // The min/max bounds also work for a reversed range. Example: low 0, high 100, step 10,
    // position 95 gives 105, clamped to 100.
    b.position = static_cast<int>(std::clamp<long long>(next, std::min(b.low, b.high),
                                                        std::max(b.low, b.high)));
    dirty_ = true;
}

void ConsoleStatusView::ShowErrorMessage(const char* message) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (interactive_) {
        if (dirty_) DrawLocked();
        linesDrawn_ = 0;  // the panel, if drawn again, starts below the message
    } else {
        // A held-back progress line is printed first so that the output keeps the order in which
        // things happened.
        FlushPending();
    }
    std::fprintf(err_, "Error: %s\n", message ? message : "");
    std::fflush(err_);
}

void ConsoleStatusView::SetFinished() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The flag is set under the same mutex that WaitForFinish waits on, so the waiter cannot
        // miss it between its check and its wait.
        StatusView::SetFinished();
    }
    // Notifying after the lock is released spares the woken thread from blocking again straight
    // away on the mutex.
    wake_.notify_all();
}

void ConsoleStatusView::WaitForFinish(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate covers spurious wakeups and a finish that came before the wait began.
    wake_.wait_for(lock, timeout, [this] { return IsFinished(); });
}

void ConsoleStatusView::Redraw() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (interactive_) {
        if (dirty_) DrawLocked();
    } else if (!quiet_) {
        PrintCounters();
    }
}

void ConsoleStatusView::Note(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (interactive_) {
        // The panel is brought up to date first, so the last state stands above the note.
        if (dirty_) DrawLocked();
        linesDrawn_ = 0;
    } else {
        FlushPending();
    }
    std::fprintf(err_, "%s\n", text.c_str());
    std::fflush(err_);
}

void ConsoleStatusView::Finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (interactive_) {
        if (dirty_) DrawLocked();
        ShowCursor();
    } else {
        FlushPending();
    }
    std::fflush(out_);
}

void ConsoleStatusView::CompleteOverallBar() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The bar is shown full even when the worker's last step stopped short of the end.
    panel_.overall.position = std::max(panel_.overall.low, panel_.overall.high);
    dirty_ = true;
}

ConsoleStatusView::Panel ConsoleStatusView::Snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returned as a copy taken under the lock, so the caller can read it while the worker keeps
    // updating.
    return panel_;
}

std::vector<std::string> ConsoleStatusView::RenderPanel(const Panel& panel, int width) {
    std::vector<std::string> lines;
    if (width >= kTwoColumnWidth) {
        lines = {
            "Orvanth Status",
            Row("Method:", TextOf(panel, kMethodText, "-"), "Rays:", TextOf(panel, kRaysText, "-")),
            Row("Source Groups:", TextOf(panel, kGroupsText, "-"), "Iterations:",
                TextOf(panel, kIterationsText, "-")),
            Row("Source Polygons:", TextOf(panel, kPolygonsText, "-"), "Links:",
                TextOf(panel, kLinksText, "-")),
            Row("Source Points:", TextOf(panel, kPointsText, "-"), "Time:",
                TextOf(panel, kTimeText, "-")),
            BarLine("Task:", panel.task, false, 16, width),
            BarLine("Overall:", panel.overall, true, 16, width),
            Labelled("Current Task:", TextOf(panel, kCurrentTaskText, "")),
        };
    } else {
        // One value a line, short labels, so that every value is whole down to 40 columns.
        constexpr int kLabel = 11;
        lines = {
            "Orvanth Status",
            Labelled("Method:", TextOf(panel, kMethodText, "-"), kLabel),
            Labelled("Groups:", TextOf(panel, kGroupsText, "-"), kLabel),
            Labelled("Polygons:", TextOf(panel, kPolygonsText, "-"), kLabel),
            Labelled("Points:", TextOf(panel, kPointsText, "-"), kLabel),
            Labelled("Rays:", TextOf(panel, kRaysText, "-"), kLabel),
            Labelled("Iterations:", TextOf(panel, kIterationsText, "-"), kLabel),
            Labelled("Links:", TextOf(panel, kLinksText, "-"), kLabel),
            Labelled("Time:", TextOf(panel, kTimeText, "-"), kLabel),
            BarLine("Task:", panel.task, false, kLabel, width),
            BarLine("Overall:", panel.overall, true, kLabel, width),
            Labelled("Task:", TextOf(panel, kCurrentTaskText, ""), kLabel),
        };
    }
    // Lines never wrap, so that the panel can be redrawn in place.
    for (std::string& line : lines) {
        // Cut by bytes, so a line holding multi-byte characters may be cut inside one.
        if (width > 0 && line.size() > static_cast<size_t>(width)) line.resize(width);
    }
    return lines;
}

std::string ConsoleStatusView::Stamp(std::uint64_t ms) {
    // The first stamped line fixes time zero, so the first plain line always reads "[0.0 s]".
    if (!started_) {
        started_ = true;
        startMs_ = ms;
    }
    char buf[48];
    // The min keeps a time earlier than the start at 0 instead of wrapping the unsigned
    // subtraction. Example: start 1000, ms 13340 gives "[12.3 s] ".
    std::snprintf(buf, sizeof buf, "[%.1f s] ", static_cast<double>(ms - std::min(ms, startMs_)) * 0.001);
    return buf;
}

void ConsoleStatusView::PrintTaskLine(const std::string& text) {
    std::uint64_t now = Milliseconds();
    if (text == lastLine_) return;
    std::string key = ProgressKey(text);
    // Example: "Solved: 1%" is printed at t = 0. "Solved: 2%" at 300 ms is held back, and "Solved:
    // 3%" at 600 ms replaces it. "Solved: 4%" at 1100 ms is printed because a second has passed
    // since the last printed line.
    if (!key.empty() && key == ProgressKey(lastLine_) && now - lastLineTime_ < kProgressLineMs) {
        pendingLine_ = text;
        pendingTime_ = now;
        return;
    }
    // The last progress of the previous task is shown before the next task.
    if (key != ProgressKey(pendingLine_)) FlushPending();
    pendingLine_.clear();
    std::fprintf(out_, "%s%s\n", Stamp(now).c_str(), text.c_str());
    std::fflush(out_);
    lastLine_ = text;
    lastLineTime_ = now;
}

void ConsoleStatusView::FlushPending() {
    if (pendingLine_.empty()) return;
    std::fprintf(out_, "%s%s\n", Stamp(pendingTime_).c_str(), pendingLine_.c_str());
    std::fflush(out_);
    // lastLineTime_ is not advanced, so the throttle still counts from the last line printed
    // directly.
    lastLine_ = pendingLine_;
    pendingLine_.clear();
}

void ConsoleStatusView::PrintCounters() {
    const std::string rays = TextOf(panel_, kRaysText, "-");
    // started_ is set only by the first stamped plain line, so counters never come before the
    // first task line.
    if (rays == "-" || !started_) return;  // the solver has not counted anything yet
    const std::string counters = "rays " + rays + ", iterations " + TextOf(panel_, kIterationsText, "-") +
                                 ", links " + TextOf(panel_, kLinksText, "-");
    const std::uint64_t now = Milliseconds();
    if (counters == lastCounters_) return;
    const std::uint64_t since = std::max(lastCountersTime_, lastLineTime_);
    // The interval counts from the later of the last counters line and the last task line, so
    // counters appear only during five quiet seconds.
    if (now - std::min(now, since) < kCountersLineMs) return;
    FlushPending();
    std::fprintf(out_, "%s%s\n", Stamp(now).c_str(), counters.c_str());
    std::fflush(out_);
    lastCounters_ = counters;
    lastCountersTime_ = now;
}

void ConsoleStatusView::ShowCursor() {
    const int fd = fileno(out_);
    // Only the view whose descriptor hid the cursor shows it again; a second call does nothing
    // because the record is cleared.
    if (gHiddenCursorFd.load() != fd) return;
    gHiddenCursorFd.store(-1);
    std::fputs(kShowCursor, out_);
    std::fflush(out_);
}

void ConsoleStatusView::DrawLocked() {
    std::string frame;
    if (gHiddenCursorFd.load() < 0) {
        frame += kHideCursor;
        // The descriptor is recorded before the frame is written, so a signal arriving mid-frame
        // still restores the cursor.
        gHiddenCursorFd.store(fileno(out_));
    }
    // Back to the panel's first line, and everything below cleared: lines that the terminal
    // wrapped after it became narrower go too.
    if (linesDrawn_ > 0) frame += "\x1b[" + std::to_string(linesDrawn_) + "A\r\x1b[J";
    // The width is asked for on every draw, so a resized terminal is followed at the next redraw.
    std::vector<std::string> lines = RenderPanel(panel_, Width());
    for (const std::string& line : lines) frame += "\r\x1b[2K" + line + "\n";
    // The whole frame goes out in one fputs and one flush, so each redraw reaches the terminal as
    // one piece.
    std::fputs(frame.c_str(), out_);
    std::fflush(out_);
    // The next draw moves up this many lines to overwrite the panel in place.
    linesDrawn_ = static_cast<int>(lines.size());
    dirty_ = false;
}
