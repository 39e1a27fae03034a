// make_examples: writes the bundled example scenes, each an "Orvanth.rcn" scene description
// plus the FACT file that its objects' geometry comes from (written by our FACT writer, so the
// group offsets the descriptions name are those of a real file):
//   cornell/  a box-shaped room with white floor, ceiling and back wall, a red left and a green
//             right wall, two blocks and a light panel under the ceiling (millimetres);
//   room/     a furnished room (table, sofa, a cabinet placed by a transform, a double-sided
//             screen, a two-coloured rug given inline) lit by two spot lights (metres);
//   gltf-room/ a glTF 2.0 model for the import example (not a scene folder): a room open at
//             the front, a table and a cabinet that share one box mesh placed by their nodes'
//             transforms, and a lamp panel with an emissive material (metres).
//
//   orv_make_examples <examples folder>           writes <folder>/cornell, room and gltf-room
//   orv_make_examples --check <examples folder>   regenerates into a temporary folder and
//                                                 compares byte for byte; exit status 1 on a
//                                                 difference
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "convert/Base64.h"
#include "fact/FACTFileReader.h"
#include "fact/FACTWriter.h"
#include "math/Color.h"
#include "math/Vec3d.h"
#include "report/ErrorLog.h"
#include "scene/Scene.h"

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------------------
// Geometry

// Polygons with their own corners (corners are not shared between faces, so each face keeps
// a hard edge and its own normal).
struct Mesh {
    std::vector<Vec3d> points;
    std::vector<Vec3d> normals;
    std::vector<PolygonIndices> polygons;

    // A planar quadrilateral given in cyclic order, wound so that its normal (b - a) x (c - a)
    // points along `facing`.
    void AddQuad(Vec3d a, Vec3d b, Vec3d c, Vec3d d, const Vec3d& facing) {
        Vec3d n = Cross(b - a, c - a);
        if (Dot(n, facing) < 0.0) {
            std::swap(a, d);
            std::swap(b, c);
            n = -n;
        }
        const auto first = static_cast<std::int32_t>(points.size());
        for (const Vec3d& p : {a, b, c, d}) {
            points.push_back(p);
            normals.push_back(n.Normalized());
        }
        polygons.push_back({first, first + 1, first + 2, first + 3});
    }

    // An axis-aligned box; `inward` turns every face towards the inside (a room). Faces listed
    // in `skip` (0..5 for -x, +x, -y, +y, -z, +z) are left out, e.g. a bottom resting on the
    // floor.
    void AddBox(const Vec3d& lo, const Vec3d& hi, bool inward = false, std::vector<int> skip = {}) {
        for (int axis = 0; axis < 3; ++axis) {
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            for (int side = 0; side < 2; ++side) {
                if (std::find(skip.begin(), skip.end(), 2 * axis + side) != skip.end()) continue;
                Vec3d corner[4];
                for (int k = 0; k < 4; ++k) {
                    corner[k][axis] = side ? hi[axis] : lo[axis];
                    corner[k][u] = (k == 1 || k == 2) ? hi[u] : lo[u];
                    corner[k][v] = (k >= 2) ? hi[v] : lo[v];
                }
                Vec3d facing;
                facing[axis] = (side ? 1.0 : -1.0) * (inward ? -1.0 : 1.0);
                AddQuad(corner[0], corner[1], corner[2], corner[3], facing);
            }
        }
    }

    // A block standing on y = 0 whose top is the quadrilateral `top` (cyclic order, all at one
    // height): the top and the four sides, facing out. The bottom rests on the floor.
    void AddPrism(const Vec3d (&top)[4]) {
        Vec3d centre;
        for (const Vec3d& p : top) centre += p * 0.25;
        AddQuad(top[0], top[1], top[2], top[3], {0, 1, 0});
        for (int i = 0; i < 4; ++i) {
            const Vec3d a = top[i], b = top[(i + 1) % 4];
            const Vec3d a0(a.x, 0.0, a.z), b0(b.x, 0.0, b.z);
            Vec3d out = (a + b) * 0.5 - centre;
            out.y = 0.0;
            AddQuad(a, b, b0, a0, out);
        }
    }
};

