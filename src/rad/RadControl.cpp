// RadControl: the process-wide settings object and the mapping from the scene's solution
// options to solver settings.
#include "rad/RadControl.h"

#include <cmath>
#include <limits>

#include "report/RunRequests.h"
#include "scene/Scene.h"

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

namespace {

// A value that is not a number counts as 0, so that it takes the "zero or less" branch
// of the rules below instead of slipping through every comparison.
double Sanitized(double value) { return std::isnan(value) ? 0.0 : value; }

// The conversion shared by kFError and kAError: small values are thresholds as they are,
// larger ones are exponents (4 means 10^-2).
double ErrorThreshold(double value, double fallback) {
    value = Sanitized(value);
    if (value <= 0.0) return fallback;
    if (value <= 0.1) return value;
    return 1.0 / std::pow(10.0, value / 2.0);
}

std::int32_t ToInt32(std::uint32_t value) {
    constexpr auto kMax = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(value > kMax ? kMax : value);
}

double Subdivisions(double value) {
    value = Sanitized(value);
    if (value <= 0.0) return 1.0;
    return value > RadControl::kMaxSubdivisions ? RadControl::kMaxSubdivisions : value;
}

}  // namespace

bool RadControl::SetOptions(const SolutionControl& options) {
    methodSelector =
        options.method == SolutionControl::kHierarchical ? kMethodHierarchical : kMethodProgressive;

    const double offset = Sanitized(options.oppositeOffset);
    oppositeOffset = offset < 0.0 ? 0.0 : (offset >= 1.0 ? 1.0 : offset);

    timeLimit = options.limitTime <= 100 ? 100.0 : static_cast<double>(options.limitTime);

    visibilityMode = options.visibility ? 1 : 3;

    const double vis = Sanitized(options.visError);
    visError = vis <= 0.0 ? 0.001 : vis;

    if (options.quadLevel <= 1) {
        formFactorMode = 1;
    } else if (options.quadLevel == 2) {
        formFactorMode = 3;
    } else {
        formFactorMode = 4;
    }

    patchSubdivisions = Subdivisions(options.patchSubdivisions);
    elementSubdivisions = patchSubdivisions;

    const double err = Sanitized(options.error);
    error = err <= 0.0 ? 0.001 : err;

    kFError = ErrorThreshold(options.kFError, 0.0001);
    kAError = ErrorThreshold(options.kAError, 0.000001);

    scheduledIterations = options.scheduledIterations == 0 ? 1 : ToInt32(options.scheduledIterations);

    clusterRules = options.clustering == SolutionControl::kClusteringClassic ? kClusterRulesClassic
                                                                             : kClusterRulesBounded;

    bestLevels = ToInt32(options.bestLevels);
    if (bestLevels > kMaxBestLevels) bestLevels = kMaxBestLevels;

    // Settings that no keyword reaches: taken over only when they carry a value.
    if (options.hiddenField1 != 0) checkInterval = static_cast<double>(options.hiddenField1);
    if (options.hiddenField2 > 0.0) minVisibilityArea = options.hiddenField2;
    if (options.hiddenField3 > 0.0) areaRatio = options.hiddenField3;
    if (options.hiddenField4 != 0) depthBudget = ToInt32(options.hiddenField4);
    if (options.hiddenField5 > 0.0) exactFormFactorThreshold = options.hiddenField5;
    if (options.hiddenField6 > 0.0) elementSubdivisions = Subdivisions(options.hiddenField6);
    return true;
}
