// Tests of the hierarchical solver against analytic radiosity: a closed box whose faces all
// emit and reflect alike (every gather adds one more bounce of a geometric series), two
// facing squares (the receiver's radiosity is reflectance x emission x form factor), plus
// the schedules, the final-gather levels, the leaves cache and the internal-error path.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "rad/Cluster.h"
#include "rad/HRLink.h"
#include "rad/HaarElem.h"
#include "rad/HierRad.h"
#include "rad/RadControl.h"
#include "report/ErrorLog.h"
#include "report/ProgressMonitor.h"
#include "report/RunRequests.h"
#include "scene/Scene.h"
#include "rad/SolverFixture.h"

namespace {

// Records the stages the solver passes through.
class RecordingHierRad : public HierRad {
public:
    std::map<int, int> stageCounts;
    int SetStage(int stage) override {
        ++stageCounts[stage];
        return HierRad::SetStage(stage);
    }
};

class HierRadTest : public SolverFixture<> {
protected:
    void SetUp() override {
        SolverFixture::SetUp();
        // Refinement stops at elements of a thousandth of the unit area: deep enough for the
        // tolerances below, and quick.
        control.kAError = 0.001;
    }
};

void AddQuad(Scene& scene, const Vec3d& a, const Vec3d& b, const Vec3d& c, const Vec3d& d,
             const Color& reflectance, const Color& emission) {
    SceneObject& o = scene.AddObject(ObjectKind::Surface);
    o.points = {a, b, c, d};
    o.polygons = {PolygonIndices{0, 1, 2, 3}};
    const Vec3d n = Cross(b - a, c - a).Normalized();
    o.polygonNormals = {n};
    o.normals = {n, n, n, n};
    o.reflectances = {reflectance};
    o.emission = emission;
    o.solve = true;
}

// The inside of the cube [-0.5, 0.5]^3, six faces facing inwards, all alike.
void BuildFurnace(Scene& scene, const Color& reflectance, const Color& emission) {
    const double h = 0.5;
    // Corners wound so that (b - a) x (c - a) points into the box.
    AddQuad(scene, {-h, -h, -h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h}, reflectance, emission);   // z = -h, +z
    AddQuad(scene, {-h, -h, h}, {-h, h, h}, {h, h, h}, {h, -h, h}, reflectance, emission);       // z = +h, -z
    AddQuad(scene, {-h, -h, -h}, {-h, -h, h}, {h, -h, h}, {h, -h, -h}, reflectance, emission);   // y = -h, +y
    AddQuad(scene, {-h, h, -h}, {h, h, -h}, {h, h, h}, {-h, h, h}, reflectance, emission);       // y = +h, -y
    AddQuad(scene, {-h, -h, -h}, {-h, h, -h}, {-h, h, h}, {-h, -h, h}, reflectance, emission);   // x = -h, +x
    AddQuad(scene, {h, -h, -h}, {h, -h, h}, {h, h, h}, {h, h, -h}, reflectance, emission);       // x = +h, -x
}

// Area-weighted mean radiosity (red channel) over the solver leaves of every top element.
double MeanLeafRadiosity(HierRad& method) {
    double sum = 0.0;
    double area = 0.0;
    for (const auto& element : method.Elements()) {
        std::vector<HierElem*> leaves;
        element->CollectLeaves(leaves);
        for (HierElem* leaf : leaves) {
            const HRMeshElem* solver = leaf->AsSolverElem();
            if (solver == nullptr) {
                ADD_FAILURE() << "a leaf that is not a solver element";
                return std::nan("");
            }
            const auto* haar = static_cast<const HaarElem*>(solver);
            sum += haar->B.r * leaf->area;
            area += leaf->area;
        }
    }
    return area > 0.0 ? sum / area : 0.0;
}

TEST_F(HierRadTest, FurnaceBoxFollowsTheBounceSeries) {
    // Every gather in a closed box collects the whole radiosity of the surroundings
    // (form factors sum to 1), so after k scheduled passes B = E (1 - rho^(k+1)) / (1 - rho),
    // and a solve to convergence reaches E / (1 - rho). Refined links carry a few per cent
    // of form-factor error, which later bounces compound: the tolerance grows with them.
    struct Case {
        int schedule;
        int iterations;
        bool clustering;
        double expected;  // E = 1, rho = 0.5
        double tolerance;
    };
    const Case cases[] = {
        {RadControl::kScheduleScheduled, 1, true, 1.5, 0.02},
        {RadControl::kScheduleScheduled, 1, false, 1.5, 0.02},
        {RadControl::kScheduleScheduled, 3, true, 1.875, 0.03},
        {RadControl::kScheduleScheduled, 3, false, 1.875, 0.06},
        {RadControl::kScheduleTwoStage, 2, true, 2.0, 0.03},
        {RadControl::kScheduleInterleaved, 1, true, 2.0, 0.03},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(testing::Message() << "schedule " << tc.schedule << " iterations "
                                        << tc.iterations << " clustering " << tc.clustering);
        RadControl settings;
        settings.schedule = tc.schedule;
        settings.scheduledIterations = tc.iterations;
        settings.clustering = tc.clustering;
        settings.error = 0.0001;
        settings.kAError = 0.001;
        RadControl::SetInstance(&settings);
        ProgressMonitor::ResetForTesting();
        Scene scene;
        BuildFurnace(scene, Color{0.5f, 0.5f, 0.5f}, Color{1.0f, 1.0f, 1.0f});
        HierRad method;
        ASSERT_TRUE(method.SetScene(scene));
        for (const auto& e : method.Elements()) ASSERT_GT(Dot(e->normal, -e->center), 0.0);
        EXPECT_TRUE(method.Solve());
        EXPECT_NEAR(MeanLeafRadiosity(method), tc.expected, tc.tolerance * tc.expected);
        EXPECT_EQ(settings.useRadiosityWeightedError, tc.schedule != RadControl::kScheduleTwoStage);
        EXPECT_EQ(settings.kFError, 0.01);  // restored after the passes
        EXPECT_EQ(tc.clustering, method.RootCluster() != nullptr);
    }
    RadControl::SetInstance(&control);
}

TEST_F(HierRadTest, ConvergedSolutionIsTheFixedPointOfItsLinks) {
    // Whatever form factors the links carry, gathering to convergence must reach the fixed
    // point they define: with every face alike, B = E / (1 - rho s), s the area-weighted
    // sum of the transports that reach a leaf through it and its ancestors.
    control.clustering = false;
    control.schedule = RadControl::kScheduleTwoStage;
    control.scheduledIterations = 2;
    control.error = 1e-6;
    control.kAError = 0.001;
    Scene scene;
    BuildFurnace(scene, Color{0.5f, 0.5f, 0.5f}, Color{1.0f, 1.0f, 1.0f});
    HierRad method;
    ASSERT_TRUE(method.SetScene(scene));
    EXPECT_TRUE(method.Solve());
    double weighted = 0.0;
    double area = 0.0;
    for (const auto& element : method.Elements()) {
        std::vector<HierElem*> leaves;
        element->CollectLeaves(leaves);
        for (HierElem* leaf : leaves) {
            double sum = 0.0;
            for (HierElem* a = leaf; a != nullptr; a = a->parent) {
                for (const HRLink* link : a->AsSolverElem()->links) sum += link->Transport();
            }
            weighted += sum * leaf->area;
            area += leaf->area;
        }
    }
    const double s = weighted / area;
    EXPECT_NEAR(s, 1.0, 0.1);  // a closed box: the transports nearly sum to one
    // Radiosity is not quite uniform near the box's edges, hence 1 %.
    const double fixedPoint = 1.0 / (1.0 - 0.5 * s);
    EXPECT_NEAR(MeanLeafRadiosity(method), fixedPoint, 0.01 * fixedPoint);
}

TEST_F(HierRadTest, FacingSquaresReceiveReflectanceTimesFormFactor) {
    // Two unit squares facing each other at distance 1: the analytic form factor is
    // 0.19982. The emitter reflects nothing, so the receiver's mean radiosity is
    // rho x E x F.
    Scene scene;
    AddQuad(scene, {-0.5, -0.5, -0.5}, {0.5, -0.5, -0.5}, {0.5, 0.5, -0.5}, {-0.5, 0.5, -0.5},
            Color{0.0f, 0.0f, 0.0f}, Color{1.0f, 1.0f, 1.0f});   // emitter, facing +z
    AddQuad(scene, {-0.5, -0.5, 0.5}, {-0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, {0.5, -0.5, 0.5},
            Color{0.8f, 0.8f, 0.8f}, Color{0.0f, 0.0f, 0.0f});   // receiver, facing -z
    control.schedule = RadControl::kScheduleTwoStage;
    control.scheduledIterations = 2;
    control.kFError = 0.001;
    HierRad method;
    ASSERT_TRUE(method.SetScene(scene));
    EXPECT_TRUE(method.Solve());

    std::vector<HierElem*> leaves;
    method.Elements()[1]->CollectLeaves(leaves);
    double sum = 0.0;
    double area = 0.0;
    for (HierElem* leaf : leaves) {
        sum += static_cast<const HaarElem*>(leaf->AsSolverElem())->B.g * leaf->area;
        area += leaf->area;
    }
    EXPECT_NEAR(sum / area, 0.8 * 0.19982, 0.02 * 0.8 * 0.19982);
    EXPECT_GT(leaves.size(), 1u);  // the oracle refined the receiver
    // The emitter keeps its own emission only.
    const auto* emitter = static_cast<const HaarElem*>(method.Elements()[0]->AsSolverElem());
    EXPECT_FLOAT_EQ(emitter->B.r, 1.0f);
}

TEST_F(HierRadTest, ScheduledIterationsBoundThePasses) {
    struct Case {
        int schedule;
        int iterations;
        int passes;      // refinement steps (stage 6)
    };
    const Case cases[] = {
        {RadControl::kScheduleScheduled, 1, 1},
        {RadControl::kScheduleTwoStage, 1, 1},
        {RadControl::kScheduleInterleaved, 1, 1},
        {RadControl::kScheduleScheduled, 4, 4},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(testing::Message() << "schedule " << tc.schedule << " iterations " << tc.iterations);
        control.schedule = tc.schedule;
        control.scheduledIterations = tc.iterations;
        Scene scene;
        BuildFurnace(scene, Color{0.5f, 0.5f, 0.5f}, Color{1.0f, 1.0f, 1.0f});
        RecordingHierRad method;
        ASSERT_TRUE(method.SetScene(scene));
        EXPECT_TRUE(method.Solve());
        EXPECT_EQ(method.stageCounts[6], tc.passes);
        EXPECT_EQ(method.stageCounts[1], 1);
        EXPECT_EQ(method.stageCounts[13], 1);
        if (tc.schedule == RadControl::kScheduleScheduled) {
            EXPECT_EQ(method.stageCounts[8], tc.passes);  // one gather per pass
            EXPECT_EQ(method.Iteration(), tc.passes);
        } else {
            EXPECT_GE(method.stageCounts[8], 1);
        }
        EXPECT_EQ(control.currentStage, 14);
        EXPECT_TRUE(control.finalGatherStage);
    }
}

TEST_F(HierRadTest, WithoutLightTheReferenceStaysOneAndOneGatherConverges) {
    // Nothing emits: the first gather changes nothing, the reference stays 1.0 and the
    // convergence is the absolute change, 0, so every pass gathers once. "twoStage" counts
    // that gather; the outer loop adds one and stops at the bound of 2.
    Scene scene;
    BuildFurnace(scene, Color{0.5f, 0.5f, 0.5f}, Color{0.0f, 0.0f, 0.0f});
    control.schedule = RadControl::kScheduleTwoStage;
    control.scheduledIterations = 2;
    RecordingHierRad method;
    ASSERT_TRUE(method.SetScene(scene));
    EXPECT_TRUE(method.Solve());
    EXPECT_EQ(method.Convergence(), 0.0);
    EXPECT_EQ(method.stageCounts[6], 1);
    EXPECT_EQ(method.stageCounts[8], 1);
    EXPECT_EQ(method.Iteration(), 2);
    EXPECT_DOUBLE_EQ(MeanLeafRadiosity(method), 0.0);
}

TEST_F(HierRadTest, BestLevelsGiveFourToTheLevelLeavesPerSolverLeaf) {
    std::size_t leafCounts[3] = {0, 0, 0};
    for (int levels : {0, 2}) {
        SCOPED_TRACE(levels);
        RadControl settings;
        settings.bestLevels = levels;
        settings.kAError = 0.001;
        settings.balancing = false;
        settings.tJunctionFree = false;
        settings.scheduledIterations = 1;
        RadControl::SetInstance(&settings);
        ProgressMonitor::ResetForTesting();
        Scene scene;
        BuildFurnace(scene, Color{0.5f, 0.5f, 0.5f}, Color{1.0f, 1.0f, 1.0f});
        HierRad method;
        ASSERT_TRUE(method.SetScene(scene));
        EXPECT_TRUE(method.Solve());
        const std::vector<HierElem*>* leaves = method.GetElements();
        ASSERT_NE(leaves, nullptr);
        leafCounts[levels] = leaves->size();
        // Calling again returns the same cached list, and asking for the final elements
        // does not refine any further.
        EXPECT_EQ(method.GetElements(), leaves);
        EXPECT_FALSE(method.GetFinalElements().empty());
        std::size_t after = 0;
        for (const auto& element : method.Elements()) {
            std::vector<HierElem*> now;
            element->CollectLeaves(now);
            after += now.size();
        }
        EXPECT_EQ(after, leaves->size());
    }
    RadControl::SetInstance(&control);
    EXPECT_GT(leafCounts[0], 0u);
    EXPECT_EQ(leafCounts[2], 16 * leafCounts[0]);
}

TEST_F(HierRadTest, FinalElementsCoverEveryObjectWithItsArea) {
    Scene scene;
    BuildFurnace(scene, Color{0.5f, 0.5f, 0.5f}, Color{1.0f, 1.0f, 1.0f});
    control.scheduledIterations = 2;
    HierRad method;
    ASSERT_TRUE(method.SetScene(scene));
    EXPECT_TRUE(method.Solve());
    std::vector<std::unique_ptr<HierElem>> finals = method.GetFinalElements();
    std::map<int, double> areaPerObject;
    for (const auto& e : finals) areaPerObject[e->objectIndex] += e->area;
    ASSERT_EQ(areaPerObject.size(), 6u);
    for (const auto& [object, area] : areaPerObject) EXPECT_NEAR(area, 1.0, 1e-9) << object;
}

TEST_F(HierRadTest, QuitStopsTheSolveButLeavesAnOutput) {
    Scene scene;
    BuildFurnace(scene, Color{0.5f, 0.5f, 0.5f}, Color{1.0f, 1.0f, 1.0f});
    HierRad method;
    ASSERT_TRUE(method.SetScene(scene));
    RunRequests::quit = true;
    EXPECT_FALSE(method.Solve());
    RunRequests::quit = false;
    EXPECT_EQ(method.GetFinalElements().size(), 6u);
}

TEST_F(HierRadTest, AnUnsupportedBasisIsAnInternalErrorNotASilentExit) {
    Scene scene;
    BuildFurnace(scene, Color{0.5f, 0.5f, 0.5f}, Color{1.0f, 1.0f, 1.0f});
    control.basis = 2;
    HierRad method;
    EXPECT_EQ(method.NewMesh(), nullptr);
    EXPECT_FALSE(method.SetScene(scene));
    const std::string report = ErrorLog::ReportText();
    EXPECT_NE(report.find("[0] Unknown Error"), std::string::npos);
    EXPECT_NE(report.find("[26] HierRad::SetScene"), std::string::npos);
    EXPECT_LT(report.find("[0] Unknown Error"), report.find("[26] HierRad::SetScene"));
}

}  // namespace