// ---------------------------------------------------------------------------------------
// Scene description text

std::string Number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

// Colours are single precision: six digits give them back exactly as written here.
std::string Channel(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", double(value));
    return text;
}

std::string Triple(const Color& c) { return "{ " + Channel(c.r) + " " + Channel(c.g) + " " + Channel(c.b) + " }"; }

std::string PathBlock(const std::string& name) {
    return "{ total { 1 } name { \"" + name + "\" } }";
}

// An object whose geometry lives in the FACT file.
struct FileObject {
    std::string name;
    Color color;
    double reflectance = 1.0;
    Mesh mesh;
    std::string transform;  // sixteen numbers, or empty for none
    bool doubleSided = false;
};

std::string FileObjectText(const FileObject& o, const std::string& factName, std::uint32_t index) {
    std::ostringstream s;
    s << "  object {\n"
      << "    name { \"" << o.name << "\" }\n"
      << "    color " << Triple(o.color) << "\n"
      << "    reflectance { " << Number(o.reflectance) << " }\n";
    if (!o.transform.empty()) s << "    transform { " << o.transform << " }\n";
    s << "    solution_control { cast { true } solve { tesselate }"
      << (o.doubleSided ? " surface { double_sided }" : "") << " }\n"
      << "    geometry_file { file " << PathBlock(factName) << " index { " << index << " } }\n"
      << "  }\n";
    return s.str();
}

// Inline geometry of a "geometry" block: points, and polygons with a colour index each when
// `colorIndices` is given.
std::string InlineGeometryText(const Mesh& mesh, const std::vector<Color>& colorTable,
                               const std::vector<int>& colorIndices) {
    std::ostringstream s;
    s << "    geometry {\n      vertex_size { " << mesh.points.size() << " }\n      vertex {";
    for (const Vec3d& p : mesh.points) s << "\n        " << Number(p.x) << " " << Number(p.y) << " " << Number(p.z);
    s << "\n      }\n";
    if (!colorTable.empty()) {
        s << "      polycolor_size { " << colorTable.size() << " }\n      polycolor {";
        for (const Color& c : colorTable) s << "  " << Channel(c.r) << " " << Channel(c.g) << " " << Channel(c.b);
        s << " }\n";
    }
    s << "      polygon_size { " << mesh.polygons.size() << " }\n      " << (colorIndices.empty() ? "polygon" : "cpolygon")
      << " {";
    for (std::size_t i = 0; i < mesh.polygons.size(); ++i) {
        const auto& p = mesh.polygons[i];
        s << "\n        ";
        if (!colorIndices.empty()) s << colorIndices[i] << "  ";
        s << (p[3] < 0 ? 3 : 4) << " " << p[0] << " " << p[1] << " " << p[2];
        if (p[3] >= 0) s << " " << p[3];
    }
    s << "\n      }\n    }\n";
    return s.str();
}

// ---------------------------------------------------------------------------------------
// Writing

// Writes the FACT file of `objects` and returns the byte offset of each object's group.
bool WriteGeometryFile(const fs::path& file, const std::vector<FileObject>& objects, std::vector<std::uint32_t>& offsets) {
    Scene scene;
    scene.version = 1000;
    scene.solutionId = 1;
    scene.solutionFile = file.string();
    for (const FileObject& o : objects) {
        SceneObject& object = scene.AddObject(ObjectKind::Surface);
        object.name = o.name;
        object.solve = true;
        object.points = o.mesh.points;
        object.normals = o.mesh.normals;
        object.polygons = o.mesh.polygons;
        object.vertexColors.assign(o.mesh.points.size(), o.color);
    }
    FACTWriter writer;
    if (!writer.WriteFile(scene, false, 0.0)) {
        std::cerr << "make_examples: cannot write " << file << ":" << ErrorLog::ReportText() << "\n";
        return false;
    }
    FACTFileContents contents;
    FACTFileReader reader;
    if (!reader.Read(file.string(), contents)) {
        std::cerr << "make_examples: " << reader.Error() << "\n";
        return false;
    }
    offsets.clear();
    for (const FACTGroup& g : contents.groups) offsets.push_back(static_cast<std::uint32_t>(g.offset));
    if (offsets.size() != objects.size()) {
        std::cerr << "make_examples: " << file << " holds " << offsets.size() << " groups, expected " << objects.size() << "\n";
        return false;
    }
    return true;
}

