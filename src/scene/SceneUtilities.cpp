// SceneUtilities: validation, processing and normalisation before the solve; post-processing
// and totals after it.
#include "scene/SceneUtilities.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "math/BoxMath.h"
#include "math/Mat3d.h"
#include "report/Diagnostics.h"
#include "report/ErrorLog.h"
#include "report/ProgressMonitor.h"
#include "scene/LightGeometry.h"
#include "scene/ObjectUtilities.h"

namespace {

// Task index of "Post-processing objects...".
constexpr int kTaskPostProcessing = 21;

// A polygon whose Newell normal is this small against its squared size has no area worth the
// name: its corners are collinear up to rounding.
constexpr double kZeroAreaTolerance = 1e-12;

bool Finite(const Vec3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Any negative fourth index marks a triangle, not only -1.
int CornerCount(const PolygonIndices& polygon) { return polygon[3] < 0 ? 3 : 4; }

// The index rules of degenerate removal, applied with `same` deciding when two corners
// coincide. Returns false when the polygon is to be dropped.
template <class Same>
bool Collapse(PolygonIndices& p, Same same) {
    // Corners are checked from the last one down, and each coincidence shifts the later corners
    // forward and frees the fourth slot. Example: quad {5,7,7,9} becomes triangle {5,7,9,-1}, and
    // quad {4,4,4,8} becomes {4,8,-1,-1} and is dropped. A triangle with any coincident pair is
    // dropped outright.
    if (p[3] < 0) {
        if (same(p[0], p[1]) || same(p[0], p[2]) || same(p[1], p[2])) return false;
    } else {
        if (same(p[3], p[0]) || same(p[3], p[1]) || same(p[3], p[2])) p[3] = -1;
        if (same(p[2], p[0]) || same(p[2], p[1])) {
            p[2] = p[3];
            p[3] = -1;
        }
        if (same(p[1], p[0])) {
            p[1] = p[2];
            p[2] = p[3];
            p[3] = -1;
        }
    }
    // A corner left at -1 means fewer than three distinct corners remain.
    return p[0] != -1 && p[1] != -1 && p[2] != -1;
}

// Newell's sum over all corners, taken relative to the first corner so that points far from
// the origin lose no precision.
Vec3d NewellNormal(const SceneObject& object, const PolygonIndices& polygon) {
    const int n = CornerCount(polygon);
    const Vec3d origin = object.points[std::size_t(polygon[0])];
    Vec3d normal;
    // The sum's length is twice the area of a planar polygon. Example: corners (0,0,0), (1,0,0),
    // (0,1,0) give (0,0,1), which points along +z for this counterclockwise order.
    for (int i = 0; i < n; ++i) {
        const Vec3d a = object.points[std::size_t(polygon[std::size_t(i)])] - origin;
        const Vec3d b = object.points[std::size_t(polygon[std::size_t((i + 1) % n)])] - origin;
        normal.x += (a.y - b.y) * (a.z + b.z);
        normal.y += (a.z - b.z) * (a.x + b.x);
        normal.z += (a.x - b.x) * (a.y + b.y);
    }
    return normal;
}

// The largest squared distance between two corners of the polygon.
double SquaredSize(const SceneObject& object, const PolygonIndices& polygon) {
    const int n = CornerCount(polygon);
    double size = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            const Vec3d d = object.points[std::size_t(polygon[std::size_t(i)])] -
                            object.points[std::size_t(polygon[std::size_t(j)])];
            size = std::max(size, d.LengthSquared());
        }
    return size;
}

bool IndicesInRange(const SceneObject& object, const PolygonIndices& polygon) {
    const int n = CornerCount(polygon);
    for (int k = 0; k < n; ++k)
        if (polygon[std::size_t(k)] < 0 || std::size_t(polygon[std::size_t(k)]) >= object.points.size()) return false;
    return true;
}

// For each point, the sum of the unit normals of the polygons that use it.
std::vector<Vec3d> SumPolygonNormalsAtPoints(const SceneObject& object) {
    std::vector<Vec3d> sums(object.points.size());
    for (std::size_t i = 0; i < object.polygons.size(); ++i) {
        const auto& polygon = object.polygons[i];
        // Assumes one polygon normal per polygon and indices within the points. Polygon normals
        // are unit length, so every polygon weighs the same whatever its area, and a point that no
        // polygon uses keeps the zero vector.
        for (int k = 0; k < CornerCount(polygon); ++k) sums[std::size_t(polygon[std::size_t(k)])] += object.polygonNormals[i];
    }
    return sums;
}

// Unit length for a vector that has a length; zero (never NaN) for one that has none.
Vec3d SafeNormalized(const Vec3d& v) {
    const double length = v.Length();
    return length > 0.0 && std::isfinite(length) ? v / length : Vec3d();
}

// The cylinder is recognised by its name alone, so any spot light of that name takes the cylinder
// path in ProcessObject.
bool IsCupCylinder(const SceneObject& object) { return object.name == SceneUtilities::kCupCylinderName; }

void ResetBox(SceneObject& object) {
    // Starts from the empty box, +infinity below and -infinity above, so the first point sets both
    // ends; with no points the box stays empty.
    const double inf = std::numeric_limits<double>::infinity();
    object.boxMin = {inf, inf, inf};
    object.boxMax = {-inf, -inf, -inf};
    for (const Vec3d& p : object.points) ExtendBounds(p, object.boxMin, object.boxMax);
}

// Tells the console which object a failing step was working on, and what went wrong.
void ShowObjectFailure(const SceneObject& object, const std::string& what) {
    Diagnostics::Error(SceneUtilities::DescribeObject(object) + ": " + what);
}

std::string FaultText(const GeometryFault& fault) {
    const std::string value = std::to_string(fault.value);
    switch (fault.kind) {
        case GeometryFault::Kind::VertexIndex: return "a polygon names vertex " + value + ", which it does not have";
        case GeometryFault::Kind::ColorIndex: return "a polygon names colour " + value + ", which its colour table does not have";
        case GeometryFault::Kind::ColorIndexCount: return "it has " + value + " polygon colour indices but a different number of polygons";
        case GeometryFault::Kind::NonFinitePoint: return "point " + value + " has a coordinate that is not a finite number";
        case GeometryFault::Kind::None: break;
    }
    return "its geometry is not sound";
}

// Reports a geometry fault of the object: 67 with its position, then 68 with its name.
bool ReportGeometryFault(const SceneObject& object, const GeometryFault& fault) {
    ShowObjectFailure(object, FaultText(fault));
    ErrorLog::Report(67, SceneUtilities::ObjectPosition(object));
    return ErrorLog::Report(68, object.name);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Validation

bool SceneUtilities::ValidateScene(Scene& scene) {
    // Any other version fails before any object is looked at, with code 66 carrying the version
    // read.
    if (scene.version != kAcceptedVersion) {
        Diagnostics::Error("the scene description says \"version { " + std::to_string(scene.version) +
                           " }\"; this program reads version " + std::to_string(kAcceptedVersion));
        return ErrorLog::Report(66, static_cast<int>(scene.version));
    }

    bool hasLightSource = false;
    for (const auto& owned : scene.objects) {
        const SceneObject& object = *owned;
        // Sphere, cup and parallel lights get geometry built for them in ProcessObject, so they
        // need none of their own.
        const bool generated = object.kind == ObjectKind::LocalLight || object.kind == ObjectKind::SpotLight ||
                               object.kind == ObjectKind::ParallelLight;
        // Without file geometry, both the point list and the polygon list must be non-empty.
        if (object.geometryIndex == 0 && (object.polygons.empty() || object.points.empty()) && !generated) {
            ShowObjectFailure(object, "it has no geometry: no geometry_file, or no vertex or polygon list");
            return ErrorLog::Report(68, object.name);
        }
        // Inline geometry is complete now; file geometry is checked once it is loaded.
        if (object.geometryIndex == 0 && !generated) {
            // A GeometryFault that tests true means a fault was found; here it is reported with
            // codes 67 and 68.
            if (const GeometryFault fault = ObjectUtilities::CheckGeometry(object))
                return ReportGeometryFault(object, fault);
        }

        const bool needsRadius = object.kind == ObjectKind::LocalLight || object.kind == ObjectKind::SpotLight;
        // Only non-Surface kinds count, so a scene lit only by luminous surfaces fails with 69.
        // NaN values fail these comparisons and do not count.
        if (object.kind != ObjectKind::Surface && object.intensity > 0.0 && object.lux > 0.0 &&
            (!needsRadius || object.radius > 0.0))
            hasLightSource = true;
    }
    if (!hasLightSource) {
        Diagnostics::Error("the scene has no light that emits: a light needs intensity and lux above 0 "
                           "(and a sphere or cup light a radius above 0)");
        return ErrorLog::Report(69);
    }
    return true;
}

bool SceneUtilities::ValidateSceneGeometry(Scene& scene) {
    for (const auto& owned : scene.objects) {
        if (!ObjectUtilities::ValidateGeometry(*owned)) {
            const SceneObject& object = *owned;
            // The text names the first empty list among points and polygons, and otherwise blames
            // the normals.
            ShowObjectFailure(object, object.points.empty()     ? "it has no points after processing"
                                      : object.polygons.empty() ? "it has no polygons left after processing (all degenerate?)"
                                                                : "it has no normals after processing");
            // Code 70 carries the object's 1-based entry position.
            return ErrorLog::Report(70, ObjectPosition(object));
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Processing

bool SceneUtilities::ProcessObjects(Scene& scene, GeometryReader reader) {
    // One step per object in each loop and one for normalisation, so 3 objects announce 7 steps.
    // The count is fixed here, before the loops run.
    ProgressMonitor::BeginSteps(0, static_cast<int>(2 * scene.objects.size() + 1), 1);

    for (std::size_t i = 0; i < scene.objects.size(); ++i) {
        ProgressMonitor::Step();
        SceneObject& object = *scene.objects[i];
        // Zero means no file geometry, either inline geometry or a generated light, so there is
        // nothing to read.
        if (object.geometryIndex == 0) continue;
        if (reader == nullptr) {
            ShowObjectFailure(object, "its geometry file has no reader here");
            return ErrorLog::Report(72, object.geometryFile.c_str());
        }
        if (!reader(object)) {
            ShowObjectFailure(object, "its geometry could not be read from the FACT file");
            return false;
        }
    }

    // A spot light appends its cylinder while this loop runs; the cylinder is processed later
    // in the same loop, so the length is read again on every pass.
    for (std::size_t i = 0; i < scene.objects.size(); ++i) {
        ProgressMonitor::Step();
        // Indexing rather than iterating keeps the loop valid when an append reallocates the
        // vector, and each object stays put behind its unique_ptr.
        if (!ProcessObject(*scene.objects[i])) {
            // A geometry fault has already named the object.
            if (!ObjectUtilities::CheckGeometry(*scene.objects[i]))
                ShowObjectFailure(*scene.objects[i], "it could not be prepared for solving");
            return false;
        }
    }

    ProgressMonitor::Step();
    // Normalisation comes last because the scene box must cover every object's final, transformed
    // points, generated lights included.
    if (!NormalizeScene(scene)) return ErrorLog::Report(65);
    return true;
}

bool SceneUtilities::ProcessObject(SceneObject& object) {
    // Every later step indexes points by polygon and colours by colour index; a fault here
    // (possible in file geometry) would make them read outside their lists. Geometry that is
    // about to be replaced by a generated light is not checked.
    const bool generatedLight = object.kind == ObjectKind::LocalLight || object.kind == ObjectKind::ParallelLight ||
                                (object.kind == ObjectKind::SpotLight && !IsCupCylinder(object));
    if (!generatedLight) {
        if (const GeometryFault fault = ObjectUtilities::CheckGeometry(object))
            return ReportGeometryFault(object, fault);
    }
    ObjectUtilities::DropMismatchedLists(object);

    // Degenerate polygons go first, since a zero-area polygon has no normal. Winding is reversed
    // before ComputeNormals, so computed polygon normals follow the reversed order.
    RemoveDegeneratePolygons(object);
    if (object.reverseWinding) ReverseWinding(object);

    bool generated = true;
    switch (object.kind) {
        case ObjectKind::LocalLight:
            generated = CreateSphereLight(object);
            break;
        case ObjectKind::SpotLight:
            if (!IsCupCylinder(object)) generated = ObjectUtilities::CreateCupLight(object);
            break;
        case ObjectKind::ParallelLight:
            generated = CreateParallelLight(object);
            break;
        default:
            break;
    }
    // A failed generation is reported with code 65, as are failed transforms and reflectances
    // below.
    if (!generated) return ErrorLog::Report(65);

    // Normals are computed before the transform, so TransformGeometry carries them through the
    // normal matrix.
    ComputeNormals(object);
    // Only surfaces get opposite sides; a light's doubleSided flag has no effect in this step.
    if (object.kind == ObjectKind::Surface && object.doubleSided && !ObjectUtilities::ConstructOppositeSides(object))
        return false;
    if (object.hasTransform && !ApplyTransform(object)) return ErrorLog::Report(65);
    // Fails when the colour indices do not match the polygons one to one or name a missing table
    // entry.
    if (!ComputeReflectances(object)) return ErrorLog::Report(65);
    ComputeEmission(object);
    return true;
}

// Compacts in place: kept never exceeds i, so each write lands on a slot that has already been
// read.
bool SceneUtilities::RemoveDegeneratePolygons(SceneObject& object) {
    const bool hasColorIndices = !object.polygonColorIndices.empty();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < object.polygons.size(); ++i) {
        PolygonIndices p = object.polygons[i];
        // The first pass compares by index, before the range check; the second compares by
        // position, which needs valid indices. Example: if points 2 and 5 share a position, quad
        // {1,2,3,5} passes the first call and becomes triangle {1,2,3,-1} in the second.
        if (!Collapse(p, [](std::int32_t a, std::int32_t b) { return a == b; })) continue;
        if (!IndicesInRange(object, p)) continue;
        const auto& points = object.points;
        if (!Collapse(p, [&points](std::int32_t a, std::int32_t b) {
                // A -1 left by the first call matches only another -1 and is never used as an
                // index.
                if (a < 0 || b < 0) return a == b;
                return points[std::size_t(a)] == points[std::size_t(b)];
            }))
            continue;
        // Distinct corners can still be collinear; such a polygon has no normal.
        if (HasZeroArea(object, p)) continue;

        // Every triangle is stored with exactly -1 in its fourth slot.
        if (p[3] < 0) p[3] = -1;
        object.polygons[kept] = p;
        // The colour index moves with its polygon; a polygon beyond the index list has none to
        // move.
        if (hasColorIndices && i < object.polygonColorIndices.size())
            object.polygonColorIndices[kept] = object.polygonColorIndices[i];
        ++kept;
    }
    object.polygons.resize(kept);
    if (hasColorIndices) object.polygonColorIndices.resize(std::min(kept, object.polygonColorIndices.size()));
    // When polygons were dropped, the given polygon normals no longer line up, so they are cleared
    // and ComputeNormals rebuilds them.
    if (object.polygonNormals.size() != kept) object.polygonNormals.clear();
    return true;
}

bool SceneUtilities::ReverseWinding(SceneObject& object) {
    for (auto& p : object.polygons) {
        // Triangle {a,b,c} becomes {c,b,a} and quad {a,b,c,d} becomes {d,c,b,a}, so the cycle runs
        // the other way.
        if (p[3] < 0)
            p = {p[2], p[1], p[0], -1};
        else
            p = {p[3], p[2], p[1], p[0]};
    }
    for (auto& n : object.normals) n = -n;
    return true;
}

bool SceneUtilities::ComputeNormals(SceneObject& object) {
    // Polygon normals are kept only when there is exactly one per polygon; otherwise all of them
    // are recomputed from the points.
    if (object.polygonNormals.size() != object.polygons.size()) {
        object.polygonNormals.clear();
        object.polygonNormals.reserve(object.polygons.size());
        for (const auto& polygon : object.polygons) object.polygonNormals.push_back(SafeNormalized(PolygonNormal(object, polygon)));
    }
    if (object.normals.size() != object.points.size()) {
        object.normals = SumPolygonNormalsAtPoints(object);
    } else {
        // Given normals that have no direction take the polygons' instead.
        std::vector<Vec3d> sums;
        for (std::size_t j = 0; j < object.normals.size(); ++j) {
            const double length = object.normals[j].Length();
            if (length > 0.0 && std::isfinite(length)) continue;
            // The sums are built once, on the first normal that has no direction, and only if such
            // a normal exists.
            if (sums.empty()) sums = SumPolygonNormalsAtPoints(object);
            object.normals[j] = sums[j];
        }
    }
    // Example: a sum of (0,0,2) becomes (0,0,1). A point used by no polygon, or whose polygon
    // normals cancel, gets the zero vector.
    for (auto& n : object.normals) n = SafeNormalized(n);
    for (auto& n : object.polygonNormals) n = SafeNormalized(n);
    return true;
}

bool SceneUtilities::TransformGeometry(SceneObject& object, const Mat4d& m) {
    // The upper 3x3 is the linear part; a singular one is refused because the normals need its
    // inverse.
    const Mat3d linear = m.Upper3x3();
    const double det = linear.Determinant();
    if (!(det != 0.0) || !std::isfinite(det)) return false;
    // Normals use the inverse transpose so they stay perpendicular under uneven scaling. Example:
    // scaling x by 2 turns plane x+y=c into x/2+y=c, and diag(0.5,1,1) takes normal (1,1,0) to
    // (0.5,1,0). Results are not renormalised here.
    const Mat3d normalMatrix = linear.Inverse().Transpose();

    // Points go into a new list, so a non-finite result returns false with the object's points and
    // normals untouched.
    std::vector<Vec3d> points;
    points.reserve(object.points.size());
    for (const Vec3d& p : object.points) {
        const Vec3d q = m.TransformPoint(p);
        if (!Finite(q)) return false;
        points.push_back(q);
    }
    object.points = std::move(points);
    for (auto& n : object.normals) n = n * normalMatrix;
    for (auto& n : object.polygonNormals) n = n * normalMatrix;
    return true;
}

bool SceneUtilities::ApplyTransform(SceneObject& object) {
    // An object without points fails, which ProcessObject reports as 65.
    if (object.points.empty()) return false;
    return TransformGeometry(object, object.transform);
}

bool SceneUtilities::ComputeReflectances(SceneObject& object) {
    object.reflectances.clear();
    // Example without a table: colour (1,0.5,0) with reflectance 0.65 gives one reflectance,
    // (0.65,0.325,0), for the whole object.
    const auto factor = static_cast<float>(object.reflectance);
    if (object.polygonColorTable.empty()) {
        object.reflectances.push_back(object.color * factor);
        return true;
    }
    // With a table there is one reflectance per polygon; a failure leaves the list partly filled.
    if (object.polygonColorIndices.size() != object.polygons.size()) return false;
    object.reflectances.reserve(object.polygons.size());
    for (std::uint32_t index : object.polygonColorIndices) {
        if (index >= object.polygonColorTable.size()) return false;
        object.reflectances.push_back(object.polygonColorTable[index] * factor);
    }
    return true;
}

bool SceneUtilities::ComputeEmission(SceneObject& object) {
    if (object.kind == ObjectKind::Surface) {
        const Color& l = object.luminance;
        // Luminance with no positive channel gives zero emission.
        object.emission = (l.r > 0.0f || l.g > 0.0f || l.b > 0.0f) ? l : Color();
    } else {
        // Example: colour (1,1,1) with lux 2 and intensity 0.5 emits (1,1,1); the product is taken
        // in double before the cast.
        object.emission = object.color * static_cast<float>(object.lux * object.intensity);
    }
    return true;
}

bool SceneUtilities::ComputeSceneBox(Scene& scene) {
    if (scene.objects.empty()) return false;
    for (const auto& owned : scene.objects) {
        SceneObject& object = *owned;
        // Objects without points leave both boxes untouched. The boxes are extended, not reset, so
        // the object box relies on starting empty.
        if (object.points.empty()) continue;
        for (const Vec3d& p : object.points) ExtendBounds(p, object.boxMin, object.boxMax);
        ExtendBounds(object.boxMin, scene.boxMin, scene.boxMax);
        ExtendBounds(object.boxMax, scene.boxMin, scene.boxMax);
    }
    return true;
}

bool SceneUtilities::NormalizeScene(Scene& scene) {
    ComputeSceneBox(scene);
    // Example: a box from (-2,0,0) to (4,1,3) has extent (6,1,3), so maxExtent is 6 and the centre
    // is (1,0.5,1.5); point (4,1,3) becomes (0.5,0.083,0.25). Every coordinate ends within
    // [-0.5,0.5].
    const Vec3d extent = scene.boxMax - scene.boxMin;
    double maxExtent = 0.0;
    for (int i = 0; i < 3; ++i)
        if (extent[i] > maxExtent) maxExtent = extent[i];
    // An infinite coordinate makes the extent infinite and fails here; ProcessObjects then reports
    // 65.
    if (!std::isfinite(maxExtent)) return false;
    // Without extent there is nothing to scale by; the unit scale keeps the points where they
    // are, and their polygons (all degenerate) leave validation to reject the scene.
    if (maxExtent == 0.0) maxExtent = 1.0;
    scene.maxExtent = maxExtent;

    // With no points, the box keeps its infinite defaults: the extent comes out -infinity,
    // maxExtent stays 0 and becomes 1, and the centre is NaN.
    const Vec3d centre = scene.boxMin + extent * 0.5;
    if (!Finite(centre)) return true;  // no points at all: nothing to move
    for (const auto& owned : scene.objects)
        for (Vec3d& p : owned->points) p = (p - centre) / maxExtent;
    return true;
}

// ---------------------------------------------------------------------------------------
// Post-processing

bool SceneUtilities::PostProcessObjects(Scene& scene) {
    ProgressMonitor::SetTask(kTaskPostProcessing);
    ProgressMonitor::BeginSteps(0, static_cast<int>(scene.objects.size()), 1);
    for (const auto& owned : scene.objects) {
        ProgressMonitor::Step();
        if (!PostProcessObject(*owned)) {
            ShowObjectFailure(*owned, "its solved mesh could not be built");
            return false;
        }
    }
    return true;
}

bool SceneUtilities::PostProcessObject(SceneObject& object) {
    const double scale = object.scene.maxExtent;
    if (!object.solve) {
        // Unsolved objects are written nowhere, but they return to scene units (in the scene's
        // frame), so that the scene box the solution file records is not stretched by
        // normalised points. They cannot fail the run.
        if (object.points.empty()) return true;
        for (Vec3d& p : object.points) p *= scale;
        RestoreCoordinates(object);
        ResetBox(object);
        return true;
    }

    // No elements, or an element with other than 3 or 4 corners, fails the object.
    if (!BuildSolvedMesh(object)) return false;
    if (object.points.empty()) return false;
    // Solved objects undo the preparation in reverse order: scale back by maxExtent, add the
    // centre, then undo the object's transform, which returns the points to the object's own
    // coordinates.
    for (Vec3d& p : object.points) p *= scale;
    if (!RestoreCoordinates(object)) return false;
    if (object.hasTransform && !RemoveTransform(object)) return false;
    // Normals are recomputed only when the elements lacked them. The element normals already give
    // one per polygon, so only point normals are built, and then all of them are normalised.
    if (object.normals.empty()) ComputeNormals(object);
    ResetBox(object);
    return true;
}

bool SceneUtilities::BuildSolvedMesh(SceneObject& object) {
    if (object.elements.empty()) return false;

    std::size_t cornerTotal = 0;
    bool allNormals = true;
    bool allTextures = true;
    // This first pass checks every corner count and learns whether every corner has a normal and a
    // texture coordinate. It runs before anything is cleared, so a bad element leaves the old
    // geometry in place.
    for (const auto& element : object.elements) {
        const int n = element->CornerCount();
        if (n != 3 && n != 4) return false;
        cornerTotal += std::size_t(n);
        for (int k = 0; k < n; ++k) {
            Vec3d normal;
            TexCoord uv;
            allNormals = allNormals && element->CornerNormal(k, normal);
            allTextures = allTextures && element->CornerTexture(k, uv);
        }
    }

    // The colour table and reflectances are not cleared; the colour indices are, since the
    // polygons are new.
    object.points.clear();
    object.vertexColors.clear();
    object.normals.clear();
    object.textureVertices.clear();
    object.polygons.clear();
    object.polygonNormals.clear();
    object.polygonColorIndices.clear();
    object.points.reserve(cornerTotal);
    object.vertexColors.reserve(cornerTotal);
    if (allNormals) object.normals.reserve(cornerTotal);
    if (allTextures) object.textureVertices.reserve(cornerTotal);
    object.polygons.reserve(object.elements.size());
    object.polygonNormals.reserve(object.elements.size());

    // Corners are not shared: each element gets its own points. Example: two quadrilaterals and a
    // triangle give 11 points and 3 polygons.
    for (const auto& element : object.elements) {
        const int n = element->CornerCount();
        PolygonIndices polygon{-1, -1, -1, -1};
        for (int k = 0; k < n; ++k) {
            polygon[std::size_t(k)] = static_cast<std::int32_t>(object.points.size());
            object.points.push_back(element->CornerPosition(k));
            object.vertexColors.push_back(element->CornerColor(k));
            // Normals and texture coordinates are kept only when every corner has them, so
            // that each list stays one entry per point.
            if (allNormals) {
                Vec3d normal;
                element->CornerNormal(k, normal);
                object.normals.push_back(normal);
            }
            if (allTextures) {
                TexCoord uv;
                element->CornerTexture(k, uv);
                object.textureVertices.push_back(uv);
            }
        }
        object.polygons.push_back(polygon);
        object.polygonNormals.push_back(element->ElementNormal());
    }
    return true;
}

bool SceneUtilities::RestoreCoordinates(SceneObject& object) {
    if (object.points.empty()) return false;
    const Scene& scene = object.scene;
    // The scene box is still in scene units, so its centre is the shift that NormalizeScene
    // subtracted.
    const Vec3d centre = scene.boxMin + (scene.boxMax - scene.boxMin) * 0.5;
    // A scene without points has a NaN centre and fails here.
    if (!Finite(centre)) return false;
    for (Vec3d& p : object.points) p += centre;
    return true;
}

bool SceneUtilities::RemoveTransform(SceneObject& object) {
    if (object.points.empty()) return false;
    if (!object.hasTransform) return true;
    const double det = object.transform.Determinant();
    if (!(det != 0.0) || !std::isfinite(det)) return false;
    return TransformGeometry(object, object.transform.Inverse());
}

// ---------------------------------------------------------------------------------------
// Totals

namespace {

void AddObjectTotals(Scene& scene, const SceneObject& object) {
    scene.totalPolygons += static_cast<std::uint32_t>(object.polygons.size());
    scene.totalPoints += static_cast<std::uint32_t>(object.points.size());
    scene.totalNormals += static_cast<std::uint32_t>(object.normals.size());
    scene.totalPolygonNormals += static_cast<std::uint32_t>(object.polygonNormals.size());
    scene.totalTextureVertices += static_cast<std::uint32_t>(object.textureVertices.size());
    scene.totalObjects += 1;
}

void ZeroListTotals(Scene& scene) {
    scene.totalPolygons = 0;
    scene.totalPoints = 0;
    scene.totalNormals = 0;
    scene.totalPolygonNormals = 0;
    scene.totalTextureVertices = 0;
    scene.totalObjects = 0;
}

}  // namespace

bool SceneUtilities::CountTotals(Scene& scene) {
    // Every total is reset first, so repeated calls do not add up; the list totals count lights as
    // well as surfaces.
    ZeroListTotals(scene);
    scene.totalFileObjects = 0;
    scene.totalSolvedSurfaces = 0;
    scene.totalSpotLights = 0;
    for (const auto& owned : scene.objects) {
        const SceneObject& object = *owned;
        AddObjectTotals(scene, object);
        if (object.kind == ObjectKind::Surface && object.solve) scene.totalSolvedSurfaces += 1;
        if (object.kind == ObjectKind::SpotLight) scene.totalSpotLights += 1;
        if (object.geometryIndex != 0) scene.totalFileObjects += 1;
    }
    return !scene.objects.empty();
}

bool SceneUtilities::CountOutputTotals(Scene& scene) {
    // Only surfaces enter the list totals and totalObjects here; the file-object, solved-surface
    // and spot-light totals keep their earlier values.
    ZeroListTotals(scene);
    for (const auto& owned : scene.objects)
        if (owned->kind == ObjectKind::Surface) AddObjectTotals(scene, *owned);
    return !scene.objects.empty();
}

void SceneUtilities::ClearSolvedGeometry(Scene& scene) {
    for (const auto& owned : scene.objects) {
        SceneObject& object = *owned;
        // Unsolved objects keep their geometry; ClearGeometry also destroys the solved elements.
        if (!object.solve) continue;
        object.ClearGeometry();
    }
}

// ---------------------------------------------------------------------------------------
// Helpers

Vec3d SceneUtilities::PolygonNormal(const SceneObject& object, const PolygonIndices& polygon) {
    const Vec3d& a = object.points[std::size_t(polygon[0])];
    const Vec3d& b = object.points[std::size_t(polygon[1])];
    const Vec3d& c = object.points[std::size_t(polygon[2])];
    // The cross product's length is twice the triangle's area; it is returned unnormalised, for
    // the caller to normalise.
    const Vec3d normal = Cross(b - a, c - a);
    if (polygon[3] < 0) return normal;
    // A quadrilateral whose first three corners are collinear still has a plane.
    const double size = std::max((b - a).LengthSquared(), (c - a).LengthSquared());
    // Both sides grow with the square of the size, so the test holds at any scale. Example: quad
    // (0,0,0), (1,0,0), (2,0,0), (2,1,0) has a zero cross product, and Newell's sum gives (0,0,2).
    if (normal.Length() > kZeroAreaTolerance * size) return normal;
    return NewellNormal(object, polygon);
}

bool SceneUtilities::HasZeroArea(const SceneObject& object, const PolygonIndices& polygon) {
    const double size = SquaredSize(object, polygon);
    const double area = NewellNormal(object, polygon).Length();
    // A non-finite size or area counts as zero area, so such a polygon is dropped.
    if (!std::isfinite(size) || !std::isfinite(area)) return true;
    return !(area > kZeroAreaTolerance * size);
}

double SceneUtilities::OppositeOffset(const Scene& scene) {
    // Clamped to [0,1]: -0.5 gives 0, 3 gives 1, and the default 0.0001 passes unchanged.
    const double offset = scene.solutionControl.oppositeOffset;
    if (!(offset >= 0.0)) return 0.0;  // also a NaN
    if (offset >= 1.0) return 1.0;
    return offset;
}

std::string SceneUtilities::DescribeObject(const SceneObject& object) {
    std::string text = object.kind == ObjectKind::Surface ? "object " : "light ";
    text += object.name.empty() ? std::string("(no name)") : "\"" + object.name + "\"";
    // Example: object "wall" (entry 2), with the geometry file and index added inside the brackets
    // when there is one.
    text += " (entry " + std::to_string(ObjectPosition(object));
    if (object.geometryIndex != 0)
        text += "; geometry file \"" + object.geometryFile + "\", index " + std::to_string(object.geometryIndex);
    return text + ")";
}

int SceneUtilities::ObjectPosition(const SceneObject& object) {
    const auto& objects = object.scene.objects;
    for (std::size_t i = 0; i < objects.size(); ++i)
        if (objects[i].get() == &object) return static_cast<int>(i) + 1;
    return 0;
}
