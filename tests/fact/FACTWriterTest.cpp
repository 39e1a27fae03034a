// FACTWriter: byte-exact output against a file assembled by hand in the test, consistent
// block sizes, round trips through the reader, summaries, and failures that keep an earlier
// solution.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "FactBytes.h"
#include "fact/FACTParser.h"
#include "fact/FACTWriter.h"
#include "report/ErrorLog.h"
#include "report/ProgressMonitor.h"
#include "scene/Scene.h"

using namespace factbytes;

namespace {

// A block or form found by walking a file: its tag (the form type for a form), where its
// tag starts, and its size field.
struct Node {
    // For a form this holds the form type read after the size field, not "FORM"; offset still
    // points at the "FORM" tag itself, which is what ReadBack and the size checks rely on.
    std::string tag;
    std::size_t offset;
    std::uint32_t size;
    // Nesting level: 0 for the outermost form, one more for each enclosing form.
    int depth;
};

// Walks [begin, end) as a sequence of blocks and forms; every size must end its block inside
// the enclosing one and the blocks must fill it exactly.
void Walk(const std::vector<std::uint8_t>& f, std::size_t begin, std::size_t end, int depth,
          std::vector<Node>& nodes) {
    // Blocks are read back to back: each advances `at` by its 8-byte header plus its size, so a
    // wrong size in any block shows up as an overrun or a gap at the end.
    std::size_t at = begin;
    while (at < end) {
        // ASSERT_* in a void helper only returns from this call; callers check HasFatalFailure()
        // afterwards to stop the test.
        ASSERT_LE(at + 8, end) << "block header past its parent at " << at;
        std::string tag(f.begin() + static_cast<std::ptrdiff_t>(at),
                        f.begin() + static_cast<std::ptrdiff_t>(at) + 4);
        std::uint32_t size = BE32(f, at + 4);
        ASSERT_LE(at + 8 + size, end) << tag << " at " << at << " overruns its parent";
        // A form's size counts its 4-byte type, so its children span [at + 12, at + 8 + size); a
        // size under 4 could not even hold the type.
        if (tag == "FORM") {
            ASSERT_GE(size, 4u);
            std::string type(f.begin() + static_cast<std::ptrdiff_t>(at) + 8,
                             f.begin() + static_cast<std::ptrdiff_t>(at) + 12);
            nodes.push_back({type, at, size, depth});
            Walk(f, at + 12, at + 8 + size, depth + 1, nodes);
        } else {
            nodes.push_back({tag, at, size, depth});
        }
        at += 8 + size;
    }
    // The blocks must fill the parent exactly; trailing bytes too short for a header would already
    // have failed the check at the top of the loop.
    ASSERT_EQ(at, end);
}

// Walks the whole file as a single sequence, so a valid file yields one top-level node followed by
// everything inside it, in file order.
std::vector<Node> WalkFile(const std::vector<std::uint8_t>& f) {
    std::vector<Node> nodes;
    Walk(f, 0, f.size(), 0, nodes);
    return nodes;
}

std::vector<std::string> Tags(const std::vector<Node>& nodes) {
    std::vector<std::string> tags;
    for (const Node& n : nodes) tags.push_back(n.tag);
    return tags;
}

// nth is 0-based and counts only nodes with a matching tag, so Find(nodes, "ELEM", 1) is the
// second ELEM in file order; returns nullptr when there are fewer matches.
const Node* Find(const std::vector<Node>& nodes, const std::string& tag, int nth = 0) {
    for (const Node& n : nodes) {
        if (n.tag == tag && nth-- == 0) return &n;
    }
    return nullptr;
}

// Pascal-style string padded to a fixed width: a length byte, the characters, then zeros. For
// "abc" at width 32: 1 + 3 + 28 zeros = 32 bytes; text must be at most width - 1 long.
Bytes PStringBytes(const std::string& text, int width) {
    Bytes b;
    b.U8(static_cast<std::uint32_t>(text.size()));
    for (char c : text) b.U8(static_cast<std::uint8_t>(c));
    b.Zeros(static_cast<std::size_t>(width) - 1 - text.size());
    return b;
}

// Four 4x4 matrices of 12-byte entries, the diagonal taking the `one` pattern and every other
// entry zero: 4 * 16 * 12 = 768 bytes of the 858-byte GINF block.
Bytes IdentityMatrices() {
    const std::vector<std::uint8_t> one = {0x3F, 0xFF, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0};
    Bytes b;
    for (int m = 0; m < 4; ++m) {
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                if (r == c) {
                    b.Raw(one);
                } else {
                    b.Zeros(12);
                }
            }
        }
    }
    return b;
}

