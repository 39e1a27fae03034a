// Tests of the generated light geometry: the geodesic levels against Euler's formula and a
// closed-surface check, the sphere, cup and parallel lights against their analytic shapes.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <utility>
#include <vector>

#include "math/Mat4d.h"
#include "report/ErrorLog.h"
#include "scene/LightGeometry.h"
#include "scene/ObjectUtilities.h"
#include "scene/Scene.h"
#include "scene/SceneUtilities.h"

namespace {

constexpr double kPi = std::numbers::pi;

// The result is not normalised. Its length is twice the triangle's area, and its direction follows
// the winding a → b → c.
Vec3d FaceNormal(const Vec3d& a, const Vec3d& b, const Vec3d& c) { return Cross(b - a, c - a); }

Vec3d PolygonNormal(const SceneObject& o, const PolygonIndices& p) {
    // Only the first three corners are used, which for a planar quad gives the same direction.
    return FaceNormal(o.points[std::size_t(p[0])], o.points[std::size_t(p[1])], o.points[std::size_t(p[2])]);
}

Vec3d PolygonCentroid(const SceneObject& o, const PolygonIndices& p) {
    // A negative fourth index marks a triangle.
    const int n = p[3] < 0 ? 3 : 4;
    Vec3d c;
    for (int k = 0; k < n; ++k) c += o.points[std::size_t(p[std::size_t(k)])];
    return c / n;
}

// Twice the area of a planar polygon, by Newell's sum over all corners.
double PolygonArea(const SceneObject& o, const PolygonIndices& p) {
    const int n = p[3] < 0 ? 3 : 4;
    Vec3d s;
    for (int k = 0; k < n; ++k) s += Cross(o.points[std::size_t(p[std::size_t(k)])], o.points[std::size_t(p[std::size_t((k + 1) % n)])]);
    // The summed cross products have length twice the area, so halving gives the area. For
    // example, a unit square gives a sum of length 2 and a result of 1.
    return s.Length() * 0.5;
}

// The geodesic cache is global state, so it is released before and after each test to stop levels
// built by one test showing up in another.
class LightGeometryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ErrorLog::ResetForTesting();
        ReleaseGeodesic();
    }
    void TearDown() override { ReleaseGeodesic(); }
};

struct LevelCounts {
    int level;
    std::uint32_t vertices, faces, edges;
};

TEST_F(LightGeometryTest, GeodesicLevelsAreClosedSpheresWithSharedMidpoints) {
    // Level 0 is the icosahedron. Each level splits every face into four, for example 20 faces
    // become 80.
    const LevelCounts cases[] = {{0, 12, 20, 30}, {1, 42, 80, 120}, {2, 162, 320, 480}, {3, 642, 1280, 1920}};
    // The calls in these tests show that the cache is built from level 0 up to the larger of the
    // two arguments and that the first argument selects the level, so this call leaves four
    // levels.
    CreateGeodesic(0, 3);
    ASSERT_EQ(GeodesicLevelCount(), 4);
    for (const LevelCounts& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        CreateGeodesic(c.level, 3);  // selects the level; nothing more is built
        ASSERT_EQ(GeodesicLevelCount(), 4);
        EXPECT_EQ(GeodesicCurrentLevel(), c.level);
        EXPECT_EQ(GeodesicVertexCount(), c.vertices);
        EXPECT_EQ(GeodesicFaceCount(), c.faces);
        EXPECT_EQ(GeodesicEdgeCount(), c.edges);
        // Euler's formula for a closed surface of genus 0.
        EXPECT_EQ(std::int64_t(c.vertices) - std::int64_t(c.edges) + std::int64_t(c.faces), 2);

        // Unit length (midpoints carry single-precision rounding) and pairwise distinct, so a
        // midpoint was never created twice for one edge.
        std::vector<Vec3d> vertices;
        for (std::uint32_t i = 0; i < c.vertices; ++i) vertices.push_back(GeodesicVertex(i));
        // A midpoint created twice for one edge would give a distance of 0, far below this bound.
        double minDistance = 1e9;
        for (std::size_t i = 0; i < vertices.size(); ++i) {
            EXPECT_NEAR(vertices[i].Length(), 1.0, 1e-6);
            for (std::size_t j = i + 1; j < vertices.size(); ++j)
                minDistance = std::min(minDistance, (vertices[i] - vertices[j]).Length());
        }
        EXPECT_GT(minDistance, 0.05);

        // Every directed edge occurs once and its reverse once: a closed, consistently wound
        // surface with exactly E undirected edges.
        std::map<std::pair<int, int>, int> directed;
        // Every directed corner-to-next-corner edge of every face is counted.
        for (std::uint32_t f = 0; f < c.faces; ++f)
            for (int k = 0; k < 3; ++k) {
                const int a = GeodesicFaceCorner(f, k), b = GeodesicFaceCorner(f, (k + 1) % 3);
                ASSERT_GE(a, 0);
                ASSERT_LT(a, int(c.vertices));
                ++directed[{a, b}];
            }
        // Each undirected edge appears once in each direction, for example 2 × 30 = 60 entries at
        // level 0.
        EXPECT_EQ(directed.size(), 2 * std::size_t(c.edges));
        for (const auto& [edge, count] : directed) {
            EXPECT_EQ(count, 1);
            // The reverse of every edge must exist exactly once: a missing reverse means a hole,
            // and a repeated direction means two neighbours wound opposite ways.
            EXPECT_EQ(directed.count({edge.second, edge.first}), 1u);
        }

        // The raw geodesic faces point at the centre.
        for (std::uint32_t f = 0; f < c.faces; ++f) {
            const Vec3d a = GeodesicVertex(std::uint32_t(GeodesicFaceCorner(f, 0)));
            const Vec3d b = GeodesicVertex(std::uint32_t(GeodesicFaceCorner(f, 1)));
            const Vec3d cc = GeodesicVertex(std::uint32_t(GeodesicFaceCorner(f, 2)));
            // A negative dot with the centroid direction a + b + c means the normal points inward.
            // The sphere light reverses this.
            EXPECT_LT(Dot(FaceNormal(a, b, cc), a + b + cc), 0.0);
        }
    }
}

