// Tests of the spectral curves: interpolation rules on small tables, running sums, the
// integral and maximum against direct loops, and the CIE tables against published
// colorimetric facts (peaks, equal sums, spectrum-locus and daylight chromaticities).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "math/ColorSystem.h"
#include "math/SpectralCurve.h"
#include "report/ErrorLog.h"

namespace {

struct Xyz {
    double x = 0, y = 0, z = 0;
    double ChromX() const { return x / (x + y + z); }
    double ChromY() const { return y / (x + y + z); }
};

// Tristimulus values of a spectrum, summed over the 5 nm observer table.
Xyz Tristimulus(const SpectralCurve& s) {
    Xyz r;
    for (int w = 360; w <= 830; w += 5) {
        const double p = s.Sample(float(w));
        r.x += p * CieXBar().Sample(float(w));
        r.y += p * CieYBar().Sample(float(w));
        r.z += p * CieZBar().Sample(float(w));
    }
    return r;
}

class ConstantCurve : public SpectralCurve {
public:
    explicit ConstantCurve(float v) : value(v) {}
    float Sample(float) const override { return value; }
    float value;
};

TEST(SpectrumTest, RegularSampleInterpolatesInsideAndIsZeroOutside) {
    const std::vector<float> table = {2.0f, 4.0f, 10.0f, 6.0f};  // 400, 410, 420, 430 nm
    const RegularSpectralCurve c(table.data(), 4, 400.0f, 430.0f, 10.0f);
    struct Case {
        float wavelength, want;
    };
    const Case cases[] = {
        {400.0f, 2.0f},   // first wavelength: first sample
        {430.0f, 6.0f},   // last wavelength: last sample
        {440.0f, 0.0f},   // one step beyond
        {399.9f, 0.0f},   // just below
        {405.0f, 3.0f},   // halfway: the mean
        {415.0f, 7.0f},
        {427.5f, 7.0f},   // three quarters from 10 to 6
        {420.0f, 10.0f},  // on a sample
        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
        {std::numeric_limits<float>::infinity(), 0.0f},
    };
    for (const Case& k : cases) EXPECT_FLOAT_EQ(c.Sample(k.wavelength), k.want) << k.wavelength;
}

TEST(SpectrumTest, SampleNeverReadsPastTheTable) {
    // Steps that are not exact in binary, and a range that claims more samples than the
    // table has: the end of the range must still read only the table (heap, so an
    // overrun is caught).
    const std::vector<float> table = {1.0f, 2.0f, 3.0f, 4.0f};
    const RegularSpectralCurve inexact(table.data(), 4, 0.1f, 0.4f, 0.1f);
    EXPECT_NEAR(inexact.Sample(0.4f), 4.0f, 1e-4f);
    EXPECT_NEAR(inexact.Sample(0.25f), 2.5f, 1e-4f);
    const RegularSpectralCurve tooLong(table.data(), 4, 0.0f, 100.0f, 1.0f);
    EXPECT_FLOAT_EQ(tooLong.Sample(3.0f), 4.0f);
    EXPECT_FLOAT_EQ(tooLong.Sample(50.0f), 4.0f);
}

TEST(SpectrumTest, AccumDataHoldsRunningSums) {
    const std::vector<float> table = {0.5f, 1.5f, -1.0f, 4.0f, 0.25f};
    const RegularSpectralCurve c(table.data(), 5, 0.0f, 4.0f, 1.0f);
    float sum = 0.0f;
    for (int i = 0; i < 5; ++i) {
        sum += table[i];
        EXPECT_FLOAT_EQ(c.AccumData()[i], sum);
    }
    ErrorLog::ResetForTesting();
    EXPECT_THROW(MakeAccumData(table.data(), -1), std::bad_alloc);
    EXPECT_EQ(ErrorLog::ReportText(), "\r[173] (Spectrum) MakeAccumData");
    EXPECT_STREQ(ErrorLog::LastMessage(), "Out of memory handling image data.");
    ErrorLog::ResetForTesting();
}

TEST(SpectrumTest, IntegralIsMeanSampleTimesWidth) {
    const ConstantCurve three(3.0f);
    struct Case {
        float upTo, want;
    };
    const Case cases[] = {
        {350.0f, 0.0f}, {200.0f, 0.0f}, {351.0f, 3.0f}, {400.0f, 150.0f}, {700.5f, 1051.5f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
    };
    for (const Case& k : cases) EXPECT_FLOAT_EQ(three.Integral(k.upTo), k.want) << k.upTo;
    // An unbounded limit ends and gives a finite value.
    EXPECT_TRUE(std::isfinite(CieYBar().Integral(std::numeric_limits<float>::infinity())));

    // Against a direct loop over the whole nanometres on a real curve.
    for (float upTo : {360.0f, 500.25f, 555.0f, 830.0f, 1000.0f}) {
        double sum = 0.0;
        int n = 0;
        for (float w = 350.0f; w < upTo; w += 1.0f, ++n) sum += CieYBar().Sample(w);
        EXPECT_NEAR(CieYBar().Integral(upTo), (upTo - 350.0) / n * sum, 1e-3) << upTo;
    }
    // The area under y-bar is about 106.86 nm (21.371 on the 5 nm table times 5).
    EXPECT_NEAR(CieYBar().Integral(830.0f), 106.86, 0.1);
}

TEST(SpectrumTest, MaxValueIsLargestWholeNanometreSample) {
    struct Case {
        const RegularSpectralCurve* curve;
        float want;
    };
    const Case cases[] = {
        {&CieYBar(), 1.0f},      // peaks at 555 nm
        {&CieXBar(), 1.0622f},   // at 600 nm
        {&CieZBar(), 1.7826f},   // at 445 nm
        {&DaylightS0(), 125.6f}, // at 450 nm
    };
    for (const Case& k : cases) {
        float brute = -std::numeric_limits<float>::infinity();
        for (int w = 350; w <= 800; ++w) brute = std::max(brute, k.curve->Sample(float(w)));
        EXPECT_FLOAT_EQ(k.curve->MaxValue(), brute);
        EXPECT_FLOAT_EQ(k.curve->MaxValue(), k.want);
    }
    // A curve that is negative everywhere keeps a negative maximum.
    EXPECT_FLOAT_EQ(ConstantCurve(-2.0f).MaxValue(), -2.0f);
}

TEST(SpectrumTest, StandardTablesHaveTheirShapeAndKeyValues) {
    struct Case {
        const RegularSpectralCurve* curve;
        int count;
        float first, last, step;
        float at, want;
    };
    const Case cases[] = {
        {&CieXBar(), 95, 360, 830, 5, 600, 1.0622f},
        {&CieYBar(), 95, 360, 830, 5, 555, 1.0f},
        {&CieZBar(), 95, 360, 830, 5, 445, 1.7826f},
        {&DaylightS0(), 54, 300, 830, 10, 560, 100.0f},
        {&DaylightS1(), 54, 300, 830, 10, 560, 0.0f},
        {&DaylightS2(), 54, 300, 830, 10, 560, 0.0f},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(k.curve->Count(), k.count);
        EXPECT_EQ(k.curve->First(), k.first);
        EXPECT_EQ(k.curve->Last(), k.last);
        EXPECT_EQ(k.curve->Step(), k.step);
        EXPECT_FLOAT_EQ(k.curve->Sample(k.at), k.want);
        // The table covers its whole range: sample count matches the range and step.
        EXPECT_EQ((k.last - k.first) / k.step + 1, float(k.count));
    }
}

TEST(SpectrumTest, ObserverTablesAreBalancedForEqualEnergy) {
    // The areas under the three functions (about 106.866, 106.857 and 106.892 nm) are nearly
    // equal, so the equal-energy spectrum is white E.
    double sx = 0, sy = 0, sz = 0;
    for (int i = 0; i < 95; ++i) {
        sx += CieXBar().Samples()[i];
        sy += CieYBar().Samples()[i];
        sz += CieZBar().Samples()[i];
    }
    EXPECT_NEAR(sx * 5.0, 106.866, 0.005);
    EXPECT_NEAR(sy * 5.0, 106.857, 0.005);
    EXPECT_NEAR(sz * 5.0, 106.892, 0.005);
    EXPECT_NEAR(CieXBar().AccumData()[94], sx, 1e-3);
    const Xyz e = Tristimulus(ConstantCurve(1.0f));
    EXPECT_NEAR(e.ChromX(), kWhiteE.x, 1e-4);
    EXPECT_NEAR(e.ChromY(), kWhiteE.y, 1e-4);
}

TEST(SpectrumTest, SpectrumLocusChromaticities) {
    // Published chromaticities of monochromatic light; each checks the three tables together.
    struct Case {
        float wavelength;
        double x, y;
    };
    const Case cases[] = {
        {380, 0.1741, 0.0050}, {450, 0.1566, 0.0177}, {480, 0.0913, 0.1327},
        {500, 0.0082, 0.5384}, {520, 0.0743, 0.8338}, {550, 0.3016, 0.6923},
        {580, 0.5125, 0.4866}, {600, 0.6270, 0.3725}, {650, 0.7260, 0.2740},
    };
    for (const Case& k : cases) {
        const double x = CieXBar().Sample(k.wavelength), y = CieYBar().Sample(k.wavelength),
                     z = CieZBar().Sample(k.wavelength);
        EXPECT_NEAR(x / (x + y + z), k.x, 2e-4) << k.wavelength;
        EXPECT_NEAR(y / (x + y + z), k.y, 2e-4) << k.wavelength;
    }
}

TEST(SpectrumTest, DaylightSpectraHaveTheirChromaticities) {
    // A daylight spectrum rebuilt from S0, S1, S2 for a chromaticity, seen by the observer,
    // has that chromaticity again (to the rounding of the published tables).
    struct Case {
        double x, y;
    };
    const Case cases[] = {{0.3457, 0.3585}, {0.3324, 0.3474}, {0.3127, 0.3290}, {0.2990, 0.3149}};
    for (const Case& k : cases) {
        const ChromaticitySpectrum d(float(k.x), float(k.y));
        EXPECT_FLOAT_EQ(d.Sample(560.0f), 100.0f);
        const Xyz t = Tristimulus(d);
        EXPECT_NEAR(t.ChromX(), k.x, 6e-4) << k.x;
        EXPECT_NEAR(t.ChromY(), k.y, 6e-4) << k.y;
    }
    const Xyz d65 = Tristimulus(ChromaticitySpectrum(float(kWhiteD65.x), float(kWhiteD65.y)));
    EXPECT_NEAR(d65.ChromX(), kWhiteD65.x, 6e-4);
    EXPECT_NEAR(d65.ChromY(), kWhiteD65.y, 6e-4);
}

TEST(SpectrumTest, DaylightBasisRebuildsThePublishedD65Table) {
    // The published relative spectral power of illuminant D65, 300..830 nm in 10 nm steps,
    // equals S0 + M1 S1 + M2 S2 with its rounded weights M1 = -0.295, M2 = -0.689.
    const double d65[54] = {
        0.0341, 3.2945, 20.236, 37.0535, 39.9488, 44.9117, 46.6383, 52.0891, 49.9755, 54.6482,
        82.7549, 91.486, 93.4318, 86.6823, 104.865, 117.008, 117.812, 114.861, 115.923, 108.811,
        109.354, 107.802, 104.79, 107.689, 104.405, 104.046, 100.0, 96.3342, 95.788, 88.6856,
        90.0062, 89.5991, 87.6987, 83.2886, 83.6992, 80.0268, 80.2146, 82.2778, 78.2842, 69.7213,
        71.6091, 74.349, 61.604, 69.8856, 75.087, 63.5927, 46.4182, 66.8054, 63.3828, 64.304,
        59.4519, 51.959, 57.4406, 60.3125};
    for (int i = 0; i < 54; ++i) {
        const float w = 300.0f + 10.0f * float(i);
        const double rebuilt = DaylightS0().Sample(w) - 0.295 * DaylightS1().Sample(w) -
                               0.689 * DaylightS2().Sample(w);
        EXPECT_NEAR(rebuilt, d65[i], 2e-3) << w;
    }
}

TEST(SpectrumTest, BlackBodyFollowsPlanck) {
    for (float kelvin : {2856.0f, 5000.0f, 6500.0f}) {
        const BlackBodySpectrum b(kelvin);
        EXPECT_FLOAT_EQ(b.Sample(560.0f), 1.0f);
        auto planck = [kelvin](double nm) {
            return std::pow(nm, -5.0) / std::expm1(1.4388e7 / (nm * kelvin));
        };
        for (float w : {380.0f, 450.0f, 700.0f, 780.0f})
            EXPECT_NEAR(b.Sample(w), planck(w) / planck(560.0), 1e-5) << kelvin << " " << w;
        // Wien's displacement law: the peak sits at 2.898e6 / T nm.
        const double peak = 2.8978e6 / kelvin;
        if (peak > 360 && peak < 830) {
            EXPECT_GT(b.Sample(float(peak)), b.Sample(float(peak - 10)));
            EXPECT_GT(b.Sample(float(peak)), b.Sample(float(peak + 10)));
        }
    }
    // Illuminant A is a 2856 K radiator: its chromaticity is white A.
    const Xyz a = Tristimulus(BlackBodySpectrum(2856.0f));
    EXPECT_NEAR(a.ChromX(), kWhiteA.x, 1e-3);
    EXPECT_NEAR(a.ChromY(), kWhiteA.y, 1e-3);
    // Very cold and invalid temperatures stay finite.
    EXPECT_TRUE(std::isfinite(BlackBodySpectrum(50.0f).Sample(400.0f)));
    EXPECT_EQ(BlackBodySpectrum(0.0f).Sample(500.0f), 0.0f);
}

TEST(SpectrumTest, IrregularCurveInterpolatesBetweenItsPoints) {
    const float w[] = {400.0f, 410.0f, 450.0f, 700.0f};
    const float v[] = {1.0f, 3.0f, 7.0f, 2.0f};
    const IrregularSpectralCurve c(w, v, 4);
    struct Case {
        float wavelength, want;
    };
    const Case cases[] = {{400, 1}, {405, 2}, {410, 3}, {430, 5}, {575, 4.5f}, {700, 2}, {399, 0}, {701, 0}};
    for (const Case& k : cases) EXPECT_FLOAT_EQ(c.Sample(k.wavelength), k.want) << k.wavelength;
    const IrregularSpectralCurve empty(w, v, 0);
    EXPECT_EQ(empty.Sample(400.0f), 0.0f);
}

}  // namespace
