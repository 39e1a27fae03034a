// Byte-exact checks of the FACT primitive encodings against hand-computed bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fact/FACTFormat.h"

using Bytes = std::vector<std::uint8_t>;

namespace {

// Copies a fixed-size byte array, as returned by Extended96 and PackColor, into a vector so it
// compares with the expected bytes.
template <std::size_t N>
Bytes ToBytes(const std::array<std::uint8_t, N>& a) {
    return Bytes(a.begin(), a.end());
}

// Gives the bytes of a string, so PString fields compare with expected bytes including their zero
// padding.
Bytes ToBytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

}  // namespace

TEST(FACTFormatTest, IntegersAreBigEndianAtEveryWidth) {
    struct Case {
        std::uint32_t value;
        int width;
        Bytes bytes;
    };
    const Case cases[] = {
        {0x7Fu, 1, {0x7F}},
        {0xFFu, 1, {0xFF}},
        {0xABCDu, 2, {0xAB, 0xCD}},
        {0x123456u, 3, {0x12, 0x34, 0x56}},
        {0xFFFFFFu, 3, {0xFF, 0xFF, 0xFF}},
        {0x89ABCDEFu, 4, {0x89, 0xAB, 0xCD, 0xEF}},
        {0u, 4, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Prefilled with 0xEE so any byte PutUInt leaves unwritten shows up as a mismatch.
        Bytes out(static_cast<std::size_t>(c.width), 0xEE);
        FACTFormat::PutUInt(out.data(), c.value, c.width);
        EXPECT_EQ(out, c.bytes) << "value " << c.value << " width " << c.width;
        EXPECT_EQ(FACTFormat::GetUInt(c.bytes.data(), c.width), c.value);
    }
}

// IndexWidth is the fewest bytes that hold the point count, with 1 for zero points. The record
// size is 6 bytes plus four indices of that width: 6 + 4×1 = 10 up to 6 + 4×4 = 22.
TEST(FACTFormatTest, IndexWidthChangesAtEachByteBoundary) {
    struct Case {
        std::uint64_t points;
        int width;
        int recordSize;
    };
    const Case cases[] = {
        {0, 1, 10},     {255, 1, 10},      {256, 2, 14},      {65535, 2, 14},
        {65536, 3, 18}, {16777215, 3, 18}, {16777216, 4, 22}, {0xFFFFFFFFull, 4, 22},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FACTFormat::IndexWidth(c.points), c.width) << c.points << " points";
        EXPECT_EQ(FACTFormat::PolygonRecordSize(FACTFormat::IndexWidth(c.points)), c.recordSize);
    }
    // The largest index of a group must fit its width: index N (1-based) of N points.
    for (std::uint64_t n : {255ull, 256ull, 65535ull, 65536ull, 16777215ull, 16777216ull}) {
        int w = FACTFormat::IndexWidth(n);
        // Width w holds at most 2^(8w) − 1; 256 points need index 256, past the 255 of one byte,
        // so IndexWidth gives 2.
        EXPECT_LE(n, (std::uint64_t{1} << (8 * w)) - 1) << n;
    }
}

TEST(FACTFormatTest, TagsAreTheirCharactersInOrder) {
    // A tag packs its four ASCII characters most significant first, 'F' 'O' 'R' 'M' giving 0x46
    // 0x4F 0x52 0x4D; TagText turns the number back into text.
    EXPECT_EQ(FACTFormat::kTagFORM, 0x464F524Du);
    EXPECT_EQ(FACTFormat::kTag3DFL, 0x3344464Cu);
    EXPECT_EQ(FACTFormat::TagText(FACTFormat::kTagDCOR), "DCOR");
    EXPECT_EQ(FACTFormat::TagText(FACTFormat::kTagGINF), "GINF");
}