class FACTWriterTest : public ::testing::Test {
  protected:
    // The error log and progress monitor are process-wide, so each test clears them before it
    // starts and recorded codes from other tests never leak in.
    void SetUp() override {
        ErrorLog::ResetForTesting();
        ProgressMonitor::ResetForTesting();
        scene.version = 1000;
        scene.solutionId = 0x01020304;
        // target is usable here because dir and target are declared before scene, so they are
        // initialised first.
        scene.solutionFile = target;
    }
    void TearDown() override { ErrorLog::ResetForTesting(); }

    // Builds a surface marked for solving with n points, each carrying a colour and a normal, so
    // every per-point list matches points in length; callers add the polygons.
    SceneObject& AddSolved(const std::string& name, int n) {
        SceneObject& o = scene.AddObject(ObjectKind::Surface);
        o.name = name;
        o.solve = true;
        for (int i = 0; i < n; ++i) {
            o.points.push_back({i * 0.5 + 0.1, -i * 0.25, i % 7 * 1.0e-3});
            o.vertexColors.push_back({float(i % 5) * 0.3f, 0.5f, float(i % 3)});
            o.normals.push_back({0.0, i % 2 ? 1.0 : 0.0, i % 2 ? 0.0 : 1.0});
        }
        return o;
    }

    // aborted and seconds go straight into the summary; the default 1.5 s prints as "1.50".
    bool Write(bool aborted = false, double seconds = 1.5) {
        FACTWriter writer;
        return writer.WriteFile(scene, aborted, seconds);
    }

    // Reads the group whose GRUP form starts at `offset` back with the geometry reader.
    SceneObject& ReadBack(std::size_t offset) {
        SceneObject& o = readScene.AddObject(ObjectKind::Surface);
        o.name = "read";
        o.geometryFile = target;
        // The geometry index is the byte offset of the group's "FORM" tag, which is what
        // Node::offset records for a GRUP.
        o.geometryIndex = static_cast<std::uint32_t>(offset);
        FACTParser parser;
        EXPECT_TRUE(parser.LoadFACTGeometry(o)) << ErrorLog::ReportText();
        return o;
    }

    TempDir dir;
    std::string target = dir.File("solution.fac");
    Scene scene;
    Scene readScene;
};

}  // namespace