TEST_F(LightGeometryTest, DeepLevelsAreClampedAndLevelCountsFollowTheRecurrence) {
    // Asking for more than the cache builds selects its deepest level instead.
    CreateGeodesic(kMaxGeodesicLevel + 3, kMaxGeodesicLevel + 10);
    // A request past kMaxGeodesicLevel is clamped, so the cache holds levels 0 to
    // kMaxGeodesicLevel.
    ASSERT_EQ(GeodesicLevelCount(), kMaxGeodesicLevel + 1);
    EXPECT_EQ(GeodesicCurrentLevel(), kMaxGeodesicLevel);
    // Level n: 10 * 4^n + 2 vertices, 20 * 4^n faces, 30 * 4^n edges.
    for (int level = 0; level <= kMaxGeodesicLevel; ++level) {
        CreateGeodesic(level, 0);
        // The shift gives 4^level, for example 16 at level 2, which means 162 vertices, 320 faces
        // and 480 edges.
        const std::uint32_t power = 1u << (2 * level);
        EXPECT_EQ(GeodesicVertexCount(), 10 * power + 2) << level;
        EXPECT_EQ(GeodesicFaceCount(), 20 * power) << level;
        EXPECT_EQ(GeodesicEdgeCount(), 30 * power) << level;
    }
    // A level below the deepest asked for still gets built.
    ReleaseGeodesic();
    // After a release, asking for level 2 with a smaller second argument still builds levels 0, 1
    // and 2.
    CreateGeodesic(2, 0);
    EXPECT_EQ(GeodesicLevelCount(), 3);
    EXPECT_EQ(GeodesicFaceCount(), 320u);
}

