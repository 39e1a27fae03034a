// RT_Object: triangle records, their planes and the point-in-triangle test.
#include "geom/RT_Object.h"

#include <cmath>
#include <new>

#include "math/BoxMath.h"
#include "report/ErrorLog.h"

namespace {

bool Finite(const Vec3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Picks the axis with the largest absolute normal component, and ties go to the later axis: (3, 3,
// 1) gives 1, (2, 1, 2) gives 2 and a zero normal gives 2.
std::uint8_t DominantAxis(const Vec3d& n) {
    const double ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    if (ax > ay && az < ax) return 0;
    if (ax <= ay && az < ay) return 1;
    return 2;
}

}  // namespace

bool RT_Object::Init(int triangleCount) {
    if (triangleCount < 0) return ErrorLog::Report(172);
    try {
        triangles_.assign(static_cast<std::size_t>(triangleCount), RT_Triangle{});
    } catch (const std::bad_alloc&) {
        // A partly filled vector is discarded, so the object is left with no triangles before the
        // exception is passed on.
        triangles_.clear();
        ErrorLog::Report(172);
        throw;
    }
    for (std::size_t i = 0; i < triangles_.size(); ++i) {
        triangles_[i].owner = this;
        triangles_[i].index = static_cast<std::int32_t>(i);
    }
    mask = 1;
    return true;
}

void RT_Object::SetVertices(const std::vector<Vec3d>& positions) { positions_ = positions; }

void RT_Object::SetVertices(const Vec3d* positions, int count) {
    if (positions == nullptr || count <= 0) {
        positions_.clear();
        return;
    }
    positions_.assign(positions, positions + count);
}

bool RT_Object::SetTriangle(int index, int i0, int i1, int i2) {
    if (index < 0 || index >= TriangleCount()) return false;
    RT_Triangle& t = triangles_[static_cast<std::size_t>(index)];
    // Resetting the whole record clears any normal, plane, area and flags left from earlier use.
    t = RT_Triangle{};
    t.owner = this;
    t.index = index;
    t.i0 = i0;
    t.i1 = i1;
    t.i2 = i2;
    return true;
}

int RT_Object::Finish() {
    const int vertexCount = VertexCount();
    int invalid = 0;
    for (RT_Triangle& t : triangles_) {
        t.owner = this;
        const bool inRange = t.i0 >= 0 && t.i0 < vertexCount && t.i1 >= 0 && t.i1 < vertexCount &&
                             t.i2 >= 0 && t.i2 < vertexCount;
        if (inRange) {
            const Vec3d& p0 = Position(t.i0);
            const Vec3d& p1 = Position(t.i1);
            const Vec3d& p2 = Position(t.i2);
            const Vec3d n = TriangleNormal(p0, p1, p2);
            // The plane has the form n . x + offset = 0. For n = (0, 0, 2) and p2 = (0, 0, 5) the
            // offset is -10, and any point with z = 5 gives 10 - 10 = 0.
            const double offset = -Dot(n, p2);
            if (Finite(p0) && Finite(p1) && Finite(p2) && Finite(n) && std::isfinite(offset)) {
                t.normal = n;
                t.offset = offset;
                t.axis = DominantAxis(n);
                // The Newell normal is twice the area times the unit normal. For (0,0,0), (1,0,0),
                // (0,1,0) it is (0,0,1), which gives an area of 0.5.
                t.area = static_cast<float>(0.5 * n.Length());
                continue;
            }
        }
        // Nothing sound can be said about this triangle: keep it out of every query.
        t.normal = Vec3d();
        t.offset = 0.0;
        // With a zero normal, PointInTriangle reads nd = 0 on axis 2 and returns before it touches
        // the vertex indices, which may be out of range here.
        t.axis = 2;
        t.area = 0.0f;
        t.flags |= kTriIgnore;
        ++invalid;
    }
    return invalid;
}

bool RT_Object::PointInTriangle(int index, const Vec3d& p) {
    // The index is not checked, so it must be below TriangleCount().
    RT_Triangle& t = triangles_[static_cast<std::size_t>(index)];
    // The bit is cleared first so that an early return never leaves a stale inside bit.
    t.flags &= static_cast<std::uint8_t>(~kTriInside);
    const double nd = t.normal[t.axis];
    if (nd == 0.0) return false;
    // The cyclic order of u and v gives the projected signed areas the sign of nd. With a =
    // (0,0,0), b = (1,0,0), c = (0,1,0), axis 2 and p = (0.25,0.25,0), wa = 0.5, wb = 0.25 and the
    // third weight is 0.25.
    const int u = (t.axis + 1) % 3, v = (t.axis + 2) % 3;
    const Vec3d& a = Position(t.i0);
    const Vec3d& b = Position(t.i1);
    const Vec3d& c = Position(t.i2);
    // Barycentric weights of a and b from the signed areas of (p, b, c) and (p, c, a) in the
    // projection, divided by the projected area of the whole triangle.
    const double wa = ((c[u] - b[u]) * (p[v] - b[v]) - (c[v] - b[v]) * (p[u] - b[u])) / nd;
    const double wb = ((a[u] - c[u]) * (p[v] - c[v]) - (a[v] - c[v]) * (p[u] - c[u])) / nd;
    const bool inside = wa >= 0.0 && wb >= 0.0 && 1.0 - wa - wb >= 0.0;
    if (inside) t.flags |= kTriInside;
    return inside;
}
