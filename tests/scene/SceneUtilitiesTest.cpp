// Tests of scene validation, processing and post-processing: each step against hand-computed
// geometry, the error chains of the checks, and a whole process / solve / post-process round
// trip that must give back the object's own coordinates.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fact/FACTParser.h"
#include "math/Mat4d.h"
#include "report/ErrorLog.h"
#include "report/ProgressMonitor.h"
#include "scene/ObjectUtilities.h"
#include "scene/Scene.h"
#include "scene/SceneUtilities.h"
#include "scene/SolvedElement.h"

namespace {

using SU = SceneUtilities;

// Exercises SceneUtilities and ObjectUtilities one step at a time on small hand-built objects,
// such as a unit cube of six outward quads and a unit quad in z = 0. Each result is checked
// against geometry worked out by hand, along with the exact ErrorLog text each failing check
// leaves. The fixture resets the global ErrorLog and ProgressMonitor before each test and sets
// version 1000, which ValidateScene accepts; the table-driven tests also reset the log for each
// case. Later tests chain ValidateScene, ProcessObjects and ValidateSceneGeometry.
// HandBackElements then turns the saved processed polygons into SolvedElements, and
// PostProcessObjects must rebuild each solved mesh in the object's own coordinates.
bool Finite(const Vec3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Compares one component at a time so a failure names the axis; what labels the point being
// checked.
void ExpectNear(const Vec3d& a, const Vec3d& b, double tolerance, const std::string& what = "") {
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

// The unit cube [0, 1]^3 as six outward-facing quadrilaterals.
void MakeCube(SceneObject& o, const Vec3d& lo = {0, 0, 0}, const Vec3d& hi = {1, 1, 1}) {
    // Point i takes hi on each axis whose bit is set in i (bit 0 for x, bit 1 for y, bit 2 for z).
    // For example, point 5 = 0b101 is (hi.x, lo.y, hi.z).
    o.points.clear();
    for (int i = 0; i < 8; ++i)
        o.points.push_back({(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z});
    // Each quad is wound so its normal points outward. For example, {0, 2, 3, 1} runs +y then +x,
    // and +y cross +x = -z, which is outward for the z = lo face.
    o.polygons = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
}

// A unit quad in the plane z = 0 facing +z, for lights.
SceneObject& MakeQuad(SceneObject& o) {
    // Counter-clockwise seen from +z, so the polygon normal is +z.
    o.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    o.polygons = {{0, 1, 2, 3}};
    return o;
}

class SceneUtilitiesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // ErrorLog and ProgressMonitor are global, so each test must start from an empty report.
        ErrorLog::ResetForTesting();
        ProgressMonitor::ResetForTesting();
        // Version 1000 passes ValidateScene; the table below shows that 999 is rejected.
        scene_.version = 1000;
    }
    // A surface with the unit cube, and a polygon light.
    SceneObject& AddCube(const char* name) {
        SceneObject& o = scene_.AddObject(ObjectKind::Surface);
        o.name = name;
        MakeCube(o);
        return o;
    }
    SceneObject& AddQuadLight(const char* name) {
        SceneObject& o = scene_.AddObject(ObjectKind::PolygonLight);
        o.name = name;
        MakeQuad(o);
        return o;
    }
    // The report built up so far. Each entry is a carriage return, a bracketed code, the reporting
    // function and an optional detail in parentheses.
    static std::string Report() { return ErrorLog::ReportText(); }

    Scene scene_;
};

// ---------------------------------------------------------------------------------------
// ValidateScene

TEST_F(SceneUtilitiesTest, ValidateSceneRejectionsAndTheirReports) {
    struct Case {
        const char* what;
        void (*build)(Scene&);
        bool ok;
        const char* report;
    };
    // Most cases add a valid polygon light. The light-source cases show that a scene without one
    // fails with its own entry, so the light keeps each other check's report on its own.
    const Case cases[] = {
        {"version 999",
         [](Scene& s) {
             s.version = 999;
             MakeQuad(s.AddObject(ObjectKind::PolygonLight));
         },
         false, "\r[66] SceneUtilities::ValidateScene (999)"},
        {"object without any geometry source",
         [](Scene& s) {
             MakeQuad(s.AddObject(ObjectKind::PolygonLight));
             s.AddObject(ObjectKind::Surface).name = "empty box";
         },
         false, "\r[68] SceneUtilities::ValidateScene (empty box)"},
        {"points but no polygons",
         [](Scene& s) {
             MakeQuad(s.AddObject(ObjectKind::PolygonLight));
             SceneObject& o = s.AddObject(ObjectKind::Surface);
             o.name = "dots";
             o.points = {{0, 0, 0}};
         },
         false, "\r[68] SceneUtilities::ValidateScene (dots)"},
        {"parallel light without geometry is a light source",
         [](Scene& s) { s.AddObject(ObjectKind::ParallelLight); }, true, ""},
        {"file geometry counts as a source",
         [](Scene& s) {
             MakeQuad(s.AddObject(ObjectKind::PolygonLight));
             // A non-zero geometryIndex counts as a geometry source, so the object passes here
             // with no points or polygons.
             s.AddObject(ObjectKind::Surface).geometryIndex = 40;
         },
         true, ""},
        {"only light has lux 0",
         [](Scene& s) { MakeQuad(s.AddObject(ObjectKind::PolygonLight)).lux = 0.0; }, false,
         "\r[69] SceneUtilities::ValidateScene"},
        {"only light has negative intensity",
         [](Scene& s) { s.AddObject(ObjectKind::ParallelLight).intensity = -1.0; }, false,
         "\r[69] SceneUtilities::ValidateScene"},
        {"local light of radius 0",
         [](Scene& s) { s.AddObject(ObjectKind::LocalLight).radius = 0.0; }, false,
         "\r[69] SceneUtilities::ValidateScene"},
        {"a glowing surface is no light source",
         [](Scene& s) {
             SceneObject& o = s.AddObject(ObjectKind::Surface);
             MakeQuad(o);
             // Luminance on a Surface does not make it a light source.
             o.luminance = {1, 1, 1};
         },
         false, "\r[69] SceneUtilities::ValidateScene"},
        {"vertex index past the points",
         [](Scene& s) {
             MakeQuad(s.AddObject(ObjectKind::PolygonLight));
             SceneObject& o = s.AddObject(ObjectKind::Surface);
             o.name = "wall";
             MakeQuad(o);
             // Index 4 addresses a four-point list, one past its end.
             o.polygons[0][2] = 4;
         },
         false, "\r[67] SceneUtilities::ValidateScene (2)\r[68] SceneUtilities::ValidateScene (wall)"},
        {"negative vertex index other than -1",
         [](Scene& s) {
             SceneObject& o = s.AddObject(ObjectKind::PolygonLight);
             o.name = "lamp";
             MakeQuad(o);
             // Only -1 is accepted as the marker for an unused corner.
             o.polygons[0][1] = -7;
         },
         false, "\r[67] SceneUtilities::ValidateScene (1)\r[68] SceneUtilities::ValidateScene (lamp)"},
        {"colour index past the table",
         [](Scene& s) {
             MakeQuad(s.AddObject(ObjectKind::PolygonLight));
             SceneObject& o = s.AddObject(ObjectKind::Surface);
             o.name = "rug";
             MakeQuad(o);
             o.polygonColorTable = {{1, 0, 0}, {0, 1, 0}};
             // Index 2 addresses a two-entry colour table, one past its end.
             o.polygonColorIndices = {2};
         },
         false, "\r[67] SceneUtilities::ValidateScene (2)\r[68] SceneUtilities::ValidateScene (rug)"},
        {"colour table without indices",
         [](Scene& s) {
             MakeQuad(s.AddObject(ObjectKind::PolygonLight));
             SceneObject& o = s.AddObject(ObjectKind::Surface);
             o.name = "rug";
             MakeQuad(o);
             // A colour table given with no per-polygon indices is rejected.
             o.polygonColorTable = {{1, 0, 0}};
         },
         false, "\r[67] SceneUtilities::ValidateScene (2)\r[68] SceneUtilities::ValidateScene (rug)"},
        {"point at infinity",
         [](Scene& s) {
             MakeQuad(s.AddObject(ObjectKind::PolygonLight));
             SceneObject& o = s.AddObject(ObjectKind::Surface);
             o.name = "far";
             MakeQuad(o);
             o.points[1].x = INFINITY;
         },
         false, "\r[67] SceneUtilities::ValidateScene (2)\r[68] SceneUtilities::ValidateScene (far)"},
        {"colour indices within the table",
         [](Scene& s) {
             SceneObject& o = s.AddObject(ObjectKind::PolygonLight);
             MakeQuad(o);
             o.polygonColorTable = {{1, 0, 0}, {0, 1, 0}};
             o.polygonColorIndices = {1};
         },
         true, ""},
    };
    // Each case builds a fresh scene, so objects never carry over from one case to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ErrorLog::ResetForTesting();
        Scene scene;
        scene.version = 1000;
        c.build(scene);
        EXPECT_EQ(SU::ValidateScene(scene), c.ok);
        EXPECT_EQ(Report(), c.report);
    }
}

// ---------------------------------------------------------------------------------------
// Degenerate removal

TEST_F(SceneUtilitiesTest, DegenerateRemovalTidiesAndDropsPolygons) {
    struct Case {
        const char* what;
        PolygonIndices in;
        bool kept;
        PolygonIndices out;
    };
    // Points: a unit square 0..3, a copy of point 0 at index 4, and 5, 6 on the line through
    // points 0 and 1.
    const std::vector<Vec3d> points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                       {0, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    // Repeats are found by position as well as by index: point 4 equals point 0. A quad that loses
    // one repeated corner becomes a triangle ending in -1, with the other corners kept in order. A
    // quad survives when only its first three corners are collinear, but a quad lying entirely on
    // one line is dropped. An index past the points, or -1 before slot 3, drops the polygon, and a
    // fourth index below -1 is rewritten to -1.
    const Case cases[] = {
        {"plain quad", {0, 1, 2, 3}, true, {0, 1, 2, 3}},
        {"plain triangle", {0, 1, 2, -1}, true, {0, 1, 2, -1}},
        {"quad whose fourth index repeats the first", {0, 1, 2, 0}, true, {0, 1, 2, -1}},
        {"quad whose third index repeats the first", {0, 1, 0, 2}, true, {0, 1, 2, -1}},
        {"quad whose second index repeats the first", {0, 0, 1, 2}, true, {0, 1, 2, -1}},
        {"triangle with two equal indices", {0, 1, 1, -1}, false, {}},
        {"triangle with two equal positions", {0, 1, 4, -1}, false, {}},
        {"quad whose fourth position repeats the first", {0, 1, 2, 4}, true, {0, 1, 2, -1}},
        {"quad of two distinct positions", {0, 1, 4, 1}, false, {}},
        {"triangle with a missing corner", {0, -1, 2, -1}, false, {}},
        {"collinear triangle", {0, 1, 5, -1}, false, {}},
        {"collinear quad", {0, 1, 5, 6}, false, {}},
        {"quad whose first three corners are collinear", {0, 1, 5, 2}, true, {0, 1, 5, 2}},
        {"index past the points", {0, 1, 9, -1}, false, {}},
        {"fourth index below -1 makes a triangle", {0, 1, 2, -3}, true, {0, 1, 2, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        SceneObject& o = scene.AddObject(ObjectKind::Surface);
        o.points = points;
        o.polygons = {c.in};
        // The call succeeds even when it drops the only polygon, leaving an empty list.
        ASSERT_TRUE(SU::RemoveDegeneratePolygons(o));
        if (c.kept) {
            ASSERT_EQ(o.polygons.size(), 1u);
            EXPECT_EQ(o.polygons[0], c.out);
        } else {
            EXPECT_TRUE(o.polygons.empty());
        }
    }
}

TEST_F(SceneUtilitiesTest, DroppedPolygonsDoNotShiftTheColoursAfterThem) {
    SceneObject& o = scene_.AddObject(ObjectKind::Surface);
    o.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}};
    o.polygons = {{0, 1, 2, -1}, {0, 4, 1, -1}, {0, 2, 3, -1}, {1, 1, 2, -1}, {1, 2, 3, 0}};
    o.polygonColorTable = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    o.polygonColorIndices = {0, 1, 2, 1, 2};
    // Polygon 1 (point 4 repeats point 0) and polygon 3 (index 1 twice) are dropped, and the quad
    // {1, 2, 3, 0} is kept.
    ASSERT_TRUE(SU::RemoveDegeneratePolygons(o));
    ASSERT_EQ(o.polygons.size(), 3u);
    EXPECT_EQ(o.polygons[0], (PolygonIndices{0, 1, 2, -1}));
    EXPECT_EQ(o.polygons[1], (PolygonIndices{0, 2, 3, -1}));
    EXPECT_EQ(o.polygons[2], (PolygonIndices{1, 2, 3, 0}));
    // The survivors keep their own colour indices: entries 0, 2 and 4 give {0, 2, 2}, not the
    // first three entries {0, 1, 2}.
    EXPECT_EQ(o.polygonColorIndices, (std::vector<std::uint32_t>{0, 2, 2}));
    o.reflectance = 1.0;
    ASSERT_TRUE(SU::ComputeReflectances(o));
    ASSERT_EQ(o.reflectances.size(), 3u);
    // With reflectance 1, the second survivor's reflectance is colour-table entry 2 itself, so
    // reflectances follow polygonColorIndices polygon by polygon.
    EXPECT_EQ(o.reflectances[1], Color(0, 0, 1));
}

// ---------------------------------------------------------------------------------------
// Winding and normals

TEST_F(SceneUtilitiesTest, ReverseWindingReversesCornersAndNegatesPointNormals) {
    SceneObject& o = scene_.AddObject(ObjectKind::Surface);
    MakeCube(o);
    // A triangle after the six quads checks that the -1 marker stays in slot 3.
    o.polygons.push_back({0, 1, 3, -1});
    o.normals.assign(8, Vec3d(0, 0, 1));
    const auto before = o.polygons;
    ASSERT_TRUE(SU::ReverseWinding(o));
    EXPECT_EQ(o.polygons[0], (PolygonIndices{before[0][3], before[0][2], before[0][1], before[0][0]}));
    // A triangle reverses only its three used corners, so {0, 1, 3, -1} becomes {3, 1, 0, -1}.
    EXPECT_EQ(o.polygons[6], (PolygonIndices{3, 1, 0, -1}));
    // Per-point normals are negated together with the winding.
    for (const Vec3d& n : o.normals) EXPECT_EQ(n, Vec3d(0, 0, -1));
    // Reversed twice is the original.
    ASSERT_TRUE(SU::ReverseWinding(o));
    EXPECT_EQ(o.polygons, before);
}

TEST_F(SceneUtilitiesTest, NormalsOfACubeAreItsFaceAndCornerDirections) {
    SceneObject& o = scene_.AddObject(ObjectKind::Surface);
    MakeCube(o);
    ASSERT_TRUE(SU::ComputeNormals(o));
    ASSERT_EQ(o.polygonNormals.size(), 6u);
    ASSERT_EQ(o.normals.size(), 8u);
    const Vec3d centre(0.5, 0.5, 0.5);
    for (std::size_t i = 0; i < 6; ++i) {
        const auto& p = o.polygons[i];
        // Outward and unit: the normal points from the cube's centre to the face's centre.
        const Vec3d faceCentre = (o.points[std::size_t(p[0])] + o.points[std::size_t(p[2])]) * 0.5;
        ExpectNear(o.polygonNormals[i], (faceCentre - centre) * 2.0, 1e-15);
    }
    // Each point normal is the unit vector from the centre to the corner, which equals the
    // normalised sum of its three face normals. For example, point 7 gets (1, 1, 1) / sqrt(3).
    for (std::size_t j = 0; j < 8; ++j) ExpectNear(o.normals[j], (o.points[j] - centre).Normalized(), 1e-15);
}

TEST_F(SceneUtilitiesTest, NormalsNeverTurnIntoNaN) {
    SceneObject& o = scene_.AddObject(ObjectKind::Surface);
    // A square in z = 0 whose first three corners are collinear, a point no polygon uses, and
    // given per-point normals of which two have no length.
    o.points = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {5, 5, 5}};
    o.polygons = {{0, 1, 2, 3}};
    o.normals = {{0, 0, 2}, {0, 0, 0}, {0, 0, 1}, {NAN, 0, 0}, {0, 0, 0}};
    ASSERT_TRUE(SU::ComputeNormals(o));
    ASSERT_EQ(o.polygonNormals.size(), 1u);
    // The result is +z even though corners 0, 1 and 2 are collinear, so the polygon normal does
    // not come from those three alone.
    EXPECT_EQ(o.polygonNormals[0], Vec3d(0, 0, 1));
    // The given normal (0, 0, 2) keeps its direction and is rescaled to unit length.
    EXPECT_EQ(o.normals[0], Vec3d(0, 0, 1));
    EXPECT_EQ(o.normals[1], Vec3d(0, 0, 1));  // rebuilt from the polygon
    EXPECT_EQ(o.normals[3], Vec3d(0, 0, 1));  // rebuilt from the polygon
    EXPECT_EQ(o.normals[4], Vec3d(0, 0, 0));  // used by no polygon: stays zero
    for (const Vec3d& n : o.normals) EXPECT_TRUE(Finite(n));
}

// ---------------------------------------------------------------------------------------
// Back sides

TEST_F(SceneUtilitiesTest, OppositeSidesCopyAndOffsetEveryPointAndPolygon) {
    SceneObject& o = scene_.AddObject(ObjectKind::Surface);
    // Ten points and six polygons: a 2 x 1 strip of quads in z = 0 plus four triangles.
    o.points = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0},
                {2, 1, 0}, {0, 2, 0}, {1, 2, 0}, {2, 2, 0}, {3, 1, 0}};
    // Quads and triangles are mixed, so the back copy must handle both the four-corner and the
    // three-corner forms.
    o.polygons = {{0, 1, 4, 3}, {1, 2, 5, 4}, {3, 4, 7, -1}, {3, 7, 6, -1}, {4, 5, 8, 7}, {2, 9, 5, -1}};
    o.textureVertices.resize(10);
    for (std::size_t j = 0; j < 10; ++j) o.textureVertices[j] = {double(j), -double(j)};
    o.polygonColorTable = {{1, 0, 0}, {0, 1, 0}};
    o.polygonColorIndices = {0, 1, 0, 1, 0, 1};
    // A value inside [0, 1], so OppositeOffset uses it as is.
    scene_.solutionControl.oppositeOffset = 0.25;
    // Normals must exist first: the copies are placed along the negated normals.
    ASSERT_TRUE(SU::ComputeNormals(o));
    ASSERT_TRUE(ObjectUtilities::ConstructOppositeSides(o));

    // Every list doubles, with the copies appended after the originals: point j's copy is at j +
    // 10 and polygon i's copy is at i + 6.
    ASSERT_EQ(o.points.size(), 20u);
    ASSERT_EQ(o.polygons.size(), 12u);
    ASSERT_EQ(o.normals.size(), 20u);
    ASSERT_EQ(o.polygonNormals.size(), 12u);
    ASSERT_EQ(o.textureVertices.size(), 20u);
    ASSERT_EQ(o.polygonColorIndices.size(), 12u);
    for (std::size_t j = 0; j < 10; ++j) {
        EXPECT_EQ(o.normals[j + 10], -o.normals[j]);
        // The copy lies the offset behind the front side.
        ExpectNear(o.points[j + 10], o.points[j] - Vec3d(0, 0, 0.25), 1e-15);
        EXPECT_EQ(o.textureVertices[j + 10], o.textureVertices[j]);
    }
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(o.polygonNormals[i + 6], -o.polygonNormals[i]);
        EXPECT_EQ(o.polygonColorIndices[i + 6], o.polygonColorIndices[i]);
        // The copy is the reversed polygon on the copied points, so it faces the other way.
        const auto& front = o.polygons[i];
        const auto& back = o.polygons[i + 6];
        const Vec3d nBack = SU::PolygonNormal(o, back).Normalized();
        ExpectNear(nBack, -SU::PolygonNormal(o, front).Normalized(), 1e-15);
        // A back triangle reverses its three used corners and keeps -1 in slot 3.
        if (front[3] < 0)
            EXPECT_EQ(back, (PolygonIndices{front[2] + 10, front[1] + 10, front[0] + 10, -1}));
        else
            EXPECT_EQ(back, (PolygonIndices{front[3] + 10, front[2] + 10, front[1] + 10, front[0] + 10}));
    }
}