TEST_F(LightGeometryTest, IcosahedronVerticesAndMidpointRounding) {
    CreateGeodesic(1, 1);
    // Level 0 entries survive unchanged as the first vertices of level 1.
    const double x = 0.52573111211913360, z = 0.85065080835203993;
    const Vec3d expected[12] = {{-x, 0, z}, {x, 0, z},  {-x, 0, -z}, {x, 0, -z}, {0, z, x},  {0, z, -x},
                                {0, -z, x}, {0, -z, -x}, {z, x, 0},  {-z, x, 0}, {z, -x, 0}, {-z, -x, 0}};
    for (std::uint32_t i = 0; i < 12; ++i) {
        EXPECT_NEAR(GeodesicVertex(i).x, expected[i].x, 1e-15) << i;
        EXPECT_NEAR(GeodesicVertex(i).y, expected[i].y, 1e-15) << i;
        EXPECT_NEAR(GeodesicVertex(i).z, expected[i].z, 1e-15) << i;
    }
    // The first face (0, 4, 1) creates the midpoints of (0, 4), (4, 1), (1, 0) as vertices
    // 12, 13, 14; each is the float-rounded normalised sum of its ends.
    auto floatMid = [](const Vec3d& a, const Vec3d& b) {
        // The sum is rounded to float before the length is taken, and the division is done in
        // float. This mirrors the generator's rounding exactly, which the exact comparisons below
        // depend on.
        const float sx = float(a.x + b.x), sy = float(a.y + b.y), sz = float(a.z + b.z);
        const float len = float(std::sqrt(double(sx) * sx + double(sy) * sy + double(sz) * sz));
        return Vec3d(double(sx / len), double(sy / len), double(sz / len));
    };
    EXPECT_EQ(GeodesicVertex(12), floatMid(expected[0], expected[4]));
    EXPECT_EQ(GeodesicVertex(13), floatMid(expected[4], expected[1]));
    EXPECT_EQ(GeodesicVertex(14), floatMid(expected[1], expected[0]));
    // The first face of level 1 is the middle triangle of face (0, 4, 1), made of its three
    // midpoints. The next face is corner 0 with its two neighbouring midpoints, 12 and 14.
    EXPECT_EQ(GeodesicFaceCorner(0, 0), 12);
    EXPECT_EQ(GeodesicFaceCorner(0, 1), 13);
    EXPECT_EQ(GeodesicFaceCorner(0, 2), 14);
    EXPECT_EQ(GeodesicFaceCorner(1, 0), 0);
    EXPECT_EQ(GeodesicFaceCorner(1, 1), 12);
    EXPECT_EQ(GeodesicFaceCorner(1, 2), 14);
    // Out-of-range requests read as nothing.
    EXPECT_EQ(GeodesicFaceCorner(80, 0), -1);
    EXPECT_EQ(GeodesicFaceCorner(0, 3), -1);
    EXPECT_EQ(GeodesicVertex(42), Vec3d());

    ReleaseGeodesic();
    EXPECT_EQ(GeodesicLevelCount(), 0);
    EXPECT_EQ(GeodesicVertexCount(), 0u);
    EXPECT_EQ(GeodesicFaceCount(), 0u);
}

TEST_F(LightGeometryTest, SphereLightIsAnOutwardFacingGeodesicOfItsRadius) {
    for (double radius : {2.0, 0.25, 10.0}) {
        SCOPED_TRACE(radius);
        Scene scene;
        // The transform, two-sided, solve, geometry index, single point and colour table are set
        // so the test can check that generation replaces or resets each of them.
        SceneObject& light = scene.AddObject(ObjectKind::LocalLight);
        light.radius = radius;
        light.hasTransform = true;
        light.doubleSided = true;
        light.solve = true;
        light.geometryIndex = 12;
        light.points = {{1, 2, 3}};
        light.polygonColorTable = {{1, 0, 0}};
        ASSERT_TRUE(CreateSphereLight(light));

        // The sphere light is built from geodesic level 1: 42 vertices and 80 triangles.
        ASSERT_EQ(light.points.size(), 42u);
        ASSERT_EQ(light.polygons.size(), 80u);
        for (const Vec3d& p : light.points) EXPECT_NEAR(p.Length(), radius, radius * 1e-6);
        double area = 0.0;
        for (const auto& polygon : light.polygons) {
            EXPECT_EQ(polygon[3], -1);
            // The normals point outward, the reverse of the raw geodesic faces.
            EXPECT_GT(Dot(PolygonNormal(light, polygon), PolygonCentroid(light, polygon)), 0.0);
            area += PolygonArea(light, polygon);
        }
        // An inscribed polyhedron: a little less area than the sphere, but close.
        EXPECT_LT(area, 4 * kPi * radius * radius);
        EXPECT_GT(area, 0.9 * 4 * kPi * radius * radius);

        EXPECT_FALSE(light.hasTransform);
        EXPECT_FALSE(light.doubleSided);
        EXPECT_TRUE(light.castShadows);
        EXPECT_FALSE(light.solve);
        EXPECT_EQ(light.geometryIndex, 0u);
        EXPECT_TRUE(light.polygonColorTable.empty());
        EXPECT_EQ(GeodesicLevelCount(), 0);  // the cache is released afterwards
    }
}

