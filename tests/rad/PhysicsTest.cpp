// Physics checks of the whole hierarchical solver, each against a value obtained without the
// solver: closed-form form factors between parallel rectangles (direct light, and a full
// shadow behind an opaque plate), the energy balance of a closed enclosure (every face
// emitting E with reflectance rho must reach E / (1 - rho)), and the independence of the
// solution from how a wall is cut into polygons or whether clustering is used.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "geom/VisibilityEngine.h"
#include "rad/HRMeshElem.h"
#include "rad/PhysicsScenes.h"
#include "rad/RadControl.h"
#include "report/ErrorLog.h"
#include "report/ProgressMonitor.h"
#include "report/RunRequests.h"
#include "rad/SolverFixture.h"
#include "scene/ExampleFolder.h"

namespace {

using physics::Quad;
using physics::Rect;
using physics::SceneSpec;
using physics::SolveResult;
using physics::Surface;

// Every check runs with each visibility engine the build has (the parameter is the engine
// setting).
class PhysicsTest : public SolverFixture<::testing::TestWithParam<int>> {
protected:
    void SetUp() override {
        SolverFixture::SetUp();
        control.visibilityEngine = GetParam();
    }
    // A fresh settings object for one case of a table, solving to convergence: one
    // refinement on the form-factor error, then gathers until the change is below `error`.
    // The jittered point sets depend only on the pair of elements, so that a case gives the
    // same result in any order.
    RadControl& Fresh(bool clustering, double kFError) {
        settings = std::make_unique<RadControl>();
        settings->visibilityEngine = GetParam();
        settings->clustering = clustering;
        settings->schedule = RadControl::kScheduleTwoStage;
        settings->scheduledIterations = 2;
        settings->kFError = kFError;
        settings->error = 1e-4;
        RadControl::SetInstance(settings.get());
        ProgressMonitor::ResetForTesting();
        ErrorLog::ResetForTesting();
        return *settings;
    }
    // The default schedule: per pass one refinement on the radiosity-weighted error and one
    // gather, so `passes` passes add `passes` bounces of light.
    RadControl& FreshScheduled(bool clustering, double kFError, int passes) {
        RadControl& s = Fresh(clustering, kFError);
        s.schedule = RadControl::kScheduleScheduled;
        s.scheduledIterations = passes;
        return s;
    }

    // The progressive method, shooting until the largest unshot energy is below `error`
    // times the first shot's.
    RadControl& FreshProgressive(double kFError, double error, bool ambient = false) {
        RadControl& s = Fresh(false, kFError);
        s.methodSelector = RadControl::kMethodProgressive;
        s.error = error;
        s.ambient = ambient;
        return s;
    }

    std::unique_ptr<RadControl> settings;
};

// The output polygons carry the solver's radiosity as their colour: per surface, their
// area-weighted mean colour is the solver's mean radiosity.
void ExpectOutputMatchesSolver(const SolveResult& r) {
    ASSERT_EQ(r.outputMean.size(), r.mean.size());
    for (std::size_t s = 0; s < r.mean.size(); ++s) {
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_NEAR(r.outputMean[s][ch], r.mean[s][ch], 1e-4 * (1.0 + r.mean[s][ch])) << "surface " << s;
        }
    }
}

// Brute-force form factor between two parallel rectangles facing each other: the midpoint
// rule over both, cos cos / (pi r^2) with both cosines c / r.
double IntegratedFormFactor(double x1, double x2, double y1, double y2, double u1, double u2,
                            double v1, double v2, double c, int n) {
    const double dx = (x2 - x1) / n, dy = (y2 - y1) / n, du = (u2 - u1) / n, dv = (v2 - v1) / n;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const double x = x1 + (i + 0.5) * dx, y = y1 + (j + 0.5) * dy;
            for (int k = 0; k < n; ++k) {
                for (int l = 0; l < n; ++l) {
                    const double u = u1 + (k + 0.5) * du, v = v1 + (l + 0.5) * dv;
                    const double r2 = (x - u) * (x - u) + (y - v) * (y - v) + c * c;
                    sum += c * c / (std::numbers::pi * r2 * r2);
                }
            }
        }
    }
    return sum * du * dv * dx * dy / ((x2 - x1) * (y2 - y1));
}

