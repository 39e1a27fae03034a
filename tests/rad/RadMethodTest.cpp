// Tests of the method framework: building the shared mesh from a scene (elements, joined
// vertices, neighbours, averaged normals, texture indices, back sides), the visibility
// queries, vertex colouring, the time limit and the hand-back of final elements. Each is
// checked against the scene's own geometry, recomputed by brute force.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "geom/RT_Object.h"
#include "geom/VisibilityEngine.h"
#include "rad/HaarElem.h"
#include "rad/RadControl.h"
#include "rad/RadMethod.h"
#include "report/ErrorLog.h"
#include "report/ProgressMonitor.h"
#include "report/RunRequests.h"
#include "scene/Scene.h"
#include "scene/SolvedElement.h"
#include "rad/SolverFixture.h"

namespace {

// A method that only builds the mesh: HaarElem elements, no solve, and one output polygon
// per element.
class MeshOnlyMethod : public RadMethod {
public:
    int createCalls = 0;

    bool CreateElements() override {
        ++createCalls;
        return true;
    }
    bool Solve() override { return false; }
    std::unique_ptr<HierElem> NewMesh() override { return std::make_unique<HaarElem>(); }
    const std::vector<HierElem*>* GetElements() override { return nullptr; }
    std::vector<std::unique_ptr<HierElem>> GetFinalElements() override {
        ColorVertices();
        std::vector<std::unique_ptr<HierElem>> out;
        for (const auto& element : Elements()) {
            for (auto& polygon : element->FinalPolygons()) out.push_back(std::move(polygon));
        }
        return out;
    }
    int SetStage(int) override { return 0; }
    void UpdateCounters() override {}
    void ColorSolution() override {}
    HierElem& Element(std::size_t i) { return *elements[i]; }
};

class RadMethodTest : public SolverFixture<> {};

SceneObject& AddQuad(Scene& scene, const Vec3d& a, const Vec3d& b, const Vec3d& c, const Vec3d& d,
                     const Color& reflectance) {
    SceneObject& o = scene.AddObject(ObjectKind::Surface);
    o.points = {a, b, c, d};
    o.polygons = {PolygonIndices{0, 1, 2, 3}};
    const Vec3d n = Cross(b - a, c - a).Normalized();
    o.polygonNormals = {n};
    o.normals = {n, n, n, n};
    o.reflectances = {reflectance};
    o.solve = true;
    return o;
}

// A unit square in the plane z = 0 made of two triangles with their own copy of the
// diagonal's points, plus a second object: a quad standing on the square's edge x = 1 at
// 90 degrees, and a third object, a quad continuing the square in the plane (x in 1..2).
void BuildFloorScene(Scene& scene) {
    SceneObject& floor = scene.AddObject(ObjectKind::Surface);
    floor.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    floor.polygons = {PolygonIndices{0, 1, 2, -1}, PolygonIndices{3, 4, 5, -1}};
    floor.polygonNormals = {{0, 0, 1}, {0, 0, 1}};
    floor.reflectances = {Color{0.5f, 0.5f, 0.5f}};
    floor.solve = true;
    AddQuad(scene, {1, 0, 0}, {1, 0, 1}, {1, 1, 1}, {1, 1, 0}, Color{0.2f, 0.4f, 0.6f});
    SceneObject& next = AddQuad(scene, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0},
                                Color{0.5f, 0.5f, 0.5f});
    next.solve = false;
}

std::vector<Vec3d> ScenePolygonPoints(const Scene& scene, std::size_t object, std::size_t polygon) {
    const SceneObject& o = *scene.objects[object];
    std::vector<Vec3d> pts;
    for (int c = 0; c < 4; ++c) {
        const int i = o.polygons[polygon][static_cast<std::size_t>(c)];
        if (i >= 0) pts.push_back(o.points[static_cast<std::size_t>(i)]);
    }
    return pts;
}

bool Near(const Vec3d& a, const Vec3d& b, double eps = 1e-12) { return (a - b).Length() <= eps; }

