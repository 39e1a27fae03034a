// Vec4d / Vec4f: plain homogeneous 4-vectors (x, y, z, w), the three-vector cross product
// used to build 4 x 4 cofactor matrices, and the projection back to a 3-vector.
#pragma once

#include "math/Vec3d.h"

template <class T>
struct Vec4T {
    T x = 0, y = 0, z = 0, w = 0;

    constexpr Vec4T() = default;
    constexpr Vec4T(T ax, T ay, T az, T aw) : x(ax), y(ay), z(az), w(aw) {}

    constexpr T& operator[](int i) { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
    constexpr T operator[](int i) const { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }

    constexpr Vec4T operator+(const Vec4T& o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
    constexpr Vec4T operator-(const Vec4T& o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
    constexpr Vec4T operator-() const { return {-x, -y, -z, -w}; }
    constexpr Vec4T operator*(T s) const { return {x * s, y * s, z * s, w * s}; }
    constexpr Vec4T operator/(T s) const { return {x / s, y / s, z / s, w / s}; }
    constexpr Vec4T& operator+=(const Vec4T& o) { x += o.x; y += o.y; z += o.z; w += o.w; return *this; }
    constexpr Vec4T& operator-=(const Vec4T& o) { x -= o.x; y -= o.y; z -= o.z; w -= o.w; return *this; }
    constexpr Vec4T& operator*=(T s) { x *= s; y *= s; z *= s; w *= s; return *this; }
    constexpr bool operator==(const Vec4T& o) const = default;
};

using Vec4d = Vec4T<double>;
using Vec4f = Vec4T<float>;

template <class T>
constexpr Vec4T<T> operator*(T s, const Vec4T<T>& v) { return v * s; }

template <class T>
constexpr T Dot(const Vec4T<T>& a, const Vec4T<T>& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// The 4-vector orthogonal to a, b and c: component i is (-1)^i times the determinant of the
// 3 x 3 matrix with rows a, b, c (in that order) with their component i left out. Its dot
// product with a fourth vector d is the determinant of the 4 x 4 matrix with rows d, a, b, c.
template <class T>
constexpr Vec4T<T> Cross(const Vec4T<T>& a, const Vec4T<T>& b, const Vec4T<T>& c) {
    // 2 x 2 minors of rows b and c, named by the two columns they keep.
    const T zw = b.z * c.w - b.w * c.z;
    const T yw = b.y * c.w - b.w * c.y;
    const T yz = b.y * c.z - b.z * c.y;
    const T xw = b.x * c.w - b.w * c.x;
    const T xz = b.x * c.z - b.z * c.x;
    const T xy = b.x * c.y - b.y * c.x;
    return {
        a.y * zw - a.z * yw + a.w * yz,
        -(a.x * zw - a.z * xw + a.w * xz),
        a.x * yw - a.y * xw + a.w * xy,
        -(a.x * yz - a.y * xz + a.z * xy),
    };
}

// Homogeneous projection (x/w, y/w, z/w). A zero w gives infinities, as the division does.
inline constexpr Vec3d Project(const Vec4d& v) { return {v.x / v.w, v.y / v.w, v.z / v.w}; }
inline constexpr Vec3d Project(const Vec4f& v) {
    return {double(v.x) / double(v.w), double(v.y) / double(v.w), double(v.z) / double(v.w)};
}