TEST_F(SceneUtilitiesTest, OppositeOffsetIsClampedAndEmptySurfacesFail) {
    struct Case {
        double option;
        double offset;
    };
    // The option is clamped to [0, 1], and NaN becomes 0.
    const Case cases[] = {{0.0001, 0.0001}, {2.5, 1.0}, {1.0, 1.0}, {-1.0, 0.0}, {NAN, 0.0}};
    for (const Case& c : cases) {
        scene_.solutionControl.oppositeOffset = c.option;
        EXPECT_EQ(SU::OppositeOffset(scene_), c.offset) << c.option;
    }
    SceneObject& o = scene_.AddObject(ObjectKind::Surface);
    o.points = {{0, 0, 0}};
    // One point and no polygons makes the back-side construction fail.
    EXPECT_FALSE(ObjectUtilities::ConstructOppositeSides(o));
    EXPECT_EQ(Report(), "\r[61] ObjectUtilities::ConstructOppositeSides");
}

// ---------------------------------------------------------------------------------------
// Transform, reflectance, emission

TEST_F(SceneUtilitiesTest, TransformMovesPointsAndKeepsNormalsPerpendicular) {
    SceneObject& o = scene_.AddObject(ObjectKind::Surface);
    MakeCube(o);
    ASSERT_TRUE(SU::ComputeNormals(o));
    const auto original = o.points;
    // Non-uniform scale (2, 3, 0.5), a rotation of 30 degrees about z, then a translation.
    const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
    // Matrices act on row vectors with the translation in the bottom row, so scale * rotate * move
    // scales first, then rotates, then translates. For example, x' = 2x c - 3y s + 10.
    const Mat4d scale(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 1);
    const Mat4d rotate(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    const Mat4d move(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, -4, 7, 1);
    o.transform = scale * rotate * move;
    o.hasTransform = true;
    ASSERT_TRUE(SU::ApplyTransform(o));
    for (std::size_t j = 0; j < 8; ++j) {
        const Vec3d p = original[j];
        const Vec3d scaled(2 * p.x, 3 * p.y, 0.5 * p.z);
        const Vec3d expected(scaled.x * c - scaled.y * s + 10, scaled.x * s + scaled.y * c - 4, scaled.z + 7);
        ExpectNear(o.points[j], expected, 1e-12);
    }
    // Transformed polygon normals stay perpendicular to the transformed edges, pointing out.
    for (std::size_t i = 0; i < 6; ++i) {
        const auto& p = o.polygons[i];
        const Vec3d n = o.polygonNormals[i];
        for (int k = 0; k < 4; ++k) {
            const Vec3d edge = o.points[std::size_t(p[std::size_t((k + 1) % 4)])] - o.points[std::size_t(p[std::size_t(k)])];
            // Under a non-uniform scale, normals stay perpendicular only if they are transformed
            // differently from the points; every edge of every face is checked.
            EXPECT_NEAR(Dot(n, edge), 0.0, 1e-12);
        }
        // A positive dot product with the transformed face's geometric normal shows the normal
        // still points outward.
        EXPECT_GT(Dot(n, SU::PolygonNormal(o, p)), 0.0);
    }
}

TEST_F(SceneUtilitiesTest, TransformRefusesSingularMatricesAndEmptyObjects) {
    SceneObject& o = scene_.AddObject(ObjectKind::Surface);
    MakeCube(o);
    o.transform = Mat4d::Diagonal(1.0);
    o.transform(2, 2) = 0.0;  // flattens z
    o.hasTransform = true;
    const auto before = o.points;
    // A singular matrix is refused, and the points are left as they were.
    EXPECT_FALSE(SU::ApplyTransform(o));
    EXPECT_EQ(o.points, before);
    o.transform = Mat4d::Identity();
    o.transform(0, 3) = 1.0;  // w = 1 + x: the point x = -1 goes to infinity
    o.points.push_back({-1, 0, 0});
    // One point mapping to w = 0 is enough for the whole transform to fail.
    EXPECT_FALSE(SU::ApplyTransform(o));
    SceneObject& empty = scene_.AddObject(ObjectKind::Surface);
    // An object with no points to transform also fails.
    EXPECT_FALSE(SU::ApplyTransform(empty));
}

TEST_F(SceneUtilitiesTest, ReflectanceAndEmission) {
    SceneObject& plain = scene_.AddObject(ObjectKind::Surface);
    MakeQuad(plain);
    plain.color = {0.5f, 1.0f, 0.25f};
    plain.reflectance = 0.5;
    ASSERT_TRUE(SU::ComputeReflectances(plain));
    ASSERT_EQ(plain.reflectances.size(), 1u);
    // Each polygon's reflectance is colour times reflectance: (0.5, 1, 0.25) * 0.5.
    EXPECT_EQ(plain.reflectances[0], Color(0.25f, 0.5f, 0.125f));

    struct Case {
        ObjectKind kind;
        Color color, luminance;
        double lux, intensity;
        Color emission;
    };
    // A polygon light emits colour * lux * intensity, so (1, 0.5, 0) * 2 * 3 = (6, 3, 0), and its
    // luminance is not used. A spot light with intensity 0 emits nothing.
    const Case cases[] = {
        {ObjectKind::Surface, {1, 1, 1}, {0, 0, 0}, 1, 1, {0, 0, 0}},
        {ObjectKind::Surface, {1, 1, 1}, {0, 0.5f, -1}, 1, 1, {0, 0.5f, -1}},
        {ObjectKind::Surface, {1, 1, 1}, {-1, 0, -2}, 1, 1, {0, 0, 0}},
        {ObjectKind::PolygonLight, {1, 0.5f, 0}, {9, 9, 9}, 2, 3, {6, 3, 0}},
        {ObjectKind::SpotLight, {1, 1, 1}, {0, 0, 0}, 1, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SceneObject& o = scene_.AddObject(c.kind);
        o.color = c.color;
        o.luminance = c.luminance;
        o.lux = c.lux;
        o.intensity = c.intensity;
        ASSERT_TRUE(SU::ComputeEmission(o));
        EXPECT_EQ(o.emission, c.emission);
    }
}

// ---------------------------------------------------------------------------------------
// Normalisation

TEST_F(SceneUtilitiesTest, NormalisationCentresAndScalesByTheLargestEdge) {
    SceneObject& a = scene_.AddObject(ObjectKind::Surface);
    MakeCube(a, {1, 1, 1}, {3, 2, 2});
    SceneObject& b = scene_.AddObject(ObjectKind::Surface);
    MakeCube(b, {3, 2, 1}, {5, 3, 2});  // together: 4 x 2 x 1 from (1, 1, 1)
    scene_.AddObject(ObjectKind::ParallelLight);  // no points: ignored by the box
    // The scene box is the union of the two cubes, from (1, 1, 1) to (5, 3, 2).
    ASSERT_TRUE(SU::NormalizeScene(scene_));
    // The longest edge of the combined box, 4 along x, becomes the scale.
    EXPECT_EQ(scene_.maxExtent, 4.0);
    EXPECT_EQ(scene_.boxMin, Vec3d(1, 1, 1));  // the scene box stays in scene units
    EXPECT_EQ(scene_.boxMax, Vec3d(5, 3, 2));
    Vec3d lo(1e9, 1e9, 1e9), hi(-1e9, -1e9, -1e9);
    for (const SceneObject* o : {&a, &b})
        for (const Vec3d& p : o->points) {
            for (int i = 0; i < 3; ++i) {
                lo[i] = std::min(lo[i], p[i]);
                hi[i] = std::max(hi[i], p[i]);
            }
        }
    // Points are centred on the box centre (3, 2, 1.5) and divided by 4. For example, y runs from
    // (1 - 2) / 4 = -0.25 to (3 - 2) / 4 = 0.25.
    EXPECT_EQ(lo, Vec3d(-0.5, -0.25, -0.125));
    EXPECT_EQ(hi, Vec3d(0.5, 0.25, 0.125));
    // Each object's own box stays in scene units too.
    EXPECT_EQ(a.boxMin, Vec3d(1, 1, 1));
    EXPECT_EQ(b.boxMax, Vec3d(5, 3, 2));
}

TEST_F(SceneUtilitiesTest, SceneWithoutExtentKeepsUnitScaleAndFailsGeometryValidation) {
    SceneObject& light = scene_.AddObject(ObjectKind::PolygonLight);
    light.name = "dot";
    // All four corners lie at one point, so the scene box has no extent.
    light.points.assign(4, Vec3d(2, 2, 2));
    light.polygons = {{0, 1, 2, 3}};
    ASSERT_TRUE(SU::ValidateScene(scene_));
    ASSERT_TRUE(SU::ProcessObjects(scene_));
    // With zero extent, the scale stays 1 and the points are only moved onto the origin.
    EXPECT_EQ(scene_.maxExtent, 1.0);
    for (const Vec3d& p : light.points) EXPECT_EQ(p, Vec3d(0, 0, 0));
    for (const Vec3d& n : light.normals) EXPECT_TRUE(Finite(n));
    // Processing dropped the collapsed quad, so geometry validation finds no polygons left.
    EXPECT_FALSE(SU::ValidateSceneGeometry(scene_));
    EXPECT_EQ(Report(), "\r[64] ObjectUtilities::ValidateGeometry (no polys)\r[70] SceneUtilities::ValidateSceneGeometry (1)");
}

TEST_F(SceneUtilitiesTest, OverflowingExtentFailsProcessing) {
    SceneObject& light = AddQuadLight("lamp");
    light.points[0] = {-1e308, 0, 0};
    // The width from -1e308 to 1e308 is 2e308, which is past the largest double and overflows to
    // infinity.
    light.points[1] = {1e308, 0, 0};
    light.points[2] = {1e308, 1, 0};
    EXPECT_FALSE(SU::ProcessObjects(scene_));
    EXPECT_EQ(Report(), "\r[65] SceneUtilities::ProcessObjects");
}

// ---------------------------------------------------------------------------------------
// Geometry validation

TEST_F(SceneUtilitiesTest, GeometryValidationNamesTheFirstFailingObject) {
    struct Case {
        const char* what;
        void (*spoil)(SceneObject&);
        const char* report;
    };
    // Objects 1 and 2 are both spoiled, yet only one pair of entries appears, so validation stops
    // at the first object that fails.
    const Case cases[] = {
        {"no points", [](SceneObject& o) { o.points.clear(); },
         "\r[62] ObjectUtilities::ValidateGeometry (no points)\r[70] SceneUtilities::ValidateSceneGeometry (2)"},
        {"no normals",
         [](SceneObject& o) {
             o.normals.clear();
             o.polygonNormals.clear();
         },
         "\r[63] ObjectUtilities::ValidateGeometry (no normals)\r[70] SceneUtilities::ValidateSceneGeometry (2)"},
        {"no polygons", [](SceneObject& o) { o.polygons.clear(); },
         "\r[64] ObjectUtilities::ValidateGeometry (no polys)\r[70] SceneUtilities::ValidateSceneGeometry (2)"},
        {"polygon normals alone suffice", [](SceneObject& o) { o.normals.clear(); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ErrorLog::ResetForTesting();
        Scene scene;
        for (int i = 0; i < 3; ++i) {
            SceneObject& o = scene.AddObject(ObjectKind::Surface);
            MakeCube(o);
            SU::ComputeNormals(o);
        }
        c.spoil(*scene.objects[1]);
        c.spoil(*scene.objects[2]);
        // Success is expected exactly when the case's expected report is empty.
        EXPECT_EQ(SU::ValidateSceneGeometry(scene), *c.report == '\0');
        EXPECT_EQ(Report(), c.report);
    }
}

// ---------------------------------------------------------------------------------------
// The whole processing pass

TEST_F(SceneUtilitiesTest, ProcessingAppendsOneCylinderPerSpotLightInOrder) {
    AddCube("box").solve = true;
    SceneObject& first = scene_.AddObject(ObjectKind::SpotLight);
    first.name = "first";
    first.outerAngle = 45.0;
    SceneObject& sphere = scene_.AddObject(ObjectKind::LocalLight);
    sphere.radius = 0.5;
    SceneObject& second = scene_.AddObject(ObjectKind::SpotLight);
    second.name = "second";
    second.outerAngle = 30.0;
    second.radius = 2.0;
    ASSERT_TRUE(SU::ValidateScene(scene_));
    // Processing needs a validated scene, and geometry validation checks what processing built.
    ASSERT_TRUE(SU::ProcessObjects(scene_));
    ASSERT_TRUE(SU::ValidateSceneGeometry(scene_));

    // Slots 1 and 3, where the spot lights were, now hold objects named cup_light_bulb. One
    // cylinder per spot light is appended at 4 and 5, in the lights' order.
    ASSERT_EQ(scene_.objects.size(), 6u);
    EXPECT_EQ(scene_.objects[1]->name, "cup_light_bulb");
    EXPECT_EQ(scene_.objects[3]->name, "cup_light_bulb");
    EXPECT_EQ(scene_.objects[4]->name, "cup_light_cylinder");
    EXPECT_EQ(scene_.objects[5]->name, "cup_light_cylinder");
    // The cylinders belong to the first and second cup in that order: their rims have the
    // radii of those cups (1 and 2) in scene units, i.e. a ratio of 2 after normalisation.
    const double rim4 = std::hypot(scene_.objects[4]->points[0].x - scene_.objects[4]->points[8].x,
                                   scene_.objects[4]->points[0].z - scene_.objects[4]->points[8].z);
    const double rim5 = std::hypot(scene_.objects[5]->points[0].x - scene_.objects[5]->points[8].x,
                                   scene_.objects[5]->points[0].z - scene_.objects[5]->points[8].z);
    EXPECT_NEAR(rim5 / rim4, 2.0, 1e-12);
    // A cylinder gets no emission.
    EXPECT_EQ(scene_.objects[4]->emission, Color());

    ASSERT_TRUE(SU::CountTotals(scene_));
    EXPECT_EQ(scene_.totalObjects, 6u);
    // The two bulbs and two cylinders all count as spot-light objects; the cube and the local
    // light do not.
    EXPECT_EQ(scene_.totalSpotLights, 4u);
    EXPECT_EQ(scene_.totalSolvedSurfaces, 1u);
    // Per object, in order: cube 6, bulb 16, local-light sphere 80, bulb 16, and two cylinders of
    // 16 polygons each. Points are 8, 17, 42, 17, 32 and 32.
    EXPECT_EQ(scene_.totalPolygons, 6u + 16 + 80 + 16 + 16 + 16);
    EXPECT_EQ(scene_.totalPoints, 8u + 17 + 42 + 17 + 32 + 32);
    // Every point got one normal, and every polygon got one polygon normal.
    EXPECT_EQ(scene_.totalNormals, scene_.totalPoints);
    EXPECT_EQ(scene_.totalPolygonNormals, scene_.totalPolygons);

    // Every point is inside the unit box, every normal is finite.
    for (const auto& o : scene_.objects) {
        for (const Vec3d& p : o->points)
            for (int i = 0; i < 3; ++i) EXPECT_LE(std::abs(p[i]), 0.5 + 1e-12);
        for (const Vec3d& n : o->polygonNormals) EXPECT_NEAR(n.Length(), 1.0, 1e-12);
    }
}

TEST_F(SceneUtilitiesTest, ProcessingMissingFactFileStopsWithTheReadersCode) {
    AddQuadLight("lamp");
    SceneObject& box = AddCube("box");
    box.points.clear();
    box.polygons.clear();
    // A path in the temp folder that the test never creates.
    box.geometryFile = (std::filesystem::temp_directory_path() / "orvanth-no-such-file.fact").string();
    // A non-zero geometryIndex marks file geometry, which lets ValidateScene pass even though the
    // object has no points.
    box.geometryIndex = 8;
    ASSERT_TRUE(SU::ValidateScene(scene_));
    // The reader's failure entry alone is logged; ProcessObjects adds none of its own.
    EXPECT_FALSE(SU::ProcessObjects(scene_, &FACTParser::ReadObjectGeometry));
    EXPECT_EQ(Report(), "\r[72] FACTParser::LoadFACTGeometry (" + box.geometryFile + ")");
    // Without a reader the same object cannot be loaded either, with the same code.
    ErrorLog::ResetForTesting();
    // Without a reader, the same object fails with the same single entry.
    EXPECT_FALSE(SU::ProcessObjects(scene_));
    EXPECT_EQ(Report(), "\r[72] FACTParser::LoadFACTGeometry (" + box.geometryFile + ")");
}

TEST_F(SceneUtilitiesTest, ProcessingChecksGeometryThatBypassedValidation) {
    // File geometry is checked only when processed; here the lists are set as a reader might
    // leave them.
    AddQuadLight("lamp");
    SceneObject& box = AddCube("crate");
    // Index 8 is one past the cube's eight points. ProcessObjects reports it with ValidateScene's
    // two entries.
    box.polygons[3][1] = 8;
    EXPECT_FALSE(SU::ProcessObjects(scene_));
    EXPECT_EQ(Report(), "\r[67] SceneUtilities::ValidateScene (2)\r[68] SceneUtilities::ValidateScene (crate)");

    // Lists of the wrong length are dropped and rebuilt rather than read past their end.
    ErrorLog::ResetForTesting();
    Scene scene;
    scene.version = 1000;
    SceneObject& o = scene.AddObject(ObjectKind::Surface);
    MakeCube(o);
    // Two normals for eight points and one texture vertex are lists of the wrong length.
    o.normals = {{0, 0, 1}, {0, 0, 1}};
    o.textureVertices = {{0, 0}};
    o.doubleSided = true;
    ASSERT_TRUE(SU::ProcessObject(o));
    // Normals are rebuilt for all 16 points, the front eight plus their double-sided back copies.
    EXPECT_EQ(o.normals.size(), 16u);
    EXPECT_TRUE(o.textureVertices.empty());
    EXPECT_EQ(Report(), "");
}

TEST_F(SceneUtilitiesTest, ProcessingOrderWindingBeforeBackSidesBeforeTransform) {
    // A reversed, double-sided, translated quad: the front faces -z after the winding step,
    // its back copy lies the offset behind it along +z, and both move with the transform.
    AddQuadLight("lamp");
    SceneObject& o = scene_.AddObject(ObjectKind::Surface);
    MakeQuad(o);
    o.reverseWinding = true;
    o.doubleSided = true;
    o.transform = Mat4d::Identity();
    // Row 3 holds the translation, moving z by 5.
    o.transform(3, 2) = 5.0;
    o.hasTransform = true;
    scene_.solutionControl.oppositeOffset = 0.5;
    ASSERT_TRUE(SU::ProcessObject(o));
    ASSERT_EQ(o.points.size(), 8u);
    ASSERT_EQ(o.polygons.size(), 2u);
    // The reversed winding turns the front to -z, and its back copy, polygon 1, faces +z.
    ExpectNear(o.polygonNormals[0], {0, 0, -1}, 1e-15);
    ExpectNear(o.polygonNormals[1], {0, 0, 1}, 1e-15);
    for (std::size_t j = 0; j < 4; ++j) {
        EXPECT_EQ(o.points[j].z, 5.0);
        // The back copy sits 0.5 behind the front, against the -z normal, before the move: 0 + 0.5
        // + 5 = 5.5.
        EXPECT_EQ(o.points[j + 4].z, 5.5);
    }
}

// ---------------------------------------------------------------------------------------
// Post-processing

// Stands in for the solver: hands every processed polygon back as a solved element whose
// corner colour encodes the corner's point number.
void HandBackElements(Scene& scene, bool withNormals) {
    struct Saved {
        std::vector<Vec3d> points, normals, polygonNormals;
        std::vector<PolygonIndices> polygons;
    };
    std::vector<Saved> saved;
    // The processed geometry is saved first because ClearSolvedGeometry empties the lists of
    // solved objects.
    for (const auto& o : scene.objects) saved.push_back({o->points, o->normals, o->polygonNormals, o->polygons});
    SceneUtilities::ClearSolvedGeometry(scene);
    for (std::size_t i = 0; i < scene.objects.size(); ++i) {
        SceneObject& o = *scene.objects[i];
        // Only objects marked solve receive elements.
        if (!o.solve) continue;
        for (std::size_t e = 0; e < saved[i].polygons.size(); ++e) {
            const auto& p = saved[i].polygons[e];
            auto element = std::make_unique<SolvedElement>();
            // -1 in slot 3 makes the element a triangle.
            element->cornerCount = p[3] < 0 ? 3 : 4;
            for (int k = 0; k < element->cornerCount; ++k) {
                const auto v = std::size_t(p[std::size_t(k)]);
                SolvedCorner& c = element->corners[std::size_t(k)];
                c.position = saved[i].points[v];
                // The colour holds the point number and the element number, so post-processing can
                // be checked corner by corner.
                c.color = {float(v), float(e), 0.5f};
                c.hasNormal = withNormals;
                c.normal = saved[i].normals[v];
                c.hasTexture = true;
                c.texture = {double(v), 1.0};
            }
            element->normal = saved[i].polygonNormals[e];
            o.elements.push_back(std::move(element));
        }
    }
}

TEST_F(SceneUtilitiesTest, PostProcessingBringsSolvedObjectsBackIntoTheirOwnFrame) {
    for (bool withNormals : {true, false}) {
        SCOPED_TRACE(withNormals);
        ErrorLog::ResetForTesting();
        Scene scene;
        scene.version = 1000;
        SceneObject& lamp = scene.AddObject(ObjectKind::PolygonLight);
        lamp.name = "lamp";
        MakeQuad(lamp);
        // The lamp is moved away from the origin so that normalisation both shifts and scales it,
        // which post-processing must then undo.
        for (Vec3d& p : lamp.points) p = p * 3.0 + Vec3d(-5, 2, 8);
        SceneObject& box = scene.AddObject(ObjectKind::Surface);
        box.name = "box";
        box.solve = true;
        MakeCube(box, {0, 0, 0}, {2, 1, 1});
        const double c = std::cos(0.7), s = std::sin(0.7);
        // A rotation of 0.7 radians about y, a 1.5 stretch along y and a translation, all applied
        // during processing.
        box.transform = Mat4d(c, 0, -s, 0, 0, 1.5, 0, 0, s, 0, c, 0, 4, -3, 20, 1);
        box.hasTransform = true;
        const auto ownPoints = box.points;
        const auto lampPoints = lamp.points;

        ASSERT_TRUE(SU::ValidateScene(scene));
        ASSERT_TRUE(SU::ProcessObjects(scene));
        ASSERT_TRUE(SU::ValidateSceneGeometry(scene));
        const auto processedPolygons = box.polygons;
        HandBackElements(scene, withNormals);
        // Post-processing must bring solved and unsolved objects back to scene units, with nothing
        // logged.
        ASSERT_TRUE(SU::PostProcessObjects(scene));
        EXPECT_EQ(Report(), "");

        // One polygon per element, corners numbered consecutively and not shared.
        ASSERT_EQ(box.polygons.size(), processedPolygons.size());
        // Corners are not shared, so 6 quads give 24 points, one for each corner.
        ASSERT_EQ(box.points.size(), 24u);
        ASSERT_EQ(box.vertexColors.size(), 24u);
        ASSERT_EQ(box.textureVertices.size(), 24u);
        ASSERT_EQ(box.normals.size(), 24u);
        ASSERT_EQ(box.polygonNormals.size(), 6u);
        for (std::size_t e = 0; e < 6; ++e) {
            // Element e uses points 4e to 4e + 3, in its own corner order.
            EXPECT_EQ(box.polygons[e], (PolygonIndices{int(4 * e), int(4 * e + 1), int(4 * e + 2), int(4 * e + 3)}));
            for (int k = 0; k < 4; ++k) {
                const std::size_t corner = 4 * e + std::size_t(k);
                const auto v = std::size_t(processedPolygons[e][std::size_t(k)]);
                // Back in the object's own coordinates, the colour carried through.
                ExpectNear(box.points[corner], ownPoints[v], 1e-12, "corner " + std::to_string(corner));
                EXPECT_EQ(box.vertexColors[corner], Color(float(v), float(e), 0.5f));
                EXPECT_EQ(box.textureVertices[corner], (TexCoord{double(v), 1.0}));
                EXPECT_NEAR(box.normals[corner].Length(), 1.0, 1e-12);
            }
            // Normals are back in the own frame too: perpendicular to the face, pointing out.
            const Vec3d n = box.polygonNormals[e];
            const Vec3d faceNormal = SU::PolygonNormal(box, box.polygons[e]);
            EXPECT_NEAR(Dot(n.Normalized(), faceNormal.Normalized()), 1.0, 1e-12);
        }
        // The object box is recomputed in the object's own coordinates: the 2 x 1 x 1 cube from
        // the origin.
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(box.boxMin[i], 0.0, 1e-12);
            EXPECT_NEAR(box.boxMax[i], i == 0 ? 2.0 : 1.0, 1e-12);
        }
        // The unsolved light is back in scene units as well.
        for (std::size_t j = 0; j < 4; ++j) ExpectNear(lamp.points[j], lampPoints[j], 1e-12);
        // Only solved objects gain vertex colours.
        EXPECT_TRUE(lamp.vertexColors.empty());

        // The output totals skip the light, leaving one object with 24 points and 6 polygons.
        SU::CountOutputTotals(scene);
        EXPECT_EQ(scene.totalObjects, 1u);
        EXPECT_EQ(scene.totalPoints, 24u);
        EXPECT_EQ(scene.totalPolygons, 6u);
    }
}

TEST_F(SceneUtilitiesTest, PostProcessingNeedsElementsWithCorners) {
    SceneObject& o = AddCube("box");
    o.solve = true;
    SU::ClearSolvedGeometry(scene_);
    // ClearSolvedGeometry empties the points of an object marked solve.
    EXPECT_TRUE(o.points.empty());
    // A solved object with no elements cannot be post-processed.
    EXPECT_FALSE(SU::PostProcessObject(o));
    auto bad = std::make_unique<SolvedElement>();
    bad->cornerCount = 0;
    o.elements.push_back(std::move(bad));
    // An element with zero corners makes building the mesh fail.
    EXPECT_FALSE(SU::BuildSolvedMesh(o));
    // An unsolved object without points is simply left alone.
    SceneObject& light = scene_.AddObject(ObjectKind::ParallelLight);
    EXPECT_TRUE(SU::PostProcessObject(light));
}

// ---------------------------------------------------------------------------------------
// Totals

TEST_F(SceneUtilitiesTest, TotalsCountEveryObjectOutputTotalsOnlySurfaces) {
    Scene empty;
    // An empty scene fails both counts.
    EXPECT_FALSE(SU::CountTotals(empty));
    EXPECT_FALSE(SU::CountOutputTotals(empty));

    SceneObject& a = AddCube("solved");
    a.solve = true;
    a.geometryIndex = 100;
    a.textureVertices.resize(8);
    SceneObject& b = AddCube("unsolved");
    b.normals.resize(8);
    SceneObject& lamp = AddQuadLight("lamp");
    lamp.polygonNormals.resize(1);
    scene_.AddObject(ObjectKind::SpotLight);
    ASSERT_TRUE(SU::CountTotals(scene_));
    EXPECT_EQ(scene_.totalObjects, 4u);
    // Polygons are 12 cube quads plus the lamp's one, and points are 16 cube points plus 4 lamp
    // points; the spot light adds neither.
    EXPECT_EQ(scene_.totalPolygons, 13u);
    EXPECT_EQ(scene_.totalPoints, 20u);
    EXPECT_EQ(scene_.totalNormals, 8u);
    EXPECT_EQ(scene_.totalPolygonNormals, 1u);
    EXPECT_EQ(scene_.totalTextureVertices, 8u);
    // Only object a has a geometryIndex set, and the count is 1.
    EXPECT_EQ(scene_.totalFileObjects, 1u);
    EXPECT_EQ(scene_.totalSolvedSurfaces, 1u);
    EXPECT_EQ(scene_.totalSpotLights, 1u);

    ASSERT_TRUE(SU::CountOutputTotals(scene_));
    // The output totals count only the two surfaces. The file-object, solved-surface and
    // spot-light counts are left as they were.
    EXPECT_EQ(scene_.totalObjects, 2u);
    EXPECT_EQ(scene_.totalPolygons, 12u);
    EXPECT_EQ(scene_.totalPoints, 16u);
    EXPECT_EQ(scene_.totalNormals, 8u);
    EXPECT_EQ(scene_.totalPolygonNormals, 0u);
    EXPECT_EQ(scene_.totalTextureVertices, 8u);
    EXPECT_EQ(scene_.totalFileObjects, 1u);  // kept
    EXPECT_EQ(scene_.totalSolvedSurfaces, 1u);
    EXPECT_EQ(scene_.totalSpotLights, 1u);

    SU::ClearSolvedGeometry(scene_);
    // Only the solved object is cleared; the unsolved cube keeps its eight points.
    EXPECT_TRUE(a.points.empty());
    EXPECT_TRUE(a.textureVertices.empty());
    EXPECT_EQ(b.points.size(), 8u);
}

}  // namespace
