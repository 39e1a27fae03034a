// FACTFileReader: a whole file built byte by byte is read back group by group with the
// offsets the bytes put them at; damaged files fail with a message and never over-read.
#include "fact/FACTFileReader.h"

#include <gtest/gtest.h>

#include "FactBytes.h"

namespace {

using namespace factbytes;

// Builds a GINF payload: three 32-bit words, six zero floats, one more 32-bit word, then the name
// as a length byte plus its characters padded with zeros to 32 bytes, 72 bytes in all. The name
// must be at most 31 characters, or the padding count, computed in std::size_t, wraps around.
Bytes Ginf(const std::string& name) {
    Bytes g;
    g.U32(4).U32(3).U32(0);
    for (int i = 0; i < 6; ++i) g.F32(0.0f);
    g.U32(0x40E10000u).U8(std::uint32_t(name.size()));
    for (char c : name) g.U8(std::uint8_t(c));
    g.Zeros(32 - 1 - name.size());
    return g;
}

// A group of four points with colours, normals and texture vertices; its polygons: a quad of
// type 0 (kept), a quad of type 1 (split), a triangle, and an escape record.
Bytes LitGroup() {
    // Points go in DCOR as three doubles each; colours take four bytes per point, normals and
    // texture vertices three floats each, so every list holds one entry for each of the four
    // points.
    Bytes points, colors, normals, texture, elem;
    const double xyz[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 2, 0}, {0, 2, 3}};
    for (const auto& p : xyz) points.F64(p[0]).F64(p[1]).F64(p[2]);
    for (int i = 0; i < 4; ++i) {
        // These are the bytes FACTFormatTest expects PackColor to give for this colour, so reading
        // unpacks them back to it exactly.
        colors.U8(145).U8(0).U8(128).U8(64);  // (1, 0.5, 0.25)
        normals.F32(0).F32(0).F32(1);
        // The third texture value is written but not kept: the reader gives TexCoord{0.5, i}.
        texture.F32(0.5f).F32(float(i)).F32(0);
    }
    // The last argument is the index width, one byte for four points. Read back, indices drop by
    // one and a fourth index of 0 becomes -1, so the records give {0,1,2,3}, then {0,1,2,-1} and
    // {2,3,0,-1} from the split, then {3,2,1,-1}; the escape record adds nothing.
    elem.Add(PolygonRecord(0, 1, 2, 3, 4, 1))
        .Add(PolygonRecord(1, 1, 2, 3, 4, 1))
        .Add(PolygonRecord(0, 4, 3, 2, 0, 1))
        .Add(EscapeRecord({9, 9, 9}));
    Bytes body;
    body.Add(Form("GHDR", Block("GINF", Ginf("lit"))))
        .Add(Block("DCOR", points))
        .Add(Block("CVRT", colors))
        .Add(Block("NVRT", normals))
        .Add(Block("TVRT", texture))
        .Add(Block("ELEM", elem));
    return Form("GRUP", body);
}

// A second group with single-precision points, no colours and no header.
Bytes PlainGroup() {
    Bytes points;
    for (float v : {5.0f, 6.0f, 7.0f, 8.0f, 9.0f, 10.0f, 5.0f, 9.0f, 7.0f}) points.F32(v);
    return Form("GRUP", Bytes().Add(Block("CORD", points)).Add(Block("ELEM", PolygonRecord(0, 1, 2, 3, 0, 1))));
}

// RAMS payload: a 32-bit version, then the summary as a length byte and text padded to 255 bytes
// in all; the text must be shorter than 255 characters for the padding count to stay positive.
Bytes Summary() {
    Bytes rams;
    const std::string text = "Successful.\rPoints: 7";
    rams.U32(1000).U8(std::uint32_t(text.size()));
    for (char c : text) rams.U8(std::uint8_t(c));
    rams.Zeros(255 - 1 - text.size());
    return rams;
}