// The analytic values the later checks rest on: the corner-sum formula agrees with the
// coaxial formula, with the tabulated value for unit squares one unit apart, with
// brute-force integration, and with reciprocity.
TEST_P(PhysicsTest, ClosedFormFormFactorsAgreeWithIntegration) {
    EXPECT_NEAR(physics::CoaxialRectanglesFormFactor(1, 1, 1), 0.19982, 5e-5);
    EXPECT_NEAR(physics::ParallelRectanglesFormFactor(0, 1, 0, 1, 0, 1, 0, 1, 1),
                physics::CoaxialRectanglesFormFactor(1, 1, 1), 1e-12);
    EXPECT_NEAR(physics::ParallelRectanglesFormFactor(0, 2, 0, 1, 0, 2, 0, 1, 0.5),
                physics::CoaxialRectanglesFormFactor(2, 1, 0.5), 1e-12);
    struct Case {
        double x1, x2, y1, y2, u1, u2, v1, v2, c;
    };
    const Case cases[] = {
        {0, 1, 0, 1, 0.6, 1.6, 0, 1, 0.75},      // offset squares
        {-1.5, 1.5, -1.5, 1.5, 0, 1, 0, 1, 0.5}, // large plate over a small square
        {0, 2, 0, 0.5, -0.3, 0.7, 0.2, 1.4, 1.3},
    };
    for (const Case& k : cases) {
        const double f = physics::ParallelRectanglesFormFactor(k.x1, k.x2, k.y1, k.y2, k.u1, k.u2, k.v1, k.v2, k.c);
        const double back = physics::ParallelRectanglesFormFactor(k.u1, k.u2, k.v1, k.v2, k.x1, k.x2, k.y1, k.y2, k.c);
        EXPECT_NEAR(f, IntegratedFormFactor(k.x1, k.x2, k.y1, k.y2, k.u1, k.u2, k.v1, k.v2, k.c, 24), 2e-3 * f);
        EXPECT_NEAR(f * (k.x2 - k.x1) * (k.y2 - k.y1), back * (k.u2 - k.u1) * (k.v2 - k.v1), 1e-12);
    }
}

// Two parallel rectangles: the emitter [ex1, ex2] x [ey1, ey2] at z = 0 facing +z, the
// receiver [rx1, rx2] x [ry1, ry2] at z = c facing -z. The emitter reflects nothing; each is
// cut into cuts x cuts polygons so that clustering has members to group.
struct FacingPair {
    double ex1, ex2, ey1, ey2;
    double rx1, rx2, ry1, ry2;
    double c;
};

SceneSpec FacingScene(const FacingPair& p, const Color& receiverColor, const Color& emission, int cuts) {
    SceneSpec spec;
    Surface emitter;
    emitter.name = "emitter";
    emitter.quads = physics::Split(Rect({p.ex1, p.ey1, 0}, {p.ex2 - p.ex1, 0, 0}, {0, p.ey2 - p.ey1, 0}), cuts, cuts);
    emitter.emission = emission;
    emitter.reflectance = 0.0;
    Surface receiver;
    receiver.name = "receiver";
    receiver.quads = physics::Split(Rect({p.rx1, p.ry1, p.c}, {0, p.ry2 - p.ry1, 0}, {p.rx2 - p.rx1, 0, 0}), cuts, cuts);
    receiver.color = receiverColor;
    receiver.reflectance = 1.0;
    spec.surfaces = {emitter, receiver};
    return spec;
}

// The receiver's form factor towards the emitter.
double ReceiverFormFactor(const FacingPair& p) {
    return physics::ParallelRectanglesFormFactor(p.rx1, p.rx2, p.ry1, p.ry2, p.ex1, p.ex2, p.ey1, p.ey2, p.c);
}

