// FACTParser: reading groups built byte by byte in the test, and refusing damaged files with
// the block's codes instead of crashing, hanging or allocating what the file cannot hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FactBytes.h"
#include "fact/FACTParser.h"
#include "report/ErrorLog.h"
#include "scene/Scene.h"

using namespace factbytes;

namespace {

// Bytes placed before the group so that its index is not 0.
constexpr std::uint32_t kLead = 16;

// Index 0 itself is refused with code 71, as the missing-file test shows.
Bytes Lead() {
    Bytes b;
    b.Zeros(kLead);
    return b;
}

// n single-precision points (i, 2i, -i), 12 bytes each, used for CORD, NVRT and, in the damaged
// cases, TVRT blocks.
Bytes Points3(int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) b.F32(float(i)).F32(float(2 * i)).F32(float(-i));
    return b;
}

// n double-precision points (i + 0.125, 2.5i, -i - 0.1), 24 bytes each, for DCOR blocks.
Bytes DPoints(int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) b.F64(i + 0.125).F64(i * 2.5).F64(-i - 0.1);
    return b;
}

// A GHDR form holding an 858-byte GINF block of zeros; the loader only has to get past it, as
// nothing in it is checked.
Bytes GhdrForm() {
    Bytes ginf;
    ginf.Zeros(858);
    return Form("GHDR", Block("GINF", ginf));
}

class FACTParserTest : public ::testing::Test {
  protected:
    // ErrorLog is global: resetting it before and after each test keeps codes from leaking between
    // tests.
    void SetUp() override { ErrorLog::ResetForTesting(); }
    void TearDown() override { ErrorLog::ResetForTesting(); }

    // Writes `group` after the lead bytes and loads it into a fresh object of `kind`.
    bool Load(const Bytes& group, ObjectKind kind = ObjectKind::Surface) {
        // Each call rewrites the one file and adds a new object to the scene, leaving `object` at
        // the newest, so a test can call Load several times.
        Bytes file = Lead();
        file.Add(group);
        WriteFile(path, file);
        object = &scene.AddObject(kind);
        object->name = "thing";
        object->geometryFile = path;
        object->geometryIndex = kLead;
        FACTParser parser;
        return parser.LoadFACTGeometry(*object);
    }

    // dir is declared before path, and members initialise in declaration order, so dir exists when
    // path is built from it.
    TempDir dir;
    std::string path = dir.File("geometry.fac");
    Scene scene;
    SceneObject* object = nullptr;
};

}  // namespace

TEST_F(FACTParserTest, ReadsEveryListOfAGroup) {
    Bytes elem;
    elem.Add(PolygonRecord(0, 1, 2, 3, 0, 1));  // triangle
    elem.Add(EscapeRecord({9, 9, 9, 9, 9}));    // skipped
    elem.Add(PolygonRecord(0, 1, 2, 3, 4, 1));  // quadrilateral kept whole
    elem.Add(PolygonRecord(1, 1, 2, 3, 4, 1));  // quadrilateral split in two
    elem.Add(PolygonRecord(1, 2, 3, 4, 0, 1));  // type 1 triangle: one entry, spare trimmed
    elem.Add(PolygonRecord(5, 4, 3, 2, 0, 1));  // other types are kept as they are
    Bytes tv;
    // The third value, 99, is not kept: a texture vertex reads back as two values.
    for (int i = 0; i < 4; ++i) tv.F32(0.25f * i).F32(1.0f - 0.25f * i).F32(99.0f);
    Bytes cvrt;
    // 16 zero bytes: one four-byte colour for each of the four points.
    cvrt.Zeros(16);
    Bytes group = Form("GRUP", Bytes()
                                   .Add(GhdrForm())
                                   .Add(Block("DCOR", DPoints(4)))
                                   .Add(Block("CVRT", cvrt))
                                   .Add(Block("NVRT", Points3(4)))
                                   .Add(Block("TVRT", tv))
                                   .Add(Block("ELEM", elem)));
    ASSERT_TRUE(Load(group)) << ErrorLog::ReportText();
    EXPECT_TRUE(RecordedCodes().empty());

    ASSERT_EQ(object->points.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(object->points[i], Vec3d(i + 0.125, i * 2.5, -i - 0.1)) << i;
        EXPECT_EQ(object->normals[i], Vec3d(i, 2 * i, -i)) << i;
        EXPECT_EQ(object->textureVertices[i], (TexCoord{0.25 * i, 1.0 - 0.25 * i})) << i;
    }
    // Indices drop by one: the triangle gives {0,1,2,-1}, the kept quad {0,1,2,3}, the split quad
    // {0,1,2,-1} and {2,3,0,-1}, the type-1 triangle {1,2,3,-1} and the type-5 record {3,2,1,-1};
    // the escape record gives none.
    const std::vector<PolygonIndices> expected = {
        {0, 1, 2, -1}, {0, 1, 2, 3}, {0, 1, 2, -1}, {2, 3, 0, -1}, {1, 2, 3, -1}, {3, 2, 1, -1},
    };
    EXPECT_EQ(object->polygons, expected);
}

