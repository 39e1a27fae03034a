// RT_Object: a set of triangles over its own copy of vertex positions, ready to be entered into
// a visibility grid (RT_Grid). The method framework builds one over the whole mesh.
//
// Use: Init(count), SetVertices(positions), SetTriangle(...) for every index, optionally set
// flag bits (RT_TriangleFlag) on Triangle(i), then Finish() to compute planes and areas.
#pragma once

#include <cstdint>
#include <vector>

#include "geom/RTDefs.h"
#include "math/Vec3d.h"

class RT_Object {
public:
    RT_Object() = default;
    RT_Object(const RT_Object&) = delete;
    RT_Object& operator=(const RT_Object&) = delete;

    // Makes room for triangleCount triangles, all clear, and sets the mask to 1. A negative count
    // records code 172 and returns false; running out of memory records 172 and passes it on.
    bool Init(int triangleCount);

    // Replaces the positions with a copy of the given ones.
    void SetVertices(const std::vector<Vec3d>& positions);
    void SetVertices(const Vec3d* positions, int count);

    // Fills triangle `index` with its vertex indices, this object as owner, its own index, kind 0,
    // stamp 0 and all flags clear. False (and nothing changed) when index is out of range.
    bool SetTriangle(int index, int i0, int i1, int i2);

    // For every triangle: sets the owner and computes the Newell normal, the plane offset, the
    // dominant axis and the area. A triangle whose indices fall outside the positions, or whose
    // positions are not finite, gets a zero normal and the ignore flag; the count of such
    // triangles is returned (0 for a clean object).
    int Finish();

    // Point-in-triangle test of p (assumed on the triangle's plane) by projection onto the two
    // axes other than the dominant one; edges count as inside. Sets flag bit 0 on success and
    // clears it otherwise.
    bool PointInTriangle(int index, const Vec3d& p);

    int TriangleCount() const { return static_cast<int>(triangles_.size()); }
    RT_Triangle& Triangle(int index) { return triangles_[static_cast<std::size_t>(index)]; }
    const RT_Triangle& Triangle(int index) const { return triangles_[static_cast<std::size_t>(index)]; }
    int VertexCount() const { return static_cast<int>(positions_.size()); }
    const Vec3d& Position(int index) const { return positions_[static_cast<std::size_t>(index)]; }
    const std::vector<Vec3d>& Positions() const { return positions_; }

    // Queries only consider objects whose mask shares a bit with the query mask 1.
    std::uint32_t mask = 1;

private:
    std::vector<Vec3d> positions_;
    std::vector<RT_Triangle> triangles_;
};