TEST(FACTFileReaderTest, ReadsEveryGroupAtItsOffset) {
    TempDir dir;
    const Bytes head = Bytes().Add(Block("RAID", Bytes().U32(42))).Add(Block("RAMS", Summary()));
    const Bytes lit = LitGroup();
    const std::string path = dir.File("file.fact");
    WriteFile(path, Form("3DFL", Bytes().Add(head).Add(lit).Add(PlainGroup())));

    FACTFileContents c;
    FACTFileReader reader;
    ASSERT_TRUE(reader.Read(path, c)) << reader.Error();
    EXPECT_TRUE(c.hasSolutionId);
    EXPECT_EQ(c.solutionId, 42u);
    EXPECT_EQ(c.version, 1000u);
    EXPECT_EQ(c.summary, "Successful.\rPoints: 7");
    ASSERT_EQ(c.groups.size(), 2u);

    const FACTGroup& g = c.groups[0];
    // A form starts with its tag, 32-bit size and type tag, 12 bytes, so the first group begins
    // right after the 3DFL form header and the RAID and RAMS blocks.
    EXPECT_EQ(g.offset, 12u + head.size());
    EXPECT_EQ(g.name, "lit");
    ASSERT_EQ(g.points.size(), 4u);
    EXPECT_EQ(g.points[3], Vec3d(0, 2, 3));
    ASSERT_TRUE(g.hasColors);
    EXPECT_EQ(g.colors[2], Color(1.0f, 0.5f, 0.25f));
    EXPECT_EQ(g.normals.size(), 4u);
    ASSERT_EQ(g.textureVertices.size(), 4u);
    EXPECT_EQ(g.textureVertices[3], (TexCoord{0.5, 3.0}));
    const std::vector<PolygonIndices> expected = {{0, 1, 2, 3}, {0, 1, 2, -1}, {2, 3, 0, -1}, {3, 2, 1, -1}};
    EXPECT_EQ(g.polygons, expected);
    // Counts are taken after splitting: the one type-0 quad stays a quad, while the split quad's
    // two halves and the triangle make three triangles.
    EXPECT_EQ(g.quads, 1u);
    EXPECT_EQ(g.triangles, 3u);
    Vec3d lo, hi;
    g.Bounds(lo, hi);
    EXPECT_EQ(lo, Vec3d(0, 0, 0));
    EXPECT_EQ(hi, Vec3d(1, 2, 3));
    const FACTColorStatistics s = ColorStatistics(g);
    EXPECT_EQ(s.mean, Color(1.0f, 0.5f, 0.25f));
    EXPECT_EQ(s.blackPoints, 0u);

    const FACTGroup& plain = c.groups[1];
    // The second group starts where the first one's bytes end, with no gap.
    EXPECT_EQ(plain.offset, g.offset + lit.size());
    EXPECT_EQ(plain.name, "");
    EXPECT_FALSE(plain.hasColors);
    EXPECT_EQ(plain.points[1], Vec3d(8, 9, 10));
    EXPECT_EQ(plain.polygons, (std::vector<PolygonIndices>{{0, 1, 2, -1}}));
}

TEST(FACTFileReaderTest, DamagedFilesFailWithAMessage) {
    TempDir dir;
    const Bytes good = Form("3DFL", LitGroup());
    struct Case {
        const char* name;
        Bytes bytes;
        const char* message;
    };
    // 48 zero bytes are two double-precision points, so a triangle naming vertex 3 lies outside
    // the group.
    Bytes wrongIndex = Form("3DFL", Form("GRUP", Bytes()
                                                     .Add(Block("DCOR", Bytes().Zeros(48)))
                                                     .Add(Block("ELEM", PolygonRecord(0, 1, 2, 3, 0, 1)))));
    // Four colour bytes hold one colour against two points.
    Bytes fewColors = Form("3DFL", Form("GRUP", Bytes()
                                                    .Add(Block("DCOR", Bytes().Zeros(48)))
                                                    .Add(Block("CVRT", Bytes().Zeros(4)))));
    std::vector<Case> cases = {
        {"not FACT", Bytes().Tag("PNG ").Zeros(20), "is not a FACT file"},
        {"block past its form", Form("3DFL", BlockWithSize("DCOR", 1000, Bytes().Zeros(24))), "runs past"},
        {"point outside the group", wrongIndex, "vertex index 3"},
        {"colours not one per point", fewColors, "1 vertex colours for 2 points"},
        {"partial point record", Form("3DFL", Form("GRUP", Block("DCOR", Bytes().Zeros(30)))), "whole number"},
    };
    // Every cut of a good file fails cleanly too.
    for (std::size_t cut = 1; cut < good.size(); cut += 7) {
        // Prefixes of every seventh length from 1 up; their expected message is empty, and find of
        // an empty string matches at 0, so only the failure and a non-empty error are checked for
        // them.
        Bytes truncated;
        truncated.b.assign(good.b.begin(), good.b.begin() + std::ptrdiff_t(cut));
        cases.push_back({"truncated", truncated, ""});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.bytes.size()));
        // Each case overwrites the same file and uses a fresh reader and contents, so nothing
        // carries over between cases.
        const std::string path = dir.File("bad.fact");
        WriteFile(path, c.bytes);
        FACTFileContents contents;
        FACTFileReader reader;
        EXPECT_FALSE(reader.Read(path, contents));
        EXPECT_NE(reader.Error().find(c.message), std::string::npos) << reader.Error();
        EXPECT_FALSE(reader.Error().empty());
    }
}

}  // namespace
