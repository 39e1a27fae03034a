// RadAttributes: the per-vertex arrays of the one shared mesh of a scene (colours,
// positions, normals, texture coordinates), and RadObjectRecord, the per-object record
// through which an element reaches those arrays and its object's colour and emission.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "math/Color.h"
#include "math/Vec3d.h"
#include "scene/Scene.h"

// Element vertex indices index the positions; colour indices the colours; normal and
// texture indices their own arrays. The arrays only grow while a solve subdivides.
class RadAttributes {
public:
    RadAttributes() = default;
    RadAttributes(const RadAttributes&) = delete;
    RadAttributes& operator=(const RadAttributes&) = delete;

    std::vector<Color>* Colors() const { return colors.get(); }
    std::vector<Vec3d>* Positions() const { return positions.get(); }
    std::vector<Vec3d>* Normals() const { return normals.get(); }
    // Null when the scene has no texture coordinates.
    std::vector<TexCoord>* TexCoords() const { return texCoords.get(); }

    // Drops all four arrays.
    void ReleaseAttributes();

protected:
    std::unique_ptr<std::vector<Color>> colors;
    std::unique_ptr<std::vector<Vec3d>> positions;
    std::unique_ptr<std::vector<Vec3d>> normals;
    std::unique_ptr<std::vector<TexCoord>> texCoords;
};

// One record per scene object, held by the method; every element of the object points to
// it. The array pointers are refreshed whenever the mesh set-up rebuilds an array.
struct RadObjectRecord {
    Color baseColor;                              // the object's first colour
    Color emission;                               // the object's emitted radiosity
    std::vector<Color>* colors = nullptr;
    std::vector<Vec3d>* positions = nullptr;
    std::vector<Vec3d>* normals = nullptr;
    std::vector<TexCoord>* texCoords = nullptr;   // null when the scene has none
    std::int32_t objectIndex = -1;                // index of the object in the scene

    // Points the record at the current arrays of the mesh.
    void Attach(const RadAttributes& attributes) {
        colors = attributes.Colors();
        positions = attributes.Positions();
        normals = attributes.Normals();
        texCoords = attributes.TexCoords();
    }
};
