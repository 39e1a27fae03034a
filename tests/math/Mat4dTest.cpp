// Tests of the fixed-size 4-vectors and 3 x 3 / 4 x 4 matrices against brute-force linear
// algebra written independently (Laplace determinants, explicit sums).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "math/Mat3d.h"
#include "math/Mat4d.h"
#include "math/Vec4d.h"
#include "BruteLinear.h"

namespace {

using namespace brute;

// Random matrix with a dominant diagonal, so it is comfortably invertible.
Mat4d RandomWellConditioned4(std::mt19937& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Mat4d m;
    for (double& e : m.m) e = u(rng);
    // Entries start in [-1, 1], so adding ±5 leaves each diagonal entry at least 4 in size while
    // the other three in its row sum to at most 3; every row is strictly diagonally dominant, and
    // such a matrix is always invertible.
    for (int i = 0; i < 4; ++i) m(i, i) += (u(rng) < 0 ? -5.0 : 5.0);
    return m;
}
TEST(Mat4dTest, InverseTimesMatrixIsIdentityOnRandomMatrices) {
    std::mt19937 rng(12345);
    for (int trial = 0; trial < 200; ++trial) {
        const Mat4d m = RandomWellConditioned4(rng);
        const Mat4d inv = m.Inverse();
        // Both product orders are checked, so an inverse that is right on one side only still
        // fails.
        const Mat4d left = inv * m, right = m * inv;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                const double want = r == c ? 1.0 : 0.0;
                ASSERT_NEAR(left(r, c), want, 1e-12) << "trial " << trial;
                ASSERT_NEAR(right(r, c), want, 1e-12) << "trial " << trial;
            }
    }
}

TEST(Mat4dTest, AdjointAndDeterminantMatchLaplaceExpansion) {
    std::mt19937 rng(777);
    std::uniform_real_distribution<double> u(-3.0, 3.0);
    for (int trial = 0; trial < 50; ++trial) {
        Mat4d m;
        for (double& e : m.m) e = u(rng);
        const Square s = ToSquare(m);
        // Each entry is compared with the cofactor at the same (r, c), not the transposed one, so
        // Adjoint is expected to return the cofactor matrix itself.
        const Mat4d adj = m.Adjoint();
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                ASSERT_NEAR(adj(r, c), BruteCofactor(s, r, c), 1e-10) << r << "," << c;
        // The looser 1e-10 allows for entries up to 3, whose products in a 4 x 4 expansion reach
        // the hundreds.
        EXPECT_NEAR(m.Determinant(), BruteDet(s), 1e-10);
    }
}

TEST(Mat4dTest, IdentityAndDiagonal) {
    EXPECT_EQ(Mat4d::Identity().Inverse(), Mat4d::Identity());
    const Mat4d d = Mat4d::Diagonal(2.5);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(d(r, c), r == c ? 2.5 : 0.0);
    EXPECT_EQ(Mat4d::Diagonal(1.0), Mat4d::Identity());
    EXPECT_EQ(d.Inverse(), Mat4d::Diagonal(0.4));
}

TEST(Mat4dTest, EqualityNeedsAllSixteenElements) {
    const Mat4d a = Mat4d::Identity();
    for (int i = 0; i < 16; ++i) {
        Mat4d b = a;
        // Each of the sixteen elements is changed alone in turn, so an equality that skipped any
        // one of them would wrongly report a match.
        b[i] += 0.5;
        EXPECT_FALSE(a == b) << "element " << i;
        Mat4d n = a;
        n[i] = std::nan("");
        // NaN compares unequal to itself, so n == n is false only if every element goes through a
        // floating-point comparison, with no shortcut for comparing an object with itself.
        EXPECT_FALSE(n == n) << "a NaN element never compares equal, element " << i;
    }
    Mat4d c = a;
    EXPECT_TRUE(a == c);
}

TEST(Mat4dTest, TransposeSwapsRowsAndColumns) {
    Mat4d m;
    // The values 1 to 16 are all distinct, so any entry put in the wrong place shows up.
    for (int i = 0; i < 16; ++i) m[i] = i + 1;
    const Mat4d t = m.Transpose();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(t(r, c), m(c, r));
    EXPECT_EQ(t.Transpose(), m);
}

TEST(Mat4dTest, RowVectorTimesMatrixAndProductAgreeWithExplicitSums) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    for (int trial = 0; trial < 50; ++trial) {
        Mat4d a, b;
        for (double& e : a.m) e = u(rng);
        for (double& e : b.m) e = u(rng);
        const Vec4d v(u(rng), u(rng), u(rng), u(rng));
        const Vec4d va = v * a;
        for (int j = 0; j < 4; ++j) {
            double s = 0.0;
            for (int i = 0; i < 4; ++i) s += v[i] * a(i, j);
            EXPECT_NEAR(va[j], s, 1e-12);
        }
        // Applying A then B to a row vector is applying the product A * B.
        const Vec4d vab = (v * a) * b, vp = v * (a * b);
        // The bound is looser than the one above because two products pile up more rounding than
        // one sum.
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(vab[j], vp[j], 1e-10);
    }
}