TEST_F(FACTParserTest, FirstBlockOfEachKindWinsAndCordWidensFloats) {
    Bytes elem = PolygonRecord(0, 1, 2, 3, 0, 1);
    // Only the first CORD (3 points) and the first NVRT (3 normals) are read; the later DCOR, CORD
    // and NVRT blocks are skipped though their counts differ.
    Bytes group = Form("GRUP", Bytes()
                                   .Add(Block("CORD", Points3(3)))
                                   .Add(Block("DCOR", DPoints(5)))  // points already read: skipped
                                   .Add(Block("CORD", Points3(7)))
                                   .Add(Block("NVRT", Points3(3)))
                                   .Add(Block("NVRT", Points3(6)))
                                   .Add(Block("ELEM", elem)));
    ASSERT_TRUE(Load(group)) << ErrorLog::ReportText();
    ASSERT_EQ(object->points.size(), 3u);
    // CORD floats are widened to doubles: point 2 of Points3 is (2, 4, -2).
    EXPECT_EQ(object->points[2], Vec3d(2.0, 4.0, -2.0));
    EXPECT_EQ(object->normals.size(), 3u);
}

TEST_F(FACTParserTest, StopsAtTheFirstElemAndToleratesAnEarlyEnd) {
    // Everything after the first ELEM block is ignored, even garbage.
    {
        Bytes group = Form("GRUP", Bytes()
                                       .Add(Block("CORD", Points3(3)))
                                       .Add(Block("ELEM", PolygonRecord(0, 1, 2, 3, 0, 1))));
        // Appended outside the GRUP form: another group, then an ELEM tag whose size 0xFFFFFFFF is
        // followed by only 3 bytes; none of it is read.
        group.Add(Form("GRUP", Block("CORD", Points3(9)))).Tag("ELEM").U32(0xFFFFFFFF).Zeros(3);
        ASSERT_TRUE(Load(group)) << ErrorLog::ReportText();
        EXPECT_EQ(object->points.size(), 3u);
        EXPECT_EQ(object->polygons.size(), 1u);
    }
    // A file that ends before any ELEM block gives what was read so far.
    {
        Bytes group = Form("GRUP", Block("CORD", Points3(3)).Add(Block("NVRT", Points3(3))));
        ASSERT_TRUE(Load(group)) << ErrorLog::ReportText();
        EXPECT_EQ(object->points.size(), 3u);
        EXPECT_EQ(object->normals.size(), 3u);
        EXPECT_TRUE(object->polygons.empty());
    }
    // An odd-sized unknown block is followed directly by the next tag.
    {
        Bytes odd;
        odd.U8(1).U8(2).U8(3);
        // ABCD is not a tag the parser reads, so its three bytes are skipped by their size.
        Bytes group = Form("GRUP", Block("ABCD", odd).Add(Block("CORD", Points3(2))));
        ASSERT_TRUE(Load(group)) << ErrorLog::ReportText();
        EXPECT_EQ(object->points.size(), 2u);
    }
    // None of the three loads logs a code, not even for the trailing garbage.
    EXPECT_TRUE(RecordedCodes().empty());
}

