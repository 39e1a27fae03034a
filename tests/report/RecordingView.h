// A status view for tests: records every call, keeps the texts and bars as a display would,
// and has a clock the test sets.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "report/StatusView.h"

// The fields are public so tests can read and reset them directly. Every override only stores what
// it is given, except StepBar, which acts as a real bar would.
class RecordingView : public StatusView {
public:
    struct Bar {
        // The defaults of 0 to 100 in steps of 10 differ from the monitor's own defaults of 0 to
        // 10 in steps of 1. A view bar holding the monitor's values therefore shows that they were
        // actually sent.
        int low = 0, high = 100, step = 10, position = 0;
        int steps = 0;  // StepBar calls
    };

    void SetControlText(int id, const char* text) override {
        // Only the last text per control is kept, while tasks keeps every current task text in
        // order. Time refreshes are left out of textUpdates, so that count shows only the other
        // texts being changed.
        texts[id] = text;
        if (id == kCurrentTaskText) tasks.push_back(text);
        if (id != kTimeText) ++textUpdates;
    }
    void SetBarRange(StatusView::Bar bar, int low, int high) override {
        Get(bar).low = low;
        Get(bar).high = high;
    }
    void SetBarStep(StatusView::Bar bar, int step) override { Get(bar).step = step; }
    void SetBarPosition(StatusView::Bar bar, int position) override {
        Get(bar).position = position;
    }
    void StepBar(StatusView::Bar bar) override {
        Bar& b = Get(bar);
        // The bar advances by its step but never past high. The call is still counted when the bar
        // is already full.
        b.position = std::min(b.position + b.step, b.high);
        ++b.steps;
    }
    void ShowErrorMessage(const char* message) override { errors.push_back(message); }
    // Time comes only from the clock field the test sets, so elapsed times are exact.
    std::uint64_t Milliseconds() const override { return clock; }

    // "<unset>" tells a control that was never written apart from one showing "" or "-".
    std::string Text(int id) const {
        auto it = texts.find(id);
        return it == texts.end() ? std::string("<unset>") : it->second;
    }
    // Any bar other than Task maps to the overall bar.
    Bar& Get(StatusView::Bar bar) { return bar == StatusView::Bar::Task ? task : overall; }

    std::map<int, std::string> texts;
    std::vector<std::string> tasks;
    std::vector<std::string> errors;
    Bar task, overall;
    int textUpdates = 0;
    std::uint64_t clock = 0;
};