bool WriteText(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) std::cerr << "make_examples: cannot write " << file << "\n";
    return bool(out);
}

std::string SceneHeader(const std::string& comment, const std::string& name, const std::string& solutionFile,
                        const std::string& options) {
    std::ostringstream s;
    s << comment << "// Generated by tools/make_examples.cpp; regenerate rather than edit.\n"
      << "scene {\n"
      << "  name { \"" << name << "\" }\n"
      << "  version { 1000 }\n"
      << "  solution_id { 1 }\n"
      << "  solution_control {\n" << options << "  }\n"
      << "  file " << PathBlock(solutionFile) << "\n";
    return s.str();
}

// ---------------------------------------------------------------------------------------
// The Cornell-box-like room

bool WriteCornell(const fs::path& folder) {
    const double w = 555.0, h = 548.8, d = 559.2;  // millimetres; the box is open at z = 0
    const Color white(0.74f, 0.74f, 0.74f), red(0.63f, 0.065f, 0.05f), green(0.15f, 0.48f, 0.09f);

    std::vector<FileObject> objects(7);
    objects[0] = {"floor", white, 1.0, {}, "", false};
    objects[0].mesh.AddQuad({0, 0, 0}, {w, 0, 0}, {w, 0, d}, {0, 0, d}, {0, 1, 0});
    objects[1] = {"ceiling", white, 1.0, {}, "", false};
    objects[1].mesh.AddQuad({0, h, 0}, {w, h, 0}, {w, h, d}, {0, h, d}, {0, -1, 0});
    objects[2] = {"back wall", white, 1.0, {}, "", false};
    objects[2].mesh.AddQuad({0, 0, d}, {w, 0, d}, {w, h, d}, {0, h, d}, {0, 0, -1});
    // Seen from the open side (looking along +z) the left wall is the one at x = w.
    objects[3] = {"left wall", red, 1.0, {}, "", false};
    objects[3].mesh.AddQuad({w, 0, 0}, {w, 0, d}, {w, h, d}, {w, h, 0}, {-1, 0, 0});
    objects[4] = {"right wall", green, 1.0, {}, "", false};
    objects[4].mesh.AddQuad({0, 0, 0}, {0, 0, d}, {0, h, d}, {0, h, 0}, {1, 0, 0});
    objects[5] = {"short block", white, 1.0, {}, "", false};
    const Vec3d shortTop[4] = {{130, 165, 65}, {82, 165, 225}, {240, 165, 272}, {290, 165, 114}};
    objects[5].mesh.AddPrism(shortTop);
    objects[6] = {"tall block", white, 1.0, {}, "", false};
    const Vec3d tallTop[4] = {{423, 330, 247}, {265, 330, 296}, {314, 330, 456}, {472, 330, 406}};
    objects[6].mesh.AddPrism(tallTop);

    std::vector<std::uint32_t> offsets;
    if (!WriteGeometryFile(folder / "cornell.fact", objects, offsets)) return false;

    // The light panel hangs half a millimetre under the ceiling, facing down.
    Mesh panel;
    const double y = h - 0.5;
    panel.AddQuad({213, y, 227}, {343, y, 227}, {343, y, 332}, {213, y, 332}, {0, -1, 0});

    // A finer oracle threshold than the default: the mesh follows the shadows and the
    // colour bleeding closely, and the solve still takes a fraction of a second.
    std::string text = SceneHeader("// A Cornell-box-like room: white floor, ceiling and back wall, red left wall,\n"
                                   "// green right wall, two white blocks, a light panel under the ceiling.\n",
                                   "Cornell box", "cornell_solution.fact",
                                   "    method { hierarchical }\n    limit_time { 1800 }\n    error { 0.01 }\n    kFError { 0.001 }\n");
    text += "  light {\n    name { \"ceiling light\" }\n    color " + Triple({1.0f, 0.85f, 0.6f}) +
            "\n    lux { 1 }\n    intensity { 30 }\n";
    text += InlineGeometryText(panel, {}, {});
    text += "  }\n";
    for (std::size_t i = 0; i < objects.size(); ++i) text += FileObjectText(objects[i], "cornell.fact", offsets[i]);
    text += "}\n";
    return WriteText(folder / "Orvanth.rcn", text);
}

