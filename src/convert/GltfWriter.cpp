// GltfWriter: the JSON description and the binary buffer of a .glb file.
#include "convert/GltfWriter.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <sstream>

#include "convert/FileOutput.h"
#include "convert/JsonText.h"

namespace {

// glTF numbers of the kinds of data used here.
constexpr int kFloat = 5126, kUnsignedInt = 5125;
// These are the bufferView targets for vertex attributes and for triangle indices.
constexpr int kArrayBuffer = 34962, kElementArrayBuffer = 34963;
constexpr int kTriangles = 4;

// This writes the least significant byte first whatever the host's byte order, as the format
// requires; 0x46546C67 is written as 67 6C 54 46.
void PutLittle32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFFu);
}

// The binary buffer with its views and accessors, described in JSON as it grows.
class BufferBuilder {
public:
    // A float VEC3 accessor; with `bounds`, also its min and max (POSITION needs them).
    int AddVec3(const std::vector<Vec3d>& values, bool bounds) {
        // Coordinates are narrowed to float, since every accessor here is a float triple.
        std::vector<float> flat;
        flat.reserve(3 * values.size());
        for (const Vec3d& v : values)
            for (int k = 0; k < 3; ++k) flat.push_back(float(v[k]));
        return AddFloats(flat, bounds);
    }
    int AddColors(const std::vector<Color>& values) {
        std::vector<float> flat;
        flat.reserve(3 * values.size());
        for (const Color& c : values)
            for (int k = 0; k < 3; ++k) flat.push_back(c[k]);
        return AddFloats(flat, false);
    }
    int AddIndices(const std::vector<std::uint32_t>& indices) {
        // Each index takes four bytes, matching the unsigned 32-bit component type.
        const int view = AddView(indices.size() * 4, kElementArrayBuffer);
        for (std::uint32_t i : indices) PutLittle32(bin_, i);
        return AddAccessor(view, kUnsignedInt, indices.size(), "SCALAR", "");
    }
    const std::string& Binary() const { return bin_; }
    std::string Views() const { return "[" + views_ + "]"; }
    std::string Accessors() const { return "[" + accessors_ + "]"; }

private:
    int AddFloats(const std::vector<float>& flat, bool bounds) {
        // Three floats make one vertex, so the accessor's count is the number of vertices.
        const std::size_t count = flat.size() / 3;
        // The view's byteOffset is the buffer size before these bytes are appended. Each view
        // therefore starts where the last one ended, and since all data is written in four-byte
        // units, every offset stays four-byte aligned.
        const int view = AddView(flat.size() * 4, kArrayBuffer);
        for (float f : flat) PutLittle32(bin_, std::bit_cast<std::uint32_t>(f));
        std::string extra;
        if (bounds) {
            // The bounds start at the extremes of float, so the first value replaces them. The
            // index i % 3 picks x, y or z from the flat list.
            float lo[3], hi[3];
            std::fill(lo, lo + 3, std::numeric_limits<float>::max());
            std::fill(hi, hi + 3, std::numeric_limits<float>::lowest());
            for (std::size_t i = 0; i < flat.size(); ++i) {
                lo[i % 3] = std::min(lo[i % 3], flat[i]);
                hi[i % 3] = std::max(hi[i % 3], flat[i]);
            }
            // The bounds are printed with single precision, so they match the stored floats
            // exactly.
            extra = ",\"min\":[" + JsonNumber(lo[0], true) + "," + JsonNumber(lo[1], true) + "," + JsonNumber(lo[2], true) +
                    "],\"max\":[" + JsonNumber(hi[0], true) + "," + JsonNumber(hi[1], true) + "," +
                    JsonNumber(hi[2], true) + "]";
        }
        return AddAccessor(view, kFloat, count, "VEC3", extra);
    }
    int AddView(std::size_t bytes, int target) {
        if (!views_.empty()) views_ += ",";
        views_ += "{\"buffer\":0,\"byteOffset\":" + std::to_string(bin_.size()) + ",\"byteLength\":" +
                  std::to_string(bytes) + ",\"target\":" + std::to_string(target) + "}";
        // The returned index is the view's position in the JSON array, which accessors refer to.
        return viewCount_++;
    }
    int AddAccessor(int view, int componentType, std::size_t count, const char* type, const std::string& extra) {
        if (!accessors_.empty()) accessors_ += ",";
        accessors_ += "{\"bufferView\":" + std::to_string(view) + ",\"componentType\":" + std::to_string(componentType) +
                      ",\"count\":" + std::to_string(count) + ",\"type\":\"" + type + "\"" + extra + "}";
        return accessorCount_++;
    }

