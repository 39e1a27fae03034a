// Tests of the solver settings: the defaults, the mapping of the scene's solution options
// (with its clamps and conversions), the installed instance and the quit/pause requests.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "rad/RadControl.h"
#include "report/RunRequests.h"
#include "scene/Scene.h"

namespace {

// Runs SetOptions on a default-constructed SolutionControl and compares every mapped setting with
// a RadControl that was never mapped, so any option whose default differs from the solver's shows
// up as a failure.
TEST(RadControlTest, DefaultsMatchAFreshSolutionControl) {
    // A scene description that sets nothing must leave every solver default in force,
    // except where the option's own default differs and is mapped (kAError 0 -> 1e-6).
    RadControl fresh;
    // A second instance is needed because SetOptions changes its own object; the untouched one is
    // the reference.
    RadControl mapped;
    ASSERT_TRUE(mapped.SetOptions(SolutionControl{}));
    EXPECT_EQ(mapped.methodSelector, fresh.methodSelector);
    EXPECT_EQ(mapped.oppositeOffset, fresh.oppositeOffset);
    EXPECT_EQ(mapped.timeLimit, fresh.timeLimit);
    EXPECT_EQ(mapped.visibilityMode, fresh.visibilityMode);
    EXPECT_EQ(mapped.visError, fresh.visError);
    EXPECT_EQ(mapped.formFactorMode, fresh.formFactorMode);
    EXPECT_EQ(mapped.patchSubdivisions, fresh.patchSubdivisions);
    EXPECT_EQ(mapped.elementSubdivisions, fresh.elementSubdivisions);
    EXPECT_EQ(mapped.error, fresh.error);
    EXPECT_EQ(mapped.kFError, fresh.kFError);
    EXPECT_EQ(mapped.kAError, fresh.kAError);
    EXPECT_EQ(mapped.scheduledIterations, fresh.scheduledIterations);
    EXPECT_EQ(mapped.bestLevels, fresh.bestLevels);
    EXPECT_EQ(mapped.checkInterval, fresh.checkInterval);
    EXPECT_EQ(mapped.minVisibilityArea, fresh.minVisibilityArea);
    EXPECT_EQ(mapped.areaRatio, fresh.areaRatio);
    EXPECT_EQ(mapped.depthBudget, fresh.depthBudget);
    EXPECT_EQ(mapped.exactFormFactorThreshold, fresh.exactFormFactorThreshold);

    // The defaults themselves, as the solver Parts rely on them.
    EXPECT_EQ(fresh.schedule, RadControl::kScheduleScheduled);
    EXPECT_EQ(fresh.basis, RadControl::kBasisHaar);
    EXPECT_EQ(fresh.visibilityMode, 3);
    EXPECT_EQ(fresh.timeLimit, 7200.0);
    EXPECT_EQ(fresh.checkInterval, 0.5);
    EXPECT_EQ(fresh.kFError, 0.01);
    EXPECT_EQ(fresh.kAError, 0.000001);
    EXPECT_EQ(fresh.errorDivisor, 1.0);
    EXPECT_EQ(fresh.depthBudget, 4);
    EXPECT_EQ(fresh.iterationCap, -1);
    EXPECT_EQ(fresh.rayCounter, 0);
    EXPECT_EQ(fresh.sceneScale, 1.0);
    // It stays null until a method's SetScene installs itself, as the mesh tests check after
    // SetScene.
    EXPECT_EQ(fresh.currentMethod, nullptr);
    // All seven flags start on, and the three below start off.
    EXPECT_TRUE(fresh.clustering && fresh.useGrid && fresh.finalGather && fresh.balancing &&
                fresh.tJunctionFree && fresh.useRadiosityWeightedError && fresh.hierElements);
    EXPECT_FALSE(fresh.ambient || fresh.skipVisibility || fresh.reinitScheduledPasses);
}

// One option set on an otherwise default SolutionControl, and the setting it must produce.
struct MappingCase {
    // Used by SCOPED_TRACE to label a failing case.
    std::string name;
    // Changes one option on a default SolutionControl; the option's name drives the expected
    // value.
    std::function<void(SolutionControl&)> set;
    // Reads one setting back as a double, so int, enum and double fields share one table and one
    // comparison.
    std::function<double(const RadControl&)> get;
    // Compared with EXPECT_DOUBLE_EQ, which tolerates rounding, for example in the 4e9 case.
    double expected;
};

// Each getter below is shared by the cases that check the same setting.
std::vector<MappingCase> MappingCases() {
    // limitTime at or below 100 is raised to 100 (0, 50 and 100 all give 100), while 101 and
    // 4000000000 are kept as seconds.
    auto timeLimit = [](const RadControl& c) { return c.timeLimit; };
    // The offset is clamped to [0, 1]: 2.5 gives 1, -1 gives 0, and NaN also gives 0, so a NaN
    // never reaches the solver.
    auto offset = [](const RadControl& c) { return c.oppositeOffset; };
    // quadLevel 0 and 1 give mode 1, 2 gives 3, and 3 and above (checked with 7) give 4.
    auto ffMode = [](const RadControl& c) { return static_cast<double>(c.formFactorMode); };
    // Values below 1 are kept (0.05, 0.1). Larger values are read as an exponent: 4 gives 0.01 and
    // 6 gives 0.001. Zero or negative values give 0.0001.
    auto kf = [](const RadControl& c) { return c.kFError; };
    // 0 gives the solver default of 0.000001, 8 gives 0.0001, and small values such as 0.002 are
    // kept.
    auto ka = [](const RadControl& c) { return c.kAError; };
    // visError 0 gives 0.001; error 0 or negative also gives 0.001.
    auto vis = [](const RadControl& c) { return c.visError; };
    auto err = [](const RadControl& c) { return c.error; };
    // 0 patch subdivisions give 1, and 1e9 is capped at kMaxSubdivisions. The patch value is also
    // copied to elementSubdivisions.
    auto patch = [](const RadControl& c) { return c.patchSubdivisions; };
    auto elem = [](const RadControl& c) { return c.elementSubdivisions; };
    // 0 iterations give 1. The unsigned 4000000000 would go negative in 32 bits, so it is expected
    // to stay at the int32 maximum.
    auto iters = [](const RadControl& c) { return static_cast<double>(c.scheduledIterations); };
    // bestLevels 40 is capped at kMaxBestLevels.
    auto best = [](const RadControl& c) { return static_cast<double>(c.bestLevels); };
    // method 0 keeps selector 0; any other value, such as 9, gives 1.
    auto method = [](const RadControl& c) { return static_cast<double>(c.methodSelector); };
    // An untouched SolutionControl maps to the bounded rules; only kClusteringClassic selects the
    // classic ones.
    auto rules = [](const RadControl& c) { return static_cast<double>(c.clusterRules); };
    // The visibility flag set gives mode 1; cleared gives mode 3, the fresh default.
    auto visMode = [](const RadControl& c) { return static_cast<double>(c.visibilityMode); };
    // Captured by value in the NaN offset case.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {
        {"LimitTime50Gives100", [](SolutionControl& s) { s.limitTime = 50; }, timeLimit, 100.0},
        {"LimitTime0Gives100", [](SolutionControl& s) { s.limitTime = 0; }, timeLimit, 100.0},
        {"LimitTime100Gives100", [](SolutionControl& s) { s.limitTime = 100; }, timeLimit, 100.0},
        {"LimitTime101Kept", [](SolutionControl& s) { s.limitTime = 101; }, timeLimit, 101.0},
        {"LimitTimeHugeKept", [](SolutionControl& s) { s.limitTime = 4000000000u; }, timeLimit, 4e9},
        {"OffsetAboveOneClamped", [](SolutionControl& s) { s.oppositeOffset = 2.5; }, offset, 1.0},
        {"OffsetOneIsOne", [](SolutionControl& s) { s.oppositeOffset = 1.0; }, offset, 1.0},
        {"OffsetNegativeIsZero", [](SolutionControl& s) { s.oppositeOffset = -1.0; }, offset, 0.0},
        {"OffsetNanIsZero", [nan](SolutionControl& s) { s.oppositeOffset = nan; }, offset, 0.0},
        {"OffsetInRangeKept", [](SolutionControl& s) { s.oppositeOffset = 0.25; }, offset, 0.25},
        {"QuadLevel0", [](SolutionControl& s) { s.quadLevel = 0; }, ffMode, 1.0},
        {"QuadLevel1", [](SolutionControl& s) { s.quadLevel = 1; }, ffMode, 1.0},
        {"QuadLevel2", [](SolutionControl& s) { s.quadLevel = 2; }, ffMode, 3.0},
        {"QuadLevel3", [](SolutionControl& s) { s.quadLevel = 3; }, ffMode, 4.0},
        {"QuadLevel7", [](SolutionControl& s) { s.quadLevel = 7; }, ffMode, 4.0},
        {"KFError005Kept", [](SolutionControl& s) { s.kFError = 0.05; }, kf, 0.05},
        {"KFError01Kept", [](SolutionControl& s) { s.kFError = 0.1; }, kf, 0.1},
        {"KFError4IsExponent", [](SolutionControl& s) { s.kFError = 4.0; }, kf, 0.01},
        {"KFError6IsExponent", [](SolutionControl& s) { s.kFError = 6.0; }, kf, 0.001},
        {"KFError0", [](SolutionControl& s) { s.kFError = 0.0; }, kf, 0.0001},
        {"KFErrorNegative", [](SolutionControl& s) { s.kFError = -3.0; }, kf, 0.0001},
        {"KAError0", [](SolutionControl& s) { s.kAError = 0.0; }, ka, 0.000001},
        {"KAError8IsExponent", [](SolutionControl& s) { s.kAError = 8.0; }, ka, 0.0001},
        {"KAErrorSmallKept", [](SolutionControl& s) { s.kAError = 0.002; }, ka, 0.002},
        {"VisError0", [](SolutionControl& s) { s.visError = 0.0; }, vis, 0.001},
        {"VisErrorKept", [](SolutionControl& s) { s.visError = 0.3; }, vis, 0.3},
        {"Error0", [](SolutionControl& s) { s.error = 0.0; }, err, 0.001},
        {"ErrorNegative", [](SolutionControl& s) { s.error = -1.0; }, err, 0.001},
        {"ErrorKept", [](SolutionControl& s) { s.error = 0.2; }, err, 0.2},
        {"Patch0GivesOne", [](SolutionControl& s) { s.patchSubdivisions = 0.0; }, patch, 1.0},
        {"PatchKept", [](SolutionControl& s) { s.patchSubdivisions = 5.0; }, patch, 5.0},
        {"PatchCopiedToElements", [](SolutionControl& s) { s.patchSubdivisions = 5.0; }, elem, 5.0},
        {"PatchHugeCapped", [](SolutionControl& s) { s.patchSubdivisions = 1e9; }, patch,
         RadControl::kMaxSubdivisions},
        {"Iterations0GivesOne", [](SolutionControl& s) { s.scheduledIterations = 0; }, iters, 1.0},
        {"IterationsKept", [](SolutionControl& s) { s.scheduledIterations = 7; }, iters, 7.0},
        {"IterationsHugeStayPositive",
         [](SolutionControl& s) { s.scheduledIterations = 4000000000u; }, iters,
         static_cast<double>(std::numeric_limits<std::int32_t>::max())},
        {"BestLevelsKept", [](SolutionControl& s) { s.bestLevels = 2; }, best, 2.0},
        {"BestLevelsCapped", [](SolutionControl& s) { s.bestLevels = 40; }, best,
         static_cast<double>(RadControl::kMaxBestLevels)},
        {"MethodHierarchical", [](SolutionControl& s) { s.method = 0; }, method, 0.0},
        {"MethodProgressive", [](SolutionControl& s) { s.method = 1; }, method, 1.0},
        {"MethodOtherIsProgressive", [](SolutionControl& s) { s.method = 9; }, method, 1.0},
        {"ClusteringBoundedByDefault", [](SolutionControl&) {}, rules,
         static_cast<double>(RadControl::kClusterRulesBounded)},
        {"ClusteringClassic", [](SolutionControl& s) { s.clustering = SolutionControl::kClusteringClassic; },
         rules, static_cast<double>(RadControl::kClusterRulesClassic)},
        {"VisibilityFlagGivesOneRay", [](SolutionControl& s) { s.visibility = true; }, visMode, 1.0},
        {"NoVisibilityFlagGivesPairs", [](SolutionControl& s) { s.visibility = false; }, visMode,
         3.0},
    };
}

