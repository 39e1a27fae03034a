// ModelImporter: models written by the tests (OBJ with MTL, glTF with an emissive material and
// node transforms, PLY with quadrilaterals) go into scene folders that the scene parser and
// the geometry reader load as they are and the program solves; every bad input fails with a
// clear message and leaves nothing behind.
#include "convert/ModelImporter.h"

#include <gtest/gtest.h>

#include <jpeglib.h>
#include <png.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "convert/ConvertFixtures.h"
#include "fact/FACTFileReader.h"
#include "fact/FACTParser.h"
#include "report/ErrorLog.h"
#include "scene/RCNParser.h"

namespace {

using namespace convert_test;

// A room 4 x 3 x 5 (walls, floor and ceiling facing in), a lamp panel under the ceiling
// whose material emits (Ke), an L-shaped rug (a concave hexagon), a bent quadrilateral, a
// face with three collinear corners and a face that repeats a corner.
constexpr const char* kRoomObj = R"(mtllib room.mtl
v 0 0 0
v 4 0 0
v 4 0 5
v 0 0 5
v 0 3 0
v 4 3 0
v 4 3 5
v 0 3 5
o room
usemtl white
f 1 2 3 4
f 5 8 7 6
f 1 5 6 2
f 2 6 7 3
f 3 7 8 4
f 4 8 5 1
v 1.5 2.99 2
v 2.5 2.99 2
v 2.5 2.99 3
v 1.5 2.99 3
o lamp
usemtl lamp
f 9 10 11 12
v 1 0.01 1
v 3 0.01 1
v 3 0.01 2
v 2 0.01 2
v 2 0.01 4
v 1 0.01 4
o rug
usemtl red
f 13 18 17 16 15 14
v 3.5 0.5 1
v 3.9 0.5 1
v 3.9 0.9 2
v 3.5 0.5 2
v 0.5 1 4.9
v 1 1 4.9
v 1.5 1 4.9
o faults
usemtl white
f 19 20 21 22
f 23 24 25
f 23 23 24
)";

constexpr const char* kRoomMtl = R"(newmtl white
Kd 0.7 0.7 0.7
newmtl lamp
Kd 1 1 1
Ke 1 0.9 0.8
newmtl red
Kd 0.8 0.1 0.1
)";

// A glTF 2.0 file with its buffer embedded as a data URI. Each mesh is one indexed triangle
// primitive; `materials` and `nodes` are the JSON arrays of those names.
struct FixtureMesh {
    std::string name;
    std::vector<float> positions;  // x, y, z per vertex
    std::vector<std::uint16_t> indices;
    int material = 0;
};