TEST_F(RadMethodTest, SetSceneBuildsOneElementPerPolygonOnTheScenesCorners) {
    Scene scene;
    BuildFloorScene(scene);
    MeshOnlyMethod method;
    ASSERT_TRUE(method.SetScene(scene));
    EXPECT_EQ(method.createCalls, 1);
    ASSERT_EQ(method.Elements().size(), 4u);
    EXPECT_EQ(control.polygonTotal, 4);
    EXPECT_EQ(control.currentMethod, &method);

    const auto& positions = method.Attributes().positions;
    const std::size_t owner[4][2] = {{0, 0}, {0, 1}, {1, 0}, {2, 0}};
    for (std::size_t e = 0; e < 4; ++e) {
        SCOPED_TRACE(e);
        const HierElem& el = method.Element(e);
        const auto expected = ScenePolygonPoints(scene, owner[e][0], owner[e][1]);
        ASSERT_EQ(static_cast<std::size_t>(el.CornerCount()), expected.size());
        for (int c = 0; c < el.CornerCount(); ++c) {
            ASSERT_GE(el.vertex[c], 0);
            ASSERT_LT(static_cast<std::size_t>(el.vertex[c]), positions.size());
            EXPECT_TRUE(Near(positions[static_cast<std::size_t>(el.vertex[c])], expected[static_cast<std::size_t>(c)]));
            EXPECT_EQ(el.normalIndex[c], el.vertex[c]);
        }
        EXPECT_EQ(el.objectIndex, static_cast<int>(owner[e][0]));
        ASSERT_NE(el.mesh, nullptr);
        EXPECT_EQ(el.mesh->arrays, &method.Attributes());
        EXPECT_EQ(el.mesh, &method.ObjectRecords()[owner[e][0]]);
        EXPECT_EQ(el.reflectance, scene.objects[owner[e][0]]->reflectances[0]);
        EXPECT_EQ(el.color, el.reflectance);
    }
    // Shared corners became one vertex: the scene has 8 distinct positions.
    EXPECT_EQ(positions.size(), 8u);
    // The box spans every corner.
    EXPECT_TRUE(Near(method.BoxMin(), {0, 0, 0}));
    EXPECT_TRUE(Near(method.BoxMax(), {2, 1, 1}));
    // Geometry from the joined corners: a quad's area is the parallelogram's, the triangles'
    // half of the unit square.
    EXPECT_DOUBLE_EQ(method.Element(0).area, 0.5);
    EXPECT_DOUBLE_EQ(method.Element(2).area, 1.0);
    EXPECT_TRUE(Near(method.Element(2).center, {1, 0.5, 0.5}));
}

TEST_F(RadMethodTest, NeighboursAreJoinedOnlyAcrossSmoothEqualReflectanceEdges) {
    Scene scene;
    BuildFloorScene(scene);
    MeshOnlyMethod method;
    ASSERT_TRUE(method.SetScene(scene));
    HierElem& t0 = method.Element(0);
    HierElem& t1 = method.Element(1);
    HierElem& wall = method.Element(2);
    HierElem& next = method.Element(3);
    // The diagonal (0,0,0)-(1,1,0) is edge 2 of t0 and edge 0 of t1.
    EXPECT_EQ(t0.neighbor[2], &t1);
    EXPECT_EQ(t1.neighbor[0], &t0);
    // Edge x = 1 is shared by t0 (edge 1) and the coplanar quad `next` (edge 3).
    EXPECT_EQ(t0.neighbor[1], &next);
    EXPECT_EQ(next.neighbor[3], &t0);
    // The wall stands at 90 degrees with another reflectance: no neighbour anywhere.
    for (int e = 0; e < 4; ++e) EXPECT_EQ(wall.neighbor[e], nullptr);
}