TEST_F(FACTWriterTest, WritesTheExactLayout) {
    SceneObject& a = scene.AddObject(ObjectKind::Surface);
    a.name = "abc";
    a.solve = true;
    a.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    a.vertexColors = {{1.0f, 0.5f, 0.25f}, {0, 0, 0}, {0.5f, 0.25f, 0.125f}, {0.75f, 0.0f, 0.3f}};
    a.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    a.polygons = {{0, 1, 2, -1}, {2, 3, 0, 1}};
    SceneObject& light = scene.AddObject(ObjectKind::Light);  // counted, not written
    light.points = {{2, 2, 2}, {3, 2, 2}, {2, 3, 2}};
    light.polygons = {{0, 1, 2, -1}};
    SceneObject& unsolved = scene.AddObject(ObjectKind::Surface);  // counted, not written
    unsolved.points = {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
    unsolved.polygons = {{0, 1, 2, -1}};

    ASSERT_TRUE(Write(false, 1.5)) << ErrorLog::ReportText();

    // Totals cover every object: 4 + 3 + 3 points and 2 + 1 + 1 polygons, although only "abc" gets
    // a group.
    const std::string summary = "Successful.\rPoints: 10\rPolygons: 4\rSolution Time: 1.50 sec";
    Bytes rams;
    rams.U32(1000).Add(PStringBytes(summary, 255));
    Bytes finf;
    // Counts: 10 points, 4 polygons, 3 objects. The six floats after them are the per-axis least
    // and greatest coordinates over all three objects: -1 from the unsolved surface, 3, 3, 2 from
    // the light.
    finf.U32(10).U32(4).U32(3);
    finf.F32(-1).F32(-1).F32(-1).F32(3).F32(3).F32(2).U32(0).F32(1).F32(1).F32(0.5f);
    Bytes ginf;
    // 4 points, 2 polygons, then the bounds of "abc" alone (0,0,0 to 1,1,0) and the flags word
    // used for an object without texture vertices.
    ginf.U32(4).U32(2).U32(0).F32(0).F32(0).F32(0).F32(1).F32(1).F32(0).U32(0x40610000);
    // Size check: 12 + 24 + 4 + 32 + 4 + 2 + 768 + 12 = 858, asserted below.
    ginf.Add(PStringBytes("abc", 32)).U32(0).U16(0).Add(IdentityMatrices()).U32(0).U32(0).U32(0);
    Bytes dcor;
    for (const Vec3d& p : a.points) dcor.F64(p.x).F64(p.y).F64(p.z);
    Bytes cvrt;
    // One 4-byte entry per point; the second, for colour (0,0,0), is the same {16,0,0,0} that the
    // missing-colour test expects.
    cvrt.Raw({145, 0, 128, 64}).Raw({16, 0, 0, 0}).Raw({144, 0, 128, 64}).Raw({144, 128, 0, 153});
    Bytes nvrt;
    for (int i = 0; i < 4; ++i) nvrt.F32(0).F32(0).F32(1);
    // Each record is 6 header bytes and four 1-based indices one byte wide (4 points need no
    // more); {0,1,2,-1} becomes 1,2,3,0 and {2,3,0,1} becomes 3,4,1,2.
    Bytes elem;
    elem.Raw({0, 0, 0, 255, 127, 63, 1, 2, 3, 0});  // colour of point 0, triangle
    elem.Raw({0, 0, 0, 127, 63, 31, 3, 4, 1, 2});   // colour of point 2, quadrilateral
    Bytes group = Form("GRUP", Bytes()
                                   .Add(Form("GHDR", Block("GINF", ginf)))
                                   .Add(Block("DCOR", dcor))
                                   .Add(Block("CVRT", cvrt))
                                   .Add(Block("NVRT", nvrt))
                                   .Add(Block("ELEM", elem)));
    Bytes expected = Form("3DFL", Bytes()
                                      .Add(Block("RAID", Bytes().U32(0x01020304)))
                                      .Add(Block("RAMS", rams))
                                      .Add(Form("FHDR", Block("FINF", finf)))
                                      .Add(group));
    // These checks guard the hand-built expectation itself, so a mismatch below points at the
    // writer rather than at the test.
    ASSERT_EQ(ginf.size(), 858u);
    ASSERT_EQ(finf.size(), 52u);

    std::vector<std::uint8_t> written = ReadFile(target);
    ASSERT_EQ(written.size(), expected.size());
    // Byte by byte rather than a single vector compare, so a failure names the first differing
    // offset.
    for (std::size_t i = 0; i < written.size(); ++i) {
        ASSERT_EQ(written[i], expected.b[i]) << "first difference at byte " << i;
    }
    // A successful write leaves no temporary file next to the target.
    EXPECT_FALSE(std::filesystem::exists(FACTWriter::TemporaryPath(target)));
}

TEST_F(FACTWriterTest, EverySizeMatchesTheBytesThatFollow) {
    SceneObject& a = AddSolved("first", 5);
    a.polygons = {{0, 1, 2, -1}, {1, 2, 3, 4}};
    // Forty characters, more than the name field holds; the loop below expects the first 31 only.
    SceneObject& b = AddSolved(std::string(40, 'n'), 3);  // over-long name
    b.polygons = {{0, 1, 2, -1}};
    b.textureVertices = {{0.5, 0.25}, {1, 0}, {0, 1}};
    scene.AddObject(ObjectKind::SpotLight).points = {{9, 9, 9}};
    AddSolved("third", 2).polygons = {{0, 1, 1, -1}};
    ASSERT_TRUE(Write()) << ErrorLog::ReportText();

    std::vector<std::uint8_t> f = ReadFile(target);
    std::vector<Node> nodes = WalkFile(f);  // asserts every size against its parent
    // WalkFile's assertions return only from the walker, so this stops the test before the Find
    // calls below meet a half-built node list.
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(nodes.front().tag, "3DFL");
    // The outer form's size field covers the whole file except its own 8-byte header.
    EXPECT_EQ(nodes.front().size, f.size() - 8);
    const std::vector<std::string> expectedTags = {
        "3DFL", "RAID", "RAMS", "FHDR", "FINF", "GRUP", "GHDR", "GINF", "DCOR",
        "CVRT", "NVRT", "ELEM", "GRUP", "GHDR", "GINF", "DCOR", "CVRT", "NVRT",
        "TVRT", "ELEM", "GRUP", "GHDR", "GINF", "DCOR", "CVRT", "NVRT", "ELEM"};
    EXPECT_EQ(Tags(nodes), expectedTags);

    // Fixed sizes, and sizes that follow from the lists.
    EXPECT_EQ(Find(nodes, "RAMS")->size, 4u + 255u);  // odd: the next tag follows at once
    EXPECT_EQ(Find(nodes, "FINF")->size, 52u);
    // Objects 0, 1 and 3 are the solved surfaces; object 2, the spot light, gets no group.
    const SceneObject* written[] = {scene.objects[0].get(), scene.objects[1].get(),
                                    scene.objects[3].get()};
    for (int g = 0; g < 3; ++g) {
        const SceneObject& o = *written[g];
        const Node* ginf = Find(nodes, "GINF", g);
        EXPECT_EQ(ginf->size, 858u) << g;
        EXPECT_EQ(Find(nodes, "DCOR", g)->size, 24u * o.points.size()) << g;
        EXPECT_EQ(Find(nodes, "CVRT", g)->size, 4u * o.points.size()) << g;
        EXPECT_EQ(Find(nodes, "NVRT", g)->size, 12u * o.normals.size()) << g;
        EXPECT_EQ(Find(nodes, "ELEM", g)->size, 10u * o.polygons.size()) << g;
        // The name field: at most 31 characters, always 32 bytes.
        const std::size_t nameAt = ginf->offset + 8 + 4 * 3 + 24 + 4;
        std::size_t expectLength = std::min<std::size_t>(o.name.size(), 31);
        EXPECT_EQ(f[nameAt], expectLength) << g;
        EXPECT_EQ(std::string(f.begin() + static_cast<std::ptrdiff_t>(nameAt) + 1,
                              f.begin() + static_cast<std::ptrdiff_t>(nameAt + 1 + expectLength)),
                  o.name.substr(0, expectLength));
        std::uint32_t flags = BE32(f, nameAt - 4);
        // The flags word depends on whether the object has texture vertices.
        EXPECT_EQ(flags, o.textureVertices.empty() ? 0x40610000u : 0x40E10000u) << g;
    }
    // Only the second object has texture vertices, so there is one TVRT: 3 entries of 12 bytes.
    EXPECT_EQ(Find(nodes, "TVRT")->size, 12u * 3u);
    // FINF counts every object, the light included.
    const Node* finf = Find(nodes, "FINF");
    // 11 points, 4 polygons and 4 objects; the spot light has points but no polygons.
    EXPECT_EQ(BE32(f, finf->offset + 8), 5u + 3u + 1u + 2u);
    EXPECT_EQ(BE32(f, finf->offset + 12), 2u + 1u + 1u);
    EXPECT_EQ(BE32(f, finf->offset + 16), 4u);
}

TEST_F(FACTWriterTest, EveryGroupReadsBackThroughTheReader) {
    SceneObject& a = AddSolved("quads", 6);
    a.polygons = {{0, 1, 2, 3}, {3, 4, 5, -1}, {5, 4, 3, 2}};
    SceneObject& b = AddSolved("textured", 4);
    b.polygons = {{0, 1, 2, -1}, {2, 3, 0, -1}};
    b.textureVertices = {{0, 0}, {1, 0}, {1, 1}, {0.125, 0.875}};
    ASSERT_TRUE(Write()) << ErrorLog::ReportText();

    std::vector<Node> nodes = WalkFile(ReadFile(target));
    ASSERT_FALSE(HasFatalFailure());
    for (int g = 0; g < 2; ++g) {
        const SceneObject& o = *scene.objects[static_cast<std::size_t>(g)];
        SceneObject& r = ReadBack(Find(nodes, "GRUP", g)->offset);
        // DCOR stores float64, so points round-trip exactly; normals and texture vertices pass
        // through float32 and are compared after the same rounding.
        EXPECT_EQ(r.points, o.points) << g;  // float64: exact
        EXPECT_EQ(r.polygons, o.polygons) << g;
        ASSERT_EQ(r.normals.size(), o.normals.size()) << g;
        for (std::size_t i = 0; i < o.normals.size(); ++i) {
            for (int k = 0; k < 3; ++k) EXPECT_EQ(r.normals[i][k], double(float(o.normals[i][k])));
        }
        ASSERT_EQ(r.textureVertices.size(), o.textureVertices.size()) << g;
        for (std::size_t i = 0; i < o.textureVertices.size(); ++i) {
            EXPECT_EQ(r.textureVertices[i].u, double(float(o.textureVertices[i].u)));
            EXPECT_EQ(r.textureVertices[i].v, double(float(o.textureVertices[i].v)));
        }
    }
}

TEST_F(FACTWriterTest, IndexWidthBoundariesRoundTrip) {
    struct Case {
        int points;
        int width;
    };
    // Index width follows the largest 1-based index: 255 points fit one byte, 256 need two, 65535
    // still two, 65536 need three.
    const Case cases[] = {{255, 1}, {256, 2}, {65535, 2}, {65536, 3}};
    for (const Case& c : cases) {
        SceneObject& o = AddSolved("n" + std::to_string(c.points), c.points);
        const int n = c.points;
        // For n = 255: {254,0,127,-1}, {251,252,253,254}, {0,254,1,-1}; the largest and smallest
        // indices both appear, so the width boundary is reached.
        o.polygons = {{n - 1, 0, n / 2, -1}, {n - 4, n - 3, n - 2, n - 1}, {0, n - 1, 1, -1}};
    }
    ASSERT_TRUE(Write()) << ErrorLog::ReportText();
    std::vector<std::uint8_t> f = ReadFile(target);
    std::vector<Node> nodes = WalkFile(f);
    ASSERT_FALSE(HasFatalFailure());
    for (std::size_t g = 0; g < std::size(cases); ++g) {
        const SceneObject& o = *scene.objects[g];
        const Node* elem = Find(nodes, "ELEM", static_cast<int>(g));
        // Each of the three records is 6 header bytes plus four indices: for width 2, 3 * 14 = 42.
        EXPECT_EQ(elem->size, 3u * static_cast<std::uint32_t>(6 + 4 * cases[g].width))
            << cases[g].points;
        // the last index of the first record is 0: the triangle's absent fourth vertex
        EXPECT_EQ(f[elem->offset + 8 + 6 + 4 * static_cast<std::size_t>(cases[g].width) - 1], 0)
            << cases[g].points;
        SceneObject& r = ReadBack(Find(nodes, "GRUP", static_cast<int>(g))->offset);
        EXPECT_EQ(r.polygons, o.polygons) << cases[g].points;
        EXPECT_EQ(r.points.size(), o.points.size()) << cases[g].points;
    }
}

TEST_F(FACTWriterTest, SummaryTellsTheOutcome) {
    AddSolved("s", 3).polygons = {{0, 1, 2, -1}};
    struct Case {
        const char* what;
        int code;  // recorded before writing, or -1
        bool aborted;
        std::string first;
    };
    const std::string nonFatal =
        "A non-fatal clustering error has occurred. The solution may be flawed.";
    const Case cases[] = {
        {"clean", -1, false, "Successful."},
        {"aborted", -1, true, "Aborted... Partial solution."},
        {"recorded error", 1, false, nonFatal},
        {"recorded error and aborted", 1, true, nonFatal},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty log so only its own recorded code shapes the first line.
        ErrorLog::ResetForTesting();
        if (c.code >= 0) ErrorLog::Report(c.code);
        ASSERT_TRUE(Write(c.aborted, 12.345)) << c.what;
        std::vector<std::uint8_t> f = ReadFile(target);
        const std::vector<Node> nodes = WalkFile(f);
        const Node* rams = Find(nodes, "RAMS");
        ASSERT_NE(rams, nullptr);
        const std::size_t at = rams->offset + 8 + 4;
        const std::string text(f.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                               f.begin() + static_cast<std::ptrdiff_t>(at) + 1 + f[at]);
        // 12.345 prints with two decimals as 12.35; a recorded error's message replaces both
        // "Successful." and the aborted line.
        EXPECT_EQ(text, c.first + "\rPoints: 3\rPolygons: 1\rSolution Time: 12.35 sec") << c.what;
        EXPECT_EQ(BE32(f, rams->offset + 8), 1000u);
    }
    // The plain form takes the run's elapsed time from the progress monitor.
    ErrorLog::ResetForTesting();
    FACTWriter writer;
    // The two-argument call takes its time from ProgressMonitor::Elapsed(), formatted the same
    // "%3.2f" way.
    ASSERT_TRUE(writer.WriteFile(scene, false));
    std::vector<std::uint8_t> f = ReadFile(target);
    std::string all(f.begin(), f.end());
    char expectedTime[64];
    std::snprintf(expectedTime, sizeof expectedTime, "\rSolution Time: %3.2f sec",
                  ProgressMonitor::Elapsed());
    EXPECT_NE(all.find(std::string("Successful.\rPoints: 3\rPolygons: 1") + expectedTime),
              std::string::npos);
}

TEST_F(FACTWriterTest, LongSummaryIsCutToItsField) {
    // Totals and time take no thousands separators; 1234.567 rounds to 1234.57.
    EXPECT_EQ(FACTWriter::BuildSummary("", false, 7, 8, 1234.567),
              "Successful.\rPoints: 7\rPolygons: 8\rSolution Time: 1234.57 sec");
    std::string longMessage(300, 'm');
    std::string cut = FACTWriter::BuildSummary(longMessage, false, 1, 1, 0.0);
    // The summary is cut to 254 characters, the 255-byte field less its length byte; here the
    // message alone already fills it.
    EXPECT_EQ(cut, std::string(254, 'm'));
    std::string edge(230, 'e');  // message plus totals just over the field
    // 230 characters plus "\rPoints: 123456\rPolygons: 654321\rSolution Time: 99.00 sec" runs past
    // 254, so the tail is cut and the message kept whole.
    std::string s = FACTWriter::BuildSummary(edge, true, 123456, 654321, 99.0);
    EXPECT_EQ(s.size(), 254u);
    EXPECT_EQ(s.substr(0, 230), edge);

    // Through the file: a long recorded message (a long file name in it) keeps RAMS at 259 bytes.
    AddSolved("s", 3).polygons = {{0, 1, 2, -1}};
    ErrorLog::Report(72, std::string(240, 'f'));
    ASSERT_TRUE(Write());
    std::vector<std::uint8_t> f = ReadFile(target);
    std::vector<Node> nodes = WalkFile(f);
    const Node* rams = Find(nodes, "RAMS");
    ASSERT_NE(rams, nullptr);
    EXPECT_EQ(rams->size, 259u);
    // The length byte right after the 4-byte version shows the cut string.
    EXPECT_EQ(f[rams->offset + 12], 254u);
}

TEST_F(FACTWriterTest, SceneWithoutSolvedSurfacesHasOnlyTheHeader) {
    SceneObject& light = scene.AddObject(ObjectKind::PolygonLight);
    light.solve = true;  // lights are never written
    light.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    light.polygons = {{0, 1, 2, -1}};
    SceneObject& plain = scene.AddObject(ObjectKind::Surface);
    plain.points = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
    plain.polygons = {{0, 1, 2, -1}};
    ASSERT_TRUE(Write());
    std::vector<std::uint8_t> f = ReadFile(target);
    std::vector<Node> nodes = WalkFile(f);
    EXPECT_EQ(Tags(nodes), (std::vector<std::string>{"3DFL", "RAID", "RAMS", "FHDR", "FINF"}));
    // Outer form header and type 12, RAID 8 + 4, RAMS 8 + 259, FHDR form 12 with FINF 8 + 52: 355
    // bytes.
    EXPECT_EQ(f.size(), 12u + (8 + 4) + (8 + 259) + (12 + 8 + 52));
}

TEST_F(FACTWriterTest, FailedWriteKeepsTheEarlierSolution) {
    AddSolved("good", 3).polygons = {{0, 1, 2, -1}};
    ASSERT_TRUE(Write());
    const std::vector<std::uint8_t> earlier = ReadFile(target);
    ASSERT_FALSE(earlier.empty());

    // A polygon naming a point the object does not have: the group fails, nothing replaces
    // the earlier file and no temporary file stays behind.
    ErrorLog::ResetForTesting();
    // Index 7 on a 3-point object: the failing group records 106, then WriteFile records 89.
    AddSolved("bad", 3).polygons = {{0, 1, 7, -1}};
    EXPECT_FALSE(Write());
    EXPECT_EQ(RecordedCodes(), (std::vector<int>{106, 89}));
    EXPECT_NE(ErrorLog::ReportText().find("[89] FACTWriter::WriteFile (2)"), std::string::npos);
    EXPECT_EQ(std::string(ErrorLog::LastMessage()),
              "A fatal error has occurred while writing the solution file.");
    // The earlier file is byte-for-byte unchanged: the failed output never replaced it.
    EXPECT_EQ(ReadFile(target), earlier);
    EXPECT_FALSE(std::filesystem::exists(FACTWriter::TemporaryPath(target)));

    struct Bad {
        PolygonIndices polygon;
    };
    // A negative first index, a fourth index beyond the last point, and a fourth index below -1
    // are each refused the same way.
    for (const Bad& bad : {Bad{{-1, 0, 1, -1}}, Bad{{0, 1, 2, 3}}, Bad{{0, 1, 2, -2}}}) {
        ErrorLog::ResetForTesting();
        // Reuses the "bad" object (the last one added), swapping in one bad polygon per pass.
        scene.objects.back()->polygons = {bad.polygon};
        EXPECT_FALSE(Write());
        EXPECT_EQ(RecordedCodes(), (std::vector<int>{106, 89}));
        EXPECT_EQ(ReadFile(target), earlier);
    }
}

TEST_F(FACTWriterTest, UnwritablePathsReportTheFile) {
    AddSolved("s", 3).polygons = {{0, 1, 2, -1}};
    // A file under a folder that does not exist, an existing folder, and an empty path; each
    // yields code 84 with the path in the text.
    const std::string paths[] = {dir.File("missing/folder/out.fac"), dir.Path().string(), ""};
    for (const std::string& p : paths) {
        ErrorLog::ResetForTesting();
        scene.solutionFile = p;
        EXPECT_FALSE(Write()) << p;
        EXPECT_EQ(RecordedCodes(), std::vector<int>{84}) << p;
        EXPECT_NE(ErrorLog::ReportText().find("[84] FACTWriter::WriteFile (" + p + ")"),
                  std::string::npos);
        EXPECT_EQ(std::string(ErrorLog::LastMessage()),
                  "The solution file could not be opened for writing. (File: " + p + ")");
    }
    // The directory given as a target survives the failed write.
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path()));
}

