// FaceBuilder: turns the faces of an imported mesh into the polygons the solver takes —
// triangles, and quadrilaterals that are planar and convex; every other face of four or more
// corners is split into triangles by ear clipping in its plane. Corners that repeat their
// neighbour are dropped, and faces left with fewer than three corners or without area are
// counted as degenerate and dropped.
#pragma once

#include <cstdint>
#include <vector>

#include "convert/ModelImporter.h"
#include "math/Vec3d.h"
#include "scene/Scene.h"

class FaceBuilder {
public:
    // Appends to `out` and counts into the report's triangles, quads, splitPolygons and
    // degenerateFaces.
    FaceBuilder(const std::vector<Vec3d>& points, std::vector<PolygonIndices>& out, ImportReport& report)
        : points_(points), out_(out), report_(report) {}

    // One face: indices into the points, in winding order, all within the points.
    void Add(std::vector<std::int32_t> face);

    // Twice the area vector of a polygon (Newell's sum over its corners): its direction is the
    // polygon's normal, also for a slightly bent or concave polygon.
    static Vec3d AreaVector(const std::vector<Vec3d>& corners);

private:
    static bool PlanarConvex(const std::vector<Vec3d>& p, const Vec3d& area);
    // Repeatedly cuts off a convex corner whose triangle holds no other corner. A polygon
    // that has no ear left (one that crosses itself) is finished as a fan.
    void EarClip(std::vector<std::int32_t> corners, std::vector<Vec3d> p, const Vec3d& area);
    // Appends a triangle unless it has no area (collinear corners inside a larger polygon).
    void Emit(std::int32_t a, std::int32_t b, std::int32_t c);

    const std::vector<Vec3d>& points_;
    std::vector<PolygonIndices>& out_;
    ImportReport& report_;
};