TEST_P(PhysicsTest, ReceiverGetsReflectanceTimesFormFactorTimesEmission) {
    // Without clustering each rectangle is one polygon; with it, 4 x 4 polygons each, so
    // that the octree has members to group.
    struct Case {
        FacingPair pair;
        bool clustering;
        int cuts;
    };
    const FacingPair squares{0, 1, 0, 1, 0, 1, 0, 1, 1.0};       // F = 0.19982
    const FacingPair close{0, 2, 0, 1, 0, 2, 0, 1, 0.5};         // 2 x 1 rectangles
    const FacingPair offset{0, 1, 0, 1, 0.6, 1.6, 0.2, 1.2, 0.75};
    const FacingPair small{0, 2, 0, 2, 0.5, 1.5, 0.5, 1.5, 1.0};  // over a larger emitter
    const Case cases[] = {
        {squares, false, 1}, {squares, true, 4}, {close, true, 4},  {offset, false, 2},
        {offset, true, 4},   {small, false, 1},  {small, true, 4},
    };
    const Color receiverColor{0.9f, 0.6f, 0.3f};
    const Color emission{1.0f, 2.0f, 4.0f};
    for (const Case& k : cases) {
        const FacingPair& p = k.pair;
        SCOPED_TRACE(testing::Message() << "clustering " << k.clustering << " receiver at x " << p.rx1
                                        << " distance " << p.c);
        Fresh(k.clustering, 0.005);
        const SolveResult r = physics::SolveSpec(FacingScene(p, receiverColor, emission, k.cuts));
        ASSERT_TRUE(r.setUp);
        EXPECT_TRUE(r.solved);
        EXPECT_GT(r.leaves, r.inputPolygons);  // the oracle refined the receiver
        const double f = ReceiverFormFactor(p);
        for (int ch = 0; ch < 3; ++ch) {
            const double expected = receiverColor[ch] * emission[ch] * f;
            EXPECT_NEAR(r.mean[1][ch], expected, 0.03 * expected) << "channel " << ch;
            // The emitter reflects nothing, so it keeps exactly its emission.
            EXPECT_NEAR(r.mean[0][ch], emission[ch], 1e-6) << "channel " << ch;
        }
        ExpectOutputMatchesSolver(r);
        EXPECT_STREQ(ErrorLog::LastMessage(), "");
    }
}

TEST_P(PhysicsTest, LargeOpaquePlateCastsAFullShadow) {
    // Unit squares two units apart; halfway between them a 1.5 x 1.5 plate with two sides
    // (two back-to-back quads 0.02 apart) blocks every line from the emitter to the
    // receiver. Its lit side reflects back towards the emitter only, so the receiver and
    // the plate's dark side get nothing, while the lit side gets rho x E x F(plate -> emitter).
    const FacingPair pair{0, 1, 0, 1, 0, 1, 0, 1, 2.0};
    const double plateRho = 0.5;
    const Color emission{1.0f, 2.0f, 4.0f};
    for (bool clustering : {false, true}) {
        SCOPED_TRACE(testing::Message() << "clustering " << clustering);
        Fresh(clustering, 0.005);
        SceneSpec spec = FacingScene(pair, Color{1, 1, 1}, emission, clustering ? 4 : 1);
        Surface lit;
        lit.name = "plate lit side";
        lit.quads = physics::Split(Rect({-0.25, -0.25, 0.99}, {0, 1.5, 0}, {1.5, 0, 0}), 2, 2);  // faces -z
        lit.reflectance = plateRho;
        Surface dark = lit;
        dark.name = "plate dark side";
        dark.quads = physics::Split(Rect({-0.25, -0.25, 1.01}, {1.5, 0, 0}, {0, 1.5, 0}), 2, 2);  // faces +z
        spec.surfaces.push_back(lit);
        spec.surfaces.push_back(dark);
        const SolveResult r = physics::SolveSpec(spec);
        ASSERT_TRUE(r.setUp);
        EXPECT_TRUE(r.solved);
        const double unblocked = ReceiverFormFactor(pair);
        const double litF = physics::ParallelRectanglesFormFactor(-0.25, 1.25, -0.25, 1.25, 0, 1, 0, 1, 0.99);
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_LT(r.mean[1][ch], 1e-3 * unblocked * emission[ch]) << "light leaks to the receiver, channel " << ch;
            EXPECT_LT(r.mean[3][ch], 1e-3 * unblocked * emission[ch]) << "light leaks to the dark side, channel " << ch;
            const double litExpected = plateRho * emission[ch] * litF;
            EXPECT_NEAR(r.mean[2][ch], litExpected, 0.03 * litExpected) << "channel " << ch;
        }
        ExpectOutputMatchesSolver(r);
        EXPECT_STREQ(ErrorLog::LastMessage(), "");
    }
}

