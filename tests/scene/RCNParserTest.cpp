// Tests of the RCN scene description parser: a complete scene, every reported error code, the
// value and block rules, and hostile input (truncated files, long texts, absurd counts, deep
// nesting). Each test writes "Orvanth.rcn" into a fresh temporary folder and loads it there.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "report/ErrorLog.h"
#include "report/ProgressMonitor.h"
#include "scene/RCNParser.h"

namespace fs = std::filesystem;

namespace {

// The fixture runs each test in a new temporary folder with an empty error log and progress
// monitor. Load and Object share `scene_`, which holds the result of the last Load.
class RCNParserTest : public ::testing::Test {
protected:
    void SetUp() override {
        ErrorLog::ResetForTesting();
        ProgressMonitor::ResetForTesting();
        previous_ = fs::current_path();
        // mkdtemp fills in the XXXXXX of the buffer in place; the ASSERT ends SetUp if it fails.
        std::string pattern = (fs::temp_directory_path() / "orvanth-rcn-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        fs::current_path(folder_);
    }
    void TearDown() override {
        // The test steps out of the temporary folder first, so that it can be removed; errors on
        // removal are caught in `ec`, not thrown.
        fs::current_path(previous_);
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    static void Write(const std::string& text) {
        // Binary mode keeps "\r\n" and other bytes exactly as given; the stream is closed when
        // Write returns, before any parser opens the file.
        std::ofstream out(RCNParser::kSceneFileName, std::ios::binary);
        out << text;
    }
    // Writes `text` as the scene description and loads it into `scene_`.
    bool Load(const std::string& text) {
        Write(text);
        // Each Load uses a new parser, but it fills the same fixture scene.
        RCNParser parser;
        return parser.LoadScene(scene_);
    }
    // at() throws on an index past the stored objects instead of reading beyond them; the vector
    // holds pointers, hence the dereference.
    const SceneObject& Object(std::size_t i) const { return *scene_.objects.at(i); }

    Scene scene_;
    fs::path previous_;
    fs::path folder_;
};

// A scene that uses every keyword of the format and yields every object kind.
const char* const kFullScene = R"(// Test scene
// with two comment lines
scene {
  name { "Test room" }
  solution_id { 4242 }
  version { 1000 }
  // the options
  solution_control {
    method { progressive }
    opposite_offset { 0.002 }
    color_opacity { 0.5 }
    limit_time { 600 }
    visibility { on }
    visError { 0.25 }
    quad_level { 3 }
    patch_subdivisions { 4.5 }
    error { 0.02 }
    kFError { 0.03 }
    kAError { 0.04 }
    scheduled_iterations { 7 }
    best_levels { 2 }
    clustering { classic }
  }
  file { total { 3 } name { "out" } name { "sub dir" } name { "room.fact" } }
  light {
    name { "lamp" }
    color { 1 0.5 0.25 }
    intensity { 2 }
    lux { 3 }
    type { local }
    geometry_sphere { radius { 0.5 } }
    lightgeometry_control { surface { double_sided } winding { reverse } }
    transform { 1 0 0 0  0 1 0 0  0 0 1 0  10 20 30 1 }
  }
  light {
    name { "spot" }
    geometry_cup { inner_angle { 20 } outer_angle { 40 } inner_color { 1 0.9 0.8 }
                   outer_color { 0.5 0.4 0.3 } radius { 2 } }
  }
  light { name { "sun" } type { parallel } emit { two_sided } }
  light {
    name { "panel" }
    lightgeometry_control { winding { reverse } }
    geometry {
      vertex_size { 4 }
      vertex { 0 0 0  1 0 0
               1 1 0  0 1 0 }
      polygon_size { 1 }
      polygon { 4 0 1 2 3 }
    }
  }
  light { name { "bulb" } type { incandescent } }
  object {
    name { "floor" }
    color { 0.8 0.7 0.6 }
    luminance { 0.1 0.2 0.3 }
    reflectance { 0.5 }
    color_control { per_polygon }
    solution_control { cast { TRUE } solve { tesselate } surface { double_sided } winding { reverse } }
    geometry {
      vertex_size { 4 }
      vertex { -1 0 -1  1 0 -1  1 0 1  -1 0 1 }
      normal { 0 1 0  0 1 0  0 1 0  0 1 0 }
      texture { 0 0 9  1 0 8  1 1 7  0 1 6 }
      polycolor_size { 2 }
      polycolor { 1 0 0  0 0 1 }
      polygon_size { 2 }
      cpolygon { 1 3 0 1 2  0 3 0 2 3 }
    }
  }
  object {
    name { "table" }
    geometry_file { file { total { 2 } name { "models" } name { "table.fact" } } index { 1234 } }
    solution_control { cast { false } solve { tesselate } }
  }
  object { name { "odd" } type { spot } }
}
this text after the scene block is never read {
)";

TEST_F(RCNParserTest, FullSceneFillsEveryField) {
    // ASSERT ends the test if loading fails and prints the logged codes.
    ASSERT_TRUE(Load(kFullScene)) << ErrorLog::ReportText();
    // A successful load is expected to leave no detail text in the error log.
    EXPECT_EQ(ErrorLog::ReportText(), "");

    EXPECT_EQ(scene_.name, "Test room");
    EXPECT_EQ(scene_.solutionId, 4242u);
    EXPECT_EQ(scene_.version, 1000u);
    // The names are joined with "/" in file order: "out", "sub dir" and "room.fact" give "out/sub
    // dir/room.fact", and the space is kept.
    EXPECT_EQ(scene_.solutionFile, "out/sub dir/room.fact");
    const SolutionControl& c = scene_.solutionControl;
    EXPECT_EQ(c.method, SolutionControl::kProgressive);
    EXPECT_EQ(c.oppositeOffset, 0.002);
    EXPECT_EQ(c.colorOpacity, 0.5);
    EXPECT_EQ(c.limitTime, 600u);
    // "visibility { on }" still leaves visibility false; a later case shows that "full" does not
    // set it either.
    EXPECT_FALSE(c.visibility);
    EXPECT_EQ(c.visError, 0.25);
    EXPECT_EQ(c.quadLevel, 3u);
    EXPECT_EQ(c.patchSubdivisions, 4.5);
    EXPECT_EQ(c.error, 0.02);
    EXPECT_EQ(c.kFError, 0.03);
    EXPECT_EQ(c.kAError, 0.04);
    EXPECT_EQ(c.scheduledIterations, 7u);
    EXPECT_EQ(c.bestLevels, 2u);
    EXPECT_EQ(c.clustering, SolutionControl::kClusteringClassic);

    // Lights and objects are stored in one list in file order: five lights, then three objects.
    // "type { local }" gives LocalLight, a cup gives SpotLight, "parallel" gives ParallelLight,
    // inline geometry gives PolygonLight, and the unknown word "incandescent" gives plain Light.
    // "odd" is an object block with "type { spot }" and still becomes a SpotLight.
    ASSERT_EQ(scene_.objects.size(), 8u);
    const ObjectKind kinds[] = {ObjectKind::LocalLight,   ObjectKind::SpotLight,
                                ObjectKind::ParallelLight, ObjectKind::PolygonLight,
                                ObjectKind::Light,        ObjectKind::Surface,
                                ObjectKind::Surface,      ObjectKind::SpotLight};
    const char* names[] = {"lamp", "spot", "sun", "panel", "bulb", "floor", "table", "odd"};
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(Object(i).kind, kinds[i]) << i;
        EXPECT_EQ(Object(i).name, names[i]) << i;
        // Every stored object refers back to the scene it was loaded into.
        EXPECT_EQ(&Object(i).scene, &scene_);
    }

    const SceneObject& lamp = Object(0);
    EXPECT_EQ(lamp.color, Color(1.0f, 0.5f, 0.25f));
    EXPECT_EQ(lamp.intensity, 2.0);
    EXPECT_EQ(lamp.lux, 3.0);
    EXPECT_EQ(lamp.radius, 0.5);
    EXPECT_TRUE(lamp.doubleSided);
    EXPECT_TRUE(lamp.reverseWinding);  // no inline polygons: the winding option stays
    EXPECT_TRUE(lamp.hasTransform);
    // Row-major with the translation in the fourth row.
    EXPECT_EQ(lamp.transform(3, 0), 10.0);
    EXPECT_EQ(lamp.transform(3, 1), 20.0);
    EXPECT_EQ(lamp.transform(3, 2), 30.0);
    EXPECT_EQ(lamp.transform(0, 3), 0.0);
    // The upper 3x3 is the identity, so the point (1, 2, 3) is moved by the fourth row to (11, 22,
    // 33).
    EXPECT_EQ(lamp.transform.TransformPoint({1, 2, 3}), Vec3d(11, 22, 33));

    const SceneObject& spot = Object(1);
    EXPECT_EQ(spot.innerAngle, 20.0);
    EXPECT_EQ(spot.outerAngle, 40.0);
    EXPECT_EQ(spot.innerColor, Color(1.0f, 0.9f, 0.8f));
    EXPECT_EQ(spot.outerColor, Color(0.5f, 0.4f, 0.3f));
    EXPECT_EQ(spot.radius, 2.0);

    EXPECT_TRUE(Object(2).doubleSided);  // emit two_sided

    const SceneObject& panel = Object(3);
    EXPECT_FALSE(panel.reverseWinding);  // a light's inline polygons keep their winding
    ASSERT_EQ(panel.points.size(), 4u);
    EXPECT_EQ(panel.points[2], Vec3d(1, 1, 0));
    ASSERT_EQ(panel.polygons.size(), 1u);
    // The panel's one polygon lists four indices, so all four slots are filled.
    EXPECT_EQ(panel.polygons[0], (PolygonIndices{0, 1, 2, 3}));

    const SceneObject& floor = Object(5);
    EXPECT_EQ(floor.color, Color(0.8f, 0.7f, 0.6f));
    EXPECT_EQ(floor.luminance, Color(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(floor.reflectance, 0.5);
    // "cast { TRUE }" in capitals counts as true.
    EXPECT_TRUE(floor.castShadows);
    EXPECT_TRUE(floor.solve);
    EXPECT_TRUE(floor.doubleSided);
    EXPECT_TRUE(floor.reverseWinding);  // a surface keeps it
    EXPECT_FALSE(floor.hasTransform);
    ASSERT_EQ(floor.points.size(), 4u);
    EXPECT_EQ(floor.points[0], Vec3d(-1, 0, -1));
    EXPECT_EQ(floor.points[3], Vec3d(-1, 0, 1));
    ASSERT_EQ(floor.normals.size(), 4u);
    for (const Vec3d& n : floor.normals) EXPECT_EQ(n, Vec3d(0, 1, 0));
    ASSERT_EQ(floor.textureVertices.size(), 4u);
    const TexCoord uv[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Each texture entry has three numbers, but only the first two are kept: "0 0 9" becomes (0,
    // 0).
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(floor.textureVertices[i], uv[i]) << i;
    ASSERT_EQ(floor.polygonColorTable.size(), 2u);
    EXPECT_EQ(floor.polygonColorTable[0], Color(1, 0, 0));
    EXPECT_EQ(floor.polygonColorTable[1], Color(0, 0, 1));
    ASSERT_EQ(floor.polygons.size(), 2u);
    // Each cpolygon entry is a colour index, an index count, then the indices. "1 3 0 1 2" gives
    // colour 1 and the triangle 0 1 2, with -1 filling the fourth slot.
    EXPECT_EQ(floor.polygons[0], (PolygonIndices{0, 1, 2, -1}));
    EXPECT_EQ(floor.polygons[1], (PolygonIndices{0, 2, 3, -1}));
    EXPECT_EQ(floor.polygonColorIndices, (std::vector<std::uint32_t>{1, 0}));

    const SceneObject& table = Object(6);
    // The file names are joined like the scene's output path, and the index 1234 is kept. No
    // inline points are read for this object.
    EXPECT_EQ(table.geometryFile, "models/table.fact");
    EXPECT_EQ(table.geometryIndex, 1234u);
    EXPECT_FALSE(table.castShadows);
    EXPECT_TRUE(table.solve);
    EXPECT_TRUE(table.points.empty());

    // One progress step per stored object over a bar of the counted total.
    EXPECT_EQ(ProgressMonitor::TaskBar().maximum, 8);
    EXPECT_EQ(ProgressMonitor::TaskBar().position, 8);
}

// Only the code chain and the last message are checked. With no file, the counting pass fails
// first with code 49, and LoadScene adds 42 to the same chain.
TEST_F(RCNParserTest, MissingFileReportsCountingThenLoad) {
    RCNParser parser;
    EXPECT_FALSE(parser.LoadScene(scene_));
    EXPECT_EQ(ErrorLog::ReportText(), "\r[49] RCNParser::GetObjectTotal\r[42] RCNParser::LoadScene");
    EXPECT_STREQ(ErrorLog::LastMessage(), "The scene description file is invalid.");

    // A folder in place of the file opens but yields no text.
    ErrorLog::ResetForTesting();
    // A folder with the scene file's name replaces the missing file.
    fs::create_directory(RCNParser::kSceneFileName);
    EXPECT_FALSE(parser.LoadScene(scene_));
    const std::string report = ErrorLog::ReportText();
    // Only the end of the report is compared: it must close with the LoadScene code 42.
    EXPECT_EQ(report.substr(report.size() - std::string("\r[42] RCNParser::LoadScene").size()),
              "\r[42] RCNParser::LoadScene")
        << report;
}

// Every code the parser reports, with the input that provokes it and the whole chain of
// detail texts that the error log holds afterwards.
TEST_F(RCNParserTest, BadInputsReportTheirCodes) {
    // kGoodObject is added to several cases so that a file whose fault lies elsewhere still holds
    // an object.
    const std::string kGoodObject = " object { name { \"o\" } } ";
    struct Case {
        const char* what;
        std::string text;
        std::string report;
        std::size_t objectsKept;
    };
    const Case cases[] = {
        {"empty file", "", "\r[50] RCNParser::GetObjectTotal\r[42] RCNParser::LoadScene", 0},
        {"no scene first", "world { }" + kGoodObject,
         "\r[50] RCNParser::GetObjectTotal\r[42] RCNParser::LoadScene", 0},
        {"empty scene block", "scene { }", "\r[42] RCNParser::LoadScene", 0},
        {"scene without objects", "scene { name { \"n\" } version { 1000 } }",
         "\r[42] RCNParser::LoadScene", 0},
        {"comment between keyword and bracket",
         "scene {" + kGoodObject + "object { name // { \"x\" } } }",
         "\r[60] RCNParser::SkipBracket\r[47] RCNParser::LoadScene", 1},
        {"wrong value bracket in a light", "scene { light { intensity ( 2 ) } }",
         "\r[60] RCNParser::SkipBracket\r[46] RCNParser::LoadScene", 0},
        {"wrong value bracket at scene level", "scene { version 1000 }" + kGoodObject + "}",
         "\r[60] RCNParser::SkipBracket", 0},
        {"scene opening bracket", "scene ( " + kGoodObject + "}", "\r[60] RCNParser::SkipBracket",
         0},
        {"geometry file without index",
         "scene { object { geometry_file { file { name { \"a.fact\" } } } } }",
         "\r[55] RCNParser::GetGeometryFileInfo\r[47] RCNParser::LoadScene", 0},
        {"object neither cast nor solved",
         "scene { object { solution_control { cast { false } solve { none } } } }",
         "\r[56] RCNParser::GetGroupOptions\r[47] RCNParser::LoadScene", 0},
        {"negative sphere radius", "scene { light { geometry_sphere { radius { -1 } } } }",
         "\r[57] RCNParser::GetSphereInfo\r[46] RCNParser::LoadScene", 0},
        {"negative cup angle", "scene { light { geometry_cup { outer_angle { -5 } } } }",
         "\r[58] RCNParser::GetCupInfo (-5.000000)\r[46] RCNParser::LoadScene", 0},
        // The brace inside the first name hides the later objects from the counting pass's
        // block skipping (which also eats the scene's "}", hence the extra one).
        {"passes disagree",
         "scene { object { name { \"{\" } } object { name { \"b\" } } object { name { \"c\" } } } }",
         "\r[48] RCNParser::LoadScene (1, 1, 3)", 3},
        {"truncated inside an object", "scene { object { name { \"a\" }",
         "\r[42] RCNParser::LoadScene", 0},
        {"truncated after an object", "scene { object { }", "\r[42] RCNParser::LoadScene", 0},
        {"truncated after scene", "scene", "\r[42] RCNParser::LoadScene", 0},
        {"truncated inside a skipped block", "scene { junk { { a } ", "\r[42] RCNParser::LoadScene",
         0},
        // The counting pass skips the unclosed quote as bracketed text; only the reading pass
        // runs off the end of the file.
        {"unclosed quote in an object", "scene { object { name { \"abc } } }",
         "\r[47] RCNParser::LoadScene", 0},
        {"unclosed quote at scene level", "scene { name { \"abc } object { } }",
         "\r[42] RCNParser::LoadScene", 0},
        {"word where a number belongs", "scene { object { intensity { strong } } }",
         "\r[47] RCNParser::LoadScene", 0},
        {"word where a count belongs", "scene { version { new }" + kGoodObject + "}",
         "\r[42] RCNParser::LoadScene", 0},
        {"comment inside a vertex list",
         "scene { object { geometry { vertex_size { 1 } vertex { // 0 0 0\n } } } }",
         "\r[47] RCNParser::LoadScene", 0},
        {"list longer than its count",
         "scene { object { geometry { vertex_size { 1 } vertex { 0 0 0 1 1 1 } } } }",
         "\r[60] RCNParser::SkipBracket\r[47] RCNParser::LoadScene", 0},
        {"list shorter than its count",
         "scene { object { geometry { vertex_size { 3 } vertex { 0 0 0 1 1 1 } } } }",
         "\r[47] RCNParser::LoadScene", 0},
    };
    // Each case gets a new Scene, so objectsKept counts only what this load stored before failing.
    // In the comment case, the good object is stored (1) before the second object fails.
    for (const Case& c : cases) {
        ErrorLog::ResetForTesting();
        Scene scene;
        Write(c.text);
        RCNParser parser;
        // Every case must fail, and each leaves the same last message whatever its codes.
        EXPECT_FALSE(parser.LoadScene(scene)) << c.what;
        EXPECT_EQ(ErrorLog::ReportText(), c.report) << c.what;
        EXPECT_STREQ(ErrorLog::LastMessage(), "The scene description file is invalid.") << c.what;
        EXPECT_EQ(scene.objects.size(), c.objectsKept) << c.what;
    }
}

// A parser whose counting pass is replaced, to reach the reading pass's own open and first-token
// checks, which a real counting pass always fails first.
class FixedTotalParser : public RCNParser {
public:
    // Overriding the counting pass makes the reading pass run even when no file exists or the file
    // does not start with "scene".
    bool GetObjectTotal(std::uint32_t& total) override {
        total = 1;
        return true;
    }
};

TEST_F(RCNParserTest, ReadingPassChecksOpenAndFirstToken) {
    FixedTotalParser parser;
    // The fixture's folder is still empty, so the reading pass's own open fails with code 43 and
    // its own message.
    EXPECT_FALSE(parser.LoadScene(scene_));
    EXPECT_EQ(ErrorLog::ReportText(), "\r[43] RCNParser::LoadScene");
    EXPECT_STREQ(ErrorLog::LastMessage(),
                 "The scene description file could not be opened for reading.");

    ErrorLog::ResetForTesting();
    // The comment line is skipped, and the first token "world" is shown in parentheses after code
    // 44.
    Write("// comment\nworld { }");
    EXPECT_FALSE(parser.LoadScene(scene_));
    EXPECT_EQ(ErrorLog::ReportText(), "\r[44] RCNParser::LoadScene (world)");
}

// GetObjectTotal is called directly. Only light and object blocks count: "name" and the nested "a
// { b }" add nothing, so the second case gives 3.
TEST_F(RCNParserTest, CountingPassCountsLightsAndObjects) {
    const struct {
        const char* text;
        bool ok;
        std::uint32_t total;
    } cases[] = {
        {"scene { }", true, 0},
        {"scene { light { } object { } name { \"x\" } object { a { b } } }", true, 3},
        {"// c\nscene { // c\n light { } }", true, 1},
        {"scene { light { }", false, 0},
        {"nothing", false, 0},
    };
    for (const auto& c : cases) {
        Write(c.text);
        RCNParser parser;
        // The 99 shows that total is written on every call, and is 0 when the pass fails.
        std::uint32_t total = 99;
        EXPECT_EQ(parser.GetObjectTotal(total), c.ok) << c.text;
        EXPECT_EQ(total, c.total) << c.text;
    }
}

// Values and words that the format interprets, each in a one-object scene.
TEST_F(RCNParserTest, WordsAndValueRules) {
    // Each case is built into "scene { <scene> <block> { <entries> } }", and checked by a
    // captureless lambda that converts to the function pointer.
    struct Case {
        const char* what;
        std::string scene;   // scene entries before the object
        std::string entries; // the object's entries
        const char* block;   // "light" or "object"
        bool (*check)(const Scene&);
    };
    const Case cases[] = {
        {"method hierarchical", "solution_control { method { hierarchical } }", "", "object",
         [](const Scene& s) { return s.solutionControl.method == SolutionControl::kHierarchical; }},
        {"method with capital letter", "solution_control { method { Hierarchical } }", "",
         "object",
         [](const Scene& s) { return s.solutionControl.method == SolutionControl::kProgressive; }},
        {"cast TRUE", "", "solution_control { cast { TRUE } }", "object",
         [](const Scene& s) { return s.objects[0]->castShadows && !s.objects[0]->solve; }},
        {"cast tRuE, solve other word", "", "solution_control { cast { tRuE } solve { yes } }",
         "object",
         [](const Scene& s) { return s.objects[0]->castShadows && !s.objects[0]->solve; }},
        {"type word in an object block", "", "type { glowing }", "object",
         [](const Scene& s) { return s.objects[0]->kind == ObjectKind::Light; }},
        {"type local", "", "type { local }", "object",
         [](const Scene& s) { return s.objects[0]->kind == ObjectKind::LocalLight; }},
        {"sphere radius 0 becomes 1", "", "geometry_sphere { radius { 0 } }", "light",
         [](const Scene& s) { return s.objects[0]->radius == 1.0; }},
        {"cup zeros", "", "geometry_cup { radius { 0 } inner_angle { 0 } outer_angle { 0 } }",
         "light",
         [](const Scene& s) {
             const SceneObject& o = *s.objects[0];
             return o.radius == 1.0 && o.innerAngle == 0.01 && o.outerAngle == 0.01 &&
                    o.kind == ObjectKind::SpotLight;
         }},
        {"cup negative radius is kept", "", "geometry_cup { radius { -2 } }", "light",
         [](const Scene& s) { return s.objects[0]->radius == -2.0; }},
        {"unknown entries with nested blocks", "mystery { a { b { c } d } e } ",
         "extra { x { y } z } name { \"after\" }", "object",
         [](const Scene& s) { return s.objects[0]->name == "after"; }},
        {"light solution_control skipped unchecked", "",
         "solution_control { cast { false } solve { no } } name { \"l\" }", "light",
         [](const Scene& s) { return s.objects[0]->name == "l" && !s.objects[0]->castShadows; }},
        {"visibility and color_control change nothing", "solution_control { visibility { full } }",
         "color_control { polygon }", "object",
         [](const Scene& s) {
             return !s.solutionControl.visibility && s.objects[0]->polygonColorTable.empty();
         }},
        {"light with polygons drops reverse winding", "",
         "lightgeometry_control { winding { reverse } } geometry { vertex_size { 3 } "
         "vertex { 0 0 0 1 0 0 0 1 0 } polygon_size { 1 } polygon { 3 0 1 2 } }",
         "light",
         [](const Scene& s) {
             return !s.objects[0]->reverseWinding && s.objects[0]->kind == ObjectKind::PolygonLight;
         }},
        {"light with sphere keeps reverse winding", "",
         "lightgeometry_control { winding { reverse } } geometry_sphere { radius { 2 } }", "light",
         [](const Scene& s) { return s.objects[0]->reverseWinding; }},
        {"light with vertices but no polygons keeps reverse winding", "",
         "lightgeometry_control { winding { reverse } } geometry { vertex_size { 1 } "
         "vertex { 0 0 0 } }",
         "light", [](const Scene& s) { return s.objects[0]->reverseWinding; }},
        {"identity transform", "", "transform { 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 }", "object",
         [](const Scene& s) { return !s.objects[0]->hasTransform; }},
        {"almost identity transform", "",
         "transform { 1 0 0 0 0 1 0 0 0 0 1.0000000001 0 0 0 0 1 }", "object",
         [](const Scene& s) { return s.objects[0]->hasTransform; }},
        {"last kind wins: type after geometry", "",
         "geometry { } type { spot }", "light",
         [](const Scene& s) { return s.objects[0]->kind == ObjectKind::SpotLight; }},
        {"last kind wins: geometry after type", "",
         "type { spot } geometry { }", "light",
         [](const Scene& s) { return s.objects[0]->kind == ObjectKind::PolygonLight; }},
        {"geometry block keeps a surface a surface", "", "geometry { }", "object",
         [](const Scene& s) { return s.objects[0]->kind == ObjectKind::Surface; }},
        {"emit, then solution_control, write doubleSided", "",
         "emit { two_sided } solution_control { solve { tesselate } surface { single } }",
         "object", [](const Scene& s) { return !s.objects[0]->doubleSided; }},
        {"quoted text keeps spaces and line breaks", "",
         "name {  ignored \"two words\nand a line\" }", "object",
         [](const Scene& s) { return s.objects[0]->name == "two words\nand a line"; }},
        {"path total 1", "file { total { 1 } name { \"a.fact\" } }", "", "object",
         [](const Scene& s) { return s.solutionFile == "a.fact"; }},
        {"path without total", "file { name { \"a.fact\" } }", "", "object",
         [](const Scene& s) { return s.solutionFile == "a.fact/"; }},
        {"path drops stray tokens", "file { total { 2 } stray name { \"a\" } x name { \"b\" } }",
         "", "object", [](const Scene& s) { return s.solutionFile == "a/b"; }},
        {"comments between entries and a long comment line",
         "// " + std::string(1000, 'c') + " { } }\n", "// note\n name { \"n\" } // more\n",
         "object", [](const Scene& s) { return s.objects[0]->name == "n"; }},
        {"windows line ends", "name {\r\n \"w\" }\r\n", "", "object",
         [](const Scene& s) { return s.name == "w"; }},
        {"negative count wraps", "solution_id { -1 }", "", "object",
         [](const Scene& s) { return s.solutionId == 4294967295u; }},
    };
    for (const Case& c : cases) {
        ErrorLog::ResetForTesting();
        Scene scene;
        // The single light or object block is always the last entry of the scene.
        Write("scene { " + c.scene + " " + c.block + " { " + c.entries + " } }");
        RCNParser parser;
        // Each case is expected to load. ASSERT on the object count keeps the check's objects[0]
        // within the list.
        ASSERT_TRUE(parser.LoadScene(scene)) << c.what << ErrorLog::ReportText();
        ASSERT_EQ(scene.objects.size(), 1u) << c.what;
        EXPECT_TRUE(c.check(scene)) << c.what;
    }
}

// A count of 3 fills the fourth slot with -1. A count of 4 reads four indices, and so does a count
// of 5: "5 4 3 2 1" gives {4, 3, 2, 1}. Indices are not checked against the vertex list, so -7 and
// 2147483647 are kept.
TEST_F(RCNParserTest, PolygonsReadThreeOrFourIndices) {
    ASSERT_TRUE(Load("scene { object { geometry { vertex_size { 5 } "
                     "vertex { 0 0 0 1 0 0 1 1 0 0 1 0 2 2 2 } polygon_size { 4 } "
                     "polygon { 3 0 1 2\n 4 0 1 2 3\n 5 4 3 2 1\n 3 -7 2147483647 0 } } } }"))
        << ErrorLog::ReportText();
    const std::vector<PolygonIndices> expected = {
        {0, 1, 2, -1}, {0, 1, 2, 3}, {4, 3, 2, 1}, {-7, 2147483647, 0, -1}};
    EXPECT_EQ(Object(0).polygons, expected);
}

TEST_F(RCNParserTest, LaterListsReplaceEarlierOnes) {
    // The second geometry block reads one vertex, and the plain polygon list comes after the
    // coloured one in the first block.
    ASSERT_TRUE(Load("scene { object { geometry { vertex_size { 2 } vertex { 1 1 1 2 2 2 } "
                     "polygon_size { 1 } cpolygon { 5 3 0 1 1 } polygon { 3 1 0 1 } } "
                     "geometry { vertex_size { 1 } vertex { 7 8 9 } } } }"))
        << ErrorLog::ReportText();
    const SceneObject& o = Object(0);
    // Only the second block's single vertex remains.
    EXPECT_EQ(o.points, (std::vector<Vec3d>{{7, 8, 9}}));
    // The later plain polygon list replaces the cpolygon's polygon.
    EXPECT_EQ(o.polygons, (std::vector<PolygonIndices>{{1, 0, 1, -1}}));
    // A plain polygon list leaves the colour indices of an earlier coloured one in place.
    EXPECT_EQ(o.polygonColorIndices, (std::vector<std::uint32_t>{5}));
}

// Every text is expected to be cut to 255 characters after it is read or joined.
TEST_F(RCNParserTest, TextsAreCutAt255Characters) {
    const std::string longName(300, 'n');
    const std::string part(200, 'p');
    ASSERT_TRUE(Load("scene { name { \"" + longName + "\" } file { total { 3 } name { \"" + part +
                     "\" } name { \"" + part + "\" } name { \"x\" } } object { name { \"" +
                     longName + "\" } geometry_file { file { name { \"" + longName +
                     "\" } } index { 8 } } } }"))
        << ErrorLog::ReportText();
    EXPECT_EQ(scene_.name, longName.substr(0, 255));
    // "p"*200 + "/" + "p"*200 + "/x" is 403 characters. Cutting it at 255 keeps the first part,
    // the slash and 54 characters of the second part, and drops the "x".
    EXPECT_EQ(scene_.solutionFile, (part + "/" + part).substr(0, 255));
    EXPECT_EQ(Object(0).name, longName.substr(0, 255));
    // The file block has no total, yet no trailing slash appears: the 300-character name alone
    // already passes the 255 limit. The non-zero index 8 lets the block be accepted.
    EXPECT_EQ(Object(0).geometryFile, longName.substr(0, 255));
}

// Declared counts far beyond the file's content must fail on the short list, not allocate.
// (Under the address sanitizer an allocation of tens of gigabytes would abort the test.)
TEST_F(RCNParserTest, AbsurdCountsFailWithoutHugeAllocations) {
    // 4294967295 is the largest 32-bit unsigned count; the others are close to it. Each list holds
    // only a few values.
    const char* lists[] = {
        "vertex_size { 4000000000 } vertex { 0 0 0 1 1 1 }",
        "vertex_size { 4000000000 } normal { 0 0 1 }",
        "vertex_size { 4294967295 } texture { 0 0 0 }",
        "polycolor_size { 4000000000 } polycolor { 1 1 1 }",
        "polygon_size { 4000000000 } polygon { 3 0 1 2 }",
        "polygon_size { 4000000000 } cpolygon { 0 3 0 1 2 }",
    };
    for (const char* list : lists) {
        ErrorLog::ResetForTesting();
        Scene scene;
        // Every list is put in one object's geometry block, and each case is expected to fail with
        // code 47 alone.
        Write(std::string("scene { object { geometry { ") + list + " } } }");
        RCNParser parser;
        EXPECT_FALSE(parser.LoadScene(scene)) << list;
        EXPECT_EQ(ErrorLog::ReportText(), "\r[47] RCNParser::LoadScene") << list;
    }
}

TEST_F(RCNParserTest, DeepNestingInSkippedBlocksIsHandled) {
    // Two hundred thousand nested brackets sit in a block the parser skips.
    const int depth = 200000;
    std::string text = "scene { junk ";
    for (int i = 0; i < depth; ++i) text += "{ ";
    for (int i = 0; i < depth; ++i) text += "} ";
    text += "object { name { \"kept\" } } }";
    // The nested block is closed properly, so the object after it must still be read.
    ASSERT_TRUE(Load(text)) << ErrorLog::ReportText();
    EXPECT_EQ(Object(0).name, "kept");

    // The same nesting left open is a truncated file.
    ErrorLog::ResetForTesting();
    Scene scene;
    // An object comes first, so only the open nesting makes this file incomplete.
    std::string open = "scene { object { } junk ";
    for (int i = 0; i < depth; ++i) open += "{ ";
    Write(open);
    RCNParser parser;
    EXPECT_FALSE(parser.LoadScene(scene));
    // The truncated file is expected to give only the LoadScene code 42.
    EXPECT_EQ(ErrorLog::ReportText(), "\r[42] RCNParser::LoadScene");
}

}  // namespace
