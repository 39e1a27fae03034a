// Tests of the box, normal and exit-distance helpers against cross products and direct
// geometric checks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "math/BoxMath.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(BoxMathTest, ExtendBoundsGrowsEachAxisIndependently) {
    struct Case {
        Vec3d p, min0, max0, wantMin, wantMax;
    };
    const Case cases[] = {
        // Inside: unchanged.
        {{0.5, 0.5, 0.5}, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {1, 1, 1}},
        // Below on x, above on z.
        {{-2, 0.5, 3}, {0, 0, 0}, {1, 1, 1}, {-2, 0, 0}, {1, 1, 3}},
        // An inverted (empty) box takes the point as both corners.
        {{4, -5, 6}, {kInf, kInf, kInf}, {-kInf, -kInf, -kInf}, {4, -5, 6}, {4, -5, 6}},
    };
    for (const Case& c : cases) {
        Vec3d mn = c.min0, mx = c.max0;
        ExtendBounds(c.p, mn, mx);
        EXPECT_EQ(mn, c.wantMin);
        EXPECT_EQ(mx, c.wantMax);
    }
}

TEST(BoxMathTest, ExtendBoundsUnorderedComparisonTakesTheMaximum) {
    const double nan = std::nan("");
    // A NaN maximum is replaced by the point; the minimum only moves on a true "less".
    Vec3d mn(nan, nan, nan), mx(nan, nan, nan);
    ExtendBounds({1, 2, 3}, mn, mx);
    EXPECT_EQ(mx, Vec3d(1, 2, 3));
    EXPECT_TRUE(std::isnan(mn.x) && std::isnan(mn.y) && std::isnan(mn.z));
    // A NaN point leaves the minimum and poisons only the maximum.
    Vec3d mn2(0, 0, 0), mx2(1, 1, 1);
    ExtendBounds({nan, 0.5, 0.5}, mn2, mx2);
    EXPECT_EQ(mn2, Vec3d(0, 0, 0));
    EXPECT_TRUE(std::isnan(mx2.x));
    EXPECT_EQ(mx2.y, 1.0);
}

TEST(BoxMathTest, ExtendBoundsOverRandomPointsGivesTheirExtremes) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-100.0, 100.0);
    Vec3d mn(kInf, kInf, kInf), mx(-kInf, -kInf, -kInf);
    Vec3d wantMin(kInf, kInf, kInf), wantMax(-kInf, -kInf, -kInf);
    for (int i = 0; i < 500; ++i) {
        const Vec3d p(u(rng), u(rng), u(rng));
        ExtendBounds(p, mn, mx);
        for (int k = 0; k < 3; ++k) {
            wantMin[k] = std::fmin(wantMin[k], p[k]);
            wantMax[k] = std::fmax(wantMax[k], p[k]);
        }
    }
    EXPECT_EQ(mn, wantMin);
    EXPECT_EQ(mx, wantMax);
    EXPECT_EQ(Center({-1, 0, 2}, {3, 4, 2}), Vec3d(1, 2, 2));
}

TEST(BoxMathTest, NewellNormalEqualsCrossProduct) {
    std::mt19937 rng(8);
    std::uniform_real_distribution<double> u(-10.0, 10.0);
    for (int i = 0; i < 200; ++i) {
        const Vec3d a(u(rng), u(rng), u(rng)), b(u(rng), u(rng), u(rng)), c(u(rng), u(rng), u(rng));
        const Vec3d n = TriangleNormal(a, b, c), x = Cross(b - a, c - a);
        for (int k = 0; k < 3; ++k) ASSERT_NEAR(n[k], x[k], 1e-10 * (1.0 + std::fabs(x[k])));
    }
    // Unit right triangle in the xy-plane, counter-clockwise seen from +z: area 1/2.
    EXPECT_EQ(TriangleNormal({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), Vec3d(0, 0, 1));
    // Reversed winding flips it; a degenerate (collinear) triangle has none.
    EXPECT_EQ(TriangleNormal({0, 0, 0}, {0, 1, 0}, {1, 0, 0}), Vec3d(0, 0, -1));
    EXPECT_EQ(TriangleNormal({0, 0, 0}, {1, 1, 1}, {2, 2, 2}), Vec3d(0, 0, 0));
}

TEST(BoxMathTest, ExitDistanceTable) {
    struct Case {
        Vec3d o, d;
        double want;
    };
    const Vec3d mn(0, 0, 0), mx(1, 1, 1);
    const Case cases[] = {
        {{0.5, 0.5, 0.5}, {1, 0, 0}, 0.5},
        {{0.5, 0.5, 0.5}, {0, 0, 0}, kInf},
        {{0.5, 0.5, 0.5}, {-2, 0, 0}, 0.25},
        {{0.25, 0.5, 0.9}, {1, 0, 1}, 0.1 / 1.0},
        {{0.25, 0.5, 0.5}, {-1, -1, 0}, 0.25},
        {{1.0, 0.5, 0.5}, {1, 0, 0}, 0.0},
    };
    for (const Case& c : cases) {
        const double t = ExitDistance(mn, mx, c.o, c.d);
        if (std::isinf(c.want))
            EXPECT_TRUE(std::isinf(t) && t > 0);
        else
            EXPECT_NEAR(t, c.want, 1e-15);
    }
}

TEST(BoxMathTest, ExitPointLiesOnTheBoxBoundary) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> u(0.0, 1.0), s(-1.0, 1.0);
    const Vec3d mn(-1, 2, 0), mx(3, 2.5, 10);
    for (int i = 0; i < 300; ++i) {
        const Vec3d o(mn.x + u(rng) * (mx.x - mn.x), mn.y + u(rng) * (mx.y - mn.y),
                      mn.z + u(rng) * (mx.z - mn.z));
        const Vec3d d(s(rng), s(rng), s(rng));
        const double t = ExitDistance(mn, mx, o, d);
        ASSERT_GE(t, 0.0);
        const Vec3d e = o + d * t;
        double outside = 0.0, onFace = kInf;
        for (int k = 0; k < 3; ++k) {
            outside = std::fmax(outside, std::fmax(mn[k] - e[k], e[k] - mx[k]));
            onFace = std::fmin(onFace, std::fmin(std::fabs(e[k] - mn[k]), std::fabs(e[k] - mx[k])));
        }
        EXPECT_LE(outside, 1e-12);
        EXPECT_LE(onFace, 1e-12);
        // A little further along, the ray is outside.
        const Vec3d beyond = o + d * (t * 1.001 + 1e-9);
        bool out = false;
        for (int k = 0; k < 3; ++k) out = out || beyond[k] < mn[k] || beyond[k] > mx[k];
        EXPECT_TRUE(out);
    }
}

}  // namespace