TEST_F(FACTWriterTest, MissingColoursAreWrittenBlack) {
    SceneObject& o = AddSolved("c", 3);
    o.vertexColors.resize(1);
    o.polygons = {{2, 1, 0, -1}};
    ASSERT_TRUE(Write());
    std::vector<std::uint8_t> f = ReadFile(target);
    std::vector<Node> nodes = WalkFile(f);
    const Node* cvrt = Find(nodes, "CVRT");
    // Three points, 4 bytes each; only point 0 has a colour.
    ASSERT_EQ(cvrt->size, 12u);
    // Entries for points 1 and 2 start at +12: both get the bytes that colour (0,0,0) gives.
    EXPECT_EQ(std::vector<std::uint8_t>(f.begin() + static_cast<std::ptrdiff_t>(cvrt->offset) + 12,
                                        f.begin() + static_cast<std::ptrdiff_t>(cvrt->offset) + 20),
              (std::vector<std::uint8_t>{16, 0, 0, 0, 16, 0, 0, 0}));
    const Node* elem = Find(nodes, "ELEM");
    // the colour field takes point 2, which has no colour
    EXPECT_EQ(std::vector<std::uint8_t>(f.begin() + static_cast<std::ptrdiff_t>(elem->offset) + 10,
                                        f.begin() + static_cast<std::ptrdiff_t>(elem->offset) + 14),
              (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

TEST_F(FACTWriterTest, LowLevelFailuresReportTheirChain) {
    // A writer whose stream is not open fails every write; each layer adds its own code.
    struct Case {
        const char* what;
        bool (*call)(FACTWriter&);
        std::vector<int> codes;
    };
    // Each case lists the codes in the order they are recorded: the stream failure first, then
    // each calling layer's own code.
    const Case cases[] = {
        {"RAID", [](FACTWriter& w) { return w.WriteRAID(1); }, {118, 119, 108}},
        {"RAMS", [](FACTWriter& w) { return w.WriteRAMS("x", 1000); }, {118, 119, 109}},
        {"form", [](FACTWriter& w) { return w.WriteFORMType(0x47525550u); }, {118, 120}},
        {"block", [](FACTWriter& w) { return w.WriteBlockType(0x454C454Du); }, {118, 119}},
        {"backtrack with no open block", [](FACTWriter& w) { return w.Backtrack(); }, {123}},
        {"position", [](FACTWriter& w) { return w.Position(10); }, {122}},
        {"size", [](FACTWriter& w) { return w.WriteSize(5); }, {121}},
        {"size beyond 32 bits", [](FACTWriter& w) { return w.WriteSize(0x100000000ull); }, {121}},
    };
    for (const Case& c : cases) {
        ErrorLog::ResetForTesting();
        FACTWriter writer;
        EXPECT_FALSE(c.call(writer)) << c.what;
        EXPECT_EQ(RecordedCodes(), c.codes) << c.what;
    }
    ErrorLog::ResetForTesting();
    FACTWriter writer;
    writer.WriteBlockType(0x52414944u);
    // The block tag is reported as its decimal value: 0x52414944 is 1380010308.
    EXPECT_NE(ErrorLog::ReportText().find("[119] FACTWriter::WriteBlockType (1380010308)"),
              std::string::npos)
        << ErrorLog::ReportText();
}

namespace {

// Caps the size of files this process may write, for as long as it lives; writes past the
// cap fail (the signal they would raise is ignored meanwhile).
class FileSizeCap {
  public:
    explicit FileSizeCap(rlim_t bytes) {
        // Keeps the old limits so the destructor can restore them.
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit capped = old_;
        // The soft limit cannot exceed the hard one, so the cap is clamped to rlim_max.
        capped.rlim_cur = std::min<rlim_t>(bytes, old_.rlim_max);
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
        // process.
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &capped);
    }
    // Restores the limit before the signal handler, so no capped write can raise the signal after
    // the handler is restored.
    ~FileSizeCap() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeCap(const FileSizeCap&) = delete;
    FileSizeCap& operator=(const FileSizeCap&) = delete;

  private:
    rlimit old_{};
    void (*previous_)(int) = nullptr;
};

}  // namespace

TEST_F(FACTWriterTest, FullDiskMidFileKeepsTheEarlierSolution) {
    // 20000 points make DCOR 480000, NVRT 240000 and CVRT 80000 bytes, far past the 64 KB cap.
    SceneObject& o = AddSolved("big", 20000);  // about 800 KB of blocks
    for (int i = 0; i + 2 < 20000; i += 3) o.polygons.push_back({i, i + 1, i + 2, -1});
    scene.solutionFile = dir.File("small.fac");
    // An earlier solution, small enough to be written under the cap.
    Scene small;
    small.solutionFile = target;
    SceneObject& s = small.AddObject(ObjectKind::Surface);
    s.solve = true;
    s.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    s.polygons = {{0, 1, 2, -1}};
    // Written before the cap is set, so this earlier file is complete.
    ASSERT_TRUE(FACTWriter().WriteFile(small, false, 0.0));
    const std::vector<std::uint8_t> earlier = ReadFile(target);

    scene.solutionFile = target;
    bool ok = true;
    {
        // The cap lasts only for this block; the second Write below runs without it.
        FileSizeCap cap(64 * 1024);
        ok = Write();
    }
    EXPECT_FALSE(ok);
    std::vector<int> codes = RecordedCodes();
    ASSERT_GE(codes.size(), 2u);
    // The first code is the stream failure and the last is WriteFile's own; the layers between may
    // vary with where the cap is hit.
    EXPECT_EQ(codes.front(), 118);
    EXPECT_EQ(codes.back(), 89);
    EXPECT_EQ(ReadFile(target), earlier);
    EXPECT_FALSE(std::filesystem::exists(FACTWriter::TemporaryPath(target)));
    // Without the cap the same scene is written whole.
    ErrorLog::ResetForTesting();
    ASSERT_TRUE(Write()) << ErrorLog::ReportText();
    EXPECT_GT(ReadFile(target).size(), 64u * 1024u);
}

namespace {

// The check before a solve refuses exactly the targets the writer could not write.
TEST(FACTWriterTarget, CheckRefusesWhatCouldNotBeWrittenWithCode84) {
    namespace fs = std::filesystem;
    // The process id keeps concurrent test runs from sharing the folder.
    const fs::path folder = fs::temp_directory_path() / ("orvanth-target-" + std::to_string(::getpid()));
    fs::create_directories(folder / "sub");
    // A folder with a file-like name: the check must refuse a target that is already a directory.
    fs::create_directories(folder / "taken.fact");
    struct Case {
        std::string target;
        bool writable;
    };
    const Case cases[] = {
        {(folder / "out.fact").string(), true},
        {(folder / "sub" / "out.fact").string(), true},
        {(folder / "missing" / "out.fact").string(), false},
        {(folder / "taken.fact").string(), false},
        {"", false},
    };
    for (const Case& c : cases) {
        ErrorLog::ResetForTesting();
        EXPECT_EQ(FACTWriter::CheckTarget(c.target), c.writable) << c.target;
        // A refused target records exactly one line with code 84 and the target; an accepted one
        // records nothing.
        EXPECT_EQ(ErrorLog::ReportText(), c.writable ? "" : "\r[84] FACTWriter::WriteFile (" + c.target + ")");
        // Nothing is created by the check.
        EXPECT_FALSE(fs::exists(c.target) && fs::is_regular_file(c.target)) << c.target;
    }
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing.
    fs::remove_all(folder, ec);
}

}  // namespace
