// ConsoleStatusView: the live panel on a terminal, plain lines otherwise.
#include "app/ConsoleStatusView.h"

#include <algorithm>

namespace {

constexpr int kBarWidth = 40;
// Plain mode prints a progress line (one whose text repeats the previous line's text up to
// its colon, such as "Solved: 12.34%") at most this often.
constexpr std::uint64_t kProgressLineMs = 1000;

std::string TextOf(const ConsoleStatusView::Panel& panel, int id, const char* fallback) {
    auto it = panel.texts.find(id);
    return it == panel.texts.end() ? fallback : it->second;
}

std::string Row(const std::string& leftLabel, const std::string& leftValue,
                const std::string& rightLabel, const std::string& rightValue) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%16s %-14s %11s %s", leftLabel.c_str(), leftValue.c_str(),
                  rightLabel.c_str(), rightValue.c_str());
    return buf;
}

std::string Labelled(const std::string& label, const std::string& value) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%16s %s", label.c_str(), value.c_str());
    return buf;
}

std::string BarLine(const char* label, const ConsoleStatusView::BarState& bar, bool asCount) {
    long long span = static_cast<long long>(bar.high) - bar.low;
    long long done = static_cast<long long>(bar.position) - bar.low;
    double fraction = span > 0 ? std::clamp(static_cast<double>(done) / span, 0.0, 1.0) : 0.0;
    int filled = static_cast<int>(fraction * kBarWidth + 0.5);
    std::string drawn(static_cast<size_t>(filled), '#');
    drawn.append(static_cast<size_t>(kBarWidth - filled), '-');
    char tail[64];
    if (asCount) {
        std::snprintf(tail, sizeof tail, "%d/%d", bar.position, bar.high);
    } else {
        std::snprintf(tail, sizeof tail, "%3d%%", static_cast<int>(fraction * 100.0 + 0.5));
    }
    char buf[256];
    std::snprintf(buf, sizeof buf, "%16s [%s] %s", label, drawn.c_str(), tail);
    return buf;
}

// The text up to and including its first colon; empty when it has none.
std::string ProgressKey(const std::string& text) {
    size_t colon = text.find(':');
    return colon == std::string::npos ? std::string() : text.substr(0, colon + 1);
}

}  // namespace

ConsoleStatusView::ConsoleStatusView(std::FILE* out, std::FILE* err, bool interactive)
    : out_(out), err_(err), interactive_(interactive) {}

void ConsoleStatusView::SetControlText(int id, const char* text) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string value = text ? text : "";
    std::string& slot = panel_.texts[id];
    if (slot == value) return;
    slot = value;
    dirty_ = true;
    if (!interactive_ && id == kCurrentTaskText) PrintTaskLine(value);
}

void ConsoleStatusView::SetBarRange(Bar bar, int low, int high) {
    std::lock_guard<std::mutex> lock(mutex_);
    Get(bar).low = low;
    Get(bar).high = high;
    dirty_ = true;
}

void ConsoleStatusView::SetBarStep(Bar bar, int step) {
    std::lock_guard<std::mutex> lock(mutex_);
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
        FlushPending();
    }
    std::fprintf(err_, "Error: %s\n", message ? message : "");
    std::fflush(err_);
}

void ConsoleStatusView::SetFinished() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        StatusView::SetFinished();
    }
    wake_.notify_all();
}

void ConsoleStatusView::WaitForFinish(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_for(lock, timeout, [this] { return IsFinished(); });
}

void ConsoleStatusView::Redraw() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (interactive_ && dirty_) DrawLocked();
}

void ConsoleStatusView::Note(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (interactive_) {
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
    } else {
        FlushPending();
    }
    std::fflush(out_);
}

ConsoleStatusView::Panel ConsoleStatusView::Snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return panel_;
}

std::vector<std::string> ConsoleStatusView::RenderPanel(const Panel& panel, int width) {
    std::vector<std::string> lines = {
        "Orvanth Status",
        Row("Method:", TextOf(panel, kMethodText, "-"), "Rays:", TextOf(panel, kRaysText, "-")),
        Row("Source Groups:", TextOf(panel, kGroupsText, "-"), "Iterations:",
            TextOf(panel, kIterationsText, "-")),
        Row("Source Polygons:", TextOf(panel, kPolygonsText, "-"), "Links:",
            TextOf(panel, kLinksText, "-")),
        Row("Source Points:", TextOf(panel, kPointsText, "-"), "Time:",
            TextOf(panel, kTimeText, "-")),
        BarLine("Task:", panel.task, false),
        BarLine("Overall:", panel.overall, true),
        Labelled("Current Task:", TextOf(panel, kCurrentTaskText, "")),
    };
    // Lines never wrap, so that the panel can be redrawn in place.
    for (std::string& line : lines) {
        if (width > 0 && line.size() > static_cast<size_t>(width)) line.resize(width);
    }
    return lines;
}

void ConsoleStatusView::PrintTaskLine(const std::string& text) {
    std::uint64_t now = Milliseconds();
    if (text == lastLine_) return;
    std::string key = ProgressKey(text);
    if (!key.empty() && key == ProgressKey(lastLine_) && now - lastLineTime_ < kProgressLineMs) {
        pendingLine_ = text;
        return;
    }
    // The last progress of the previous task is shown before the next task.
    if (key != ProgressKey(pendingLine_)) FlushPending();
    pendingLine_.clear();
    std::fprintf(out_, "%s\n", text.c_str());
    std::fflush(out_);
    lastLine_ = text;
    lastLineTime_ = now;
}

void ConsoleStatusView::FlushPending() {
    if (pendingLine_.empty()) return;
    std::fprintf(out_, "%s\n", pendingLine_.c_str());
    std::fflush(out_);
    lastLine_ = pendingLine_;
    pendingLine_.clear();
}

void ConsoleStatusView::DrawLocked() {
    std::string frame;
    if (linesDrawn_ > 0) frame += "\x1b[" + std::to_string(linesDrawn_) + "A";
    std::vector<std::string> lines = RenderPanel(panel_);
    for (const std::string& line : lines) frame += "\r\x1b[2K" + line + "\n";
    std::fputs(frame.c_str(), out_);
    std::fflush(out_);
    linesDrawn_ = static_cast<int>(lines.size());
    dirty_ = false;
}