std::string MakeGltf(const std::vector<FixtureMesh>& meshes, const std::string& materials, const std::string& nodes) {
    std::string bin, views, accessors, meshText;
    int accessor = 0;
    for (std::size_t m = 0; m < meshes.size(); ++m) {
        const FixtureMesh& mesh = meshes[m];
        float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
        for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
            lo[i % 3] = std::fmin(lo[i % 3], mesh.positions[i]);
            hi[i % 3] = std::fmax(hi[i % 3], mesh.positions[i]);
        }
        const std::size_t positionsAt = bin.size();
        bin.append(reinterpret_cast<const char*>(mesh.positions.data()), mesh.positions.size() * 4);
        const std::size_t indicesAt = bin.size();
        bin.append(reinterpret_cast<const char*>(mesh.indices.data()), mesh.indices.size() * 2);
        while (bin.size() % 4) bin += '\0';
        const std::string sep = m ? "," : "";
        views += sep + "{\"buffer\":0,\"byteOffset\":" + std::to_string(positionsAt) + ",\"byteLength\":" +
                 std::to_string(mesh.positions.size() * 4) + "},{\"buffer\":0,\"byteOffset\":" +
                 std::to_string(indicesAt) + ",\"byteLength\":" + std::to_string(mesh.indices.size() * 2) + "}";
        char bounds[256];
        std::snprintf(bounds, sizeof bounds, "\"min\":[%g,%g,%g],\"max\":[%g,%g,%g]", lo[0], lo[1], lo[2], hi[0], hi[1],
                      hi[2]);
        accessors += sep + "{\"bufferView\":" + std::to_string(2 * m) + ",\"componentType\":5126,\"count\":" +
                     std::to_string(mesh.positions.size() / 3) + ",\"type\":\"VEC3\"," + bounds +
                     "},{\"bufferView\":" + std::to_string(2 * m + 1) + ",\"componentType\":5123,\"count\":" +
                     std::to_string(mesh.indices.size()) + ",\"type\":\"SCALAR\"}";
        meshText += sep + "{\"name\":\"" + mesh.name + "\",\"primitives\":[{\"attributes\":{\"POSITION\":" +
                    std::to_string(accessor) + "},\"indices\":" + std::to_string(accessor + 1) +
                    ",\"material\":" + std::to_string(mesh.material) + "}]}";
        accessor += 2;
    }
    std::string nodeList;
    return "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":" + nodes +
           ",\"meshes\":[" + meshText + "],\"materials\":" + materials + ",\"accessors\":[" + accessors +
           "],\"bufferViews\":[" + views + "],\"buffers\":[{\"byteLength\":" + std::to_string(bin.size()) +
           ",\"uri\":\"data:application/octet-stream;base64," + Base64(bin) + "\"}]}";
}

// A unit square in the plane y = 0 facing +y, as two triangles.
FixtureMesh Square(const std::string& name, int material) {
    return {name, {0, 0, 0, 0, 0, 1, 1, 0, 1, 1, 0, 0}, {0, 1, 2, 0, 2, 3}, material};
}

// The lamp scene: a floor (a 4 x 4 square placed by its node's scale) and, under a parent node
// moved up by 2 and to x = 10, a lamp square turned upside down (a mirroring scale of -1 in y)
// with an emissive material.
std::string LampGltf() {
    const std::string materials =
        R"([{"name":"grey","pbrMetallicRoughness":{"baseColorFactor":[0.5,0.6,0.7,1]}},)"
        R"({"name":"glow","pbrMetallicRoughness":{"baseColorFactor":[1,1,1,1]},"emissiveFactor":[1,0.5,0.25]}])";
    const std::string nodes =
        R"([{"name":"root","children":[1,2]},)"
        R"({"name":"floor","mesh":0,"scale":[4,1,4]},)"
        R"({"name":"lamp holder","translation":[10,2,0],"children":[3]},)"
        R"({"name":"lamp","mesh":1,"translation":[1,0,1],"scale":[1,-1,1]}])";
    return MakeGltf({Square("floor", 0), Square("lamp", 1)}, materials, nodes);
}

// Runs in a folder for the scene parser, which reads "Orvanth.rcn" from the current folder.
class InFolder {
public:
    explicit InFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
    ~InFolder() { fs::current_path(previous_); }

private:
    fs::path previous_;
};

// Loads a written scene folder as a run would: the scene description, then every object's
// file geometry at the index the description names.
bool LoadFolder(const fs::path& folder, Scene& scene) {
    InFolder in(folder);
    RCNParser parser;
    if (!parser.LoadScene(scene)) return false;
    for (auto& object : scene.objects) {
        if (object->geometryIndex == 0) continue;
        FACTParser fact;
        if (!fact.LoadFACTGeometry(*object)) return false;
    }
    return true;
}

const SceneObject* Find(const Scene& scene, const std::string& name) {
    for (const auto& o : scene.objects)
        if (o->name == name) return o.get();
    return nullptr;
}

class ModelImporterTest : public ::testing::Test {
protected:
    void SetUp() override { ErrorLog::ResetForTesting(); }

    bool Import(const std::string& modelName, const ImportOptions& options = {}) {
        error.clear();
        return ModelImporter().Import(temp / modelName, temp / "scene", options, report, error);
    }

