// RTDefs: shared definitions of the ray-casting code: grid constants, the triangle record
// with its flag bits, and the zero-filled allocation that the grids use for their cell pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "math/Vec3d.h"
#include "report/ErrorLog.h"

class RT_Object;

// Cells along the longest side of every grid level.
inline constexpr int kGridResolution = 40;
// The top grid of many triangles gets more: 1.5 * cbrt(triangles) cells on its longest side,
// between kGridResolution and kMaxTopResolution (fewer, larger top cells sent most rays of a
// large scene through nested grids, which costs more than walking more top cells).
inline constexpr int kMaxTopResolution = 200;
inline constexpr double kTopResolutionFactor = 1.5;
// A cell holding more than kNestThreshold * (level + 1) small triangles is handed to a nested grid.
inline constexpr int kNestThreshold = 40;
// Grid boxes are padded by this much on every side before the cells are laid out.
inline constexpr double kBoxPadding = 1e-15;
// Hits closer than this ray parameter to the origin (or to either end of a segment) do not count;
// it is also the tolerance of the plane-against-cell-corner test.
inline constexpr double kRayEpsilon = 1e-15;
// The blocked-segment walk visits at most this many cells per grid level. A line crosses at most
// nx + ny + nz - 2 <= 3 * kMaxTopResolution - 2 cells of one level, so the cap never cuts a walk short.
inline constexpr int kMaxOccludedCells = 3 * kMaxTopResolution;
static_assert(3 * kMaxTopResolution - 2 < kMaxOccludedCells, "segment walk cap below a full crossing");

// Flag bits of RT_Triangle::flags.
enum RT_TriangleFlag : std::uint8_t {
    kTriInside = 0x01,       // the last RT_Object::PointInTriangle test on it succeeded
    kTriIgnore = 0x02,       // left out of every query
    kTriTwoSidedHit = 0x04,  // FindHit also accepts hits on its back
    kTriTwoSidedOccl = 0x08  // IsOccluded also counts its back as blocking
};

// One triangle of an RT_Object. Positions live in the owner; the plane and area are filled in
// by RT_Object::Finish.
struct RT_Triangle {
    RT_Object* owner = nullptr;  // the object whose positions i0, i1, i2 index
    std::uint8_t kind = 0;       // 0 = triangle; only kind 0 is entered into grids
    std::uint8_t flags = 0;      // RT_TriangleFlag bits
    std::int32_t index = 0;      // position in the owner's triangle array
    float area = 0.0f;           // half the Newell normal's length; orders the cell lists
    std::int32_t stamp = 0;      // free for the caller: grids stamp their nesting passes in their
                                 // own tables, so that one object can serve several grids
    std::int32_t i0 = 0, i1 = 0, i2 = 0;
    Vec3d normal;                // unnormalised Newell normal of (p0, p1, p2)
    double offset = 0.0;         // -(normal . p2): normal . x + offset = 0 on the plane (kept in
                                 // double: single precision would move hits by 1e-7 of the scene)
    std::uint8_t axis = 2;       // dominant axis of the normal (0 x, 1 y, 2 z)
};

// Allocates n value-initialised (zero) elements. On running out of memory it records code 164
// and passes the condition on.
template <class T>
std::unique_ptr<T[]> rt_alloc_clear(std::size_t n) {
    try {
        return std::make_unique<T[]>(n);
    } catch (const std::bad_alloc&) {
        ErrorLog::Report(164);
        throw;
    }
}
