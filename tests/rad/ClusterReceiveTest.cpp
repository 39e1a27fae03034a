// A face whose plane cuts through a large emitter behind the emitter's centre: only the part
// of the emitter in front of the face lights it. An estimate taken from the emitter's centre
// says the two exchange nothing; the solver must still find the light. Single bounce from an
// emitter that reflects nothing, so the face's radiosity is reflectance x emission x the
// analytic form factor from the face to the part of the emitter in front of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LinkTestScene.h"
#include "PhysicsScenes.h"
#include "rad/RadControl.h"
#include "report/ErrorLog.h"
#include "report/ProgressMonitor.h"
#include "report/RunRequests.h"
#include "rad/SolverFixture.h"

namespace {

struct FacingCase {
    const char* name;
    double depth;     // the face stands this far into the emitter, which is 1 deep
    double height;    // face height
    double width;     // common width of the face and the emitter
    bool clustering;  // start from the cluster self link, or from links between the polygons
};

class ClusterReceiveTest : public SolverFixture<::testing::TestWithParam<FacingCase>> {};

// The face's mean radiosity (red), solved with the installed settings.
double SolveFace(const FacingCase& c, float emission, float reflectance) {
    physics::SceneSpec spec;
    // The emitter: the floor z in [0, 1], x in [0, width], facing +y. Its centre (z = 0.5)
    // lies behind the face at z = depth < 0.5.
    physics::Surface floor;
    floor.name = "emitter";
    floor.light = true;
    floor.emission = Color{emission, emission, emission};
    floor.quads = {physics::Flipped(physics::Rect({0, 0, 0}, {c.width, 0, 0}, {0, 0, 1}))};
    EXPECT_GT(floor.quads[0].Normal().y, 0.99);
    spec.surfaces.push_back(floor);
    // The face: standing on the emitter at z = depth, facing -z (towards z = 0).
    physics::Surface face;
    face.name = "face";
    face.color = Color{reflectance, reflectance, reflectance};
    face.reflectance = 1.0;
    face.quads = {physics::Rect({0, 0, c.depth}, {0, c.height, 0}, {c.width, 0, 0})};
    EXPECT_LT(face.quads[0].Normal().z, -0.99);
    spec.surfaces.push_back(face);

    const physics::SolveResult r = physics::SolveSpec(spec, false);
    EXPECT_TRUE(r.setUp && r.solved);
    return r.mean.size() == 2 ? r.mean[1].r : -1.0;
}

TEST_P(ClusterReceiveTest, FaceLitByTheEmitterPartInFrontOfIt) {
    const FacingCase& c = GetParam();
    control.clustering = c.clustering;
    const float emission = 2.0f;
    const float reflectance = 0.5f;
    // The face (height x width) to the emitter part in front of it (depth x width), at right
    // angles along their common edge of length width.
    const double formFactor = analytic::PerpendicularRects(c.height, c.depth, c.width);
    const double expected = reflectance * emission * formFactor;

    // With the default thresholds the refinement stops early along the line where the face
    // stands on the emitter, but most of the light arrives.
    control.kAError = 0.0005;
    const double coarse = SolveFace(c, emission, reflectance);
    EXPECT_GT(coarse, 0.5 * expected) << c.name << ": form factor " << formFactor;
    EXPECT_LT(coarse, 1.1 * expected) << c.name;

    // Refined further, the result meets the analytic value within the discretisation error
    // the solver shows for such a pair of rectangles.
    control.kFError = 0.0001;
    control.kAError = 0.00001;
    const double fine = SolveFace(c, emission, reflectance);
    EXPECT_NEAR(fine, expected, 0.12 * expected) << c.name << ": form factor " << formFactor;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClusterReceiveTest,
    ::testing::Values(FacingCase{"near front, clustered", 0.3, 0.5, 1.0, true},
                      FacingCase{"close to the centre, clustered", 0.45, 0.3, 0.6, true},
                      FacingCase{"near front, plain links", 0.3, 0.5, 1.0, false}),
    [](const ::testing::TestParamInfo<FacingCase>& param) { return std::to_string(param.index); });

}  // namespace