    TempFolder temp;
    ImportReport report;
    std::string error;
};

TEST_F(ModelImporterTest, ObjRoomKeepsQuadsSplitsPolygonsDropsDegenerateFacesAndSolves) {
    temp.Write("room.obj", kRoomObj);
    temp.Write("room.mtl", kRoomMtl);
    ASSERT_TRUE(Import("room.obj")) << error;

    EXPECT_EQ(report.quads, 7u);          // six room faces and the lamp
    EXPECT_EQ(report.triangles, 4u + 2u); // the hexagon in four, the bent quadrilateral in two
    EXPECT_EQ(report.splitPolygons, 2u);
    EXPECT_EQ(report.degenerateFaces, 2u);
    EXPECT_EQ(report.lights, 1u);

    Scene scene;
    ASSERT_TRUE(LoadFolder(temp.Path() / "scene", scene)) << ErrorLog::ReportText();
    EXPECT_EQ(scene.version, 1000u);
    EXPECT_EQ(scene.name, "room");
    EXPECT_EQ(scene.solutionFile, "room_solution.fact");
    const SceneObject* room = Find(scene, "room");
    const SceneObject* lamp = Find(scene, "lamp");
    const SceneObject* rug = Find(scene, "rug");
    ASSERT_TRUE(room && lamp && rug);
    EXPECT_EQ(room->kind, ObjectKind::Surface);
    EXPECT_TRUE(room->solve && room->castShadows);
    EXPECT_EQ(room->color, Color(0.7f, 0.7f, 0.7f));
    EXPECT_EQ(room->polygons.size(), 6u);
    for (const PolygonIndices& p : room->polygons) EXPECT_GE(p[3], 0);
    EXPECT_EQ(rug->color, Color(0.8f, 0.1f, 0.1f));
    // The hexagon's triangles cover its area exactly: 2 x 1 plus 1 x 2 = 4.
    double area = 0.0;
    for (const PolygonIndices& p : rug->polygons) {
        ASSERT_EQ(p[3], -1);
        const Vec3d& a = rug->points[std::size_t(p[0])];
        area += 0.5 * Cross(rug->points[std::size_t(p[1])] - a, rug->points[std::size_t(p[2])] - a).Length();
        // Every triangle faces up, as the hexagon did.
        EXPECT_GT(Cross(rug->points[std::size_t(p[1])] - a, rug->points[std::size_t(p[2])] - a).y, 0.0);
    }
    EXPECT_NEAR(area, 4.0, 1e-9);
    // The emitting material became a light of its emissive colour's hue and strength.
    EXPECT_NE(lamp->kind, ObjectKind::Surface);
    EXPECT_FLOAT_EQ(lamp->color.r, 1.0f);
    EXPECT_FLOAT_EQ(lamp->color.b, 0.8f);
    EXPECT_DOUBLE_EQ(lamp->intensity * lamp->lux, 1.0);
    EXPECT_EQ(lamp->points.size(), 4u);

    const RunResult solve = Orvanth({}, temp.Path() / "scene");
    EXPECT_EQ(solve.status, 0) << solve.err;
    EXPECT_TRUE(fs::exists(temp.Path() / "scene" / "room_solution.fact"));
}

