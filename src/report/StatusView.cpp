// The default millisecond clock of a status view.
#include "report/StatusView.h"

#include <chrono>

namespace {
// The clock's zero; a function-local static so that it is set on first use, whatever the
// order in which static objects are constructed.
std::chrono::steady_clock::time_point ClockZero() {
    static const std::chrono::steady_clock::time_point zero = std::chrono::steady_clock::now();
    return zero;
}
// Starts the clock while the process starts, so that times count from there.
const bool kClockStarted = (ClockZero(), true);
}  // namespace

std::uint64_t StatusView::SteadyMilliseconds() {
    (void)kClockStarted;
    auto since = std::chrono::steady_clock::now() - ClockZero();
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}