// ---------------------------------------------------------------------------------------
// The furnished room

bool WriteRoom(const fs::path& folder) {
    const double w = 6.0, h = 2.8, d = 5.0;  // metres
    // Faces of a box, by the axis direction they face.
    constexpr int kBottom = 2, kTop = 3, kFront = 4, kBack = 5;  // -y, +y, -z, +z

    std::vector<FileObject> objects;
    {
        FileObject floor{"floor", {0.55f, 0.38f, 0.22f}, 0.9, {}, "", false};
        floor.mesh.AddQuad({0, 0, 0}, {w, 0, 0}, {w, 0, d}, {0, 0, d}, {0, 1, 0});
        objects.push_back(floor);
        FileObject ceiling{"ceiling", {0.92f, 0.92f, 0.9f}, 0.85, {}, "", false};
        ceiling.mesh.AddQuad({0, h, 0}, {w, h, 0}, {w, h, d}, {0, h, d}, {0, -1, 0});
        objects.push_back(ceiling);
        FileObject walls{"walls", {0.85f, 0.8f, 0.7f}, 0.8, {}, "", false};
        walls.mesh.AddBox({0, 0, 0}, {w, h, d}, true, {2, 3});  // four walls, facing in
        objects.push_back(walls);
    }
    {
        FileObject table{"table", {0.45f, 0.3f, 0.18f}, 0.8, {}, "", false};
        table.mesh.AddBox({2.2, 0.72, 1.8}, {3.8, 0.76, 2.8});
        // Legs without their tops, which the table top covers.
        for (const auto& [x, z] : std::vector<std::pair<double, double>>{{2.25, 1.85}, {3.7, 1.85}, {2.25, 2.7}, {3.7, 2.7}})
            table.mesh.AddBox({x, 0, z}, {x + 0.05, 0.72, z + 0.05}, false, {kBottom, kTop});
        objects.push_back(table);
    }
    {
        FileObject sofa{"sofa", {0.6f, 0.15f, 0.15f}, 0.8, {}, "", false};
        // Seat and back meet at z = 4.6; the faces where they touch are left out, and only the
        // part of the back's front face above the seat remains.
        sofa.mesh.AddBox({0.3, 0, 3.9}, {2.3, 0.45, 4.6}, false, {kBottom, kBack});
        sofa.mesh.AddBox({0.3, 0, 4.6}, {2.3, 0.9, 4.8}, false, {kBottom, kFront});
        sofa.mesh.AddQuad({0.3, 0.45, 4.6}, {2.3, 0.45, 4.6}, {2.3, 0.9, 4.6}, {0.3, 0.9, 4.6}, {0, 0, -1});
        objects.push_back(sofa);
    }
    {
        // Modelled around its own origin and placed by its transform: turned 20 degrees about
        // the vertical, moved to (4.9, 0, 0.7).
        FileObject cabinet{"cabinet", {0.3f, 0.45f, 0.6f}, 0.8, {}, "", false};
        cabinet.mesh.AddBox({-0.5, 0, -0.25}, {0.5, 1.8, 0.25}, false, {kBottom});
        const double a = 20.0 * std::numbers::pi / 180.0;
        cabinet.transform = Number(std::cos(a)) + " 0 " + Number(-std::sin(a)) + " 0  0 1 0 0  " + Number(std::sin(a)) +
                            " 0 " + Number(std::cos(a)) + " 0  4.9 0 0.7 1";
        objects.push_back(cabinet);
    }
    {
        FileObject screen{"screen", {0.9f, 0.85f, 0.6f}, 0.8, {}, "", true};
        screen.mesh.AddQuad({4.2, 0.05, 2.9}, {4.2, 0.05, 4.1}, {4.2, 1.75, 4.1}, {4.2, 1.75, 2.9}, {-1, 0, 0});
        objects.push_back(screen);
    }

    std::vector<std::uint32_t> offsets;
    if (!WriteGeometryFile(folder / "room.fact", objects, offsets)) return false;

    std::string text = SceneHeader("// A furnished room lit by two spot lights: table, sofa, a cabinet placed by a\n"
                                   "// transform, a double-sided screen and a two-coloured rug given inline.\n",
                                   "Furnished room", "room_solution.fact",
                                   "    method { hierarchical }\n    limit_time { 1800 }\n    opposite_offset { 0.002 }\n");
    struct Spot {
        const char* name;
        double x, y, z, radius, outerAngle;
    };
    for (const Spot& s : {Spot{"table spot", 3.0, 2.5, 2.3, 0.1, 45.0}, Spot{"sofa spot", 1.3, 2.5, 4.1, 0.08, 35.0}}) {
        text += "  light {\n    name { \"" + std::string(s.name) + "\" }\n    color " + Triple({1.0f, 0.9f, 0.75f}) +
                "\n    lux { 1 }\n    intensity { 300 }\n    geometry_cup { radius { " + Number(s.radius) +
                " } outer_angle { " + Number(s.outerAngle) + " } inner_angle { " + Number(s.outerAngle / 2) +
                " } }\n    transform { 1 0 0 0  0 1 0 0  0 0 1 0  " + Number(s.x) + " " + Number(s.y) + " " +
                Number(s.z) + " 1 }\n  }\n";
    }
    for (std::size_t i = 0; i < objects.size(); ++i) text += FileObjectText(objects[i], "room.fact", offsets[i]);

    // A 2 x 2 chequered rug a few millimetres above the floor, its colours given per polygon.
    Mesh rug;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            const double x0 = 0.8 + 0.6 * i, z0 = 2.8 + 0.5 * j, y = 0.004;
            rug.AddQuad({x0, y, z0}, {x0 + 0.6, y, z0}, {x0 + 0.6, y, z0 + 0.5}, {x0, y, z0 + 0.5}, {0, 1, 0});
        }
    text += "  object {\n    name { \"rug\" }\n    color { 1 1 1 }\n    reflectance { 0.8 }\n"
            "    solution_control { cast { true } solve { tesselate } }\n";
    text += InlineGeometryText(rug, {{0.7f, 0.2f, 0.15f}, {0.85f, 0.8f, 0.6f}}, {0, 1, 1, 0});
    text += "  }\n}\n";
    return WriteText(folder / "Orvanth.rcn", text);
}

