// Export and inspection of solutions: the Cornell example is solved by the real program, its
// solution exported to glb (checked by the Khronos validator and read back with assimp) and
// PLY (read back with assimp), and inspected; the tone map and JSON texts on their own.
#include <gtest/gtest.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <cmath>
#include <cstdlib>
#include <map>

#include "convert/ConvertFixtures.h"
#include "convert/JsonText.h"
#include "convert/ToneMap.h"
#include "fact/FACTFileReader.h"

namespace {

using namespace convert_test;

// The Cornell example solved once for all tests here; a copy of its scene description is
// kept, since a clean run deletes it.
class SolvedCornell : public ::testing::Test {
protected:
    // Runs once before the first SolvedCornell test. It copies the example twice: one copy is
    // solved in place, and the untouched "cornell-scene" copy is what the export and inspect tests
    // read. The outcome is only recorded, so each test can report it in SetUp instead of the whole
    // suite stopping here.
    static void SetUpTestSuite() {
        temp_ = new TempFolder();
        const fs::path scene = temp_->Path() / "cornell";
        fs::copy(fs::path(ORVANTH_SOURCE_DIR) / "examples" / "cornell", scene);
        fs::copy(fs::path(ORVANTH_SOURCE_DIR) / "examples" / "cornell", temp_->Path() / "cornell-scene");
        // No arguments means a plain solve with the copied folder as the working directory.
        const RunResult r = Orvanth({}, scene);
        // Success needs both exit status 0 and the solution file on disk. A zero status alone is
        // not enough.
        solved_ = r.status == 0 && fs::exists(scene / "cornell_solution.fact");
        if (!solved_) std::cerr << "the Cornell example did not solve: " << r.err << "\n";
    }
    // Runs after the last test of the suite. Resetting the pointer keeps Solution() and Folder()
    // from reaching a deleted TempFolder if the suite is set up again.
    static void TearDownTestSuite() {
        delete temp_;
        temp_ = nullptr;
    }
    void SetUp() override {
        // An ASSERT in SetUp skips the test body, so every SolvedCornell test fails with the
        // solve's message instead of reading a missing file.
        ASSERT_TRUE(solved_);
        // Each test reads its own fresh copy of the solution, so changes to `solution` never carry
        // over between tests.
        ASSERT_TRUE(reader.Read(Solution(), solution)) << reader.Error();
    }
    // Only valid between SetUpTestSuite and TearDownTestSuite, while temp_ is set.
    static std::string Solution() { return (temp_->Path() / "cornell" / "cornell_solution.fact").string(); }
    static const fs::path& Folder() { return temp_->Path(); }

    FACTFileReader reader;
    FACTFileContents solution;

private:
    static inline TempFolder* temp_ = nullptr;
    static inline bool solved_ = false;
};

// The Khronos validator on a glb file: its report, or why it could not run.
struct Validation {
    // Stays false when node is not found. Then status keeps -1 and report stays empty, and callers
    // decide whether to skip.
    bool ran = false;
    int status = -1;
    std::string report;
};
// The script is started through /bin/sh with the script and glb paths passed as $0 and $1. This
// keeps paths with spaces as single arguments. The working directory is the glb's own folder.
Validation Validate(const std::string& glb) {
    Validation v;
    // `command -v` exits non-zero when node is not on PATH, which returns the default Validation.
    if (std::system("command -v node >/dev/null 2>&1") != 0) return v;
    const fs::path script = fs::path(ORVANTH_SOURCE_DIR) / "tools" / "node" / "validate.js";
    const RunResult r = RunProgram("/bin/sh", {"-c", "exec node \"$0\" \"$1\"", script.string(), glb}, fs::path(glb).parent_path());
    v.ran = true;
    v.status = r.status;
    // stdout and stderr are joined, so both the error count and a module-loading failure can be
    // searched in one string.
    v.report = r.out + r.err;
    return v;
}

TEST_F(SolvedCornell, GlbPassesTheKhronosValidator) {
    const std::string glb = (Folder() / "cornell.glb").string();
    // --scene points at the untouched scene copy, which lets the export add the light panel. The
    // glb then holds the 7 solved groups plus that light.
    const RunResult r = Orvanth({"export", Solution(), glb, "--scene", (Folder() / "cornell-scene").string()}, Folder());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("7 solved groups and 1 lights"), std::string::npos) << r.out;
    {
        // The scene's light panel is there, where the scene description puts it, with an
        // emissive material of the light's colour.
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(glb, 0);
        ASSERT_TRUE(scene) << importer.GetErrorString();
        // 8 is the 7 solved groups plus the one light mesh.
        ASSERT_EQ(scene->mNumMeshes, 8u);
        const aiMesh* light = nullptr;
        for (unsigned i = 0; i < scene->mNumMeshes; ++i)
            if (std::string(scene->mMeshes[i]->mName.C_Str()) == "ceiling light") light = scene->mMeshes[i];
        ASSERT_TRUE(light);
        ASSERT_EQ(light->mNumVertices, 4u);
        // All four corners must lie at height 548.3.
        for (unsigned i = 0; i < 4; ++i) EXPECT_NEAR(light->mVertices[i].y, 548.3, 1e-3);
        aiColor3D emissive;
        // The emissive colour is read from the material the light mesh refers to, not from the
        // mesh itself.
        ASSERT_EQ(scene->mMaterials[light->mMaterialIndex]->Get(AI_MATKEY_COLOR_EMISSIVE, emissive), AI_SUCCESS);
        EXPECT_NEAR(emissive.r, 1.0, 1e-6);
        EXPECT_NEAR(emissive.g, 0.85, 1e-6);
        EXPECT_NEAR(emissive.b, 0.6, 1e-6);
    }
    const Validation v = Validate(glb);
    // Without node the test is skipped, not failed, after the assimp checks above have already
    // passed.
    if (!v.ran) GTEST_SKIP() << "node is not installed, so the glTF validator cannot run (./test.sh installs it)";
    // Node ran but could not load a package. This counts as a failure, with the install hint.
    if (v.report.find("Cannot find module") != std::string::npos)
        FAIL() << "the gltf-validator package is missing: ./test.sh installs it, or run (cd tools/node && npm ci)";
    EXPECT_EQ(v.status, 0) << v.report;
    // Both a zero exit status and ": 0 errors" in the report are required.
    EXPECT_NE(v.report.find(": 0 errors"), std::string::npos)
        << v.report << "\n(when gltf-validator is missing, ./test.sh installs it into tools/node)";
}