// Each case gets its own SolutionControl and RadControl, so no setting carries over from an
// earlier case.
TEST(RadControlTest, SetOptionsMapsEachOption) {
    for (const MappingCase& c : MappingCases()) {
        SCOPED_TRACE(c.name);
        SolutionControl options;
        c.set(options);
        RadControl control;
        // SetOptions must accept every input in the table, including NaN and out-of-range values;
        // the clamps handle them instead of a refusal.
        ASSERT_TRUE(control.SetOptions(options));
        EXPECT_DOUBLE_EQ(c.get(control), c.expected);
    }
}

// The hidden fields map in order to checkInterval, minVisibilityArea, areaRatio, depthBudget,
// exactFormFactorThreshold and elementSubdivisions, and each replaces the default only when it is
// positive.
TEST(RadControlTest, HiddenFieldsOnlyReplaceWhenPositive) {
    SolutionControl negative;
    negative.hiddenField2 = -1.0;
    negative.hiddenField3 = -2.0;
    // Zero counts as not positive, the same as the negative values.
    negative.hiddenField5 = 0.0;
    negative.hiddenField6 = -7.0;
    RadControl untouched;
    ASSERT_TRUE(untouched.SetOptions(negative));
    EXPECT_EQ(untouched.checkInterval, 0.5);
    EXPECT_EQ(untouched.minVisibilityArea, 0.00001);
    EXPECT_EQ(untouched.areaRatio, 1.0);
    EXPECT_EQ(untouched.depthBudget, 4);
    EXPECT_EQ(untouched.exactFormFactorThreshold, 0.05);
    // The element default of 2.0 survives because the negative field is ignored.
    EXPECT_EQ(untouched.elementSubdivisions, 2.0);

    SolutionControl set;
    set.patchSubdivisions = 3.0;
    // The integer field 2 becomes the double interval 2.0.
    set.hiddenField1 = 2;
    set.hiddenField2 = 0.5;
    set.hiddenField3 = 1.5;
    set.hiddenField4 = 9;
    set.hiddenField5 = 0.2;
    set.hiddenField6 = 6.0;
    RadControl replaced;
    ASSERT_TRUE(replaced.SetOptions(set));
    EXPECT_EQ(replaced.checkInterval, 2.0);
    EXPECT_EQ(replaced.minVisibilityArea, 0.5);
    EXPECT_EQ(replaced.areaRatio, 1.5);
    EXPECT_EQ(replaced.depthBudget, 9);
    EXPECT_EQ(replaced.exactFormFactorThreshold, 0.2);
    EXPECT_EQ(replaced.patchSubdivisions, 3.0);    // the keyword's own setting stays
    // Without the hidden field, elements would copy the patch value of 3, as the mapping table's
    // copy case shows.
    EXPECT_EQ(replaced.elementSubdivisions, 6.0);  // the hidden field wins for elements
}