// ---------------------------------------------------------------------------------------
// The glTF model of the import example

// A glTF 2.0 file with its buffer embedded as a data URI: one node per entry of `nodes`, each
// naming a mesh by its index and giving its transform as JSON members.
struct GltfMesh {
    std::string name;
    Mesh mesh;
    int material;
};
struct GltfNode {
    std::string name;
    int mesh;
    std::string transform;  // e.g. "\"translation\":[1,2,3]", or empty
};

std::string GltfText(const std::vector<GltfMesh>& meshes, const std::vector<GltfNode>& nodes, const std::string& materials) {
    std::string bin, views, accessors, meshText;
    auto view = [&](const std::string& bytes, int target) {
        while (bin.size() % 4) bin += '\0';
        if (!views.empty()) views += ",";
        views += "{\"buffer\":0,\"byteOffset\":" + std::to_string(bin.size()) + ",\"byteLength\":" +
                 std::to_string(bytes.size()) + ",\"target\":" + std::to_string(target) + "}";
        bin += bytes;
    };
    int index = 0;
    for (const GltfMesh& m : meshes) {
        std::string positions, normals, indices;
        auto put = [](std::string& out, const void* value, std::size_t size) { out.append(static_cast<const char*>(value), size); };
        Vec3d lo(1e30, 1e30, 1e30), hi = -lo;
        for (std::size_t i = 0; i < m.mesh.points.size(); ++i)
            for (int k = 0; k < 3; ++k) {
                const float p = float(m.mesh.points[i][k]), n = float(m.mesh.normals[i][k]);
                put(positions, &p, 4);
                put(normals, &n, 4);
                lo[k] = std::min(lo[k], double(p));
                hi[k] = std::max(hi[k], double(p));
            }
        std::size_t count = 0;
        for (const PolygonIndices& q : m.mesh.polygons)
            for (int k : {0, 1, 2, 0, 2, 3}) {
                const auto i = std::uint16_t(q[k]);
                put(indices, &i, 2);
                ++count;
            }
        view(positions, 34962);
        view(normals, 34962);
        view(indices, 34963);
        const std::string sep = index ? "," : "";
        const std::string v = std::to_string(3 * index);
        accessors += sep + "{\"bufferView\":" + v + ",\"componentType\":5126,\"count\":" +
                     std::to_string(m.mesh.points.size()) + ",\"type\":\"VEC3\",\"min\":[" + Number(lo.x) + "," +
                     Number(lo.y) + "," + Number(lo.z) + "],\"max\":[" + Number(hi.x) + "," + Number(hi.y) + "," +
                     Number(hi.z) + "]}";
        accessors += ",{\"bufferView\":" + std::to_string(3 * index + 1) + ",\"componentType\":5126,\"count\":" +
                     std::to_string(m.mesh.points.size()) + ",\"type\":\"VEC3\"}";
        accessors += ",{\"bufferView\":" + std::to_string(3 * index + 2) + ",\"componentType\":5123,\"count\":" +
                     std::to_string(count) + ",\"type\":\"SCALAR\"}";
        meshText += sep + "\n    {\"name\":\"" + m.name + "\",\"primitives\":[{\"attributes\":{\"POSITION\":" + v +
                    ",\"NORMAL\":" + std::to_string(3 * index + 1) + "},\"indices\":" + std::to_string(3 * index + 2) +
                    ",\"material\":" + std::to_string(m.material) + "}]}";
        ++index;
    }
    std::string nodeText, nodeList;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const GltfNode& n = nodes[i];
        nodeText += std::string(i ? "," : "") + "\n    {\"name\":\"" + n.name + "\",\"mesh\":" + std::to_string(n.mesh) +
                    (n.transform.empty() ? "" : "," + n.transform) + "}";
        nodeList += (i ? "," : "") + std::to_string(i);
    }
    return "{\n  \"asset\":{\"version\":\"2.0\",\"generator\":\"tools/make_examples.cpp\"},\n"
           "  \"scene\":0,\n  \"scenes\":[{\"name\":\"Lamp room\",\"nodes\":[" + nodeList + "]}],\n"
           "  \"nodes\":[" + nodeText + "\n  ],\n  \"meshes\":[" + meshText + "\n  ],\n"
           "  \"materials\":" + materials + ",\n"
           "  \"accessors\":[" + accessors + "],\n  \"bufferViews\":[" + views + "],\n"
           "  \"buffers\":[{\"byteLength\":" + std::to_string(bin.size()) +
           ",\"uri\":\"data:application/octet-stream;base64," + Base64(bin) + "\"}]\n}\n";
}