TEST_F(LightGeometryTest, GeneratorsRefuseOtherKindsAndBadSizes) {
    Scene scene;
    SceneObject& surface = scene.AddObject(ObjectKind::Surface);
    surface.points = {{1, 2, 3}};
    EXPECT_FALSE(CreateSphereLight(surface));
    EXPECT_FALSE(CreateParallelLight(surface));
    EXPECT_FALSE(ObjectUtilities::CreateCupLight(surface));
    // A refused generator leaves the object untouched.
    EXPECT_EQ(surface.points.size(), 1u);

    SceneObject& sphere = scene.AddObject(ObjectKind::LocalLight);
    sphere.radius = -1.0;
    EXPECT_FALSE(CreateSphereLight(sphere));
    SceneObject& cup = scene.AddObject(ObjectKind::SpotLight);
    cup.outerAngle = 0.0;  // tan 0 = 0: a cup of infinite height
    EXPECT_FALSE(ObjectUtilities::CreateCupLight(cup));
    // The failed cup light did not add its cylinder object.
    EXPECT_EQ(scene.objects.size(), 3u);
}

struct CupCase {
    double radius;
    double outerAngle;
};

TEST_F(LightGeometryTest, CupLightIsADiscAndAnOpenWallAtTheOuterAngle) {
    const CupCase cases[] = {{1.0, 45.0}, {0.5, 30.0}, {2.0, 60.0}, {0.1, 5.0}};
    for (const CupCase& c : cases) {
        SCOPED_TRACE(c.outerAngle);
        Scene scene;
        SceneObject& spot = scene.AddObject(ObjectKind::SpotLight);
        spot.name = "spot";
        spot.radius = c.radius;
        spot.outerAngle = c.outerAngle;
        spot.color = {1, 1, 1};
        spot.solve = true;
        ASSERT_TRUE(ObjectUtilities::CreateCupLight(spot));
        ASSERT_EQ(scene.objects.size(), 2u);
        const SceneObject& bulb = *scene.objects[0];
        const SceneObject& wall = *scene.objects[1];
        // For example, r = 1 at 45° gives h = 1, and r = 0.5 at 30° gives h ≈ 0.866.
        const double h = c.radius / std::tan(c.outerAngle * kPi / 180.0);

        EXPECT_EQ(bulb.name, "cup_light_bulb");
        // One centre point and 16 rim points, joined as a fan of 16 triangles around point 0.
        ASSERT_EQ(bulb.points.size(), 17u);
        ASSERT_EQ(bulb.polygons.size(), 16u);
        EXPECT_EQ(bulb.points[0], Vec3d(0, h, 0));
        double discArea = 0.0;
        for (const auto& polygon : bulb.polygons) {
            EXPECT_EQ(polygon[0], 0);
            EXPECT_EQ(polygon[3], -1);
            const Vec3d n = PolygonNormal(bulb, polygon).Normalized();
            EXPECT_NEAR(n.y, -1.0, 1e-12);  // into the cup
            discArea += PolygonArea(bulb, polygon);
        }
        // A regular 16-gon of circumradius r: 8 r^2 sin(22.5 degrees).
        EXPECT_NEAR(discArea, 8 * c.radius * c.radius * std::sin(kPi / 8), 1e-12 * c.radius * c.radius);
        for (int i = 1; i <= 16; ++i) {
            const Vec3d& p = bulb.points[std::size_t(i)];
            EXPECT_NEAR(std::hypot(p.x, p.z), c.radius, 1e-12);
            // Rim point i sits at (i − 1) × 22.5°. The remainder wraps this into atan2's range, so
            // 180° and above compare correctly.
            EXPECT_NEAR(std::atan2(p.z, p.x), std::remainder((i - 1) * kPi / 8, 2 * kPi), 1e-12);
        }

        EXPECT_EQ(wall.name, "cup_light_cylinder");
        EXPECT_EQ(wall.kind, ObjectKind::SpotLight);
        // The wall is a spot light that emits nothing and is not solved but casts shadows, so it
        // only blocks light.
        EXPECT_EQ(wall.intensity, 0.0);
        EXPECT_EQ(wall.color, Color());
        EXPECT_EQ(wall.luminance, Color());
        EXPECT_FALSE(wall.solve);
        EXPECT_TRUE(wall.castShadows);
        // Points 0 to 15 copy the bulb's rim at height h, and points 16 to 31 are the same rim
        // dropped to y = 0.
        ASSERT_EQ(wall.points.size(), 32u);
        ASSERT_EQ(wall.polygons.size(), 16u);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(wall.points[std::size_t(i)], bulb.points[std::size_t(i) + 1]);
            EXPECT_EQ(wall.points[std::size_t(i) + 16],
                      Vec3d(bulb.points[std::size_t(i) + 1].x, 0.0, bulb.points[std::size_t(i) + 1].z));
            // Seen from the disc's centre the lower rim lies at the outer angle from -y.
            const Vec3d d = (wall.points[std::size_t(i) + 16] - bulb.points[0]).Normalized();
            // Since tan(angle) = r/h, the direction from the disc's centre to the lower rim makes
            // the outer angle with −y.
            EXPECT_NEAR(std::acos(-d.y) * 180.0 / kPi, c.outerAngle, 1e-9);
        }
        double wallArea = 0.0;
        for (const auto& polygon : wall.polygons) {
            EXPECT_GE(polygon[3], 0);
            // Each quad joins neighbouring rim points to the ones below them.
            for (int k = 0; k < 4; ++k) ASSERT_LT(polygon[std::size_t(k)], 32);
            wallArea += PolygonArea(wall, polygon);
        }
        // Each quad is a rectangle with a chord 2r sin(π/16) wide and h tall.
        EXPECT_NEAR(wallArea, 16 * 2 * c.radius * std::sin(kPi / 16) * h, 1e-9 * (1 + wallArea));
        EXPECT_EQ(wall.polygons[0], (PolygonIndices{0, 1, 17, 16}));
        // The last quad wraps from rim point 15 back to point 0, and from 31 back to 16.
        EXPECT_EQ(wall.polygons[15], (PolygonIndices{15, 0, 16, 31}));
    }
}