// With nothing installed, Instance() returns an object holding the defaults, recognisable by its
// 7200 time limit.
TEST(RadControlTest, InstanceFallsBackToDefaultsAndFollowsTheInstalledObject) {
    RadControl::SetInstance(nullptr);
    EXPECT_EQ(RadControl::Instance().timeLimit, 7200.0);

    RadControl mine;
    mine.timeLimit = 123.0;
    RadControl::SetInstance(&mine);
    EXPECT_EQ(&RadControl::Instance(), &mine);
    // CountRay through Instance() must reach the installed object itself, not a copy.
    RadControl::Instance().CountRay();
    EXPECT_EQ(mine.rayCounter, 1);
    // Uninstalls `mine` before it goes out of scope, so later callers of Instance() never see an
    // object that no longer exists.
    RadControl::SetInstance(nullptr);
    EXPECT_NE(&RadControl::Instance(), &mine);
}

// QuitRequest and PauseRequest read the RunRequests flags, and SetPauseRequest writes to them.
// Resetting before and after keeps a set flag from leaking into other tests.
TEST(RadControlTest, RequestsAreTheFrontEndsFlags) {
    RunRequests::ResetForTesting();
    EXPECT_FALSE(RadControl::QuitRequest());
    EXPECT_FALSE(RadControl::PauseRequest());
    RunRequests::quit = true;
    EXPECT_TRUE(RadControl::QuitRequest());
    RadControl::SetPauseRequest(true);
    EXPECT_TRUE(RunRequests::pause.load());
    RunRequests::ResetForTesting();
}

// rayCounter is 64-bit, while RaysForDisplay returns a 32-bit value that saturates. 5 is passed
// through, but 2^40 is above 2^31 - 1 and yields the int32 maximum.
TEST(RadControlTest, RayCounterSaturatesForDisplay) {
    RadControl control;
    control.rayCounter = 5;
    EXPECT_EQ(control.RaysForDisplay(), 5);
    control.rayCounter = std::int64_t{1} << 40;
    EXPECT_EQ(control.RaysForDisplay(), std::numeric_limits<std::int32_t>::max());
}

}  // namespace