TEST(Mat4dTest, TransformPointAndDirection) {
    // Scale by (2, 3, 4), then translate by (10, 20, 30): translation sits in row 3.
    const Mat4d m(2, 0, 0, 0,
                  0, 3, 0, 0,
                  0, 0, 4, 0,
                  10, 20, 30, 1);
    // (1, 1, 1) is scaled to (2, 3, 4) and row 3 adds (10, 20, 30), giving (12, 23, 34); a
    // direction skips row 3.
    EXPECT_EQ(m.TransformPoint({1, 1, 1}), Vec3d(12, 23, 34));
    EXPECT_EQ(m.TransformDirection({1, 1, 1}), Vec3d(2, 3, 4));
    // A homogeneous row with w = 2 halves the point.
    const Mat4d h(1, 0, 0, 0,
                  0, 1, 0, 0,
                  0, 0, 1, 0,
                  0, 0, 0, 2);
    // The row (4, 6, 8, 1) times h gives (4, 6, 8, 2), and dividing by w = 2 gives (2, 3, 4); the
    // direction is not divided.
    EXPECT_EQ(h.TransformPoint({4, 6, 8}), Vec3d(2, 3, 4));
    EXPECT_EQ(h.TransformDirection({4, 6, 8}), Vec3d(4, 6, 8));
    // The inverse undoes the transform.
    const Vec3d p(-0.3, 7.5, 1e3);
    const Vec3d back = m.Inverse().TransformPoint(m.TransformPoint(p));
    EXPECT_NEAR(back.x, p.x, 1e-12);
    EXPECT_NEAR(back.y, p.y, 1e-12);
    // z uses a wider bound because p.z = 1000 becomes 4030, and the rounding error grows with
    // size.
    EXPECT_NEAR(back.z, p.z, 1e-9);
}

TEST(Mat4dTest, FourVectorCrossIsSignedDeterminant) {
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    for (int trial = 0; trial < 50; ++trial) {
        Vec4d a(u(rng), u(rng), u(rng), u(rng)), b(u(rng), u(rng), u(rng), u(rng)),
            c(u(rng), u(rng), u(rng), u(rng)), d(u(rng), u(rng), u(rng), u(rng));
        const Vec4d x = Cross(a, b, c);
        EXPECT_NEAR(Dot(x, a), 0.0, 1e-12);
        EXPECT_NEAR(Dot(x, b), 0.0, 1e-12);
        EXPECT_NEAR(Dot(x, c), 0.0, 1e-12);
        const Square rows = {{d.x, d.y, d.z, d.w}, {a.x, a.y, a.z, a.w}, {b.x, b.y, b.z, b.w},
                             {c.x, c.y, c.z, c.w}};
        // Expanding the determinant with rows d, a, b, c along its first row gives the sum of d[k]
        // times cofactor (0, k), so each x[k] must equal that cofactor.
        EXPECT_NEAR(Dot(d, x), BruteDet(rows), 1e-10);
    }
    // Unit vectors: the alternating signs of the components show directly.
    const Vec4d e0(1, 0, 0, 0), e1(0, 1, 0, 0), e2(0, 0, 1, 0), e3(0, 0, 0, 1);
    EXPECT_EQ(Cross(e1, e2, e3), Vec4d(1, 0, 0, 0));
    EXPECT_EQ(Cross(e0, e2, e3), Vec4d(0, -1, 0, 0));
    EXPECT_EQ(Cross(e0, e1, e3), Vec4d(0, 0, 1, 0));
    // With rows d, e0, e1, e2 only d.w survives, with sign (-1)^(0+3) = -1 times the unit 3 x 3
    // determinant, so w is -1.
    EXPECT_EQ(Cross(e0, e1, e2), Vec4d(0, 0, 0, -1));
}

TEST(Mat4dTest, ProjectDividesByW) {
    EXPECT_EQ(Project(Vec4d(2, 4, 6, 2)), Vec3d(1, 2, 3));
    EXPECT_EQ(Project(Vec4f(3, 6, 9, 3)), Vec3d(1, 2, 3));
    // With w = 0 the division yields infinity for the non-zero x, so only x is checked.
    EXPECT_TRUE(std::isinf(Project(Vec4d(1, 0, 0, 0)).x));
}

}  // namespace