TEST_F(RadMethodTest, NormalsAreTheMeanOfThePlaneNormalsAroundEachVertex) {
    Scene scene;
    BuildFloorScene(scene);
    MeshOnlyMethod method;
    ASSERT_TRUE(method.SetScene(scene));
    const auto& positions = method.Attributes().positions;
    const auto& normals = method.Attributes().normals;
    ASSERT_GE(normals.size(), positions.size());
    // Brute force: for every position, the mean of the plane normals of the elements that
    // have a corner there.
    for (std::size_t v = 0; v < positions.size(); ++v) {
        Vec3d sum;
        int count = 0;
        for (const auto& el : method.Elements()) {
            for (int c = 0; c < el->CornerCount(); ++c) {
                if (Near(positions[static_cast<std::size_t>(el->vertex[c])], positions[v])) {
                    sum += el->normal;
                    ++count;
                }
            }
        }
        ASSERT_GT(count, 0);
        EXPECT_TRUE(Near(normals[v], sum / count)) << "vertex " << v;
    }
    // Where floor and wall meet the mean is shorter than 1: normals are not rescaled.
    bool anyShorterThanOne = false;
    for (const Vec3d& n : normals) anyShorterThanOne |= n.Length() < 0.99 && n.Length() > 0.0;
    EXPECT_TRUE(anyShorterThanOne);
}

TEST_F(RadMethodTest, TextureIndicesFollowTheObjectsTextureVertices) {
    struct Case {
        bool withTexture;
    };
    for (const Case& tc : {Case{false}, Case{true}}) {
        SCOPED_TRACE(tc.withTexture);
        RunRequests::ResetForTesting();
        ProgressMonitor::ResetForTesting();
        Scene scene;
        SceneObject& plain = AddQuad(scene, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, Color{0.5f, 0.5f, 0.5f});
        (void)plain;
        SceneObject& textured = AddQuad(scene, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}, Color{0.5f, 0.5f, 0.5f});
        if (tc.withTexture) {
            textured.textureVertices = {{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.0, 1.0}};
        }
        MeshOnlyMethod method;
        ASSERT_TRUE(method.SetScene(scene));
        const HierElem& a = method.Element(0);
        const HierElem& b = method.Element(1);
        for (int c = 0; c < 4; ++c) EXPECT_EQ(a.texIndex[c], -1);
        if (!tc.withTexture) {
            EXPECT_FALSE(method.HasTexCoords());
            for (int c = 0; c < 4; ++c) EXPECT_EQ(b.texIndex[c], -1);
        } else {
            ASSERT_EQ(method.Attributes().texCoords.size(), 4u);
            for (int c = 0; c < 4; ++c) {
                ASSERT_GE(b.texIndex[c], 0);
                const auto& uv = method.Attributes().texCoords[static_cast<std::size_t>(b.texIndex[c])];
                EXPECT_EQ(uv[0], textured.textureVertices[static_cast<std::size_t>(c)].u);
                EXPECT_EQ(uv[1], textured.textureVertices[static_cast<std::size_t>(c)].v);
            }
        }
    }
}