TEST(FACTFormatTest, RealsAreIeeeBigEndian) {
    struct Case32 {
        float value;
        Bytes bytes;
    };
    const Case32 cases32[] = {
        {1.0f, {0x3F, 0x80, 0x00, 0x00}},
        {-2.5f, {0xC0, 0x20, 0x00, 0x00}},
        {0.0f, {0, 0, 0, 0}},
        {0.1f, {0x3D, 0xCC, 0xCC, 0xCD}},
    };
    for (const Case32& c : cases32) {
        Bytes out(4);
        FACTFormat::PutFloat32(out.data(), c.value);
        EXPECT_EQ(out, c.bytes) << c.value;
        EXPECT_EQ(FACTFormat::GetFloat32(c.bytes.data()), c.value);
    }
    struct Case64 {
        double value;
        Bytes bytes;
    };
    const Case64 cases64[] = {
        {1.0, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
        {-2.0, {0xC0, 0x00, 0, 0, 0, 0, 0, 0}},
        {0.1, {0x3F, 0xB9, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9A}},
    };
    for (const Case64& c : cases64) {
        Bytes out(8);
        FACTFormat::PutFloat64(out.data(), c.value);
        EXPECT_EQ(out, c.bytes) << c.value;
        EXPECT_EQ(FACTFormat::GetFloat64(c.bytes.data()), c.value);
    }
}

TEST(FACTFormatTest, Extended96MatchesKnownBytes) {
    struct Case {
        double value;
        Bytes bytes;
    };
    const Case cases[] = {
        {1.0, {0x3F, 0xFF, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {0.0, Bytes(12, 0)},
        {-0.0, Bytes(12, 0)},
        {-2.0, {0xC0, 0x00, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {0.5, {0x3F, 0xFE, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {3.0, {0x40, 0x00, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0}},
        {10.0, {0x40, 0x02, 0, 0, 0xA0, 0, 0, 0, 0, 0, 0, 0}},
    };
    // Both zeros encode as twelve zero bytes, so -0.0 reads back as +0.0; EXPECT_EQ still passes
    // because -0.0 == 0.0.
    for (const Case& c : cases) {
        EXPECT_EQ(ToBytes(FACTFormat::Extended96(c.value)), c.bytes) << c.value;
        EXPECT_EQ(FACTFormat::FromExtended96(c.bytes.data()), c.value) << c.value;
    }
}

TEST(FACTFormatTest, Extended96HoldsEveryDoubleExactly) {
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> mant(-1.0, 1.0);
    std::uniform_int_distribution<int> exp(-1000, 1000);
    for (int i = 0; i < 2000; ++i) {
        // ldexp scales a mantissa in [-1, 1) by 2^-1000 to 2^1000, so the round trips cover most
        // of the double exponent range; the specials add the smallest denormal, the largest double
        // and the negative smallest normal.
        double v = std::ldexp(mant(rng), exp(rng));
        EXPECT_EQ(FACTFormat::FromExtended96(FACTFormat::Extended96(v).data()), v) << v;
    }
    const double specials[] = {std::numeric_limits<double>::denorm_min(),
                               std::numeric_limits<double>::max(),
                               -std::numeric_limits<double>::min()};
    for (double v : specials) {
        EXPECT_EQ(FACTFormat::FromExtended96(FACTFormat::Extended96(v).data()), v) << v;
    }
    // Infinity is compared directly; NaN never equals itself, so only that it is still NaN is
    // checked.
    double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(FACTFormat::FromExtended96(FACTFormat::Extended96(-inf).data()), -inf);
    EXPECT_TRUE(
        std::isnan(FACTFormat::FromExtended96(FACTFormat::Extended96(std::nan("")).data())));
}

TEST(FACTFormatTest, PStringKeepsItsWidth) {
    struct Case {
        std::string text;
        int width;
        std::string expectedText;  // what the field holds after cutting
    };
    const Case cases[] = {
        {"abc", 32, "abc"},
        {"", 32, ""},
        {std::string(31, 'x'), 32, std::string(31, 'x')},
        {std::string(32, 'y'), 32, std::string(31, 'y')},
        {std::string(300, 'z'), 32, std::string(31, 'z')},
        {std::string(254, 's'), 255, std::string(254, 's')},
        {std::string(400, 't'), 255, std::string(254, 't')},
    };
    for (const Case& c : cases) {
        // PString makes a field of exactly width bytes: a length byte, at most width − 1
        // characters, then zeros; 300 'z' in 32 bytes keep 31.
        std::string field = FACTFormat::PString(c.text, c.width);
        ASSERT_EQ(field.size(), static_cast<std::size_t>(c.width)) << c.text.size();
        Bytes expected(static_cast<std::size_t>(c.width), 0);
        expected[0] = static_cast<std::uint8_t>(c.expectedText.size());
        std::copy(c.expectedText.begin(), c.expectedText.end(), expected.begin() + 1);
        EXPECT_EQ(ToBytes(field), expected) << c.text.size();
        EXPECT_EQ(
            FACTFormat::FromPString(reinterpret_cast<const std::uint8_t*>(field.data()), c.width),
            c.expectedText);
    }
    // "abc" in a 32-byte field: 3, the characters, 28 zero bytes.
    Bytes abc = {3, 'a', 'b', 'c'};
    abc.resize(32, 0);
    EXPECT_EQ(ToBytes(FACTFormat::PString("abc", 32)), abc);
    // A length byte that claims more than the field holds is not trusted past the field.
    Bytes liar = {200, 'q', 'r', 's'};
    // The length 200 is limited to the 3 bytes after it in the 4-byte field.
    EXPECT_EQ(FACTFormat::FromPString(liar.data(), 4), "qrs");
}

TEST(FACTFormatTest, PackedColorMatchesHandComputedBytes) {
    // 2^-16 is the smallest largest-channel value that packs to anything but four zero bytes, as
    // the first three cases and the round-trip test show.
    const float tiny = std::ldexp(1.0f, -16);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        Color color;
        Bytes bytes;
    };
    const Case cases[] = {
        {"black: exponent 0, zero mantissas", {0, 0, 0}, {16, 0, 0, 0}},
        {"below 2^-16", {std::nextafter(tiny, 0.0f), 0, 0}, {0, 0, 0, 0}},
        {"exactly 2^-16: e = -15, R = 256", {tiny, 0, 0}, {129, 0, 0, 0}},
        {"(1, 0.5, 0.25): e = 1, s = 256", {1.0f, 0.5f, 0.25f}, {145, 0, 128, 64}},
        {"(0.5, 0.25, 0.125): e = 0, s = 512", {0.5f, 0.25f, 0.125f}, {144, 0, 128, 64}},
        {"(0.75, 0, 0.3): e = 0, R = 384, B = 153", {0.75f, 0.0f, 0.3f}, {144, 128, 0, 153}},
        {"above the limit: clamped to 32767, e = 15", {100000.0f, 1.0f, 0.0f}, {159, 255, 0, 0}},
        {"negative channel packs as 0", {-1.0f, 0.5f, 0.0f}, {80, 0, 0, 0}},
        {"not a number packs as 0", {nan, 0.5f, 0.0f}, {80, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToBytes(FACTFormat::PackColor(c.color)), c.bytes) << c.what;
    }
}

TEST(FACTFormatTest, PackedColorRoundTripsWithinOneStep) {
    std::mt19937 rng(777);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_int_distribution<int> scale(-14, 14);
    for (int i = 0; i < 3000; ++i) {
        float k = std::ldexp(1.0f, scale(rng));
        Color c(unit(rng) * k, unit(rng) * k, unit(rng) * k);
        float m = std::max({c.r, c.g, c.b});
        auto bytes = FACTFormat::PackColor(c);
        // A largest channel under 2^-16 must pack to zeros, so no step applies.
        if (m < std::ldexp(1.0f, -16)) {
            EXPECT_EQ(ToBytes(bytes), Bytes(4, 0)) << i;
            continue;
        }
        int e = 0;
        std::frexp(m, &e);
        // frexp gives m = f·2^e with f in [0.5, 1), and one step is 2^(e−9): m = 1.0 gives e = 1
        // and a step of 2^-8, so each channel comes back at most 1/256 below.
        float step = std::ldexp(1.0f, e - 9);
        Color back = FACTFormat::UnpackColor(bytes.data());
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_LE(back[ch], c[ch]) << i;         // truncation never rounds up
            EXPECT_GT(back[ch], c[ch] - step) << i;  // and loses less than one step
        }
    }
}

TEST(FACTFormatTest, ElemColorByteTruncatesAndSaturates) {
    struct Case {
        float value;
        std::uint8_t byte;
    };
    const Case cases[] = {
        {0.0f, 0},     {0.5f, 127}, {1.0f, 255}, {1.5f, 255},
        {0.999f, 254}, {0.1f, 25},  {-0.2f, 0},  {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        // ColorByte truncates v × 255 and clamps to 0..255: 0.5 gives 127.5 → 127, 0.999 gives
        // 254.745 → 254, 0.1 gives about 25.5 → 25; negatives and NaN give 0.
        EXPECT_EQ(FACTFormat::ColorByte(c.value), c.byte) << c.value;
    }
}