// The worked example: the shipped glTF model goes import -> solve -> export in three commands,
// and the export finds the scene's lamp through the copy of the scene description that import
// keeps.
TEST(WorkedExample, GltfModelToLitGlbInThreeCommands) {
    TempFolder temp;
    const std::string model = (fs::path(ORVANTH_SOURCE_DIR) / "examples" / "gltf-room" / "lamp-room.gltf").string();
    const RunResult imported = Orvanth({"import", model, "room", "--emission-scale", "10"}, temp.Path());
    ASSERT_EQ(imported.status, 0) << imported.err;
    // The solve runs inside the imported folder. Import names the scene description after the
    // model ("lamp-room.rcn"), not the default "Orvanth.rcn", and the two checks below hold that.
    const RunResult solved = Orvanth({}, temp.Path() / "room");
    ASSERT_EQ(solved.status, 0) << solved.err;
    EXPECT_FALSE(fs::exists(temp.Path() / "room" / "Orvanth.rcn"));
    EXPECT_TRUE(fs::exists(temp.Path() / "room" / "lamp-room.rcn"));
    const RunResult exported =
        Orvanth({"export", "room/lamp-room_solution.fact", "room.glb", "--scene", "room"}, temp.Path());
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_NE(exported.out.find("5 solved groups and 1 lights"), std::string::npos) << exported.out;

    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(temp / "room.glb", 0);
    ASSERT_TRUE(scene) << importer.GetErrorString();
    std::vector<std::string> names;
    for (unsigned i = 0; i < scene->mNumMeshes; ++i) names.push_back(scene->mMeshes[i]->mName.C_Str());
    // Both names and order must match. "lamp" is the sixth mesh, added beside the 5 solved groups
    // as the "1 lights" of the export line.
    EXPECT_EQ(names, (std::vector<std::string>{"floor", "walls", "accent wall", "table", "cabinet", "lamp"}));
    const Validation v = Validate(temp / "room.glb");
    // Here the validator is optional: without node only the assimp checks apply, and a missing
    // package is not diagnosed.
    if (v.ran) {
        EXPECT_EQ(v.status, 0) << v.report;
    }

    // Our own binary glTF goes back in: the lamp's emissive material makes it a light again.
    const RunResult again = Orvanth({"import", "room.glb", "again"}, temp.Path());
    ASSERT_EQ(again.status, 0) << again.err;
    // The lamp is counted as a light rather than as a sixth object, so the re-import reports 5
    // objects.
    EXPECT_NE(again.out.find("5 objects, 1 lights"), std::string::npos) << again.out;
}

