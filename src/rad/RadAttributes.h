// RadAttributes: the per-vertex arrays of the one shared mesh of a scene (colours,
// positions, normals, texture coordinates), held by the radiosity method. Elements reach
// them through their object's MeshRecord.
#pragma once

#include "rad/Mesh.h"

// Element vertex indices index the positions; colour indices the colours; normal and
// texture indices their own arrays. The arrays only grow while a solve subdivides.
class RadAttributes {
public:
    RadAttributes() = default;
    RadAttributes(const RadAttributes&) = delete;
    RadAttributes& operator=(const RadAttributes&) = delete;

    MeshArrays& Attributes() { return attributes; }
    const MeshArrays& Attributes() const { return attributes; }
    // Texture coordinates exist only when the scene has texture vertices.
    bool HasTexCoords() const { return !attributes.texCoords.empty(); }

    // Empties all four arrays and gives their memory back.
    void ReleaseAttributes();

protected:
    MeshArrays attributes;
};
