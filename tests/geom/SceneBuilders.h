// Scene builders shared by the visibility-grid tests and the ray-casting benchmark: triangle
// soups (random triangles, a room of boxes, dense clusters), loading one into an RT_Object, and
// random points on the surfaces.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "geom/RT_Object.h"
#include "math/Vec3d.h"

namespace scenes {

struct TriangleSoup {
    std::vector<Vec3d> positions;
    std::vector<std::array<int, 3>> triangles;

    int TriangleCount() const { return static_cast<int>(triangles.size()); }
    Vec3d P(int tri, int corner) const { return positions[triangles[tri][corner]]; }

    void AddTriangle(const Vec3d& a, const Vec3d& b, const Vec3d& c) {
        const int base = static_cast<int>(positions.size());
        positions.push_back(a);
        positions.push_back(b);
        positions.push_back(c);
        triangles.push_back({base, base + 1, base + 2});
    }
    // A planar quad a b c d as the two triangles (a, b, c) and (c, d, a), wound so that the
    // front faces `facing`.
    void AddQuad(Vec3d a, Vec3d b, Vec3d c, Vec3d d, const Vec3d& facing) {
        if (Dot(Cross(b - a, c - a), facing) < 0.0) std::swap(b, d);
        const int base = static_cast<int>(positions.size());
        positions.insert(positions.end(), {a, b, c, d});
        triangles.push_back({base, base + 1, base + 2});
        triangles.push_back({base + 2, base + 3, base});
    }
    // The six faces of an axis-aligned box, fronts facing out (or in, for a room).
    void AddBox(const Vec3d& lo, const Vec3d& hi, bool facingOut = true) {
        const double s = facingOut ? 1.0 : -1.0;
        const Vec3d c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                            {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
        AddQuad(c[0], c[3], c[7], c[4], {-s, 0, 0});
        AddQuad(c[1], c[2], c[6], c[5], {s, 0, 0});
        AddQuad(c[0], c[1], c[5], c[4], {0, -s, 0});
        AddQuad(c[3], c[2], c[6], c[7], {0, s, 0});
        AddQuad(c[0], c[1], c[2], c[3], {0, 0, -s});
        AddQuad(c[4], c[5], c[6], c[7], {0, 0, s});
    }
    void Append(const TriangleSoup& other) {
        const int base = static_cast<int>(positions.size());
        positions.insert(positions.end(), other.positions.begin(), other.positions.end());
        for (const auto& t : other.triangles) triangles.push_back({t[0] + base, t[1] + base, t[2] + base});
    }
    void Bounds(Vec3d& lo, Vec3d& hi) const {
        const double inf = std::numeric_limits<double>::infinity();
        lo = Vec3d(inf, inf, inf);
        hi = -lo;
        for (const Vec3d& p : positions)
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], p[a]);
                hi[a] = std::max(hi[a], p[a]);
            }
    }
};

inline Vec3d RandomPoint(std::mt19937& rng, const Vec3d& lo, const Vec3d& hi) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    return {lo.x + u(rng) * (hi.x - lo.x), lo.y + u(rng) * (hi.y - lo.y), lo.z + u(rng) * (hi.z - lo.z)};
}

inline Vec3d RandomUnit(std::mt19937& rng) {
    std::normal_distribution<double> g(0.0, 1.0);
    for (;;) {
        const Vec3d v(g(rng), g(rng), g(rng));
        const double len = v.Length();
        if (len > 1e-6) return v / len;
    }
}

// `count` triangles with corners scattered up to `size` around random centres in [-0.5, 0.5]^3.
inline TriangleSoup RandomTriangles(int count, std::uint32_t seed, double size) {
    std::mt19937 rng(seed);
    const Vec3d lo(-0.5, -0.5, -0.5), hi(0.5, 0.5, 0.5);
    TriangleSoup soup;
    for (int i = 0; i < count; ++i) {
        const Vec3d c = RandomPoint(rng, lo, hi);
        const Vec3d e(size, size, size);
        soup.AddTriangle(RandomPoint(rng, c - e, c + e), RandomPoint(rng, c - e, c + e),
                         RandomPoint(rng, c - e, c + e));
    }
    return soup;
}

