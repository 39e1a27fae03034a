// Geometric helpers on 3-vectors: growing an axis-aligned box, its centre, the Newell
// normal of a triangle and the distance at which a ray leaves a box.
#pragma once

#include <limits>

#include "math/Vec3d.h"

// Grows the box [boxMin, boxMax] to hold p. The maximum is also taken over when the
// comparison is unordered, so a box whose maximum starts out as NaN picks up the first point.
inline constexpr void ExtendBounds(const Vec3d& p, Vec3d& boxMin, Vec3d& boxMax) {
    for (int i = 0; i < 3; ++i) {
        if (p[i] < boxMin[i]) boxMin[i] = p[i];
        if (!(p[i] <= boxMax[i])) boxMax[i] = p[i];
    }
}

inline constexpr Vec3d Center(const Vec3d& boxMin, const Vec3d& boxMax) {
    return boxMin + (boxMax - boxMin) * 0.5;
}

// Unnormalised normal of the triangle (a, b, c) by Newell's method: for a triangle it equals
// (b - a) x (c - a), twice the area times the unit normal, but sums coordinate pairs so that
// it stays well conditioned for points far from the origin.
inline constexpr Vec3d TriangleNormal(const Vec3d& a, const Vec3d& b, const Vec3d& c) {
    return {(a.y - b.y) * (a.z + b.z) + (b.y - c.y) * (b.z + c.z) + (c.y - a.y) * (c.z + a.z),
            (a.z - b.z) * (a.x + b.x) + (b.z - c.z) * (b.x + c.x) + (c.z - a.z) * (c.x + a.x),
            (a.x - b.x) * (a.y + b.y) + (b.x - c.x) * (b.y + c.y) + (c.x - a.x) * (c.y + a.y)};
}

// Ray parameter t at which origin + t * dir leaves the box through the first face it reaches
// ahead of it: per axis the face the ray travels towards, +infinity for an axis the ray runs
// parallel to; the smallest of the three. The origin is expected inside the box.
inline constexpr double ExitDistance(const Vec3d& boxMin, const Vec3d& boxMax,
                                     const Vec3d& origin, const Vec3d& dir) {
    double best = std::numeric_limits<double>::infinity();
    for (int i = 0; i < 3; ++i) {
        double t = std::numeric_limits<double>::infinity();
        if (dir[i] > 0.0)
            t = (boxMax[i] - origin[i]) / dir[i];
        else if (dir[i] < 0.0)
            t = (boxMin[i] - origin[i]) / dir[i];
        if (t < best) best = t;
    }
    return best;
}
