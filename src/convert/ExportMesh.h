// ExportMesh: one mesh ready for the glTF and PLY writers — points with unit normals and
// linear radiosity, and polygons — built from a solution's groups or from a scene's lights.
#pragma once

#include <string>
#include <vector>

#include "math/Color.h"
#include "math/Vec3d.h"
#include "scene/Scene.h"

struct FACTFileContents;

struct ExportMesh {
    std::string name;
    std::vector<Vec3d> points;
    std::vector<Vec3d> normals;    // unit length, one per point
    std::vector<Color> radiosity;  // linear, unclamped, one per point
    std::vector<PolygonIndices> polygons;  // triangles and quadrilaterals, 0-based
    bool light = false;            // an emitter added from the scene description

    // Gives every point a unit normal: a stored normal that is finite and not zero is
    // normalised, any other becomes the area-weighted mean of the normals of the polygons
    // using the point, or +y for a point that no polygon with area uses.
    void CompleteNormals();
};

// One mesh per group of the solution that has polygons, named after the group. Groups
// without polygons are left out and named in `warnings`; a group without colours is black.
// False, with `error`, when a point is not a finite number.
bool MeshesFromSolution(const FACTFileContents& solution, std::vector<ExportMesh>& meshes,
                        std::vector<std::string>& warnings, std::string& error);

// The scene description that `scene` names: a file, or in a folder "Orvanth.rcn" or else the
// folder's only ".rcn" file (the copy import keeps, since a clean run deletes "Orvanth.rcn").
// Gives the folder (where its geometry paths start) and the file name within it.
bool FindSceneDescription(const std::string& scene, std::string& folder, std::string& file, std::string& error);

// Appends the emitting lights of that scene description, with their geometry generated or
// loaded and placed as a run would place it, each a mesh whose radiosity is the light's
// emission. False, with `error`, when the scene description or a light's geometry cannot be
// read.
bool AppendSceneLights(const std::string& scene, std::vector<ExportMesh>& meshes, std::string& error);
