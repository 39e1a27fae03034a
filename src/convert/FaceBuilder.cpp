// FaceBuilder: degenerate faces, planar convex quadrilaterals and ear clipping.
#include "convert/FaceBuilder.h"

#include <algorithm>
#include <cmath>

namespace {
// True when the triangle's area is negligible against its longest edge.
bool Degenerate(const Vec3d& a, const Vec3d& b, const Vec3d& c) {
    // The test is relative to the triangle's size: the cross product's length is twice the area,
    // and it is compared with 1e-12 times the longest edge squared, so edges of length 10 give a
    // threshold of 1e-10 whatever the units. Written as a negated "greater than", a NaN coordinate
    // also counts as degenerate.
    const double longest = std::max({(b - a).Length(), (c - b).Length(), (a - c).Length()});
    return !(Cross(b - a, c - a).Length() > 1e-12 * longest * longest);
}
}  // namespace

// Newell's sum: the cross product of each corner with the next, the last wrapping to the first.
// For the unit square (0,0,0), (1,0,0), (1,1,0), (0,1,0) the terms are 0, (0,0,1), (0,0,1) and 0,
// giving (0,0,2): twice the area along +z. An empty list gives the zero vector.
Vec3d FaceBuilder::AreaVector(const std::vector<Vec3d>& corners) {
    Vec3d sum;
    for (std::size_t k = 0; k < corners.size(); ++k) sum += Cross(corners[k], corners[(k + 1) % corners.size()]);
    return sum;
}

void FaceBuilder::Add(std::vector<std::int32_t> face) {
    // Corners that repeat their predecessor (by index or by position) add nothing.
    std::vector<std::int32_t> corners;
    // Only consecutive repeats are dropped, so [5, 5, 7, 8] becomes [5, 7, 8]. Two indices whose
    // points compare exactly equal count as a repeat too.
    for (std::int32_t i : face) {
        if (!corners.empty() && (corners.back() == i || points_[std::size_t(corners.back())] == points_[std::size_t(i)]))
            continue;
        corners.push_back(i);
    }
    // The face is a closed loop, so a last corner that repeats the first is dropped as well. For
    // example, [1, 2, 3, 1] becomes [1, 2, 3]. At least one corner always stays.
    while (corners.size() > 1 && (corners.front() == corners.back() ||
                                  points_[std::size_t(corners.front())] == points_[std::size_t(corners.back())]))
        corners.pop_back();
    // A face with fewer than three distinct corners has no surface and is only counted.
    if (corners.size() < 3) {
        ++report_.degenerateFaces;
        return;
    }
    std::vector<Vec3d> p;
    for (std::int32_t i : corners) p.push_back(points_[std::size_t(i)]);
    const Vec3d area = AreaVector(p);
    double size = 0.0;
    // The size is the farthest any corner lies from the first, so the area threshold below scales
    // with the face. The negated comparison sends a NaN area to the degenerate case.
    for (std::size_t k = 1; k < p.size(); ++k) size = std::max(size, (p[k] - p[0]).Length());
    if (!(area.Length() > 1e-12 * size * size)) {
        ++report_.degenerateFaces;
        return;
    }
    // Triangles go out unchanged, with -1 in the fourth slot marking a triangle for later readers
    // such as the glTF writer and the normal sums.
    if (corners.size() == 3) {
        out_.push_back({corners[0], corners[1], corners[2], -1});
        ++report_.triangles;
        return;
    }
    // A quadrilateral is kept whole only when planar and convex; any other quadrilateral is
    // ear-clipped like a larger polygon.
    if (corners.size() == 4 && PlanarConvex(p, area)) {
        out_.push_back({corners[0], corners[1], corners[2], corners[3]});
        ++report_.quads;
        return;
    }
    // The face is counted as split even if Emit later drops some or all of its triangles for
    // having no area.
    ++report_.splitPolygons;
    EarClip(corners, p, area);
}

