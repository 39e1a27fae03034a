// Tests of the 3 x 3 matrices (double and float) against brute-force cofactors and the
// transform of normals through an affine map.
#include <gtest/gtest.h>

#include <random>

#include "BruteLinear.h"
#include "math/Mat3d.h"
#include "math/Mat4d.h"

namespace {

using namespace brute;

Mat3d RandomWellConditioned3(std::mt19937& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Mat3d m;
    for (double& e : m.m) e = u(rng);
    for (int i = 0; i < 3; ++i) m(i, i) += (u(rng) < 0 ? -4.0 : 4.0);
    return m;
}

TEST(Mat3dTest, InverseTimesMatrixIsIdentityOnRandomMatrices) {
    std::mt19937 rng(2024);
    for (int trial = 0; trial < 200; ++trial) {
        const Mat3d m = RandomWellConditioned3(rng);
        const Mat3d p = m.Inverse() * m;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) ASSERT_NEAR(p(r, c), r == c ? 1.0 : 0.0, 1e-12);
        // The float variant to float precision.
        Mat3f f;
        for (int i = 0; i < 9; ++i) f[i] = float(m[i]);
        const Mat3f pf = f.Inverse() * f;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) ASSERT_NEAR(pf(r, c), r == c ? 1.0f : 0.0f, 1e-5f);
    }
}

TEST(Mat3dTest, AdjointIsCofactorMatrix) {
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> u(-3.0, 3.0);
    for (int trial = 0; trial < 50; ++trial) {
        Mat3d m;
        for (double& e : m.m) e = u(rng);
        const Square s = ToSquare(m);
        const Mat3d adj = m.Adjoint();
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) ASSERT_NEAR(adj(r, c), BruteCofactor(s, r, c), 1e-12);
        EXPECT_NEAR(m.Determinant(), BruteDet(s), 1e-12);
        const Mat3d t = m.Transpose();
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) EXPECT_EQ(t(r, c), m(c, r));
    }
    EXPECT_EQ(Mat3d::Identity().Inverse(), Mat3d::Identity());
}

TEST(Mat3dTest, InverseTransposeCarriesNormalsThroughAffineTransform) {
    // A normal n of a plane stays perpendicular to every in-plane direction after the
    // directions go through M and n through the transposed inverse of M's linear part.
    const Mat4d m(1, 2, 0, 0,
                  0, 3, 1, 0,
                  1, 0, 2, 0,
                  5, -1, 2, 1);
    const Mat3d n = m.Upper3x3().Inverse().Transpose();
    const Vec3d normal(0, 0, 1), d1(1, 0, 0), d2(0.3, 0.7, 0);
    const Vec3d tn = normal * n;
    EXPECT_NEAR(Dot(tn, m.TransformDirection(d1)), 0.0, 1e-12);
    EXPECT_NEAR(Dot(tn, m.TransformDirection(d2)), 0.0, 1e-12);
}

}  // namespace
