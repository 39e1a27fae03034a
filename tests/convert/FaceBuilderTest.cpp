// FaceBuilder: ear clipping checked against the shoelace area of random star-shaped
// (mostly concave) polygons in tilted planes; which faces stay quadrilaterals; which are
// degenerate.
#include "convert/FaceBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace {

struct Built {
    std::vector<PolygonIndices> polygons;
    ImportReport report;
};

Built Build(const std::vector<Vec3d>& points, std::vector<std::int32_t> face) {
    Built b;
    FaceBuilder(points, b.polygons, b.report).Add(std::move(face));
    return b;
}

double TriangleArea(const std::vector<Vec3d>& p, const PolygonIndices& t) {
    return 0.5 * Cross(p[std::size_t(t[1])] - p[std::size_t(t[0])], p[std::size_t(t[2])] - p[std::size_t(t[0])]).Length();
}

TEST(FaceBuilderTest, EarClippingCoversRandomStarPolygonsExactly) {
    std::mt19937 random(12);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 200; ++trial) {
        const int n = 5 + trial % 12;
        // A star-shaped polygon around the origin in the plane z = 0: increasing angles,
        // random radii, so many corners are reflex.
        std::vector<double> u(static_cast<std::size_t>(n)), v(static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k) {
            const double angle = 2.0 * std::numbers::pi * (k + 0.8 * unit(random)) / n;
            const double radius = 0.2 + unit(random);
            u[std::size_t(k)] = radius * std::cos(angle);
            v[std::size_t(k)] = radius * std::sin(angle);
        }
        // The shoelace area in the plane is the independent truth.
        double shoelace = 0.0;
        for (int k = 0; k < n; ++k) shoelace += u[std::size_t(k)] * v[std::size_t((k + 1) % n)] - u[std::size_t((k + 1) % n)] * v[std::size_t(k)];
        shoelace *= 0.5;
        // Placed in a tilted plane: a random orthonormal frame (e1, e2, normal) and an offset.
        const Vec3d a = Vec3d(unit(random), unit(random), unit(random)) - Vec3d(0.5, 0.5, 0.5);
        const Vec3d normal = (Vec3d(0.3, 0.4, 1.0) + a).Normalized();
        const Vec3d e1 = Cross(normal, Vec3d(1, 0, 0)).Normalized(), e2 = Cross(normal, e1);
        std::vector<Vec3d> points;
        std::vector<std::int32_t> face;
        for (int k = 0; k < n; ++k) {
            points.push_back(Vec3d(10, -3, 7) + e1 * u[std::size_t(k)] + e2 * v[std::size_t(k)]);
            face.push_back(k);
        }
        const Built b = Build(points, face);
        SCOPED_TRACE("trial " + std::to_string(trial));
        ASSERT_EQ(b.polygons.size(), std::size_t(n - 2));
        EXPECT_EQ(b.report.splitPolygons, 1u);
        double area = 0.0;
        for (const PolygonIndices& t : b.polygons) {
            ASSERT_EQ(t[3], -1);
            area += TriangleArea(points, t);
            // Every triangle keeps the polygon's orientation.
            const Vec3d& p0 = points[std::size_t(t[0])];
            EXPECT_GT(Dot(Cross(points[std::size_t(t[1])] - p0, points[std::size_t(t[2])] - p0), Cross(e1, e2)), 0.0);
        }
        EXPECT_NEAR(area, shoelace, 1e-9);
    }
}

TEST(FaceBuilderTest, QuadrilateralsStayOnlyWhenPlanarAndConvex) {
    const std::vector<Vec3d> points = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0},
                                       {1, 0.5, 0},  // a dart's reflex corner
                                       {2, 2, 0.5}}; // lifts a corner out of the plane
    const struct {
        const char* name;
        std::vector<std::int32_t> face;
        std::size_t quads, triangles;
        double area;
    } cases[] = {
        {"square", {0, 1, 2, 3}, 1, 0, 4.0},
        {"dart", {0, 1, 2, 4}, 0, 2, 1.5},
        {"bent", {0, 1, 5, 3}, 0, 2, -1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Built b = Build(points, c.face);
        EXPECT_EQ(b.report.quads, c.quads);
        EXPECT_EQ(b.report.triangles, c.triangles);
        if (c.area > 0.0 && c.triangles > 0) {
            double area = 0.0;
            for (const PolygonIndices& t : b.polygons) area += TriangleArea(points, t);
            EXPECT_NEAR(area, c.area, 1e-12);
        }
    }
}

TEST(FaceBuilderTest, DegenerateFacesAreDroppedAndCounted) {
    const std::vector<Vec3d> points = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 1, 0}, {1, 0, 0}};
    const struct {
        const char* name;
        std::vector<std::int32_t> face;
        bool kept;
    } cases[] = {
        {"collinear", {0, 1, 2}, false},
        {"repeated index", {0, 0, 3}, false},
        {"repeated position", {1, 4, 3}, false},
        {"closing repeat", {0, 1, 3, 0}, true},  // a triangle once the repeat is dropped
        {"collinear corner in a quad", {0, 1, 2, 3}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Built b = Build(points, c.face);
        EXPECT_EQ(b.report.degenerateFaces, c.kept ? 0u : 1u);
        EXPECT_EQ(b.polygons.empty(), !c.kept);
        for (const PolygonIndices& t : b.polygons) EXPECT_GT(TriangleArea(points, t), 0.0);
    }
}

}  // namespace