// A closed room whose walls are cut into 3 x 3 polygons, with a block floating inside it,
// every face emitting E and reflecting rho (per channel): in a closed enclosure every
// point sees surfaces whose form factors add up to 1, so the radiosity is the same
// everywhere and solves B = E + rho B, B = E / (1 - rho), shadows or not.
SceneSpec Enclosure(const Color& color, const Color& emission) {
    SceneSpec spec;
    Surface walls;
    walls.name = "room";
    for (const Quad& face : physics::BoxFaces({0, 0, 0}, {1.5, 1.0, 1.2}, true)) {
        for (const Quad& q : physics::Split(face, 3, 3)) walls.quads.push_back(q);
    }
    walls.color = color;
    walls.reflectance = 1.0;
    walls.emission = emission;
    Surface block = walls;
    block.name = "block";
    block.quads = physics::BoxFaces({0.4, 0.3, 0.35}, {0.9, 0.6, 0.8}, false);
    spec.surfaces = {walls, block};
    return spec;
}

TEST_P(PhysicsTest, ClosedEnclosureReachesEmissionOverOneMinusReflectance) {
    // The default schedule adds one bounce per pass: after 14 passes the series
    // E (1 + rho + ... + rho^14) is within 0.1 % of its limit for rho = 0.6.
    const Color rho{0.6f, 0.4f, 0.2f};
    const Color emission{1.0f, 1.0f, 0.5f};
    for (bool clustering : {false, true}) {
        SCOPED_TRACE(testing::Message() << "clustering " << clustering);
        RadControl& s = FreshScheduled(clustering, 0.001, 14);
        s.kAError = 1e-3;
        const SolveResult r = physics::SolveSpec(Enclosure(rho, emission));
        ASSERT_TRUE(r.setUp);
        EXPECT_TRUE(r.solved);
        ASSERT_EQ(r.elementMean.size(), 60u);
        for (int ch = 0; ch < 3; ++ch) {
            const double expected = emission[ch] / (1.0 - rho[ch]);
            double worst = 0.0;
            for (const Color& m : r.elementMean) worst = std::max(worst, std::abs(m[ch] - expected));
            // A receiver's form factors, each taken at its centre, add up to 1 only roughly.
            EXPECT_LT(worst, 0.06 * expected) << "channel " << ch << ", expected " << expected;
            for (int surface : {0, 1}) {
                EXPECT_NEAR(r.mean[surface][ch], expected, 0.03 * expected) << "surface " << surface << " channel " << ch;
            }
        }
        ExpectOutputMatchesSolver(r);
        EXPECT_STREQ(ErrorLog::LastMessage(), "");
    }
}

// A room lit by a panel under its ceiling, with a block on the floor. The wall at x = 0 is
// one polygon or n x n polygons; the solution on every surface must not tell them apart
// (nor tell clustering from all-pairs linking) beyond the solver's error settings. (The
// differences shrink with kFError: about 4 % at 3e-4, under 2 % at 1e-4.)
SceneSpec LitRoom(int wallCuts) {
    SceneSpec spec;
    const std::vector<Quad> faces = physics::BoxFaces({0, 0, 0}, {2.0, 1.5, 1.8}, true);
    const char* names[6] = {"wall x0", "wall x1", "floor", "ceiling", "wall z0", "wall z1"};
    const Color colors[6] = {{0.8f, 0.3f, 0.3f}, {0.3f, 0.8f, 0.3f}, {0.6f, 0.6f, 0.6f},
                             {0.8f, 0.8f, 0.8f}, {0.7f, 0.7f, 0.5f}, {0.5f, 0.5f, 0.7f}};
    for (int f = 0; f < 6; ++f) {
        Surface s;
        s.name = names[f];
        s.quads = f == physics::kXMin ? physics::Split(faces[f], wallCuts, wallCuts) : std::vector<Quad>{faces[f]};
        s.color = colors[f];
        s.reflectance = 1.0;
        spec.surfaces.push_back(s);
    }
    Surface lamp;
    lamp.name = "lamp";
    lamp.quads = {Rect({0.7, 1.45, 0.6}, {0.6, 0, 0}, {0, 0, 0.6})};  // faces down
    lamp.emission = Color{5, 5, 5};
    spec.surfaces.push_back(lamp);
    Surface block;
    block.name = "block";
    block.quads = physics::BoxFaces({1.2, 0.0, 0.3}, {1.7, 0.6, 0.8}, false);
    block.quads.erase(block.quads.begin() + physics::kYMin);  // it stands on the floor
    block.color = Color{0.7f, 0.7f, 0.7f};
    block.reflectance = 1.0;
    spec.surfaces.push_back(block);
    return spec;
}