TEST_F(FACTParserTest, TextureVerticesOnlyForSurfaces) {
    Bytes tv;
    for (int i = 0; i < 3; ++i) tv.F32(0.5f).F32(0.5f).F32(0.0f);
    Bytes group = Form("GRUP", Bytes()
                                   .Add(Block("CORD", Points3(3)))
                                   .Add(Block("TVRT", tv))
                                   .Add(Block("ELEM", PolygonRecord(0, 1, 2, 3, 0, 1))));
    // A polygon light drops the TVRT block but keeps its polygon; the same group loaded again as a
    // surface, into a new object, keeps all three texture vertices.
    ASSERT_TRUE(Load(group, ObjectKind::PolygonLight));
    EXPECT_TRUE(object->textureVertices.empty());
    EXPECT_EQ(object->polygons.size(), 1u);
    ASSERT_TRUE(Load(group, ObjectKind::Surface));
    EXPECT_EQ(object->textureVertices.size(), 3u);
}

TEST_F(FACTParserTest, ElemBeforePointsUsesOneByteIndices) {
    // No points yet: indices are one byte wide, and only "no vertex" (0) names an existing point.
    Bytes elem = PolygonRecord(0, 0, 0, 0, 0, 1).Add(PolygonRecord(0, 0, 0, 0, 0, 1));
    ASSERT_TRUE(Load(Form("GRUP", Block("ELEM", elem)))) << ErrorLog::ReportText();
    EXPECT_EQ(object->polygons, (std::vector<PolygonIndices>{{-1, -1, -1, -1}, {-1, -1, -1, -1}}));

    ErrorLog::ResetForTesting();
    // Indices 1 to 3 name points that do not exist, so the load fails and logs 83 then 78.
    EXPECT_FALSE(Load(Form("GRUP", Block("ELEM", PolygonRecord(0, 1, 2, 3, 0, 1)))));
    EXPECT_EQ(RecordedCodes(), (std::vector<int>{83, 78}));
}

TEST_F(FACTParserTest, IndexWidthFollowsThePointCount) {
    struct Case {
        int points;
        int width;
    };
    const Case cases[] = {{255, 1}, {256, 2}, {65535, 2}, {65536, 3}};
    for (const Case& c : cases) {
        ErrorLog::ResetForTesting();
        const std::uint32_t n = static_cast<std::uint32_t>(c.points);
        // The first record is a type-0 triangle naming 1, n/2 and n; the second a type-1 quad
        // naming n, n-1, 2 and 1, which splits into (n, n-1, 2) and (2, 1, n). Each is written at
        // the width the point count calls for, so 255 points use 1 byte and 256 use 2.
        Bytes elem = PolygonRecord(0, 1, n / 2, n, 0, c.width)
                         .Add(PolygonRecord(1, n, n - 1, 2, 1, c.width));
        Bytes group = Form("GRUP", Block("CORD", Points3(c.points)).Add(Block("ELEM", elem)));
        ASSERT_TRUE(Load(group)) << c.points << ErrorLog::ReportText();
        const std::int32_t m = c.points - 1;
        const std::int32_t half = c.points / 2 - 1;
        // With 256 points, m = 255 and half = 127, giving {0,127,255,-1}, {255,254,1,-1} and
        // {1,0,255,-1}.
        EXPECT_EQ(object->polygons,
                  (std::vector<PolygonIndices>{{0, half, m, -1}, {m, m - 1, 1, -1}, {1, 0, m, -1}}))
            << c.points;
    }
}

