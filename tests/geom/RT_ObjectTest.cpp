// Tests of the triangle records: plane, dominant axis and area against hand-worked values, the
// point-in-triangle test against barycentric coordinates, and rejection of unusable triangles.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "geom/RT_Object.h"
#include "report/ErrorLog.h"

namespace {

TEST(RT_ObjectTest, InitClearsEveryRecordAndSetsTheMask) {
    RT_Object object;
    object.mask = 7;
    ASSERT_TRUE(object.Init(3));
    EXPECT_EQ(object.mask, 1u);
    for (int i = 0; i < 3; ++i) {
        const RT_Triangle& t = object.Triangle(i);
        EXPECT_EQ(t.owner, &object);
        EXPECT_EQ(t.index, i);
        EXPECT_EQ(t.kind, 0);
        EXPECT_EQ(t.flags, 0);
        EXPECT_EQ(t.stamp, 0);
    }
    object.Triangle(1).flags = kTriTwoSidedOccl;
    EXPECT_TRUE(object.SetTriangle(1, 0, 1, 2));
    EXPECT_EQ(object.Triangle(1).flags, 0);  // set a triangle clears its flags
    EXPECT_FALSE(object.SetTriangle(3, 0, 1, 2));
    EXPECT_FALSE(object.SetTriangle(-1, 0, 1, 2));
}

TEST(RT_ObjectTest, NegativeCountRecordsCode172) {
    ErrorLog::ResetForTesting();
    RT_Object object;
    EXPECT_FALSE(object.Init(-1));
    EXPECT_EQ(ErrorLog::ReportText(), "\r[172] RT_Object::Init");
    ErrorLog::ResetForTesting();
}

TEST(RT_ObjectTest, FinishComputesPlaneAxisAndArea) {
    struct Case {
        Vec3d a, b, c;
        Vec3d normal;  // (b - a) x (c - a), worked by hand
        int axis;
    };
    const Case cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 2},
        {{2, 0, 0}, {2, 1, 0}, {2, 0, 1}, {1, 0, 0}, 0},
        {{0, 3, 0}, {0, 3, 1}, {1, 3, 0}, {0, 1, 0}, 1},
        {{0, 0, 0}, {-1, 1, 0}, {0, 0, 1}, {1, 1, 0}, 1},     // |nx| = |ny|: y
        {{0, 0, 0}, {0, 1, 0}, {-1, 0, 1}, {1, 0, 1}, 2},     // |nx| = |nz|: z
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, 2},      // all equal: z
        {{0, 0, 5}, {2, 0, 5}, {0, 0, 5}, {0, 0, 0}, 2},      // degenerate: zero normal
        {{1, 2, 3}, {4, 6, 3}, {1, 2, 9}, {24, -18, 0}, 0},
    };
    for (const Case& c : cases) {
        RT_Object object;
        object.Init(1);
        object.SetVertices(std::vector<Vec3d>{c.a, c.b, c.c});
        object.SetTriangle(0, 0, 1, 2);
        EXPECT_EQ(object.Finish(), 0);
        const RT_Triangle& t = object.Triangle(0);
        EXPECT_EQ(t.normal, c.normal);
        EXPECT_EQ(t.axis, c.axis);
        EXPECT_FLOAT_EQ(t.area, static_cast<float>(0.5 * c.normal.Length()));
        // Every corner lies on the plane normal . x + offset = 0.
        for (const Vec3d& p : {c.a, c.b, c.c}) EXPECT_NEAR(Dot(t.normal, p) + t.offset, 0.0, 1e-12);
    }
}

TEST(RT_ObjectTest, PointInTriangleAgreesWithBarycentricCoordinates) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0), w(-0.5, 1.5);
    int inside = 0, outside = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const Vec3d a(u(rng), u(rng), u(rng)), b(u(rng), u(rng), u(rng)), c(u(rng), u(rng), u(rng));
        RT_Object object;
        object.Init(1);
        object.SetVertices(std::vector<Vec3d>{a, b, c});
        object.SetTriangle(0, 0, 1, 2);
        object.Finish();
        if (object.Triangle(0).area < 1e-3) continue;
        for (int k = 0; k < 20; ++k) {
            const double s = w(rng), r = w(rng);
            // Skip points within reach of an edge: both answers are right there.
            if (std::fabs(s) < 1e-9 || std::fabs(r) < 1e-9 || std::fabs(1 - s - r) < 1e-9) continue;
            const bool want = s >= 0 && r >= 0 && s + r <= 1;
            const Vec3d p = a + (b - a) * s + (c - a) * r;
            object.Triangle(0).flags = want ? 0 : kTriInside;  // stale bit of the opposite answer
            EXPECT_EQ(object.PointInTriangle(0, p), want) << s << " " << r;
            EXPECT_EQ((object.Triangle(0).flags & kTriInside) != 0, want);
            (want ? inside : outside)++;
        }
    }
    EXPECT_GT(inside, 300);
    EXPECT_GT(outside, 300);
}

TEST(RT_ObjectTest, UnusableTrianglesAreFlaggedIgnored) {
    const double nan = std::nan("");
    RT_Object object;
    object.Init(4);
    object.SetVertices(std::vector<Vec3d>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {nan, 0, 0}});
    object.SetTriangle(0, 0, 1, 2);   // fine
    object.SetTriangle(1, 0, 1, 7);   // index past the positions
    object.SetTriangle(2, -1, 1, 2);  // negative index
    object.SetTriangle(3, 0, 1, 3);   // a position that is not finite
    EXPECT_EQ(object.Finish(), 3);
    EXPECT_EQ(object.Triangle(0).flags & kTriIgnore, 0);
    for (int i = 1; i < 4; ++i) {
        EXPECT_NE(object.Triangle(i).flags & kTriIgnore, 0) << i;
        EXPECT_EQ(object.Triangle(i).normal, Vec3d()) << i;
    }
}

}  // namespace
