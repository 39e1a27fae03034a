// GltfWriter: writes meshes as one binary glTF 2.0 file (.glb) for game engines and viewers.
//
// Each mesh becomes a node with one triangle primitive (quadrilaterals split into two
// triangles) carrying POSITION, NORMAL, COLOR_0 and _RADIOSITY, all float triples:
//   COLOR_0     the display colour: the tone map of the radiosity, linear and within [0, 1]
//               as the format defines vertex colours (viewers encode it for the screen);
//   _RADIOSITY  the unclamped linear radiosity, for engines that do their own tone mapping.
// Solved surfaces use an unlit material (KHR_materials_unlit) with a white base colour, so a
// viewer shows the baked light as it is; lights use an emissive material of their emission's
// hue and exposed strength (KHR_materials_emissive_strength). The exposure and
// the tone curve are recorded in the asset's extras.
#pragma once

#include <string>
#include <vector>

#include "convert/ExportMesh.h"
#include "convert/ToneMap.h"

class GltfWriter {
public:
    // The whole file. Meshes without polygons are left out.
    static std::string Build(const std::vector<ExportMesh>& meshes, const ToneMap& tone, const std::string& sceneName);
    // Builds and writes `path` (through a temporary file); false with `error` on failure.
    static bool Write(const std::string& path, const std::vector<ExportMesh>& meshes, const ToneMap& tone,
                      const std::string& sceneName, std::string& error);
};