TEST_F(FACTParserTest, IndexWidthAtTheThreeAndFourByteBoundary) {
    // The points are already in the object (an inline list is kept), so the file only needs
    // the polygons; 16,777,215 points take 3-byte indices and 16,777,216 take 4-byte ones.
    for (std::uint32_t n : {16777215u, 16777216u}) {
        ErrorLog::ResetForTesting();
        // 16,777,215 still fits in three bytes; one more point needs four.
        const int w = n < 16777216u ? 3 : 4;
        // One type-0 triangle naming n, 1 and n - 1, which reads back as {m, 0, m - 1, -1}.
        Bytes elem = PolygonRecord(0, n, 1, n - 1, 0, w);
        Bytes file = Lead();
        file.Add(Form("GRUP", Block("ELEM", elem)));
        WriteFile(path, file);
        SceneObject& o = scene.AddObject(ObjectKind::Surface);
        o.geometryFile = path;
        o.geometryIndex = kLead;
        // Only the count of points matters here; their values are never looked at by the index
        // check.
        o.points.resize(n);
        FACTParser parser;
        ASSERT_TRUE(parser.LoadFACTGeometry(o)) << n << ErrorLog::ReportText();
        const std::int32_t m = static_cast<std::int32_t>(n) - 1;
        EXPECT_EQ(o.polygons, (std::vector<PolygonIndices>{{m, 0, m - 1, -1}})) << n;
        // Releases the millions of points before the next case.
        o.points = {};
    }
}

