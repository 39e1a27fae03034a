// PlyWriter: writes meshes as one binary little-endian PLY file, all meshes in one vertex and
// one face list. Each vertex has x, y, z and nx, ny, nz (float), red, green, blue (uchar: the
// display colour of the tone map, sRGB-encoded as viewers expect 8-bit colours to be) and
// radiosity_r, radiosity_g, radiosity_b (float: the linear, unclamped radiosity). Faces keep
// their triangles and quadrilaterals.
#pragma once

#include <string>
#include <vector>

#include "convert/ExportMesh.h"
#include "convert/ToneMap.h"

class PlyWriter {
public:
    static std::string Build(const std::vector<ExportMesh>& meshes, const ToneMap& tone);
    static bool Write(const std::string& path, const std::vector<ExportMesh>& meshes, const ToneMap& tone,
                      std::string& error);
};