TEST_F(ModelImporterTest, GltfNodeTransformsAndEmissiveMaterial) {
    temp.Write("lamp.gltf", LampGltf());
    ImportOptions options;
    options.emissionScale = 8.0;
    options.quality = "draft";
    options.sceneName = "Lamp \"test\"";
    ASSERT_TRUE(Import("lamp.gltf", options)) << error;

    Scene scene;
    ASSERT_TRUE(LoadFolder(temp.Path() / "scene", scene)) << ErrorLog::ReportText();
    EXPECT_EQ(scene.name, "Lamp _test_");
    EXPECT_DOUBLE_EQ(scene.solutionControl.error, 0.05);
    EXPECT_DOUBLE_EQ(scene.solutionControl.kFError, 0.01);
    EXPECT_EQ(scene.solutionControl.limitTime, 600u);
    const SceneObject* floor = Find(scene, "floor");
    const SceneObject* lamp = Find(scene, "lamp");
    ASSERT_TRUE(floor && lamp);
    EXPECT_EQ(floor->color, Color(0.5f, 0.6f, 0.7f));
    // The floor's scale of 4 reached its points.
    Vec3d hi(-1e9, -1e9, -1e9);
    for (const Vec3d& p : floor->points)
        for (int k = 0; k < 3; ++k) hi[k] = std::max(hi[k], p[k]);
    EXPECT_EQ(hi, Vec3d(4, 0, 4));
    // The lamp went through both nodes: (x, y, z) -> (x + 11, 2 - y, z + 1); the mirror turned
    // its winding so that it now faces down, as the transformed normal does.
    ASSERT_EQ(lamp->points.size(), 4u);
    for (const Vec3d& p : lamp->points) {
        EXPECT_GE(p.x, 11.0);
        EXPECT_LE(p.x, 12.0);
        EXPECT_EQ(p.y, 2.0);
        EXPECT_GE(p.z, 1.0);
        EXPECT_LE(p.z, 2.0);
    }
    for (const PolygonIndices& p : lamp->polygons) {
        const Vec3d& a = lamp->points[std::size_t(p[0])];
        EXPECT_LT(Cross(lamp->points[std::size_t(p[1])] - a, lamp->points[std::size_t(p[2])] - a).y, 0.0);
    }
    for (const Vec3d& n : lamp->normals) EXPECT_NEAR(n.y, -1.0, 1e-6);
    // Emissive factor (1, 0.5, 0.25) times the scale 8: colour is the hue, intensity the peak.
    EXPECT_NE(lamp->kind, ObjectKind::Surface);
    EXPECT_EQ(lamp->color, Color(1.0f, 0.5f, 0.25f));
    EXPECT_DOUBLE_EQ(lamp->intensity, 8.0);
}

TEST_F(ModelImporterTest, PlyHeaderWithoutEndIsRefusedBeforeAssimpLoopsOnIt) {
    // assimp's reader never returns on such a header, whatever the file is called; a header that
    // ends is still read.
    const std::string head = "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                             "property float z\nelement face 1\nproperty list uchar int vertex_indices\n";
    const std::string body = "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
    ImportOptions options;
    options.addLight = true;
    for (const char* name : {"open.ply", "open.obj"}) {
        temp.Write(name, head + body);
        ASSERT_FALSE(Import(name, options)) << name;
        EXPECT_NE(error.find("no \"end_header\" line"), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(temp.Path() / "scene"));
    }
    temp.Write("closed.ply", head + "end_header\n" + body);
    EXPECT_TRUE(Import("closed.ply", options)) << error;
}

