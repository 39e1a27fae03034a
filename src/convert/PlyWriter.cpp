// PlyWriter: header and binary body of a PLY file.
#include "convert/PlyWriter.h"

#include <bit>
#include <cstdint>

#include "convert/FileOutput.h"

namespace {
// Appends v as four bytes, least significant first, to match the binary_little_endian format that
// the header declares. For example, 0x01020304 appends the bytes 04 03 02 01.
void PutLittle32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFFu);
}
// The value is narrowed to float because the header declares these properties as float. bit_cast
// then reinterprets the float's bits as a uint32, so they go out in the same little-endian byte
// order.
void PutFloat(std::string& out, double v) { PutLittle32(out, std::bit_cast<std::uint32_t>(float(v))); }
}  // namespace

std::string PlyWriter::Build(const std::vector<ExportMesh>& meshes, const ToneMap& tone) {
    // Both counts are totalled over all meshes before anything is written, because the header must
    // state the element counts ahead of the body.
    std::size_t vertices = 0, faces = 0;
    for (const ExportMesh& m : meshes) {
        vertices += m.points.size();
        faces += m.polygons.size();
    }
    std::string out =
        "ply\nformat binary_little_endian 1.0\ncomment written by Orvanth export\n"
        "comment red green blue: display colour (exposure " + std::to_string(tone.exposure) + ", tone curve " +
        ToneMap::CurveName(tone.curve) + ", sRGB); radiosity_*: linear radiosity\n"
        "element vertex " + std::to_string(vertices) + "\n"
        "property float x\nproperty float y\nproperty float z\n"
        "property float nx\nproperty float ny\nproperty float nz\n"
        "property uchar red\nproperty uchar green\nproperty uchar blue\n"
        "property float radiosity_r\nproperty float radiosity_g\nproperty float radiosity_b\n"
        "element face " + std::to_string(faces) + "\n"
        "property list uchar int vertex_indices\nend_header\n";
    // Each vertex record follows the property order of the header: position, normal, three colour
    // bytes, then linear radiosity. normals and radiosity are read at the point's index, so they
    // are expected to be at least as long as points.
    for (const ExportMesh& m : meshes)
        for (std::size_t i = 0; i < m.points.size(); ++i) {
            for (int k = 0; k < 3; ++k) PutFloat(out, m.points[i][k]);
            for (int k = 0; k < 3; ++k) PutFloat(out, m.normals[i][k]);
            const Color display = tone.Display(m.radiosity[i]);
            for (int k = 0; k < 3; ++k) out += static_cast<char>(ToneMap::SrgbByte(display[k]));
            for (int k = 0; k < 3; ++k) PutFloat(out, m.radiosity[i][k]);
        }
    // base shifts each mesh's local indices into the combined vertex list. If the first mesh has
    // 10 points, index 2 of the second mesh is written as 12.
    std::uint32_t base = 0;
    for (const ExportMesh& m : meshes) {
        for (const PolygonIndices& p : m.polygons) {
            // A negative fourth index marks a triangle. The list is written as a one-byte count of
            // 3 or 4, then that many 32-bit indices.
            const int n = p[3] < 0 ? 3 : 4;
            out += static_cast<char>(n);
            for (int k = 0; k < n; ++k) PutLittle32(out, base + std::uint32_t(p[k]));
        }
        base += std::uint32_t(m.points.size());
    }
    return out;
}

bool PlyWriter::Write(const std::string& path, const std::vector<ExportMesh>& meshes, const ToneMap& tone,
                      std::string& error) {
    // The whole file is built in memory first, then passed to WriteFileReplacing, which reports
    // failure through error.
    return WriteFileReplacing(path, Build(meshes, tone), error);
}
