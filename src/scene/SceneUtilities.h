// SceneUtilities: the scene-level checks and preparation between reading a scene and solving
// it (validation, per-object processing in a fixed order, normalisation into the unit box),
// the post-processing that brings solved objects back into their own coordinates, and the
// totals the run displays and writes.
#pragma once

#include <cstdint>

#include "math/Mat4d.h"
#include "math/Vec3d.h"
#include "scene/Scene.h"

class SceneUtilities {
public:
    static constexpr std::uint32_t kAcceptedVersion = 1000;
    // The second object of a spot light; processing never builds a cup for it.
    static constexpr const char* kCupCylinderName = "cup_light_cylinder";
    static constexpr const char* kCupBulbName = "cup_light_bulb";

    // --- The phases the run driver calls, in this order. ---

    // Version 1000 (66), every object has a geometry source (68), inline geometry is sound
    // (67 with the object's 1-based position, then 68 with its name), at least one light
    // source (69).
    static bool ValidateScene(Scene& scene);
    // Reads the geometry of an object whose geometry lives in a file (geometryIndex != 0) into
    // its lists; false after recording why. The FACT reader supplies one
    // (FACTParser::ReadObjectGeometry): the scene model does not know the file format.
    using GeometryReader = bool (*)(SceneObject& object);

    // Loads file geometry through `reader`, then processes every object (including objects that
    // processing appends), then normalises the scene into the unit box. An object with file
    // geometry and no reader records code 72 with its file.
    static bool ProcessObjects(Scene& scene, GeometryReader reader = nullptr);
    // Every object has points (62), normals (63) and polygons (64); the first that fails adds
    // 70 with its 1-based position in the object list.
    static bool ValidateSceneGeometry(Scene& scene);
    // Every solved object gets its output mesh from its solved elements, back in scene units
    // and its own frame; unsolved objects return to scene units (in the scene frame).
    static bool PostProcessObjects(Scene& scene);

    // Totals of Scene; false when the scene has no objects. The output totals count Surface
    // objects only and keep the file-object, solved-surface and spot-light totals.
    static bool CountTotals(Scene& scene);
    static bool CountOutputTotals(Scene& scene);
    // Empties the geometry and solved elements of every object that is solved; the solver
    // calls it before it hands the final elements to the objects.
    static void ClearSolvedGeometry(Scene& scene);

    // --- The steps, in the order ProcessObject runs them. ---

    // Checks the geometry (67, 68 on a fault), drops mismatched lists, then: degenerate
    // removal, winding, generated light geometry, normals, back sides, transform,
    // reflectances, emission. A failure without a code of its own reports 65.
    static bool ProcessObject(SceneObject& object);
    // Tidies each polygon by index and by position and drops those that collapse, those with
    // an index outside the points, and those of zero area (collinear corners); colour indices
    // stay one per polygon.
    static bool RemoveDegeneratePolygons(SceneObject& object);
    static bool ReverseWinding(SceneObject& object);
    // Unit polygon normals and per-point normals (summed over the polygons at the point when
    // missing). A per-point normal of zero length or not finite is rebuilt from the polygons
    // at the point; one that stays zero (a point no polygon uses) is left zero, never NaN.
    static bool ComputeNormals(SceneObject& object);
    // Points through the transform; normals through the inverse transpose of its linear part.
    // False when there are no points, or the transform is singular or sends a point to
    // infinity.
    static bool ApplyTransform(SceneObject& object);
    static bool ComputeReflectances(SceneObject& object);
    static bool ComputeEmission(SceneObject& object);
    // Centre on the origin, largest box edge scaled to 1. A scene without extent keeps the
    // unit scale (its polygons are all degenerate, so geometry validation rejects it); an
    // extent that overflows to infinity fails.
    static bool NormalizeScene(Scene& scene);
    // Grows every object's box by its points and the scene's box by the objects' boxes (boxes
    // only grow); false when the scene has no objects.
    static bool ComputeSceneBox(Scene& scene);

    // --- Post-processing of one object. ---
    static bool PostProcessObject(SceneObject& object);
    // The solved elements replace the geometry: one polygon per element, corners numbered
    // consecutively and not shared.
    static bool BuildSolvedMesh(SceneObject& object);
    // Adds the scene box centre to every point.
    static bool RestoreCoordinates(SceneObject& object);
    // Applies the inverse transform to points and normals.
    static bool RemoveTransform(SceneObject& object);

    // --- Helpers shared with ObjectUtilities and tests. ---

    // Unnormalised normal of a polygon: (b - a) x (c - a) over its first three corners, or,
    // when those are collinear, Newell's sum over all its corners.
    static Vec3d PolygonNormal(const SceneObject& object, const PolygonIndices& polygon);
    // True when the polygon's area is zero relative to its size (collinear or coincident
    // corners), or its corners are not finite.
    static bool HasZeroArea(const SceneObject& object, const PolygonIndices& polygon);
    // The scene's opposite offset clamped to [0, 1], the distance of a back side.
    static double OppositeOffset(const Scene& scene);
    // 1-based position of the object in its scene's object list; 0 when it is not listed.
    static int ObjectPosition(const SceneObject& object);
    // The object as the console names it: "object \"floor\" (entry 3; geometry file
    // \"room.fact\", index 363)".
    static std::string DescribeObject(const SceneObject& object);
    // Points through `m`, normals through the inverse transpose of its linear part.
    static bool TransformGeometry(SceneObject& object, const Mat4d& m);
};