TEST_F(RadMethodTest, BackSidesAreFlaggedAndKeptApartFromTheFront) {
    Scene scene;
    // A double-sided quad with its generated back side in the same place (offset 0).
    SceneObject& o = scene.AddObject(ObjectKind::Surface);
    o.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    o.polygons = {PolygonIndices{0, 1, 2, 3}, PolygonIndices{7, 6, 5, 4}};
    o.polygonNormals = {{0, 0, 1}, {0, 0, -1}};
    o.reflectances = {Color{0.5f, 0.5f, 0.5f}};
    o.doubleSided = true;
    // A light marked double-sided has no generated back side: nothing is flagged.
    SceneObject& light = scene.AddObject(ObjectKind::Light);
    light.points = {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    light.polygons = {PolygonIndices{0, 1, 2, 3}, PolygonIndices{3, 2, 1, 0}};
    light.polygonNormals = {{0, 0, 1}, {0, 0, -1}};
    light.reflectances = {Color{0.5f, 0.5f, 0.5f}};
    light.doubleSided = true;

    MeshOnlyMethod method;
    ASSERT_TRUE(method.SetScene(scene));
    ASSERT_EQ(method.Elements().size(), 4u);
    EXPECT_EQ(method.Element(0).oppositeSide, 0);
    EXPECT_EQ(method.Element(1).oppositeSide, 1);
    EXPECT_EQ(method.Element(2).oppositeSide, 0);
    EXPECT_EQ(method.Element(3).oppositeSide, 0);
    // Front and back corners are not merged although they coincide; the light's corners are.
    for (int c = 0; c < 4; ++c) {
        for (int d = 0; d < 4; ++d) EXPECT_NE(method.Element(0).vertex[c], method.Element(1).vertex[d]);
    }
    EXPECT_EQ(method.Attributes().positions.size(), 12u);
}

TEST_F(RadMethodTest, ExactlyCoincidentCornersJoinEvenWithZeroOffset) {
    Scene scene;
    BuildFloorScene(scene);
    control.oppositeOffset = 0.0;
    MeshOnlyMethod method;
    ASSERT_TRUE(method.SetScene(scene));
    EXPECT_EQ(method.Attributes().positions.size(), 8u);
    EXPECT_EQ(method.Element(0).neighbor[2], &method.Element(1));
}

TEST_F(RadMethodTest, PolygonOutsideItsPointsIsRefused) {
    Scene scene;
    SceneObject& o = AddQuad(scene, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, Color{0.5f, 0.5f, 0.5f});
    o.polygons.push_back(PolygonIndices{0, 1, 9, -1});
    MeshOnlyMethod method;
    EXPECT_FALSE(method.SetScene(scene));
    EXPECT_EQ(method.createCalls, 0);
}

TEST_F(RadMethodTest, QuitBeforeSetSceneEndsEarlyWithSuccess) {
    Scene scene;
    BuildFloorScene(scene);
    RunRequests::quit = true;
    MeshOnlyMethod method;
    EXPECT_TRUE(method.SetScene(scene));
    EXPECT_TRUE(method.Elements().empty());
    EXPECT_EQ(method.createCalls, 0);
}

TEST_F(RadMethodTest, ColorVerticesAveragesPerColourIndexAndMarksUnusedRed) {
    Scene scene;
    BuildFloorScene(scene);
    MeshOnlyMethod method;
    ASSERT_TRUE(method.SetScene(scene));
    const Color colours[4] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.5f, 0.5f, 0.5f}};
    for (std::size_t e = 0; e < 4; ++e) method.Element(e).color = colours[e];
    auto& colors = method.Attributes().colors;
    const std::size_t used = colors.size();
    colors.push_back(Color{0.3f, 0.3f, 0.3f});  // an entry that no element uses
    ASSERT_TRUE(method.ColorVertices());
    ASSERT_EQ(colors.size(), used + 1);
    EXPECT_EQ(colors.back(), (Color{1.0f, 0.0f, 0.0f}));
    // Brute force: each used entry is the mean colour of the corners that name it.
    for (std::size_t i = 0; i < used; ++i) {
        Color sum;
        int count = 0;
        for (std::size_t e = 0; e < 4; ++e) {
            const HierElem& el = method.Element(e);
            for (int c = 0; c < el.CornerCount(); ++c) {
                if (el.colorIndex[c] == static_cast<int>(i)) {
                    sum += colours[e];
                    ++count;
                }
            }
        }
        if (count == 0) continue;
        const Color expect = sum / static_cast<float>(count);
        EXPECT_NEAR(colors[i].r, expect.r, 1e-6) << i;
        EXPECT_NEAR(colors[i].g, expect.g, 1e-6) << i;
        EXPECT_NEAR(colors[i].b, expect.b, 1e-6) << i;
    }
}

TEST_F(RadMethodTest, TimeLimitCheck) {
    struct Case {
        double limit;
        double interval;
        std::vector<double> elapsed;     // successive checks
        std::vector<bool> exceeded;
        double lastCheckpoint;           // after the last check
    };
    const Case cases[] = {
        {7200.0, 0.5, {7201.0}, {true}, 0.0},
        {7200.0, 0.5, {7200.0}, {false}, 7200.0},
        {7200.0, 0.5, {1.3, 1.4, 2.0}, {false, false, false}, 2.0},
        {100.0, 2.0, {5.0}, {false}, 4.0},
        {100.0, 0.5, {50.0, 100.5}, {false, true}, 50.0},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.elapsed.back());
        control.timeLimit = tc.limit;
        control.checkInterval = tc.interval;
        control.finalGatherStage = false;
        MeshOnlyMethod method;
        method.ResetStatistics();
        bool anyExceeded = false;
        for (std::size_t i = 0; i < tc.elapsed.size(); ++i) {
            const bool result = method.TimeLimitExceeded(tc.elapsed[i]);
            EXPECT_EQ(result, tc.exceeded[i]);
            anyExceeded |= result;
        }
        EXPECT_EQ(control.finalGatherStage, anyExceeded);
        EXPECT_DOUBLE_EQ(method.LastCheckpoint(), tc.lastCheckpoint);
    }
}