bool WriteGltfRoom(const fs::path& folder) {
    const double w = 4.0, h = 2.8, d = 4.0;  // metres; the room is open at z = 0
    std::vector<GltfMesh> meshes(5);
    meshes[0] = {"floor", {}, 0};
    meshes[0].mesh.AddQuad({0, 0, 0}, {w, 0, 0}, {w, 0, d}, {0, 0, d}, {0, 1, 0});
    meshes[1] = {"walls", {}, 1};
    meshes[1].mesh.AddQuad({0, h, 0}, {w, h, 0}, {w, h, d}, {0, h, d}, {0, -1, 0});
    meshes[1].mesh.AddQuad({0, 0, d}, {w, 0, d}, {w, h, d}, {0, h, d}, {0, 0, -1});
    meshes[1].mesh.AddQuad({0, 0, 0}, {0, 0, d}, {0, h, d}, {0, h, 0}, {1, 0, 0});
    meshes[2] = {"accent wall", {}, 2};
    meshes[2].mesh.AddQuad({w, 0, 0}, {w, 0, d}, {w, h, d}, {w, h, 0}, {-1, 0, 0});
    // One unit box, placed twice by node transforms.
    meshes[3] = {"box", {}, 3};
    meshes[3].mesh.AddBox({-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5}, false, {2});
    // The lamp panel, a centimetre under the ceiling, facing down.
    meshes[4] = {"lamp panel", {}, 4};
    const double y = h - 0.01;
    meshes[4].mesh.AddQuad({1.6, y, 1.8}, {2.4, y, 1.8}, {2.4, y, 2.6}, {1.6, y, 2.6}, {0, -1, 0});
    const std::vector<GltfNode> nodes = {
        {"floor", 0, ""},
        {"walls", 1, ""},
        {"accent wall", 2, ""},
        {"table", 3, "\"translation\":[1.6,0.375,2.6],\"scale\":[1.4,0.75,0.8]"},
        // Turned 30 degrees about the vertical: the quaternion (0, sin 15, 0, cos 15).
        {"cabinet", 3, "\"translation\":[3.1,0.8,3.2],\"rotation\":[0,0.2588190451,0,0.9659258263],\"scale\":[0.9,1.6,0.45]"},
        {"lamp", 4, ""},
    };
    const std::string materials =
        "[\n    {\"name\":\"oak floor\",\"pbrMetallicRoughness\":{\"baseColorFactor\":[0.62,0.45,0.28,1],\"metallicFactor\":0}},"
        "\n    {\"name\":\"white plaster\",\"pbrMetallicRoughness\":{\"baseColorFactor\":[0.8,0.8,0.78,1],\"metallicFactor\":0}},"
        "\n    {\"name\":\"terracotta\",\"pbrMetallicRoughness\":{\"baseColorFactor\":[0.75,0.33,0.2,1],\"metallicFactor\":0}},"
        "\n    {\"name\":\"blue paint\",\"pbrMetallicRoughness\":{\"baseColorFactor\":[0.2,0.35,0.6,1],\"metallicFactor\":0}},"
        "\n    {\"name\":\"lamp\",\"pbrMetallicRoughness\":{\"baseColorFactor\":[1,1,1,1],\"metallicFactor\":0},"
        "\"emissiveFactor\":[1,0.9,0.75]}\n  ]";
    return WriteText(folder / "lamp-room.gltf", GltfText(meshes, nodes, materials));
}

