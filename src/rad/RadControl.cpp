// RadControl: the process-wide settings object and the mapping from the scene's solution
// options to solver settings.
#include "rad/RadControl.h"

#include <cmath>
#include <limits>

#include "run/RunRequests.h"

namespace {

RadControl* gInstalled = nullptr;

// Answers for readers that run before the driver installed its own settings (tests,
// tools): the plain defaults.
RadControl& Fallback() {
    static RadControl defaults;
    return defaults;
}

}  // namespace

RadControl& RadControl::Instance() {
    return gInstalled != nullptr ? *gInstalled : Fallback();
}

void RadControl::SetInstance(RadControl* control) { gInstalled = control; }

bool RadControl::QuitRequest() { return RunRequests::quit.load(); }
bool RadControl::PauseRequest() { return RunRequests::pause.load(); }
void RadControl::SetQuitRequest(bool value) { RunRequests::quit = value; }
void RadControl::SetPauseRequest(bool value) { RunRequests::pause = value; }

std::int32_t RadControl::RaysForDisplay() const {
    if (rayCounter > std::numeric_limits<std::int32_t>::max()) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(rayCounter);
}
