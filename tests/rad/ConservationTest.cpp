// Conservation and vertex-colour checks of the hierarchical solver at its default oracle
// threshold, each against a value known without the solver: two perpendicular unit squares
// sharing an edge exchange the closed-form factor 0.200044; and
// the floor vertices along the foot of a block standing on a lit floor read like the visible
// floor beside them, not like the floor buried under the block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "rad/PhysicsScenes.h"
#include "rad/RadControl.h"
#include "rad/SolverFixture.h"
#include "report/ErrorLog.h"

namespace {

using physics::Quad;
using physics::Rect;
using physics::SceneSpec;
using physics::Surface;

// One vertex colour of the solved mesh: the object whose elements use it, its position and
// the averaged colour.
struct VertexColor {
    int object = -1;
    Vec3d position;
    Color color;
};

// A solve's per-object mean radiosity of the solver leaves, every vertex colour the output
// carries, and the leaves themselves (object, centre, radiosity) for comparisons.
struct Solved {
    bool ok = false;
    std::vector<Color> mean;
    std::vector<VertexColor> vertices;
    struct Leaf {
        int object;
        Vec3d center;
        Vec3d corners[4];
        int cornerCount;
        Color b;
    };
    std::vector<Leaf> leaves;
};

void CollectVertices(const HierElem& e, const std::vector<Color>& colors, std::map<std::int32_t, VertexColor>& out) {
    for (int i = 0; i < e.CornerCount(); ++i) {
        const std::int32_t k = e.colorIndex[i];
        if (k < 0 || static_cast<std::size_t>(k) >= colors.size()) continue;
        // A vertex that elements of two objects share (a block's corner on the floor) belongs
        // to neither alone.
        const auto found = out.find(k);
        const int object = found != out.end() && found->second.object != e.objectIndex ? -1 : e.objectIndex;
        out[k] = VertexColor{object, e.Position(i), colors[static_cast<std::size_t>(k)]};
    }
    for (int i = 0; i < 4; ++i) {
        if (e.Child(i) != nullptr) CollectVertices(*e.Child(i), colors, out);
    }
}

Solved Solve(const SceneSpec& spec) {
    Solved r;
    Scene scene;
    physics::BuildScene(spec, scene);
    if (!SceneUtilities::ProcessObjects(scene) || !SceneUtilities::ValidateSceneGeometry(scene)) return r;
    HierRad method;
    if (!method.SetScene(scene) || !method.Solve()) return r;
    if (method.GetElements() == nullptr) return r;
    physics::MeanByIndex perSurface(spec.surfaces.size());
    std::map<std::int32_t, VertexColor> vertices;
    for (const auto& element : method.Elements()) {
        std::vector<HierElem*> leaves;
        physics::CollectSolverLeaves(*element, leaves);
        for (HierElem* leaf : leaves) {
            const Color b = physics::LeafRadiosity(*leaf);
            perSurface.Add(leaf->objectIndex, b, leaf->area);
            Solved::Leaf l{leaf->objectIndex, leaf->center, {}, leaf->CornerCount(), b};
            for (int i = 0; i < leaf->CornerCount(); ++i) l.corners[i] = leaf->Position(i);
            r.leaves.push_back(l);
        }
        CollectVertices(*element, method.Attributes().colors, vertices);
    }
    r.mean = perSurface.Means();
    for (const auto& [index, v] : vertices) r.vertices.push_back(v);
    r.ok = true;
    return r;
}

class ConservationTest : public SolverFixture<> {
protected:
    // The default settings, with enough passes of the default schedule (one bounce each)
    // that the series E (1 + rho + rho^2 ...) is converged for rho = 0.5.
    void SetUp() override {
        SolverFixture<>::SetUp();
        control.scheduledIterations = 16;
    }
};

// Unit squares in the planes z = 0 (emitting 1, reflecting nothing) and x = 0 (reflecting
// 0.5), sharing the edge along y: the receiver's mean is 0.5 x F, F = 0.200044 for
// perpendicular unit squares with a common edge.
TEST_F(ConservationTest, PerpendicularSquaresSharingAnEdgeExchangeTheClosedFormFactor) {
    constexpr double kF = 0.2000438;
    SceneSpec spec;
    Surface emitter;
    emitter.name = "emitter";
    emitter.quads = {Rect({0, 0, 0}, {1, 0, 0}, {0, 1, 0})};  // faces +z
    emitter.emission = Color{1, 1, 1};
    Surface receiver;
    receiver.name = "receiver";
    receiver.quads = {Rect({0, 0, 0}, {0, 1, 0}, {0, 0, 1})};  // faces +x
    receiver.reflectance = 0.5;
    spec.surfaces = {emitter, receiver};
    const Solved r = Solve(spec);
    ASSERT_TRUE(r.ok);
    EXPECT_NEAR(r.mean[1].g, 0.5 * kF, 0.01 * 0.5 * kF);
    EXPECT_STREQ(ErrorLog::LastMessage(), "");
}


// A floor 2 x 2 (cut 8 x 8) lit by a panel above it, with a 0.5 block standing on its middle
// (no bottom face). The floor under the block gets no light. Every floor vertex on the foot
// of the block must read like the visible floor leaves that touch it (their mean radiosity),
// not like their average with the dark leaves buried under the block.
TEST_F(ConservationTest, BuriedFloorDoesNotDarkenTheVerticesAlongABlocksFoot) {
    SceneSpec spec;
    Surface floor;
    floor.name = "floor";
    floor.quads = physics::Split(Rect({0, 0, 0}, {0, 0, 2}, {2, 0, 0}), 8, 8);  // faces +y
    floor.reflectance = 0.5;
    Surface lamp;
    lamp.name = "lamp";
    lamp.quads = {Rect({0, 2, 0}, {2, 0, 0}, {0, 0, 2})};  // faces -y
    lamp.emission = Color{20, 20, 20};
    lamp.light = true;
    Surface block;
    block.name = "block";
    block.quads = physics::BoxFaces({0.75, 0.0, 0.75}, {1.25, 0.5, 1.25}, false);
    block.quads.erase(block.quads.begin() + physics::kYMin);  // it stands on the floor
    block.reflectance = 0.5;
    spec.surfaces = {floor, lamp, block};
    const Solved r = Solve(spec);
    ASSERT_TRUE(r.ok);
    // The solver works on the scene moved and scaled into its own frame: the floor's corners
    // give the map back to scene units.
    double lo = 1e9, hi = -1e9;
    for (const Solved::Leaf& l : r.leaves) {
        for (int i = 0; l.object == 0 && i < l.cornerCount; ++i) lo = std::min(lo, l.corners[i].x), hi = std::max(hi, l.corners[i].x);
    }
    ASSERT_GT(hi, lo);
    const auto scene = [&](double x) { return 2.0 * (x - lo) / (hi - lo); };
    const auto under = [&](const Vec3d& q) {
        const double x = scene(q.x), z = scene(q.z);
        return x > 0.75 + 1e-6 && x < 1.25 - 1e-6 && z > 0.75 + 1e-6 && z < 1.25 - 1e-6;
    };
    // The scene shows the fault: the floor under the block is dark next to the lit floor.
    double buriedMax = 0.0, visibleMin = 1e9;
    for (const Solved::Leaf& l : r.leaves) {
        if (l.object != 0) continue;
        if (under(l.center)) buriedMax = std::max(buriedMax, static_cast<double>(l.b.g));
        else visibleMin = std::min(visibleMin, static_cast<double>(l.b.g));
    }
    ASSERT_LT(buriedMax, 0.2 * visibleMin);
    int checked = 0;
    for (const VertexColor& v : r.vertices) {
        if (v.object != 0) continue;
        const Vec3d& p = v.position;
        const double px = scene(p.x), pz = scene(p.z);
        const bool onFoot = px > 0.75 - 1e-6 && px < 1.25 + 1e-6 && pz > 0.75 - 1e-6 && pz < 1.25 + 1e-6 && !under(p);
        if (!onFoot) continue;
        double sum = 0.0;
        int n = 0;
        for (const Solved::Leaf& l : r.leaves) {
            if (l.object != 0 || under(l.center)) continue;
            double x0 = 1e9, x1 = -1e9, z0 = 1e9, z1 = -1e9;
            for (int i = 0; i < l.cornerCount; ++i) {
                x0 = std::min(x0, l.corners[i].x), x1 = std::max(x1, l.corners[i].x);
                z0 = std::min(z0, l.corners[i].z), z1 = std::max(z1, l.corners[i].z);
            }
            if (p.x < x0 - 1e-9 || p.x > x1 + 1e-9 || p.z < z0 - 1e-9 || p.z > z1 + 1e-9) continue;
            sum += l.b.g;
            ++n;
        }
        ASSERT_GT(n, 0);
        const double expected = sum / n;
        EXPECT_NEAR(v.color.g, expected, 0.1 * expected) << "floor vertex at " << px << ", " << pz;
        ++checked;
    }
    EXPECT_GE(checked, 4);  // the block's corners share their vertex with its walls
    EXPECT_STREQ(ErrorLog::LastMessage(), "");
}

}  // namespace