// Import our glb back with assimp: every solved group is one mesh of the same name with the
// same points, and COLOR_0 is the solution's radiosity clamped to 1 (exposure 1, clamp).
TEST_F(SolvedCornell, GlbRoundTripThroughAssimp) {
    const std::string glb = (Folder() / "roundtrip.glb").string();
    // Exposure 1 with the clamp curve makes each expected colour simply min(1, radiosity), so the
    // comparison below needs no tone curve.
    const RunResult r = Orvanth({"export", Solution(), glb, "--exposure", "1", "--tone", "clamp"}, Folder());
    ASSERT_EQ(r.status, 0) << r.err;
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(glb, 0);
    ASSERT_TRUE(scene) << importer.GetErrorString();
    // Without --scene no light mesh is added, so there is exactly one mesh per solved group.
    ASSERT_EQ(scene->mNumMeshes, solution.groups.size());
    std::map<std::string, const aiMesh*> byName;
    // Meshes are keyed by name. Two groups with the same name would keep only the last mesh.
    for (unsigned i = 0; i < scene->mNumMeshes; ++i) byName[scene->mMeshes[i]->mName.C_Str()] = scene->mMeshes[i];
    for (const FACTGroup& g : solution.groups) {
        SCOPED_TRACE(g.name);
        ASSERT_TRUE(byName.count(g.name));
        const aiMesh& m = *byName[g.name];
        ASSERT_EQ(m.mNumVertices, g.points.size());
        ASSERT_TRUE(m.HasVertexColors(0));
        ASSERT_TRUE(m.HasNormals());
        std::size_t triangles = 0;
        // A negative fourth index marks a triangle, and a quad is split into two triangles. For
        // example, 3 quads and 2 triangles give 8 faces.
        for (const PolygonIndices& p : g.polygons) triangles += p[3] < 0 ? 1 : 2;
        EXPECT_EQ(m.mNumFaces, triangles);
        for (std::size_t i = 0; i < g.points.size(); ++i) {
            for (int k = 0; k < 3; ++k) {
                // The tolerance is 0.06, a relative 1e-4 on coordinates of up to about 600 (the
                // box spans 0..559.2).
                EXPECT_NEAR(m.mVertices[i][k], g.points[i][k], 1e-4 * 600.0);
                EXPECT_NEAR(m.mColors[0][i][k], std::min(1.0f, g.colors[i][k]), 1e-6);
            }
            // Normals must be unit length, not merely present.
            EXPECT_NEAR(m.mNormals[i].Length(), 1.0, 1e-5);
        }
    }
}

TEST_F(SolvedCornell, PlyRoundTripThroughAssimp) {
    const std::string ply = (Folder() / "roundtrip.ply").string();
    // No --tone is given, and the expected colours below assume the clamp curve with exposure 2.
    const RunResult r = Orvanth({"export", Solution(), ply, "--exposure", "2"}, Folder());
    ASSERT_EQ(r.status, 0) << r.err;
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(ply, 0);
    ASSERT_TRUE(scene) << importer.GetErrorString();
    // All groups are merged into one PLY mesh. The comparison assumes the points are concatenated
    // in group order, as the loop below builds them.
    ASSERT_EQ(scene->mNumMeshes, 1u);
    const aiMesh& m = *scene->mMeshes[0];
    std::vector<Vec3d> points;
    std::vector<Color> colors;
    std::size_t polygons = 0, quads = 0;
    for (const FACTGroup& g : solution.groups) {
        points.insert(points.end(), g.points.begin(), g.points.end());
        colors.insert(colors.end(), g.colors.begin(), g.colors.end());
        polygons += g.polygons.size();
        quads += g.quads;
    }
    ASSERT_EQ(m.mNumVertices, points.size());
    ASSERT_EQ(m.mNumFaces, polygons);
    std::size_t readQuads = 0;
    // A face with 4 indices counts as a quad. PLY keeps quads whole, unlike the glb export.
    for (unsigned f = 0; f < m.mNumFaces; ++f) readQuads += m.mFaces[f].mNumIndices == 4;
    EXPECT_EQ(readQuads, quads);
    ASSERT_TRUE(m.HasVertexColors(0));
    for (std::size_t i = 0; i < points.size(); ++i)
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(m.mVertices[i][k], points[i][k], 1e-4 * 600.0);
            // Bytes: the sRGB code of min(2 x radiosity, 1).
            const double linear = std::min(1.0, 2.0 * double(colors[i][k]));
            // This is the sRGB encoding. For example, linear 0.5 gives 1.055 × 0.5^(1/2.4) − 0.055
            // ≈ 0.735.
            const double srgb = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
            // The colour is stored as a byte, so rounding to the nearest code errs by at most half
            // of 1/255.
            EXPECT_NEAR(m.mColors[0][i][k], srgb, 0.5 / 255.0 + 1e-6);
        }
}

