// Mesh data shared by the elements: the per-vertex arrays of the one scene mesh and the
// per-object record through which an element reaches them and its object's emission.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "math/Color.h"
#include "math/Vec3d.h"

// The per-vertex attribute arrays of the shared mesh. Element corners index them through
// four separate index sets (position, colour, normal, texture coordinate), so the arrays
// may have different lengths: mesh joining adds colour entries that have no position.
// Subdivision appends new vertices to every array that the element's corners use.
struct MeshArrays {
    std::vector<Color> colors;
    std::vector<Vec3d> positions;
    std::vector<Vec3d> normals;                    // empty when the mesh carries no normals
    std::vector<std::array<double, 2>> texCoords;  // empty when the scene has no texture vertices
};

// One record per scene object, owned by the method framework. Every element of the object
// points at it; it leads to the shared arrays and carries the object's emission.
struct MeshRecord {
    Color baseColor;
    Color emission;
    MeshArrays* arrays = nullptr;
    std::int32_t objectIndex = -1;
};