// ---------------------------------------------------------------------------------------

using Writer = bool (*)(const fs::path&);
const std::map<std::string, Writer> kExamples = {
    {"cornell", WriteCornell}, {"room", WriteRoom}, {"gltf-room", WriteGltfRoom}};

bool WriteAll(const fs::path& root) {
    for (const auto& [name, write] : kExamples) {
        std::error_code ec;
        fs::create_directories(root / name, ec);
        if (!write(root / name)) return false;
    }
    return true;
}

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Regenerates into a temporary folder and compares every file with the bundled one.
int Check(const fs::path& root) {
    const fs::path scratch = fs::temp_directory_path() / ("orvanth-examples-check-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::remove_all(scratch, ec);
    int status = WriteAll(scratch) ? 0 : 1;
    for (const auto& [name, write] : kExamples) {
        for (const auto& entry : fs::directory_iterator(scratch / name, ec)) {
            const fs::path bundled = root / name / entry.path().filename();
            if (!fs::exists(bundled) || ReadAll(bundled) != ReadAll(entry.path())) {
                std::cerr << "make_examples: " << bundled << " is not what the generator writes\n";
                status = 1;
            }
        }
    }
    fs::remove_all(scratch, ec);
    if (status == 0) std::cout << "make_examples: the bundled examples are up to date\n";
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--check") return Check(argv[2]);
    if (argc != 2) {
        std::cerr << "usage: orv_make_examples <examples folder>\n"
                     "       orv_make_examples --check <examples folder>\n";
        return 2;
    }
    return WriteAll(argv[1]) ? 0 : 1;
}