// Three parallel unit squares at z = 0, 0.5 and 1; the middle one covers x, y in [0.25, 0.75].
void BuildSandwich(Scene& scene) {
    AddQuad(scene, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, Color{0.5f, 0.5f, 0.5f});
    AddQuad(scene, {0.25, 0.25, 0.5}, {0.75, 0.25, 0.5}, {0.75, 0.75, 0.5}, {0.25, 0.75, 0.5},
            Color{0.5f, 0.5f, 0.5f});
    AddQuad(scene, {0, 1, 1}, {1, 1, 1}, {1, 0, 1}, {0, 0, 1}, Color{0.5f, 0.5f, 0.5f});
}

TEST_F(RadMethodTest, VisibilityQueriesAnswerFromEitherEngine) {
    Scene scene;
    BuildSandwich(scene);
    struct EngineCase {
        int setting;
        VisibilityEngineKind kind;
    };
    std::vector<EngineCase> engines = {{RadControl::kEngineGrid, VisibilityEngineKind::Grid}};
    if (VisibilityEngine::EmbreeBuiltIn()) {
        engines.push_back({RadControl::kEngineEmbree, VisibilityEngineKind::Embree});
        engines.push_back({RadControl::kEngineDefault, VisibilityEngineKind::Embree});
    } else {
        engines.push_back({RadControl::kEngineDefault, VisibilityEngineKind::Grid});
    }
    for (const EngineCase& ec : engines) {
        control.visibilityEngine = ec.setting;
        MeshOnlyMethod method;
        ASSERT_TRUE(method.SetScene(scene));
        ASSERT_NE(method.Engine(), nullptr);
        EXPECT_EQ(method.Engine()->Kind(), ec.kind);
        EXPECT_EQ(method.Grid() != nullptr, ec.kind == VisibilityEngineKind::Grid);
        SCOPED_TRACE(method.Engine()->Name());
        ASSERT_NE(method.RTObject(), nullptr);
        EXPECT_EQ(method.TriangleCount(), 6);
        for (int t = 0; t < method.RTObject()->TriangleCount(); ++t) {
            EXPECT_TRUE(method.RTObject()->Triangle(t).flags & kTriTwoSidedOccl);
        }
        control.rayCounter = 0;

        struct Segment {
            Vec3d a, b;
            bool blocked;
        };
        const Segment segments[] = {
            {{0.5, 0.5, 0.01}, {0.5, 0.5, 0.99}, true},     // straight through the middle square
            {{0.5, 0.5, 0.99}, {0.5, 0.5, 0.01}, true},     // and back: two-sided
            {{0.1, 0.1, 0.01}, {0.1, 0.1, 0.99}, false},    // beside it
            {{0.9, 0.5, 0.01}, {0.9, 0.5, 0.99}, false},
            {{0.5, 0.5, 0.01}, {0.5, 0.5, 0.49}, false},    // stops short
        };
        for (const Segment& s : segments) {
            EXPECT_EQ(method.SegmentBlocked(s.a, s.b), s.blocked);
        }
        EXPECT_EQ(control.rayCounter, 5);
        // The same five at once: two blocked, five more rays.
        Vec3d from[5], to[5];
        for (int k = 0; k < 5; ++k) {
            from[k] = segments[k].a;
            to[k] = segments[k].b;
        }
        EXPECT_EQ(method.SegmentsBlocked(from, to, 5), 2);
        EXPECT_EQ(control.rayCounter, 10);

        // A ray cast down from under the top finds the middle square's front; the result is
        // always false.
        Vec3d hit{-7, -7, -7};
        EXPECT_FALSE(method.CastRay({0.5, 0.5, 0.9}, {0, 0, -1}, hit));
        EXPECT_TRUE(Near(hit, {0.5, 0.5, 0.5}, 1e-7));
        // A miss leaves the point alone.
        Vec3d untouched{-7, -7, -7};
        EXPECT_FALSE(method.CastRay({5, 5, 5}, {1, 0, 0}, untouched));
        EXPECT_TRUE(Near(untouched, {-7, -7, -7}));
    }

    // Without an engine nothing is blocked.
    control.useGrid = false;
    MeshOnlyMethod noGrid;
    ASSERT_TRUE(noGrid.SetScene(scene));
    EXPECT_EQ(noGrid.Engine(), nullptr);
    EXPECT_EQ(noGrid.Grid(), nullptr);
    EXPECT_FALSE(noGrid.SegmentBlocked({0.5, 0.5, 0.01}, {0.5, 0.5, 0.99}));
}