// A room [-0.5, 0.5]^3 whose walls face inwards, holding `boxCount` boxes with sides between
// minSide and maxSide (fronts facing out). With `lattice` the box corners are snapped to the
// planes k / 40 - 0.5, where a grid over the room has (or nearly has) its cell faces, and one box
// rests on each of the planes x = 0, y = 0 and z = 0 through the room's centre.
inline TriangleSoup RoomOfBoxes(int boxCount, std::uint32_t seed, double minSide, double maxSide,
                                bool lattice = false) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    TriangleSoup soup;
    soup.AddBox({-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5}, false);
    for (int i = 0; i < boxCount; ++i) {
        Vec3d lo, hi;
        for (int a = 0; a < 3; ++a) {
            const double side = minSide + u(rng) * (maxSide - minSide);
            if (!lattice) {
                lo[a] = -0.49 + u(rng) * (0.98 - side);
                hi[a] = lo[a] + side;
                continue;
            }
            // Whole numbers of fortieths, kept off the walls.
            int cells = std::clamp(static_cast<int>(std::lround(side * 40.0)), 1, 19);
            int first = 1 + static_cast<int>(u(rng) * (38 - cells));
            if (i < 3 && a == i) first = 20 - cells;  // the box ends on a centre plane
            lo[a] = first / 40.0 - 0.5;
            hi[a] = (first + cells) / 40.0 - 0.5;
        }
        soup.AddBox(lo, hi, true);
    }
    return soup;
}

// `count` tiny triangles (corners within `size` of their centres) packed into the cube of side
// `extent` around `centre`.
inline TriangleSoup Cluster(int count, std::uint32_t seed, const Vec3d& centre, double extent, double size) {
    std::mt19937 rng(seed);
    const Vec3d h(extent / 2, extent / 2, extent / 2);
    const Vec3d e(size, size, size);
    TriangleSoup soup;
    for (int i = 0; i < count; ++i) {
        const Vec3d c = RandomPoint(rng, centre - h, centre + h);
        soup.AddTriangle(RandomPoint(rng, c - e, c + e), RandomPoint(rng, c - e, c + e),
                         RandomPoint(rng, c - e, c + e));
    }
    return soup;
}

// A room with a few boxes, a dense cluster of tiny triangles and, inside it, a far denser one:
// enough to nest grids two levels deep.
inline TriangleSoup RoomWithDenseCluster(std::uint32_t seed) {
    TriangleSoup soup = RoomOfBoxes(20, seed, 0.05, 0.2);
    const Vec3d centre(0.1, -0.13, 0.07);
    soup.Append(Cluster(6000, seed + 1, centre, 0.02, 2e-4));
    soup.Append(Cluster(2500, seed + 2, centre + Vec3d(0.002, -0.001, 0.003), 5e-4, 1e-5));
    return soup;
}

// Loads the soup into an object: one triangle per soup triangle, the given flags on each.
inline void FillObject(const TriangleSoup& soup, RT_Object& object, std::uint8_t flags = 0) {
    object.Init(soup.TriangleCount());
    object.SetVertices(soup.positions);
    for (int i = 0; i < soup.TriangleCount(); ++i) {
        object.SetTriangle(i, soup.triangles[i][0], soup.triangles[i][1], soup.triangles[i][2]);
        object.Triangle(i).flags = flags;
    }
    object.Finish();
}

struct SurfacePoint {
    Vec3d p;
    Vec3d normal;  // unit, towards the triangle's front
    int triangle;
};

// A uniformly chosen triangle and a uniform point on it.
inline SurfacePoint RandomSurfacePoint(const TriangleSoup& soup, std::mt19937& rng) {
    std::uniform_int_distribution<int> pick(0, soup.TriangleCount() - 1);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const int t = pick(rng);
    double s = u(rng), r = u(rng);
    if (s + r > 1.0) {
        s = 1.0 - s;
        r = 1.0 - r;
    }
    const Vec3d a = soup.P(t, 0), b = soup.P(t, 1), c = soup.P(t, 2);
    return {a + (b - a) * s + (c - a) * r, Cross(b - a, c - a).Normalized(), t};
}

}  // namespace scenes
