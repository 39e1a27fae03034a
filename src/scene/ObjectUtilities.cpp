// ObjectUtilities: the spot light's cup, back sides of double-sided surfaces, geometry checks.
#include "scene/ObjectUtilities.h"

#include <cmath>
#include <new>
#include <numbers>

#include "report/ErrorLog.h"
#include "scene/LightGeometry.h"
#include "scene/Scene.h"
#include "scene/SceneUtilities.h"

namespace {

// Sixteen rim segments of 22.5 degrees each close the full circle (16 × 22.5 = 360), so the two
// constants must change together.
constexpr int kCupSegments = 16;
constexpr double kCupSegmentDegrees = 22.5;
constexpr double kDegrees = std::numbers::pi / 180.0;

bool Finite(const Vec3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

bool ObjectUtilities::CreateCupLight(SceneObject& object) {
    if (object.kind != ObjectKind::SpotLight) return false;
    const double r = object.radius;
    // The height comes from the outer angle: r = 1 at 45 degrees gives h = 1 / tan(45°) = 1, while
    // an outer angle of 0 gives tan 0 and an infinite h, which the next check rejects.
    const double h = r / std::tan(object.outerAngle * kDegrees);
    // Written as !(r > 0.0) so that a NaN radius fails as well.
    if (!(r > 0.0) || !std::isfinite(r) || !std::isfinite(h)) return false;

    // The transform is kept, so the bulb stays where the description placed it.
    ClearForGeneratedGeometry(object, true);
    object.name = SceneUtilities::kCupBulbName;

    // The bulb: a disc at height h, centre first, then the rim.
    object.points.reserve(kCupSegments + 1);
    // Point 0 is the disc's centre and points 1 to 16 its rim, counter-clockwise seen from +y;
    // with that order each fan triangle's (b - a) x (c - a) points along -y.
    object.points.push_back({0.0, h, 0.0});
    for (int i = 0; i < kCupSegments; ++i) {
        const double theta = kCupSegmentDegrees * i * kDegrees;
        object.points.push_back({r * std::cos(theta), h, r * std::sin(theta)});
    }
    object.polygons.reserve(kCupSegments);
    // Fan triangles {0, i+1, i+2}, e.g. {0, 1, 2} for i = 0; the last one, {0, 16, 1}, closes the
    // rim back to its first point.
    for (int i = 0; i < kCupSegments - 1; ++i) object.polygons.push_back({0, i + 1, i + 2, -1});
    object.polygons.push_back({0, kCupSegments, 1, -1});

    SceneObject* cylinder = nullptr;
    try {
        cylinder = &object.scene.AddObject(ObjectKind::SpotLight);
    } catch (const std::bad_alloc&) {
        // The bulb's geometry has already been replaced when this report is made.
        ErrorLog::Report(163);
        throw;
    }
    cylinder->doubleSided = false;
    cylinder->castShadows = true;
    cylinder->solve = false;
    cylinder->geometryIndex = 0;
    cylinder->name = SceneUtilities::kCupCylinderName;
    // Default colour and luminance and zero intensity keep the wall from emitting.
    cylinder->color = Color();
    cylinder->luminance = Color();
    cylinder->intensity = 0.0;
    // Keeping the bulb's frame: with the identity the wall would stay at the origin while the
    // bulb moved away with its transform.
    cylinder->transform = object.transform;
    cylinder->hasTransform = object.hasTransform;

    // The open wall: the rim at height h, then the same ring at y = 0.
    cylinder->points.reserve(2 * kCupSegments);
    // Cylinder points 0 to 15 are the bulb's rim (bulb points 1 to 16), and points 16 to 31 are
    // the same ring dropped to y = 0.
    for (int i = 0; i < kCupSegments; ++i) cylinder->points.push_back(object.points[std::size_t(i) + 1]);
    for (int i = 0; i < kCupSegments; ++i) {
        Vec3d p = object.points[std::size_t(i) + 1];
        p.y = 0.0;
        cylinder->points.push_back(p);
    }
    cylinder->polygons.reserve(kCupSegments);
    for (int i = 0; i < kCupSegments - 1; ++i)
        cylinder->polygons.push_back({i, i + 1, i + kCupSegments + 1, i + kCupSegments});
    cylinder->polygons.push_back({kCupSegments - 1, 0, kCupSegments, 2 * kCupSegments - 1});
    return true;
}

// Appends the back side after the front in each list, so the copy of point j is point j +
// pointCount and the copy of polygon i is polygon i + polygonCount.
bool ObjectUtilities::ConstructOppositeSides(SceneObject& object) {
    const std::size_t polygonCount = object.polygons.size();
    const std::size_t pointCount = object.points.size();
    // With no polygons there is nothing to mirror; the report's result is returned.
    if (polygonCount == 0) return ErrorLog::Report(61);

    // Face normals are rebuilt only when there is not exactly one per polygon, so a matching list
    // from the file is kept.
    if (object.polygonNormals.size() != polygonCount) {
        object.polygonNormals.clear();
        object.polygonNormals.reserve(polygonCount);
        for (const auto& polygon : object.polygons)
            object.polygonNormals.push_back(SceneUtilities::PolygonNormal(object, polygon).Normalized());
    }
    // The average is not renormalised, so where neighbouring faces disagree it is shorter than
    // one, which also shortens that point's move at the end; a point no polygon uses keeps a zero
    // normal.
    if (object.normals.size() != pointCount) {
        // Averaged over the polygons that share each point.
        object.normals.assign(pointCount, Vec3d());
        std::vector<int> counts(pointCount, 0);
        for (std::size_t i = 0; i < polygonCount; ++i) {
            const auto& polygon = object.polygons[i];
            // A negative fourth index marks a triangle.
            const int corners = polygon[3] < 0 ? 3 : 4;
            for (int k = 0; k < corners; ++k) {
                const auto v = static_cast<std::size_t>(polygon[std::size_t(k)]);
                if (v >= pointCount) continue;
                object.normals[v] += object.polygonNormals[i];
                ++counts[v];
            }
        }
        for (std::size_t j = 0; j < pointCount; ++j)
            if (counts[j] > 0) object.normals[j] /= counts[j];
    }

    // Each list is reserved to its doubled size first, so the appends that read its own front half
    // never reallocate.
    object.polygonNormals.reserve(2 * polygonCount);
    for (std::size_t i = 0; i < polygonCount; ++i) object.polygonNormals.push_back(-object.polygonNormals[i]);
    object.normals.reserve(2 * pointCount);
    for (std::size_t j = 0; j < pointCount; ++j) object.normals.push_back(-object.normals[j]);
    object.points.reserve(2 * pointCount);
    for (std::size_t j = 0; j < pointCount; ++j) object.points.push_back(object.points[j]);
    // Texture vertices and colour indices are copied only when they hold one entry per point or
    // polygon; otherwise they are left as they are.
    if (object.textureVertices.size() == pointCount && pointCount > 0) {
        object.textureVertices.reserve(2 * pointCount);
        for (std::size_t j = 0; j < pointCount; ++j) object.textureVertices.push_back(object.textureVertices[j]);
    }
    if (object.polygonColorIndices.size() == polygonCount) {
        object.polygonColorIndices.reserve(2 * polygonCount);
        for (std::size_t i = 0; i < polygonCount; ++i) object.polygonColorIndices.push_back(object.polygonColorIndices[i]);
    }

    // Reversing the corner order flips the winding: a triangle {0, 1, 2} of a 10-point object gets
    // the back copy {12, 11, 10, -1}.
    const auto v = static_cast<std::int32_t>(pointCount);
    object.polygons.reserve(2 * polygonCount);
    for (std::size_t i = 0; i < polygonCount; ++i) {
        const PolygonIndices p = object.polygons[i];
        if (p[3] < 0)
            object.polygons.push_back({p[2] + v, p[1] + v, p[0] + v, -1});
        else
            object.polygons.push_back({p[3] + v, p[2] + v, p[1] + v, p[0] + v});
    }

    // The back side lies the offset behind the front: each copy moves along its own
    // (negated) normal.
    const double offset = SceneUtilities::OppositeOffset(object.scene);
    // Only the copies move; the front points stay in place.
    for (std::size_t j = pointCount; j < 2 * pointCount; ++j) object.points[j] += object.normals[j] * offset;
    return true;
}

bool ObjectUtilities::ValidateGeometry(const SceneObject& object) {
    // The checks run in this order, and only the first failure is reported.
    if (object.points.empty()) return ErrorLog::Report(62);
    // Either kind of normal is enough.
    if (object.normals.empty() && object.polygonNormals.empty()) return ErrorLog::Report(63);
    if (object.polygons.empty()) return ErrorLog::Report(64);
    return true;
}

// Returns the first fault found: every point is checked before any polygon index, and polygon
// indices before colour indices.
GeometryFault ObjectUtilities::CheckGeometry(const SceneObject& object) {
    const auto pointCount = static_cast<std::int64_t>(object.points.size());
    for (std::size_t j = 0; j < object.points.size(); ++j)
        if (!Finite(object.points[j])) return {GeometryFault::Kind::NonFinitePoint, static_cast<std::int64_t>(j)};
    for (const auto& polygon : object.polygons) {
        for (int k = 0; k < 4; ++k) {
            const std::int64_t index = polygon[std::size_t(k)];
            // -1 marks a missing corner (a triangle's fourth, or one that degenerate removal
            // drops); anything else must name a point.
            if (index == -1) continue;
            // The index is widened to 64 bits, so any negative value other than -1 is caught here.
            if (index < 0 || index >= pointCount) return {GeometryFault::Kind::VertexIndex, index};
        }
    }
    // Colour indices are checked only when there is a colour table to index.
    if (!object.polygonColorTable.empty()) {
        if (object.polygonColorIndices.size() != object.polygons.size())
            return {GeometryFault::Kind::ColorIndexCount, static_cast<std::int64_t>(object.polygonColorIndices.size())};
        for (std::uint32_t index : object.polygonColorIndices)
            if (index >= object.polygonColorTable.size()) return {GeometryFault::Kind::ColorIndex, index};
    }
    return {};
}

bool ObjectUtilities::DropMismatchedLists(SceneObject& object) {
    bool dropped = false;
    // An empty list counts as absent and is never dropped.
    auto dropUnless = [&dropped](auto& list, std::size_t expected) {
        if (!list.empty() && list.size() != expected) {
            list.clear();
            dropped = true;
        }
    };
    dropUnless(object.normals, object.points.size());
    dropUnless(object.textureVertices, object.points.size());
    dropUnless(object.polygonNormals, object.polygons.size());
    // With a colour table in use, a count mismatch is left for CheckGeometry to report as
    // ColorIndexCount.
    if (object.polygonColorTable.empty()) dropUnless(object.polygonColorIndices, object.polygons.size());
    return dropped;
}