TEST_P(PhysicsTest, SplittingAWallDoesNotChangeTheSolution) {
    struct Variant {
        int cuts;
        bool clustering;
    };
    // 6 x 6 polygons give the octree more than 32 members to group.
    const Variant variants[] = {{1, false}, {4, false}, {6, true}};
    std::vector<SolveResult> results;
    for (const Variant& v : variants) {
        SCOPED_TRACE(testing::Message() << "cuts " << v.cuts << " clustering " << v.clustering);
        RadControl& s = FreshScheduled(v.clustering, 0.0003, 8);
        s.kAError = 1e-3;
        results.push_back(physics::SolveSpec(LitRoom(v.cuts)));
        ASSERT_TRUE(results.back().setUp);
        EXPECT_TRUE(results.back().solved);
        EXPECT_STREQ(ErrorLog::LastMessage(), "");
    }
    const SceneSpec spec = LitRoom(1);
    for (std::size_t v = 1; v < results.size(); ++v) {
        for (std::size_t s = 0; s < spec.surfaces.size(); ++s) {
            for (int ch = 0; ch < 3; ++ch) {
                const double reference = results[0].mean[s][ch];
                EXPECT_GT(reference, 0.0) << spec.surfaces[s].name;
                EXPECT_NEAR(results[v].mean[s][ch], reference, 0.05 * reference)
                    << spec.surfaces[s].name << " channel " << ch << " variant " << v;
            }
        }
    }
}

// --- the progressive method: the same physics ---

TEST_P(PhysicsTest, ProgressiveReceiverGetsReflectanceTimesFormFactorTimesEmission) {
    // The shooting patches are never split, so the point form factor from a patch is only as
    // good as the settings' exact form-factor threshold makes it: with the default (0.05) the
    // disc approximation serves patches up to about half their distance away and the
    // receiver is off by up to 2.5 %; with 0.001 the exact polygon form factor takes over
    // there and the error is a few tenths of a percent.
    struct Case {
        FacingPair pair;
        int cuts;
    };
    const Case cases[] = {
        {{0, 1, 0, 1, 0, 1, 0, 1, 1.0}, 1},            // F = 0.19982
        {{0, 2, 0, 1, 0, 2, 0, 1, 0.5}, 2},            // 2 x 1 rectangles, close
        {{0, 1, 0, 1, 0.6, 1.6, 0.2, 1.2, 0.75}, 2},   // offset
        {{0, 2, 0, 2, 0.5, 1.5, 0.5, 1.5, 1.0}, 1},    // over a larger emitter
    };
    struct Accuracy {
        double exactThreshold;
        double tolerance;
    };
    const Color receiverColor{0.9f, 0.6f, 0.3f};
    const Color emission{1.0f, 2.0f, 4.0f};
    for (const Accuracy a : {Accuracy{0.05, 0.03}, Accuracy{0.001, 0.005}}) {
        for (const Case& k : cases) {
            const FacingPair& p = k.pair;
            SCOPED_TRACE(testing::Message() << "exact threshold " << a.exactThreshold << " receiver at x " << p.rx1
                                            << " distance " << p.c);
            FreshProgressive(1e-4, 1e-3).exactFormFactorThreshold = a.exactThreshold;
            const SolveResult r = physics::SolveSpec(FacingScene(p, receiverColor, emission, k.cuts), true, true);
            ASSERT_TRUE(r.setUp);
            EXPECT_TRUE(r.solved);
            EXPECT_GT(r.leaves, 4 * r.inputPolygons);  // the receivers were refined
            const double f = ReceiverFormFactor(p);
            for (int ch = 0; ch < 3; ++ch) {
                const double expected = receiverColor[ch] * emission[ch] * f;
                EXPECT_NEAR(r.mean[1][ch], expected, a.tolerance * expected) << "channel " << ch;
                // The emitter reflects nothing, so it keeps exactly its emission.
                EXPECT_NEAR(r.mean[0][ch], emission[ch], 1e-6) << "channel " << ch;
            }
            ExpectOutputMatchesSolver(r);
            EXPECT_STREQ(ErrorLog::LastMessage(), "");
        }
    }
}