namespace {

// One damaged group with the codes expected in the order they are logged and, optionally, a report
// fragment.
struct BadCase {
    const char* what;
    Bytes group;
    std::vector<int> codes;
    const char* detail;  // a detail text that must appear in the report, or nullptr
};

std::vector<BadCase> BadCases() {
    std::vector<BadCase> cases;
    Bytes tri = PolygonRecord(0, 1, 2, 3, 0, 1);
    Bytes pts = Block("CORD", Points3(3));
    // Wraps a body in a GRUP form; most cases put the valid 3-point CORD block `pts` first, so
    // only the block after it is at fault.
    auto grup = [](const Bytes& inner) { return Form("GRUP", inner); };

    // Point blocks with one point or none, and normal or texture blocks with one entry, are
    // refused, each kind with its own pair of codes; the report line gives the code, the reading
    // method and a number from the block in parentheses.
    cases.push_back({"a point block with one point",
                     grup(Block("CORD", Points3(1))),
                     {79, 74},
                     "[79] FACTParser::GetCORD (1)"});
    cases.push_back({"a double point block with one point",
                     grup(Block("DCOR", DPoints(1))),
                     {80, 75},
                     "[80] FACTParser::GetDCOR (1)"});
    cases.push_back({"an empty point block", grup(Block("CORD", Bytes())), {79, 74}, nullptr});
    cases.push_back({"a normal block with one normal",
                     grup(Bytes(pts).Add(Block("NVRT", Points3(1)))),
                     {81, 76},
                     "[81] FACTParser::GetNVRT (1)"});
    {
        Bytes tv;
        tv.F32(0).F32(0).F32(0);
        cases.push_back({"a texture block with one vertex",
                         grup(Bytes(pts).Add(Block("TVRT", tv))),
                         {82, 77},
                         "[82] FACTParser::GetTVRT (1)"});
    }
    {
        // Sizes that are not a whole number of records: 37 = 3 × 12 + 1, 53 = 2 × 24 + 5, 30 = 2 ×
        // 12 + 6, 25 = 2 × 12 + 1.
        Bytes b = Points3(3);
        b.U8(0);
        cases.push_back({"a point block of 37 bytes", grup(Block("CORD", b)), {79, 74}, nullptr});
        Bytes d = DPoints(2);
        d.Zeros(5);
        cases.push_back(
            {"a double point block of 53 bytes", grup(Block("DCOR", d)), {80, 75}, nullptr});
        Bytes n = Points3(2);
        n.Zeros(6);
        cases.push_back({"a normal block of 30 bytes",
                         grup(Bytes(pts).Add(Block("NVRT", n))),
                         {81, 76},
                         nullptr});
        Bytes t = Points3(2);
        t.Zeros(1);
        cases.push_back({"a texture block of 25 bytes",
                         grup(Bytes(pts).Add(Block("TVRT", t))),
                         {82, 77},
                         nullptr});
    }
    // A declared size of 1200 runs past the end of the file.
    cases.push_back({"a point size past the end of the file",
                     grup(BlockWithSize("CORD", 1200, Points3(3))),
                     {79, 74},
                     nullptr});
    // These sizes near 4 GB fail with the block's codes like any other size past the end of the
    // file.
    cases.push_back({"a point size asking for gigabytes",
                     grup(BlockWithSize("DCOR", 0xFFFFFFF0u, DPoints(2))),
                     {80, 75},
                     nullptr});
    cases.push_back({"a normal size asking for gigabytes",
                     grup(Bytes(pts).Add(BlockWithSize("NVRT", 0xFFFFFFFCu, Points3(2)))),
                     {81, 76},
                     nullptr});
    cases.push_back({"a texture size asking for gigabytes",
                     grup(Bytes(pts).Add(BlockWithSize("TVRT", 0xFFFFFFFCu, Points3(2)))),
                     {82, 77},
                     nullptr});
    // 96 bytes declare four double points, but only three, 72 bytes, follow.
    cases.push_back({"a file that ends inside a point block",
                     grup(BlockWithSize("DCOR", 96, DPoints(3))),
                     {80, 75},
                     nullptr});
    // Only two of the four size bytes follow the CORD tag.
    cases.push_back({"a file that ends inside a size field",
                     grup(Bytes().Tag("CORD").U8(0).U8(0)),
                     {79, 74},
                     nullptr});
    // Escape records alone leave zero polygons, which is refused; the detail shows (0).
    cases.push_back(
        {"polygons made only of escape records",
         grup(Bytes(pts).Add(Block("ELEM", EscapeRecord({1, 2}).Add(EscapeRecord({}))))),
         {83, 78},
         "[83] FACTParser::GetELEM (0)"});
    cases.push_back({"an empty polygon block",
                     grup(Bytes(pts).Add(Block("ELEM", Bytes()))),
                     {83, 78},
                     nullptr});
    {
        Bytes e = tri;
        // After a good triangle, an escape record whose 32-bit length of 1000 reaches past the end
        // of its ELEM block.
        e.U8(0).U8(5).U32(1000).Zeros(4);
        cases.push_back({"an escape length past its block",
                         grup(Bytes(pts).Add(Block("ELEM", e))),
                         {83, 78},
                         nullptr});
        Bytes huge = tri;
        // The same with a length of 0xFFFFFFFF, which also runs past the block.
        huge.U8(0).U8(1).U32(0xFFFFFFFFu);
        cases.push_back({"an escape length of 4 GB",
                         grup(Bytes(pts).Add(Block("ELEM", huge))),
                         {83, 78},
                         nullptr});
        Bytes cut = tri;
        // Four bytes, fewer than the 10 a record of one-byte indices takes.
        cut.U8(0).U8(0).U8(1).U8(1);
        cases.push_back({"a polygon record cut by its block",
                         grup(Bytes(pts).Add(Block("ELEM", cut))),
                         {83, 78},
                         nullptr});
        Bytes lone = tri;
        lone.U8(0);
        cases.push_back({"a block ending after one record byte",
                         grup(Bytes(pts).Add(Block("ELEM", lone))),
                         {83, 78},
                         nullptr});
        Bytes escHead = tri;
        // The escape's length field is cut after its first byte by the block's end.
        escHead.U8(0).U8(1).U8(0);
        cases.push_back({"an escape length field cut by its block",
                         grup(Bytes(pts).Add(Block("ELEM", escHead))),
                         {83, 78},
                         nullptr});
    }
    // An ELEM size near 2 GB runs past the end of the file.
    cases.push_back({"a polygon size past the end of the file",
                     grup(Bytes(pts).Add(BlockWithSize("ELEM", 0x7FFFFFF0u, tri))),
                     {83, 78},
                     nullptr});
    // Index 4 against three points; the detail carries the 4.
    cases.push_back(
        {"a polygon naming a point past the group",
         grup(Bytes(pts).Add(Block("ELEM", Bytes(tri).Add(PolygonRecord(0, 1, 2, 4, 0, 1))))),
         {83, 78},
         "[83] FACTParser::GetELEM (4)"});
    // A block the parser does not read, sized past the file: only code 73 is logged, and its
    // detail carries the object's name.
    cases.push_back({"an unknown block past the end of the file",
                     grup(BlockWithSize("JUNK", 500, Bytes().Zeros(8))),
                     {73},
                     "[73] FACTParser::LoadFACTGeometry (thing)"});
    // A DCOR after CORD is skipped, but its size past the end of the file still ends the load with
    // 73.
    cases.push_back({"a second point block past the end of the file",
                     grup(Bytes(pts).Add(BlockWithSize("DCOR", 5000, DPoints(1)))),
                     {73},
                     nullptr});
    // Only two bytes of the next tag follow the points.
    cases.push_back(
        {"a file that ends inside a tag", grup(Bytes(pts).U8(0x45).U8(0x4C)), {73}, nullptr});
    // Not even a GRUP: a FORM tag and two of its four size bytes.
    cases.push_back(
        {"a file that ends inside a form size", Bytes().Tag("FORM").U16(0), {73}, nullptr});
    {
        Bytes ghdr;
        // The form declares 40 bytes, but the GINF block inside claims 100.
        ghdr.Tag("FORM").U32(40).Tag("GHDR").Tag("GINF").U32(100).Zeros(28);
        cases.push_back(
            {"a header block larger than its form", grup(ghdr.Add(pts)), {73}, nullptr});
        Bytes tiny;
        // A size of 2 cannot hold the 4-byte type tag.
        tiny.Tag("FORM").U32(2).Tag("GHDR");
        cases.push_back({"a header form too small for its type", grup(tiny), {73}, nullptr});
        Bytes ragged;
        // Form size 10 covers the GHDR type, the GINF tag and two of that block's four size bytes.
        ragged.Tag("FORM").U32(10).Tag("GHDR").Tag("GINF").U16(0);
        cases.push_back(
            {"a header form ending inside a block header", grup(ragged.Add(pts)), {73}, nullptr});
        Bytes loose;
        // A GHDR tag at the group's offset with no FORM around it.
        loose.Tag("GHDR");
        cases.push_back({"a header tag outside any form", loose.Add(pts), {73}, nullptr});
    }
    return cases;
}

}  // namespace

