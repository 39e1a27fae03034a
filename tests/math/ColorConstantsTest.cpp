// Tests of the colour constants and colour systems against colorimetric identities: weights
// that sum to one, matrices that invert each other, white points that map to equal RGB.
#include <gtest/gtest.h>

#include "math/ColorConstants.h"
#include "math/ColorSystem.h"

namespace {

template <class M>
void ExpectNearIdentity(const M& m, double tolerance, const char* what) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(m(r, c), r == c ? 1.0 : 0.0, tolerance) << what << " " << r << c;
}

TEST(ColorConstantsTest, WeightsSumToOneAndGreysAreGrey) {
    EXPECT_FLOAT_EQ(kLuminanceWeights.r + kLuminanceWeights.g + kLuminanceWeights.b, 1.0f);
    EXPECT_FLOAT_EQ(kVideoLumaWeights.r + kVideoLumaWeights.g + kVideoLumaWeights.b, 1.0f);
    EXPECT_FLOAT_EQ(Luminance(kWhite), 1.0f);
    EXPECT_FLOAT_EQ(Luminance(kBlack), 0.0f);
    EXPECT_FLOAT_EQ(Luminance(kGreen), 0.6094f);
    EXPECT_FLOAT_EQ(VideoLuma(kYellow), 0.886f);
    // The luma row of the YIQ matrix is the video luma weights.
    EXPECT_FLOAT_EQ(kRgbToYiq(0, 0), kVideoLumaWeights.r);
    EXPECT_FLOAT_EQ(kRgbToYiq(0, 1), kVideoLumaWeights.g);
    EXPECT_FLOAT_EQ(kRgbToYiq(0, 2), kVideoLumaWeights.b);
    const Color greys[] = {kGrey05, kGrey10, kGrey25, kGrey50, kGrey75, kGrey90, kGrey95};
    const float levels[] = {0.05f, 0.1f, 0.25f, 0.5f, 0.75f, 0.9f, 0.95f};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(greys[i], Color(levels[i], levels[i], levels[i]));
        EXPECT_FLOAT_EQ(Luminance(greys[i]), levels[i]);
    }
    // Named colours are sums of the primaries.
    EXPECT_EQ(kRed + kGreen, kYellow);
    EXPECT_EQ(kGreen + kBlue, kCyan);
    EXPECT_EQ(kRed + kBlue, kMagenta);
    EXPECT_EQ(kRed + kGreen * 0.5f, kOrange);
    EXPECT_EQ(kYellow + kBlue, kWhite);
}

TEST(ColorConstantsTest, StoredMatricesInvertEachOther) {
    // Each primary's chromaticity sums to one.
    for (int c = 0; c < 3; ++c)
        EXPECT_FLOAT_EQ(kNtscChromaticity(0, c) + kNtscChromaticity(1, c) + kNtscChromaticity(2, c), 1.0f);
    // The stored inverses carry three digits, so the products are identities to about 1e-2.
    ExpectNearIdentity(kNtscChromaticityInverse * kNtscChromaticity, 5e-3, "NTSC");
    ExpectNearIdentity(kYiqToRgb * kRgbToYiq, 1e-2, "YIQ");
    const Mat3f exact = kNtscChromaticity.Inverse();
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(kNtscChromaticityInverse[i], exact[i], 2e-3) << i;
    // Grey has no chroma.
    const Vec3d grey = Mat3d(kRgbToYiq(0, 0), kRgbToYiq(0, 1), kRgbToYiq(0, 2), kRgbToYiq(1, 0),
                             kRgbToYiq(1, 1), kRgbToYiq(1, 2), kRgbToYiq(2, 0), kRgbToYiq(2, 1),
                             kRgbToYiq(2, 2)) * Vec3d(0.5, 0.5, 0.5);
    EXPECT_NEAR(grey.x, 0.5, 1e-6);
    EXPECT_NEAR(grey.y, 0.0, 1e-6);
    EXPECT_NEAR(grey.z, 0.0, 1e-6);
}

TEST(ColorSystemTest, EverySystemMapsItsWhiteToEqualRgbAndPrimariesToOneChannel) {
    for (int i = 0; i < kColorSystemCount; ++i) {
        const ColorSystem* s = StandardColorSystem(i);
        ASSERT_NE(s, nullptr);
        const Color w = s->XyzToRgb(s->xWhite, s->yWhite, 1.0 - s->xWhite - s->yWhite);
        EXPECT_NEAR(w.r, 1.0f, 1e-5f) << i;
        EXPECT_NEAR(w.g, 1.0f, 1e-5f) << i;
        EXPECT_NEAR(w.b, 1.0f, 1e-5f) << i;
        const double px[3] = {s->xRed, s->xGreen, s->xBlue}, py[3] = {s->yRed, s->yGreen, s->yBlue};
        for (int p = 0; p < 3; ++p) {
            const Color c = s->XyzToRgb(px[p], py[p], 1.0 - px[p] - py[p]);
            for (int ch = 0; ch < 3; ++ch) {
                if (ch == p)
                    EXPECT_GT(c[ch], 0.1f) << i << " primary " << p;
                else
                    EXPECT_NEAR(c[ch], 0.0f, 1e-5f) << i << " primary " << p << " channel " << ch;
            }
        }
        ExpectNearIdentity(s->xyzToRgb.Inverse() * s->xyzToRgb, 1e-12, "system");
    }
    EXPECT_EQ(StandardColorSystem(-1), nullptr);
    EXPECT_EQ(StandardColorSystem(kColorSystemCount), nullptr);
    // The NTSC system's primaries are the chromaticity constant.
    const ColorSystem* ntsc = StandardColorSystem(kNtscSystem);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(ntsc->primaries[i], kNtscChromaticity[i], 1e-7);
}

TEST(ColorSystemTest, HdtvSystemMatchesTheWidelyPublishedMatrix) {
    // For XYZ scaled to Y = 1 at white, the published D65 / 709-primaries matrix; ours maps
    // the white chromaticity itself to 1, so it is that matrix divided by the white's y.
    const double published[9] = {3.2406, -1.5372, -0.4986, -0.9689, 1.8758, 0.0415,
                                 0.0557, -0.2040, 1.0570};
    const ColorSystem* s = StandardColorSystem(kHdtvSystem);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(s->xyzToRgb[i] * s->yWhite, published[i], 2e-3) << i;
}

}  // namespace