TEST_F(LightGeometryTest, CupAtFortyFiveDegreesHasUnitHeight) {
    Scene scene;
    SceneObject& spot = scene.AddObject(ObjectKind::SpotLight);
    spot.radius = 1.0;
    spot.outerAngle = 45.0;
    ASSERT_TRUE(ObjectUtilities::CreateCupLight(spot));
    EXPECT_NEAR(spot.points[0].y, 1.0, 1e-15);
    // Rim point 5 is at 4 × 22.5° = 90°, so it lies on +z at radius 1 and height 1.
    const Vec3d ring1 = spot.points[1], ring5 = spot.points[5];
    EXPECT_NEAR(ring1.x, 1.0, 1e-15);
    EXPECT_NEAR(ring1.y, 1.0, 1e-15);
    EXPECT_NEAR(ring1.z, 0.0, 1e-15);
    EXPECT_NEAR(ring5.x, 0.0, 1e-15);
    EXPECT_NEAR(ring5.y, 1.0, 1e-15);
    EXPECT_NEAR(ring5.z, 1.0, 1e-15);
}

TEST_F(LightGeometryTest, CupCylinderFollowsTheBulbTransform) {
    Scene scene;
    SceneObject& spot = scene.AddObject(ObjectKind::SpotLight);
    spot.radius = 1.0;
    spot.outerAngle = 45.0;
    spot.transform = Mat4d::Identity();
    spot.transform(3, 0) = 5.0;  // translation along x
    spot.hasTransform = true;
    ASSERT_TRUE(ObjectUtilities::CreateCupLight(spot));
    const SceneObject& wall = *scene.objects[1];
    // The cylinder copies the bulb's transform instead of having it applied to its points.
    EXPECT_TRUE(spot.hasTransform);
    EXPECT_TRUE(wall.hasTransform);
    EXPECT_EQ(wall.transform, spot.transform);
}

TEST_F(LightGeometryTest, ParallelLightIsAUnitSquareFacingUp) {
    Scene scene;
    SceneObject& light = scene.AddObject(ObjectKind::ParallelLight);
    light.transform = Mat4d::Diagonal(3.0);
    light.hasTransform = true;
    light.points = {{9, 9, 9}, {8, 8, 8}, {7, 7, 7}};
    light.polygons = {{0, 1, 2, -1}};
    // The earlier triangle and points are replaced. The diagonal transform is dropped rather than
    // applied, which is why the corners stay at ±0.5 below.
    ASSERT_TRUE(CreateParallelLight(light));
    ASSERT_EQ(light.points.size(), 4u);
    ASSERT_EQ(light.polygons.size(), 1u);
    EXPECT_FALSE(light.hasTransform);
    for (const Vec3d& p : light.points) {
        EXPECT_EQ(p.y, 0.0);
        EXPECT_EQ(std::abs(p.x), 0.5);
        EXPECT_EQ(std::abs(p.z), 0.5);
    }
    EXPECT_DOUBLE_EQ(PolygonArea(light, light.polygons[0]), 1.0);
    // The winding makes the square face +y.
    EXPECT_EQ(PolygonNormal(light, light.polygons[0]).Normalized(), Vec3d(0, 1, 0));
}

}  // namespace