// The offsets inspect lists are the indices the example's scene description names (written by
// the example generator from its own walk of the file).
TEST_F(SolvedCornell, InspectListsTheOffsetsTheSceneDescriptionUses) {
    // Each surface in the scene description appears as "index { N ...". N is the text between that
    // 8-character prefix and the next space.
    const std::string rcn = ReadFile(Folder() / "cornell-scene" / "Orvanth.rcn");
    const RunResult text = Orvanth({"inspect", (Folder() / "cornell-scene" / "cornell.fact").string()}, Folder());
    ASSERT_EQ(text.status, 0) << text.err;
    const RunResult json = Orvanth({"inspect", "--json", (Folder() / "cornell-scene" / "cornell.fact").string()}, Folder());
    ASSERT_EQ(json.status, 0) << json.err;
    std::size_t named = 0;
    // Restarting the search at at + 1 moves past the current match, so each entry is counted once.
    for (std::size_t at = rcn.find("index { "); at != std::string::npos; at = rcn.find("index { ", at + 1)) {
        const std::string offset = rcn.substr(at + 8, rcn.find(' ', at + 8) - at - 8);
        // In the text form the offset is followed by two spaces and the quoted name. In JSON it is
        // the value of the "offset" key followed by a comma.
        EXPECT_NE(text.out.find(" " + offset + "  \""), std::string::npos) << offset;
        EXPECT_NE(json.out.find("\"offset\": " + offset + ","), std::string::npos) << offset;
        ++named;
    }
    // 7 entries, the same count as the solved groups the export reports.
    EXPECT_EQ(named, 7u);
    // One whole row is compared character for character, spacing included, so any change to column
    // widths or number formatting breaks this check.
    EXPECT_NE(text.out.find("\"left wall\"                             4        1         0      1        0  555 0 0 .. 555 548.8 559.2\n"), std::string::npos)
        << text.out;

    // A solution: its summary and colour statistics, in both forms.
    const RunResult solved = Orvanth({"inspect", "--json", Solution()}, Folder());
    ASSERT_EQ(solved.status, 0);
    // The summary's line break must appear escaped as \n inside the JSON string.
    EXPECT_NE(solved.out.find("\"summary\": \"Successful.\\nPoints: "), std::string::npos) << solved.out;
    EXPECT_NE(solved.out.find("\"colors\": {\"mean\": ["), std::string::npos);
    if (std::system("command -v node >/dev/null 2>&1") == 0) {
        const fs::path file = Folder() / "inspect.json";
        std::ofstream(file) << solved.out;
        // When node is present, the JSON output is checked by JSON.parse, with the file path
        // passed as $0. A parse error makes node exit non-zero.
        const RunResult parse = RunProgram("/bin/sh", {"-c", "exec node -e 'JSON.parse(require(\"fs\").readFileSync(process.argv[1]))' \"$0\"", file.string()}, Folder());
        EXPECT_EQ(parse.status, 0) << parse.err;
    }
}

TEST(SolutionExportErrors, BadInputFailsClearlyAndWritesNothing) {
    TempFolder temp;
    // This is the only file in the folder. After every case the folder must still hold exactly
    // this one file, so no failing command may leave output behind.
    temp.Write("notes.fact", "just some text, not a FACT file");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    // Status 1 is expected for input files that are missing or not FACT files. Status 2 is
    // expected for wrong usage, a wrong extension or bad option values.
    const Case cases[] = {
        {{"export", "missing.fact", "out.glb"}, 1, "cannot open missing.fact"},
        {{"export", "notes.fact", "out.glb"}, 1, "notes.fact is not a FACT file"},
        {{"export", "notes.fact", "out.obj"}, 2, "must end in .glb or .ply"},
        {{"export", "notes.fact"}, 2, "needs a solution file and an output file"},
        {{"export", "notes.fact", "out.glb", "--exposure", "-1"}, 2, "positive number"},
        {{"export", "notes.fact", "out.glb", "--tone", "aces"}, 2, "clamp or reinhard"},
        {{"inspect", "notes.fact"}, 1, "not a FACT file"},
        {{"inspect", "missing.fact"}, 1, "cannot open missing.fact"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.message);
        const RunResult r = Orvanth(c.args, temp.Path());
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The check sits inside the loop, so SCOPED_TRACE names the case that left a file behind.
        EXPECT_EQ(temp.Names().size(), 1u);
    }
}