TEST_F(ModelImporterTest, PlyQuadsStayQuadsAndAddLightGivesACeilingPanel) {
    // Two squares facing each other, both quadrilaterals, no materials at all.
    temp.Write("quads.ply", "ply\nformat ascii 1.0\nelement vertex 8\nproperty float x\nproperty float y\n"
                            "property float z\nelement face 2\nproperty list uchar int vertex_indices\nend_header\n"
                            "0 0 0\n0 0 1\n1 0 1\n1 0 0\n0 1 0\n1 1 0\n1 1 1\n0 1 1\n4 0 1 2 3\n4 4 5 6 7\n");
    ASSERT_FALSE(Import("quads.ply"));
    EXPECT_NE(error.find("quads.ply"), std::string::npos) << error;
    EXPECT_NE(error.find("no emitting material"), std::string::npos) << error;
    EXPECT_NE(error.find("--add-light"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(temp.Path() / "scene"));

    ImportOptions options;
    options.addLight = true;
    ASSERT_TRUE(Import("quads.ply", options)) << error;
    EXPECT_TRUE(report.addedLight);
    EXPECT_EQ(report.quads, 2u);
    EXPECT_EQ(report.triangles, 0u);
    Scene scene;
    ASSERT_TRUE(LoadFolder(temp.Path() / "scene", scene)) << ErrorLog::ReportText();
    const SceneObject* light = Find(scene, "ceiling light");
    ASSERT_TRUE(light);
    EXPECT_EQ(light->kind, ObjectKind::PolygonLight);
    for (const Vec3d& p : light->points) EXPECT_NEAR(p.y, 0.999, 1e-12);
    const Vec3d& a = light->points[0];
    EXPECT_LT(Cross(light->points[1] - a, light->points[2] - a).y, 0.0);  // faces down
    std::size_t quads = 0;
    for (const auto& o : scene.objects)
        if (o->kind == ObjectKind::Surface)
            for (const PolygonIndices& p : o->polygons) quads += p[3] >= 0;
    EXPECT_EQ(quads, 2u);
}

TEST_F(ModelImporterTest, ColladaEmissionTranslateAndQuad) {
    // A square lamp panel moved up by its node, with a Collada emission colour.
    temp.Write("panel.dae", R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit name="meter" meter="1"/><up_axis>Y_UP</up_axis></asset>
  <library_effects>
    <effect id="glow-fx"><profile_COMMON><technique sid="t"><lambert>
      <emission><color>2 2 1 1</color></emission>
      <diffuse><color>0.5 0.5 0.5 1</color></diffuse>
    </lambert></technique></profile_COMMON></effect>
  </library_effects>
  <library_materials><material id="glow" name="glow"><instance_effect url="#glow-fx"/></material></library_materials>
  <library_geometries>
    <geometry id="quad" name="quad"><mesh>
      <source id="quad-pos"><float_array id="quad-pos-array" count="12">0 0 0 1 0 0 1 0 1 0 0 1</float_array>
        <technique_common><accessor source="#quad-pos-array" count="4" stride="3">
          <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
        </accessor></technique_common></source>
      <vertices id="quad-vtx"><input semantic="POSITION" source="#quad-pos"/></vertices>
      <polylist material="glow" count="1"><input semantic="VERTEX" source="#quad-vtx" offset="0"/>
        <vcount>4</vcount><p>0 3 2 1</p></polylist>
    </mesh></geometry>
  </library_geometries>
  <library_visual_scenes><visual_scene id="s">
    <node id="panel" name="panel"><translate>0 5 0</translate>
      <instance_geometry url="#quad"><bind_material><technique_common>
        <instance_material symbol="glow" target="#glow"/></technique_common></bind_material></instance_geometry>
    </node>
  </visual_scene></library_visual_scenes>
  <scene><instance_visual_scene url="#s"/></scene>
</COLLADA>)");
    ASSERT_TRUE(Import("panel.dae")) << error;
    EXPECT_EQ(report.quads, 1u);
    Scene scene;
    ASSERT_TRUE(LoadFolder(temp.Path() / "scene", scene)) << ErrorLog::ReportText();
    const SceneObject* panel = Find(scene, "panel");
    ASSERT_TRUE(panel);
    EXPECT_NE(panel->kind, ObjectKind::Surface);
    EXPECT_EQ(panel->color, Color(1.0f, 1.0f, 0.5f));
    EXPECT_DOUBLE_EQ(panel->intensity, 2.0);
    ASSERT_EQ(panel->points.size(), 4u);
    for (const Vec3d& p : panel->points) EXPECT_EQ(p.y, 5.0);
}

// A PNG of one red and one white texel (linear mean (1, 0.5, 0.5)) and a uniform mid-grey
// JPEG (sRGB 128, linear 0.2158) tint their materials' colours.
TEST_F(ModelImporterTest, TexturesGiveTheirMeanColour) {
    const std::uint8_t texels[] = {255, 0, 0, 255, 255, 255};
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = 2;
    png.height = 1;
    png.format = PNG_FORMAT_RGB;
    ASSERT_TRUE(png_image_write_to_file(&png, (temp / "red.png").c_str(), 0, texels, 0, nullptr));
    {
        std::FILE* out = std::fopen((temp / "grey.jpg").c_str(), "wb");
        ASSERT_TRUE(out);
        jpeg_compress_struct info;
        jpeg_error_mgr err;
        info.err = jpeg_std_error(&err);
        jpeg_create_compress(&info);
        jpeg_stdio_dest(&info, out);
        info.image_width = 16;
        info.image_height = 16;
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, 100, TRUE);
        jpeg_start_compress(&info, TRUE);
        std::vector<JSAMPLE> row(16 * 3, 128);
        while (info.next_scanline < info.image_height) {
            JSAMPROW rows[1] = {row.data()};
            jpeg_write_scanlines(&info, rows, 1);
        }
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        std::fclose(out);
    }
    temp.Write("tex.obj", "mtllib tex.mtl\nv 0 0 0\nv 1 0 0\nv 1 0 1\nv 0 1 0\nv 1 1 0\nv 1 1 1\n"
                          "o red\nusemtl red\nf 1 2 3\no grey\nusemtl grey\nf 4 5 6\n");
    temp.Write("tex.mtl", "newmtl red\nKd 0.8 0.8 0.8\nmap_Kd red.png\nnewmtl grey\nKd 1 1 1\nmap_Kd grey.jpg\n");
    ImportOptions options;
    options.addLight = true;
    ASSERT_TRUE(Import("tex.obj", options)) << error;
    std::size_t textured = 0;
    for (const std::string& w : report.warnings) textured += w.find("texture's mean colour is used") != std::string::npos;
    EXPECT_EQ(textured, 2u);
    Scene scene;
    ASSERT_TRUE(LoadFolder(temp.Path() / "scene", scene)) << ErrorLog::ReportText();
    const SceneObject* red = Find(scene, "red");
    const SceneObject* grey = Find(scene, "grey");
    ASSERT_TRUE(red && grey);
    EXPECT_EQ(red->color, Color(0.8f, 0.4f, 0.4f));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(grey->color[k], 0.2158, 0.005);
}