TEST_F(FACTParserTest, DamagedFilesEndTheLoadWithTheirCodes) {
    for (const BadCase& c : BadCases()) {
        ErrorLog::ResetForTesting();
        EXPECT_FALSE(Load(c.group)) << c.what;
        // Codes compare as a whole ordered list, so an extra, missing or reordered code fails the
        // case.
        EXPECT_EQ(RecordedCodes(), c.codes) << c.what << ":" << ErrorLog::ReportText();
        if (c.detail != nullptr) {
            EXPECT_NE(ErrorLog::ReportText().find(c.detail), std::string::npos)
                << c.what << ":" << ErrorLog::ReportText();
        }
    }
}

TEST_F(FACTParserTest, EveryTruncationOfAGoodFileIsHandled) {
    // Cut a complete group at every length: each prefix either loads what it holds or fails
    // with a code of this reader, and never reads past its end.
    Bytes tv;
    for (int i = 0; i < 3; ++i) tv.F32(0.5f).F32(0.25f).F32(0.0f);
    Bytes group = Form(
        "GRUP", Bytes()
                    .Add(Form("GHDR", Block("GINF", Bytes().Zeros(10))))
                    .Add(Block("DCOR", DPoints(3)))
                    .Add(Block("NVRT", Points3(3)))
                    .Add(Block("TVRT", tv))
                    .Add(Block("ELEM", EscapeRecord({1}).Add(PolygonRecord(1, 1, 2, 3, 2, 1)))));
    // Prefixes from 1 byte up to one short of the whole group; a failure may log only codes 73 to
    // 83, and a success none.
    for (std::size_t len = 1; len < group.size(); ++len) {
        ErrorLog::ResetForTesting();
        Bytes prefix;
        prefix.b.assign(group.b.begin(), group.b.begin() + static_cast<std::ptrdiff_t>(len));
        bool ok = Load(prefix);
        std::vector<int> codes = RecordedCodes();
        if (ok) {
            EXPECT_TRUE(codes.empty()) << len;
            EXPECT_TRUE(object->polygons.empty()) << len;  // the ELEM block is the last one
        } else {
            ASSERT_FALSE(codes.empty()) << len;
            for (int code : codes) {
                EXPECT_GE(code, 73) << len;
                EXPECT_LE(code, 83) << len;
            }
        }
    }
    ErrorLog::ResetForTesting();
    ASSERT_TRUE(Load(group));
    // The escape record is skipped; the type-1 record naming 1, 2, 3, 2 has a fourth index, so it
    // splits into (0,1,2) and (2,1,0).
    EXPECT_EQ(object->polygons, (std::vector<PolygonIndices>{{0, 1, 2, -1}, {2, 1, 0, -1}}));
}

