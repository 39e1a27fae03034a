// Mat3d / Mat3f: 3 x 3 matrices stored row by row (nine elements), with transpose,
// cofactor matrix (called the adjoint here) and inverse.
#pragma once

#include "math/Vec3d.h"

template <class T>
struct Mat3T {
    T m[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};

    constexpr Mat3T() = default;
    constexpr Mat3T(T a00, T a01, T a02, T a10, T a11, T a12, T a20, T a21, T a22)
        : m{a00, a01, a02, a10, a11, a12, a20, a21, a22} {}

    // Element (row r, column c).
    constexpr T& operator()(int r, int c) { return m[r * 3 + c]; }
    constexpr T operator()(int r, int c) const { return m[r * 3 + c]; }
    // Element i of the row-major storage.
    constexpr T& operator[](int i) { return m[i]; }
    constexpr T operator[](int i) const { return m[i]; }
    constexpr T* Data() { return m; }
    constexpr const T* Data() const { return m; }

    constexpr bool operator==(const Mat3T& o) const {
        for (int i = 0; i < 9; ++i)
            if (!(m[i] == o.m[i])) return false;
        return true;
    }

    static constexpr Mat3T Diagonal(T value) { return {value, 0, 0, 0, value, 0, 0, 0, value}; }
    static constexpr Mat3T Identity() { return Diagonal(T(1)); }

    constexpr Mat3T Transpose() const {
        return {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]};
    }

    // The cofactor matrix: its rows are the cross products r1 x r2, r2 x r0, r0 x r1 of the
    // rows. For row vectors (p' = p M) it carries normals through M up to a scale.
    constexpr Mat3T Adjoint() const {
        const T* r0 = m;
        const T* r1 = m + 3;
        const T* r2 = m + 6;
        auto cross = [](const T* a, const T* b, T* out) {
            out[0] = a[1] * b[2] - a[2] * b[1];
            out[1] = a[2] * b[0] - a[0] * b[2];
            out[2] = a[0] * b[1] - a[1] * b[0];
        };
        Mat3T c;
        cross(r1, r2, c.m);
        cross(r2, r0, c.m + 3);
        cross(r0, r1, c.m + 6);
        return c;
    }

    constexpr T Determinant() const {
        const Mat3T c = Adjoint();
        return m[0] * c.m[0] + m[1] * c.m[1] + m[2] * c.m[2];
    }

    // Transposed cofactor matrix over the determinant. A singular matrix is not detected:
    // its inverse holds infinities or NaNs, so callers that may meet one check Determinant().
    constexpr Mat3T Inverse() const {
        const Mat3T c = Adjoint();
        const T det = m[0] * c.m[0] + m[1] * c.m[1] + m[2] * c.m[2];
        Mat3T inv = c.Transpose();
        for (T& e : inv.m) e /= det;
        return inv;
    }

    constexpr Mat3T operator*(const Mat3T& o) const {
        Mat3T p;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                p.m[r * 3 + c] = m[r * 3] * o.m[c] + m[r * 3 + 1] * o.m[3 + c] + m[r * 3 + 2] * o.m[6 + c];
        return p;
    }
};

using Mat3d = Mat3T<double>;
using Mat3f = Mat3T<float>;

// Row vector times matrix: result j = sum over i of v[i] * M(i, j).
inline constexpr Vec3d operator*(const Vec3d& v, const Mat3d& a) {
    return {v.x * a.m[0] + v.y * a.m[3] + v.z * a.m[6],
            v.x * a.m[1] + v.y * a.m[4] + v.z * a.m[7],
            v.x * a.m[2] + v.y * a.m[5] + v.z * a.m[8]};
}
// Matrix times column vector: result i = sum over j of M(i, j) * v[j].
inline constexpr Vec3d operator*(const Mat3d& a, const Vec3d& v) {
    return {a.m[0] * v.x + a.m[1] * v.y + a.m[2] * v.z,
            a.m[3] * v.x + a.m[4] * v.y + a.m[5] * v.z,
            a.m[6] * v.x + a.m[7] * v.y + a.m[8] * v.z};
}