TEST_P(PhysicsTest, ProgressiveOpaquePlateCastsAFullShadow) {
    // The scene of LargeOpaquePlateCastsAFullShadow, shot instead of gathered.
    const FacingPair pair{0, 1, 0, 1, 0, 1, 0, 1, 2.0};
    const double plateRho = 0.5;
    const Color emission{1.0f, 2.0f, 4.0f};
    FreshProgressive(1e-4, 1e-3).exactFormFactorThreshold = 0.001;
    SceneSpec spec = FacingScene(pair, Color{1, 1, 1}, emission, 1);
    Surface lit;
    lit.name = "plate lit side";
    lit.quads = physics::Split(Rect({-0.25, -0.25, 0.99}, {0, 1.5, 0}, {1.5, 0, 0}), 2, 2);  // faces -z
    lit.reflectance = plateRho;
    Surface dark = lit;
    dark.name = "plate dark side";
    dark.quads = physics::Split(Rect({-0.25, -0.25, 1.01}, {1.5, 0, 0}, {0, 1.5, 0}), 2, 2);  // faces +z
    spec.surfaces.push_back(lit);
    spec.surfaces.push_back(dark);
    const SolveResult r = physics::SolveSpec(spec, true, true);
    ASSERT_TRUE(r.setUp);
    EXPECT_TRUE(r.solved);
    const double unblocked = ReceiverFormFactor(pair);
    const double litF = physics::ParallelRectanglesFormFactor(-0.25, 1.25, -0.25, 1.25, 0, 1, 0, 1, 0.99);
    for (int ch = 0; ch < 3; ++ch) {
        EXPECT_LT(r.mean[1][ch], 1e-3 * unblocked * emission[ch]) << "light leaks to the receiver, channel " << ch;
        EXPECT_LT(r.mean[3][ch], 1e-3 * unblocked * emission[ch]) << "light leaks to the dark side, channel " << ch;
        const double litExpected = plateRho * emission[ch] * litF;
        EXPECT_NEAR(r.mean[2][ch], litExpected, 0.01 * litExpected) << "channel " << ch;
    }
    ExpectOutputMatchesSolver(r);
    EXPECT_STREQ(ErrorLog::LastMessage(), "");
}