    // These fields are the binary buffer and the comma-separated JSON bodies of the two arrays,
    // all growing together.
    std::string bin_, views_, accessors_;
    int viewCount_ = 0, accessorCount_ = 0;
};

// Each chunk is padded to a multiple of four bytes: JSON with spaces, binary with zeros. Its
// length field holds the padded length, so 13 bytes of data become 16.
std::string Chunk(std::uint32_t type, std::string data, char pad) {
    while (data.size() % 4 != 0) data += pad;
    std::string out;
    PutLittle32(out, std::uint32_t(data.size()));
    PutLittle32(out, type);
    return out + data;
}

}  // namespace

std::string GltfWriter::Build(const std::vector<ExportMesh>& meshes, const ToneMap& tone, const std::string& sceneName) {
    BufferBuilder buffer;
    std::string nodes, meshText, nodeList;
    // Material 0 shows the baked colours unlit; each light gets an emissive material of its
    // own display colour (vertex colours tint only the base colour, not the emission).
    std::string materials = "{\"name\":\"baked radiosity\",\"pbrMetallicRoughness\":{\"baseColorFactor\":[1,1,1,1],"
                            "\"metallicFactor\":0,\"roughnessFactor\":1},\"extensions\":{\"KHR_materials_unlit\":{}}}";
    // The count holds the meshes actually written, and serves as both mesh and node index.
    // materialCount starts at 1 because material 0, the unlit one, always exists.
    int count = 0, materialCount = 1;
    for (const ExportMesh& m : meshes) {
        std::vector<std::uint32_t> indices;
        for (const PolygonIndices& p : m.polygons) {
            // A quadrilateral (fourth index not negative) is split into triangles 0-1-2 and 0-2-3,
            // which keep its winding.
            for (int k : {0, 1, 2}) indices.push_back(std::uint32_t(p[k]));
            if (p[3] >= 0)
                for (int k : {0, 2, 3}) indices.push_back(std::uint32_t(p[k]));
        }
        // A skipped mesh adds no accessors and does not advance the count, so later meshes keep
        // consecutive indices.
        if (indices.empty() || m.points.empty()) continue;
        std::vector<Color> display(m.radiosity.size());
        std::transform(m.radiosity.begin(), m.radiosity.end(), display.begin(),
                       [&tone](const Color& c) { return tone.Display(c); });
        // The five accessors of each mesh are added in a fixed order: position, normal, display
        // colour, radiosity, then indices. Their returned numbers are what the primitive below
        // refers to.
        const int position = buffer.AddVec3(m.points, true);
        const int normal = buffer.AddVec3(m.normals, false);
        const int color = buffer.AddColors(display);
        const int radiosity = buffer.AddColors(m.radiosity);
        const int index = buffer.AddIndices(indices);
        const std::string sep = count == 0 ? "" : ",";
        int material = 0;
        if (m.light) {
            // The emission's hue as the emissive factor, its exposed strength as the
            // emissive strength, so that a renderer with its own tone mapping sees the lamp
            // as bright as the radiosity beside it.
            const Color e = m.radiosity.front();
            // The floor of 1e-30 keeps a black lamp from dividing by zero. An emission of (4, 2,
            // 1) gives an emissive factor of (1, 0.5, 0.25) and a strength of 4 times the
            // exposure.
            const double peak = std::max({double(e.r), double(e.g), double(e.b), 1e-30});
            materials += ",{\"name\":" + JsonString(m.name) + ",\"pbrMetallicRoughness\":{\"baseColorFactor\":[0,0,0,1],"
                         "\"metallicFactor\":0,\"roughnessFactor\":1},\"emissiveFactor\":[" +
                         JsonNumber(e.r / peak, true) + "," + JsonNumber(e.g / peak, true) + "," +
                         JsonNumber(e.b / peak, true) + "],\"extensions\":{\"KHR_materials_emissive_strength\":"
                         "{\"emissiveStrength\":" + JsonNumber(peak * tone.exposure, true) + "}}}";
            // Each light gets the next material index, in the order its material was appended to
            // the array.
            material = materialCount++;
        }
        meshText += sep + "{\"name\":" + JsonString(m.name) + ",\"primitives\":[{\"attributes\":{\"POSITION\":" +
                    std::to_string(position) + ",\"NORMAL\":" + std::to_string(normal) +
                    ",\"COLOR_0\":" + std::to_string(color) + ",\"_RADIOSITY\":" + std::to_string(radiosity) +
                    "},\"indices\":" + std::to_string(index) + ",\"material\":" + std::to_string(material) +
                    ",\"mode\":" + std::to_string(kTriangles) + "}]}";
        // The node's mesh index is the same count as the mesh's position in the meshes array, so
        // nodes and meshes pair one to one.
        nodes += sep + "{\"name\":" + JsonString(m.name) + ",\"mesh\":" + std::to_string(count) + "}";
        nodeList += sep + std::to_string(count);
        ++count;
    }
    std::ostringstream json;
    json << "{\"asset\":{\"version\":\"2.0\",\"generator\":\"Orvanth export\",\"extras\":{\"exposure\":"
         << JsonNumber(tone.exposure) << ",\"toneCurve\":" << JsonString(ToneMap::CurveName(tone.curve))
         << ",\"color0\":\"tone-mapped linear radiosity\",\"_RADIOSITY\":\"linear radiosity, unclamped\"}},"
         << "\"extensionsUsed\":[\"KHR_materials_unlit\""
         << (materialCount > 1 ? ",\"KHR_materials_emissive_strength\"" : "") << "],"
         << "\"scene\":0,\"scenes\":[{\"name\":" << JsonString(sceneName) << ",\"nodes\":[" << nodeList << "]}],"
         << "\"nodes\":[" << nodes << "],\"meshes\":[" << meshText << "],"
         << "\"materials\":[" << materials << "],"
         << "\"accessors\":" << buffer.Accessors() << ",\"bufferViews\":" << buffer.Views() << ","
         << "\"buffers\":[{\"byteLength\":" << buffer.Binary().size() << "}]}";

    const std::string jsonChunk = Chunk(0x4E4F534Au, json.str(), ' ');  // "JSON"
    const std::string binChunk = Chunk(0x004E4942u, buffer.Binary(), '\0');  // "BIN"
    std::string out;
    PutLittle32(out, 0x46546C67u);  // "glTF"
    PutLittle32(out, 2);
    // The total length is the 12-byte header plus both chunks, each of which includes its own
    // 8-byte header.
    PutLittle32(out, std::uint32_t(12 + jsonChunk.size() + binChunk.size()));
    return out + jsonChunk + binChunk;
}

bool GltfWriter::Write(const std::string& path, const std::vector<ExportMesh>& meshes, const ToneMap& tone,
                       const std::string& sceneName, std::string& error) {
    // Build runs first, so a failure there leaves any existing file at the path as it was.
    return WriteFileReplacing(path, Build(meshes, tone, sceneName), error);
}
