// Mat4d: 4 x 4 transform matrix of doubles stored row by row and applied to row vectors:
// a point p becomes (p.x, p.y, p.z, 1) * M divided by its fourth component.
#pragma once

#include "math/Mat3d.h"
#include "math/Vec3d.h"
#include "math/Vec4d.h"

struct Mat4d {
    double m[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

    constexpr Mat4d() = default;
    constexpr Mat4d(double a00, double a01, double a02, double a03,
                    double a10, double a11, double a12, double a13,
                    double a20, double a21, double a22, double a23,
                    double a30, double a31, double a32, double a33)
        : m{a00, a01, a02, a03, a10, a11, a12, a13, a20, a21, a22, a23, a30, a31, a32, a33} {}

    // Element (row r, column c).
    constexpr double& operator()(int r, int c) { return m[r * 4 + c]; }
    constexpr double operator()(int r, int c) const { return m[r * 4 + c]; }
    // Element i of the row-major storage.
    constexpr double& operator[](int i) { return m[i]; }
    constexpr double operator[](int i) const { return m[i]; }
    constexpr double* Data() { return m; }
    constexpr const double* Data() const { return m; }

    constexpr Vec4d Row(int r) const { return {m[r * 4], m[r * 4 + 1], m[r * 4 + 2], m[r * 4 + 3]}; }
    constexpr void SetRow(int r, const Vec4d& v) {
        m[r * 4] = v.x; m[r * 4 + 1] = v.y; m[r * 4 + 2] = v.z; m[r * 4 + 3] = v.w;
    }

    // True only when all sixteen elements compare equal (so a NaN never equals itself).
    constexpr bool operator==(const Mat4d& o) const {
        for (int i = 0; i < 16; ++i)
            if (!(m[i] == o.m[i])) return false;
        return true;
    }

    // `value` on the diagonal, 0 elsewhere.
    static constexpr Mat4d Diagonal(double value) {
        Mat4d d;
        d.m[0] = d.m[5] = d.m[10] = d.m[15] = value;
        return d;
    }
    static constexpr Mat4d Identity() { return Diagonal(1.0); }

    constexpr Mat4d Transpose() const {
        Mat4d t;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) t.m[c * 4 + r] = m[r * 4 + c];
        return t;
    }

    // The cofactor matrix, row by row from 4-vector cross products of the other three rows.
    constexpr Mat4d Adjoint() const {
        const Vec4d r0 = Row(0), r1 = Row(1), r2 = Row(2), r3 = Row(3);
        Mat4d c;
        c.SetRow(0, Cross(r1, r2, r3));
        c.SetRow(1, -Cross(r0, r2, r3));
        c.SetRow(2, Cross(r0, r1, r3));
        c.SetRow(3, -Cross(r0, r1, r2));
        return c;
    }

    constexpr double Determinant() const { return Dot(Row(0), Cross(Row(1), Row(2), Row(3))); }

    // Transposed cofactor matrix over the determinant. A singular matrix is not detected:
    // its inverse holds infinities or NaNs, so callers that may meet one check Determinant().
    constexpr Mat4d Inverse() const {
        const Mat4d c = Adjoint();
        const double det = Dot(Row(0), c.Row(0));
        Mat4d inv = c.Transpose();
        for (double& e : inv.m) e /= det;
        return inv;
    }

    // Upper-left 3 x 3 block (the linear part of an affine transform).
    constexpr Mat3d Upper3x3() const {
        return {m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]};
    }

    // Product A * B: applying the result to a row vector applies A first, then B.
    constexpr Mat4d operator*(const Mat4d& o) const {
        Mat4d p;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                double s = 0.0;
                for (int k = 0; k < 4; ++k) s += m[r * 4 + k] * o.m[k * 4 + c];
                p.m[r * 4 + c] = s;
            }
        return p;
    }

    // (p, 1) * M, divided by its fourth component.
    constexpr Vec3d TransformPoint(const Vec3d& p) const;
    // (d, 0) * M: the linear part only, no translation and no division.
    constexpr Vec3d TransformDirection(const Vec3d& d) const {
        return {d.x * m[0] + d.y * m[4] + d.z * m[8],
                d.x * m[1] + d.y * m[5] + d.z * m[9],
                d.x * m[2] + d.y * m[6] + d.z * m[10]};
    }
};

// Row vector times matrix: result j = sum over i of v[i] * M(i, j).
inline constexpr Vec4d operator*(const Vec4d& v, const Mat4d& a) {
    Vec4d r;
    for (int j = 0; j < 4; ++j)
        r[j] = v.x * a.m[j] + v.y * a.m[4 + j] + v.z * a.m[8 + j] + v.w * a.m[12 + j];
    return r;
}

constexpr Vec3d Mat4d::TransformPoint(const Vec3d& p) const {
    return Project(Vec4d(p.x, p.y, p.z, 1.0) * *this);
}