TEST_P(PhysicsTest, ProgressiveClosedEnclosureReachesEmissionOverOneMinusReflectance) {
    // The enclosure of ClosedEnclosureReachesEmissionOverOneMinusReflectance. Without the
    // ambient term the receivers hold only the light shot so far, so the solve must go on
    // until the largest unshot energy is a small fraction of the first; the ambient term
    // spreads the light not yet shot evenly over the scene, which in a closed room of one
    // reflectance is exact, so that a short solve reaches the same value.
    struct Case {
        bool ambient;
        double error;
        double tolerance;
    };
    const Color rho{0.6f, 0.4f, 0.2f};
    const Color emission{1.0f, 1.0f, 0.5f};
    for (const Case& k : {Case{false, 2e-3, 0.02}, Case{true, 0.1, 0.01}}) {
        SCOPED_TRACE(testing::Message() << "ambient " << k.ambient << " error " << k.error);
        RadControl& s = FreshProgressive(0.01, k.error, k.ambient);
        s.kAError = 1e-3;
        s.exactFormFactorThreshold = 0.001;
        const SolveResult r = physics::SolveSpec(Enclosure(rho, emission), true, true);
        ASSERT_TRUE(r.setUp);
        EXPECT_TRUE(r.solved);
        for (int ch = 0; ch < 3; ++ch) {
            const double expected = emission[ch] / (1.0 - rho[ch]);
            double worst = 0.0;
            for (const Color& m : r.elementMean) worst = std::max(worst, std::abs(m[ch] - expected));
            // A receiver's form factors, each taken at its centre, add up to 1 only roughly.
            EXPECT_LT(worst, 0.06 * expected) << "channel " << ch << ", expected " << expected;
            for (int surface : {0, 1}) {
                EXPECT_NEAR(r.mean[surface][ch], expected, k.tolerance * expected) << "surface " << surface << " channel " << ch;
            }
        }
        ExpectOutputMatchesSolver(r);
        EXPECT_STREQ(ErrorLog::LastMessage(), "");
    }
}

TEST_P(PhysicsTest, ProgressiveAndHierarchicalAgreeOnTheCornellExample) {
    // The bundled Cornell box solved by both methods, each to convergence: the hierarchical
    // one (kFError 3e-4) with 30 passes, enough for every bounce that matters; the
    // progressive one (kFError 1e-3, exact form factors below 0.001) until the largest
    // unshot energy is 0.1 % of the first. Per object, the area means of the two solutions
    // agree within 5 % (at the time of writing: walls and ceiling within 3 %, blocks within
    // 2 %, the floor 4.7 % darker). The progressive method needs patches of a sixth of the
    // box: its shooting patches are never split, and a floor patch partly under a block
    // shoots as if all of it were lit (with the default density the blocks come out 6 to 9 %
    // darker).
    examples::ExampleFolder folder("cornell");
    ASSERT_TRUE(folder.Ok());
    std::vector<std::string> names;
    SolveResult results[2];
    for (int progressive = 0; progressive < 2; ++progressive) {
        Scene scene;
        RadControl& s = Fresh(true, 3e-4);
        ASSERT_TRUE(examples::LoadAndProcess(scene)) << ErrorLog::ReportText();
        RadControl::SetInstance(&s);
        s.SetOptions(scene.solutionControl);
        if (progressive) {
            s.kFError = 1e-3;
            s.error = 1e-3;
            s.exactFormFactorThreshold = 0.001;
            s.patchSubdivisions = 6.0;
            s.elementSubdivisions = 6.0;
        } else {
            s.schedule = RadControl::kScheduleScheduled;
            s.kFError = 3e-4;
            s.scheduledIterations = 30;
        }
        names.clear();
        for (const auto& o : scene.objects) names.push_back(o->name);
        results[progressive] = progressive ? physics::SolveSceneProgressive(scene, names.size(), false)
                                           : physics::SolveScene(scene, names.size(), false);
        ASSERT_TRUE(results[progressive].setUp);
        EXPECT_TRUE(results[progressive].solved);
        EXPECT_STREQ(ErrorLog::LastMessage(), "");
    }
    for (std::size_t k = 0; k < names.size(); ++k) {
        for (int ch = 0; ch < 3; ++ch) {
            const double h = results[0].mean[k][ch];
            const double p = results[1].mean[k][ch];
            EXPECT_GT(h, 0.0) << names[k];
            EXPECT_NEAR(p, h, 0.05 * h) << names[k] << " channel " << ch;
        }
    }
}

std::vector<int> Engines() {
    std::vector<int> engines{RadControl::kEngineGrid};
    if (VisibilityEngine::EmbreeBuiltIn()) engines.push_back(RadControl::kEngineEmbree);
    return engines;
}

INSTANTIATE_TEST_SUITE_P(Engines, PhysicsTest, ::testing::ValuesIn(Engines()),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return std::string(p.param == RadControl::kEngineGrid ? "grid" : "embree");
                         });

}  // namespace