TEST_F(RadMethodTest, AssembleGeometryHandsFinalElementsToSolvedObjectsOnly) {
    Scene scene;
    BuildFloorScene(scene);
    MeshOnlyMethod method;
    ASSERT_TRUE(method.SetScene(scene));
    for (std::size_t e = 0; e < 4; ++e) method.Element(e).color = Color{0.25f, 0.5f, 0.75f};
    method.AssembleGeometry(scene);
    ASSERT_EQ(scene.objects[0]->elements.size(), 2u);
    ASSERT_EQ(scene.objects[1]->elements.size(), 1u);
    EXPECT_TRUE(scene.objects[2]->elements.empty());  // not solved
    // Solved objects lost their old geometry; the unsolved one kept it.
    EXPECT_TRUE(scene.objects[0]->points.empty());
    EXPECT_EQ(scene.objects[2]->points.size(), 4u);

    // Each solved element carries the corners of its polygon (a quad leaf starts at its
    // corner 1), the averaged vertex colour and the vertex normal.
    const SceneElement& wall = *scene.objects[1]->elements[0];
    ASSERT_EQ(wall.CornerCount(), 4);
    const Vec3d wallPoints[4] = {{1, 0, 1}, {1, 1, 1}, {1, 1, 0}, {1, 0, 0}};
    for (int c = 0; c < 4; ++c) {
        EXPECT_TRUE(Near(wall.CornerPosition(c), wallPoints[c])) << c;
        EXPECT_EQ(wall.CornerColor(c), (Color{0.25f, 0.5f, 0.75f}));
        Vec3d n;
        EXPECT_TRUE(wall.CornerNormal(c, n));
        TexCoord uv;
        EXPECT_FALSE(wall.CornerTexture(c, uv));
    }
    EXPECT_TRUE(Near(wall.ElementNormal(), method.Element(2).normal));
    const SceneElement& tri = *scene.objects[0]->elements[1];
    EXPECT_EQ(tri.CornerCount(), 3);
}

TEST_F(RadMethodTest, PatchListAndStartColours) {
    Scene scene;
    BuildFloorScene(scene);
    scene.objects[1]->emission = Color{2.0f, 2.0f, 2.0f};
    MeshOnlyMethod method;
    ASSERT_TRUE(method.SetScene(scene));
    method.FillPatchList();
    ASSERT_EQ(method.Patches().size(), 4u);  // a HaarElem patch is itself
    EXPECT_EQ(method.Stats().count, 4);
    EXPECT_DOUBLE_EQ(method.Stats().totalArea, 0.5 + 0.5 + 1.0 + 1.0);
    EXPECT_DOUBLE_EQ(method.Stats().maxEmission, 2.0);
    EXPECT_DOUBLE_EQ(method.Stats().minEmission, 0.0);
    method.SetStartColors();
    EXPECT_EQ(method.Element(2).color, (Color{0.2f, 0.4f, 0.6f} + Color{2.0f, 2.0f, 2.0f}));
    EXPECT_EQ(method.Element(0).color, (Color{0.5f, 0.5f, 0.5f}));
}

}  // namespace