bool FaceBuilder::PlanarConvex(const std::vector<Vec3d>& p, const Vec3d& area) {
    // The area vector is known to be non-zero here, since Add returns before this for faces
    // without area.
    const Vec3d n = area / area.Length();
    double size = 0.0;
    for (const Vec3d& q : p) size = std::max(size, (q - p[0]).Length());
    // Every corner must lie within 1e-6 times the face's size of the plane through the first
    // corner; with a size of 2 that allows 2e-6 off the plane.
    for (const Vec3d& q : p)
        if (std::fabs(Dot(q - p[0], n)) > 1e-6 * size) return false;
    // Each of the four turns must bend the same way as the normal. A zero turn, from three
    // collinear corners, fails the strict test, so such a quad is split instead.
    for (std::size_t k = 0; k < 4; ++k) {
        const Vec3d turn = Cross(p[(k + 1) % 4] - p[k], p[(k + 2) % 4] - p[(k + 1) % 4]);
        if (!(Dot(turn, n) > 0.0)) return false;
    }
    return true;
}

// Ear clipping in the plane of the polygon: repeatedly cut off a convex corner whose
// triangle holds no other corner. A polygon that has no ear left (self-intersecting) is
// finished as a fan.
void FaceBuilder::EarClip(std::vector<std::int32_t> corners, std::vector<Vec3d> p, const Vec3d& area) {
    const Vec3d n = area / area.Length();
    // The test is strict, so a corner on a straight line between its neighbours is never cut off
    // as an ear.
    auto convex = [&n](const Vec3d& a, const Vec3d& b, const Vec3d& c) { return Dot(Cross(b - a, c - b), n) > 0.0; };
    // The test includes the edges, so a corner lying on the candidate triangle's border blocks the
    // ear.
    auto inside = [&n](const Vec3d& q, const Vec3d& a, const Vec3d& b, const Vec3d& c) {
        return Dot(Cross(b - a, q - a), n) >= 0.0 && Dot(Cross(c - b, q - b), n) >= 0.0 &&
               Dot(Cross(a - c, q - c), n) >= 0.0;
    };
    while (corners.size() > 3) {
        const std::size_t m = corners.size();
        bool clipped = false;
        // Only the first ear found is cut; the scan then restarts on the smaller polygon, since
        // removing a corner changes its neighbours' convexity.
        for (std::size_t k = 0; k < m && !clipped; ++k) {
            // These are the neighbours with wraparound: with m = 5 and k = 0, a is 4 and c is 1.
            const std::size_t a = (k + m - 1) % m, c = (k + 1) % m;
            if (!convex(p[a], p[k], p[c])) continue;
            bool empty = true;
            // Corners at the same position as one of the ear's own corners are ignored, so a
            // polygon that touches itself at a point is not blocked by its own repeated corner.
            for (std::size_t j = 0; j < m && empty; ++j)
                if (j != a && j != k && j != c && p[j] != p[a] && p[j] != p[k] && p[j] != p[c] &&
                    inside(p[j], p[a], p[k], p[c]))
                    empty = false;
            if (!empty) continue;
            Emit(corners[a], corners[k], corners[c]);
            corners.erase(corners.begin() + std::ptrdiff_t(k));
            p.erase(p.begin() + std::ptrdiff_t(k));
            clipped = true;
        }
        // When no corner is an ear, the loop stops and the remainder is fanned below.
        if (!clipped) break;
    }
    // When exactly three corners remain, this emits one triangle. When the clipping stopped early,
    // it fans from corner 0.
    for (std::size_t k = 1; k + 1 < corners.size(); ++k) Emit(corners[0], corners[k], corners[k + 1]);
}

void FaceBuilder::Emit(std::int32_t a, std::int32_t b, std::int32_t c) {
    if (Degenerate(points_[std::size_t(a)], points_[std::size_t(b)], points_[std::size_t(c)])) return;
    out_.push_back({a, b, c, -1});
    ++report_.triangles;
}
