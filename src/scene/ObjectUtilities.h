// ObjectUtilities: per-object geometry operations of scene processing that need more than the
// object's own lists — the spot light's cup (which adds an object to the scene), the back side
// of a double-sided surface, and the checks that keep malformed geometry from the solver.
#pragma once

#include <cstdint>

class SceneObject;

// Which rule a geometry check found broken, and the offending value.
struct GeometryFault {
    enum class Kind {
        None,
        VertexIndex,        // a polygon index lies outside the object's points
        ColorIndex,         // a polygon colour index lies outside the colour table
        ColorIndexCount,    // the colour table is used but there is not one index per polygon
        NonFinitePoint,     // a point has an infinite or NaN coordinate
    };
    Kind kind = Kind::None;
    std::int64_t value = 0;  // the offending index (or point number)
    explicit operator bool() const { return kind != Kind::None; }
};

class ObjectUtilities {
public:
    // The spot light becomes "cup_light_bulb", a disc of 16 triangles of radius r at height
    // h = r / tan(outer angle), facing -y; a second object "cup_light_cylinder" (an open wall
    // of 16 quadrilaterals from the disc's rim down to y = 0, emitting nothing) is appended to
    // the scene. The cylinder takes the bulb's transform so that the two parts stay together.
    // False when the object is not a SpotLight or the radius or angle give no finite cup.
    // Out of memory for the cylinder: reports 163 and rethrows std::bad_alloc.
    static bool CreateCupLight(SceneObject& object);

    // Gives a double-sided surface a back-facing copy of every point and polygon, moved by the
    // scene's (clamped) opposite offset against the normals. No polygons: reports 61.
    static bool ConstructOppositeSides(SceneObject& object);

    // After processing: points (62), then normals of either kind (63), then polygons (64).
    static bool ValidateGeometry(const SceneObject& object);

    // The indices and points the processing steps read from: every polygon index within the
    // points, every colour index within the colour table (one per polygon) when the table is
    // used, every coordinate finite. Reports nothing.
    static GeometryFault CheckGeometry(const SceneObject& object);

    // Drops lists whose length does not match what they describe, so that no later step reads
    // past them: per-point normals or texture vertices not one per point, polygon normals not
    // one per polygon, unused colour indices not one per polygon. Returns true when it dropped
    // anything.
    static bool DropMismatchedLists(SceneObject& object);
};