TEST_F(ModelImporterTest, NamesAreCutAndMadeUnique) {
    const std::string longName(40, 'n');
    temp.Write("names.obj", "v 0 0 0\nv 1 0 0\nv 1 0 1\nv 0 1 0\nv 1 1 0\nv 1 1 1\nmtllib names.mtl\n"
                            "o " + longName + "a\nusemtl glow\nf 1 2 3\no " + longName + "b\nf 4 5 6\n"
                            "o {7F3A}\"quoted\"\nf 1 3 6\n");
    temp.Write("names.mtl", "newmtl glow\nKd 1 1 1\nKe 1 1 1\nmap_Kd glow.png\n");
    ASSERT_TRUE(Import("names.obj")) << error;
    ASSERT_EQ(report.warnings.size(), 1u);
    EXPECT_NE(report.warnings[0].find("material \"glow\" has a colour texture (glow.png) that cannot be read (cannot open "),
              std::string::npos) << report.warnings[0];
    EXPECT_NE(report.warnings[0].find("its colour factor is used instead"), std::string::npos);
    Scene scene;
    ASSERT_TRUE(LoadFolder(temp.Path() / "scene", scene)) << ErrorLog::ReportText();
    ASSERT_EQ(scene.objects.size(), 3u);
    EXPECT_EQ(scene.objects[0]->name, std::string(31, 'n'));
    EXPECT_EQ(scene.objects[1]->name, std::string(29, 'n') + " 2");
    // Braces would upset the parser's block counting, quotes end a quoted text.
    EXPECT_EQ(scene.objects[2]->name, "(7F3A)_quoted_");
    // The geometry file's group names agree with the scene description.
    FACTFileContents contents;
    FACTFileReader reader;
    ASSERT_TRUE(reader.Read((temp.Path() / "scene" / report.geometryFile).string(), contents)) << reader.Error();
    ASSERT_EQ(contents.groups.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(contents.groups[i].name, scene.objects[i]->name);
        EXPECT_EQ(contents.groups[i].offset, scene.objects[i]->geometryIndex);
    }
}