TEST_F(FACTParserTest, RandomBytesNeverCrash) {
    // Random garbage behind a valid group header: any outcome is fine except a crash, a hang
    // or an unreported failure.
    std::mt19937 rng(4242);
    std::uniform_int_distribution<int> byte(0, 255);
    const char* tags[] = {"CORD", "DCOR", "NVRT", "TVRT", "ELEM", "FORM", "GHDR", "GRUP", "XXXX"};
    for (int round = 0; round < 300; ++round) {
        ErrorLog::ResetForTesting();
        Bytes body;
        // One to four blocks, each a tag from the list followed by 0 to 63 random bytes, so sizes
        // and contents are random too.
        int blocks = 1 + round % 4;
        for (int k = 0; k < blocks; ++k) {
            body.Tag(tags[static_cast<std::size_t>(byte(rng)) % std::size(tags)]);
            int len = byte(rng) % 64;
            for (int i = 0; i < len; ++i) body.U8(static_cast<std::uint32_t>(byte(rng)));
        }
        bool ok = Load(Form("GRUP", body));
        // A failure must log at least one code.
        if (!ok) {
            EXPECT_FALSE(RecordedCodes().empty()) << round;
        }
        // Whatever was loaded, no index reaches the point count; -1 for a missing vertex passes.
        for (const PolygonIndices& p : object->polygons) {
            for (std::int32_t v : p) {
                EXPECT_LT(v, static_cast<std::int32_t>(object->points.size())) << round;
            }
        }
    }
}

TEST_F(FACTParserTest, MissingFileZeroIndexAndIndexPastTheEnd) {
    SceneObject& o = scene.AddObject(ObjectKind::Surface);
    o.name = "lamp";
    o.geometryFile = dir.File("absent.fac");
    o.geometryIndex = 8;
    {
        FACTParser parser;
        // A file that does not exist logs 72 with its path, both in the report and in the last
        // message.
        EXPECT_FALSE(parser.LoadFACTGeometry(o));
        EXPECT_EQ(RecordedCodes(), std::vector<int>{72});
        EXPECT_NE(ErrorLog::ReportText().find("[72] FACTParser::LoadFACTGeometry (" +
                                              o.geometryFile + ")"),
                  std::string::npos)
            << ErrorLog::ReportText();
        EXPECT_NE(std::string(ErrorLog::LastMessage()).find(o.geometryFile), std::string::npos);
    }
    {
        ErrorLog::ResetForTesting();
        o.geometryFile = dir.Path().string();  // a folder cannot be read as a file
        FACTParser parser;
        EXPECT_FALSE(parser.LoadFACTGeometry(o));
        EXPECT_EQ(RecordedCodes(), std::vector<int>{72});
    }
    {
        ErrorLog::ResetForTesting();
        // An index of 0 logs 71 with the object's name rather than the path.
        o.geometryIndex = 0;
        FACTParser parser;
        EXPECT_FALSE(parser.LoadFACTGeometry(o));
        EXPECT_EQ(RecordedCodes(), std::vector<int>{71});
        EXPECT_NE(ErrorLog::ReportText().find("[71] FACTParser::LoadFACTGeometry (lamp)"),
                  std::string::npos);
    }
    // With a 100-byte file, indices 100, 101 and 5000 all start at or past its end and log 73.
    for (std::uint32_t index : {100u, 101u, 5000u}) {
        ErrorLog::ResetForTesting();
        WriteFile(path, Bytes().Zeros(100));
        o.geometryFile = path;
        o.geometryIndex = index;
        FACTParser parser;
        EXPECT_FALSE(parser.LoadFACTGeometry(o)) << index;
        EXPECT_EQ(RecordedCodes(), std::vector<int>{73}) << index;
    }
}