TEST_F(SolvedCornell, AFailedWriteKeepsTheEarlierFile) {
    const fs::path out = Folder() / "kept.ply";
    // This content must survive both failed exports below.
    std::ofstream(out) << "earlier";
    // A missing scene folder fails with status 1, and the message names the folder.
    const RunResult missingScene = Orvanth({"export", Solution(), out.string(), "--scene", "no-such-folder"}, Folder());
    EXPECT_EQ(missingScene.status, 1);
    EXPECT_NE(missingScene.err.find("no-such-folder"), std::string::npos) << missingScene.err;
    // The output folder does not exist, so the write itself fails.
    const RunResult noFolder = Orvanth({"export", Solution(), (Folder() / "absent" / "x.glb").string()}, Folder());
    EXPECT_EQ(noFolder.status, 1);
    EXPECT_NE(noFolder.err.find("cannot write"), std::string::npos) << noFolder.err;
    EXPECT_EQ(ReadFile(out), "earlier");
}

TEST(ToneMap, CurvesExposureAndEncoding) {
    ToneMap clamp;
    clamp.exposure = 2.0;
    // Exposure 2, then clamp: 0.25 becomes 0.5, 0.5 becomes 1.0, and 3 becomes 6, clamped to 1.
    EXPECT_EQ(clamp.Display({0.25f, 0.5f, 3.0f}), Color(0.5f, 1.0f, 1.0f));
    // Negative, NaN and zero inputs all give a default-constructed Color.
    EXPECT_EQ(clamp.Display({-1.0f, NAN, 0.0f}), Color());
    ToneMap reinhard;
    reinhard.curve = ToneCurve::Reinhard;
    // x (1 + x/4) / (1 + x): 1 -> 0.625, 2 -> 1 (white), beyond stays 1, small values ~ x.
    const Color c = reinhard.Display({1.0f, 2.0f, 50.0f});
    EXPECT_FLOAT_EQ(c.r, 0.625f);
    EXPECT_FLOAT_EQ(c.g, 1.0f);
    EXPECT_FLOAT_EQ(c.b, 1.0f);
    // Near zero the curve is close to x: 1e-4 comes out within 1e-7 of itself.
    EXPECT_NEAR(reinhard.Display({1e-4f, 0, 0}).r, 1e-4, 1e-7);
    // sRGB: the end points, the linear toe and the middle grey.
    EXPECT_EQ(ToneMap::SrgbByte(0.0f), 0);
    EXPECT_EQ(ToneMap::SrgbByte(1.0f), 255);
    EXPECT_EQ(ToneMap::SrgbByte(0.002f), 7);     // 12.92 * 0.002 * 255 = 6.6
    EXPECT_EQ(ToneMap::SrgbByte(0.2158f), 128);  // the linear value of sRGB 128/255
}

TEST(ToneMap, AutomaticExposureTakesThe98thPercentile) {
    FACTGroup g;
    // Green is the largest channel of each colour (red 0, blue 0.5), so each colour's peak is i.
    for (int i = 1; i <= 100; ++i) g.colors.push_back({0.0f, float(i), 0.5f});
    // Sorted peaks 1..100; position floor(0.98 * 100) = 98 holds 99.
    EXPECT_DOUBLE_EQ(ToneMap::AutomaticExposure({g}), 1.0 / 99.0);
    // With no groups, the exposure falls back to 1.
    EXPECT_DOUBLE_EQ(ToneMap::AutomaticExposure({}), 1.0);
}

TEST(JsonText, StringsAreEscapedAndAlwaysValidUtf8) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain", "\"plain\""},
        {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
        {"line\nbreak\x01\t", "\"line\\nbreak\\u0001\\t\""},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},                  // valid UTF-8 stays
        {"bad\xE9 byte", "\"bad\xEF\xBF\xBD byte\""},       // a Latin-1 byte is replaced
        {"cut\xE2\x82", "\"cut\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a truncated sequence too
    };
    for (const auto& c : cases) EXPECT_EQ(JsonString(c.in), c.out);
    // With the float flag, 0.1f prints as "0.1", the shortest text that reads back as the same
    // float, not its longer double expansion.
    EXPECT_EQ(JsonNumber(0.1f, true), "0.1");
    EXPECT_EQ(JsonNumber(548.8), "548.8");
    // A double prints with as many digits as it takes to read back the same value, here sixteen
    // 3s.
    EXPECT_EQ(JsonNumber(1.0 / 3.0), "0.3333333333333333");
    // 16777217 is not representable as a float and becomes 16777216. It prints without an exponent
    // or a decimal point.
    EXPECT_EQ(JsonNumber(16777217.0f, true), "16777216");
    // NaN prints as null, because JSON has no NaN.
    EXPECT_EQ(JsonNumber(NAN), "null");
}

}  // namespace