// Every bad input: a clear error naming the file and the cause, exit status 1, and no scene
// folder (nor any temporary folder) left behind.
TEST(ModelImporterBadInput, FailsClearlyAndLeavesNothing) {
    std::string nanBuffer;
    {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        FixtureMesh broken = Square("broken", 0);
        broken.positions[4] = nan;
        nanBuffer = MakeGltf({broken}, R"([{"emissiveFactor":[1,1,1]}])", R"([{"name":"n","mesh":0}])");
    }
    struct Case {
        const char* name;
        const char* file;
        std::string contents;  // not written when empty
        const char* cause;
    };
    const Case cases[] = {
        {"missing file", "missing.obj", "", "no such file"},
        {"unreadable", "junk.glb", std::string("glTF\x02\0\0\0garbage", 15), "cannot read"},
        {"empty scene", "empty.obj", "# nothing but a comment\nv 0 0 0\nv 1 0 0\n", "cannot read"},
        {"only degenerate faces", "flat.obj", "v 0 0 0\nv 1 0 0\nv 2 0 0\nf 1 2 3\n", "the scene is empty"},
        {"no emitter", "dark.obj", "v 0 0 0\nv 1 0 0\nv 1 0 1\nf 1 2 3\n", "no emitting material"},
        {"NaN coordinates", "nan.gltf", nanBuffer, "not finite"},
        {"absurd size", "huge.obj", "v 0 0 0\nv 1e12 0 0\nv 0 0 1e12\nf 1 2 3\n", "absurd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        if (!c.contents.empty()) temp.Write(c.file, c.contents);
        const RunResult r = Orvanth({"import", c.file, "scene"}, temp.Path());
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.file), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.cause), std::string::npos) << r.err;
        // Only the model itself is left.
        const std::vector<std::string> names = temp.Names();
        EXPECT_EQ(names.size(), c.contents.empty() ? 0u : 1u);
    }
}

TEST(ModelImporterBadInput, AFolderInUseIsNeverTouched) {
    TempFolder temp;
    temp.Write("room.obj", kRoomObj);
    temp.Write("room.mtl", kRoomMtl);
    fs::create_directory(temp.Path() / "scene");
    temp.Write("scene/keep.txt", "mine");
    const RunResult r = Orvanth({"import", "room.obj", "scene"}, temp.Path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not an empty folder"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(temp.Path() / "scene" / "keep.txt"), "mine");
    EXPECT_EQ(temp.Names().size(), 3u);

    // An empty folder is used, and the command line reports what it wrote.
    fs::remove(temp.Path() / "scene" / "keep.txt");
    const RunResult ok = Orvanth({"import", "room.obj", "scene/", "--quality", "high"}, temp.Path());
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_NE(ok.out.find("2 degenerate faces dropped"), std::string::npos) << ok.out;
    EXPECT_NE(ReadFile(temp.Path() / "scene" / "Orvanth.rcn").find("kFError { 0.001 }"), std::string::npos);
}

TEST(ModelImporterCommandLine, HelpAndBadOptions) {
    TempFolder temp;
    for (const char* command : {"import", "export", "inspect"}) {
        const RunResult help = Orvanth({command, "--help"}, temp.Path());
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out.find(std::string("usage: orvanth ") + command), std::string::npos) << help.out;
        const RunResult bad = Orvanth({command, "--frobnicate"}, temp.Path());
        EXPECT_EQ(bad.status, 2);
        EXPECT_NE(bad.err.find("unknown option --frobnicate"), std::string::npos) << bad.err;
    }
    const RunResult quality = Orvanth({"import", "a.obj", "dir", "--quality", "superb"}, temp.Path());
    EXPECT_EQ(quality.status, 2);
    EXPECT_NE(quality.err.find("draft, normal or high"), std::string::npos);
}

}  // namespace
