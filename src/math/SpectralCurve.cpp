// Spectral curves and the standard CIE tables.
#include "math/SpectralCurve.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "report/ErrorLog.h"

namespace {

// Both the integral and the maximum scan start at this wavelength, so anything a curve holds below
// 350 nm never reaches either result.
constexpr float kIntegralStart = 350.0f;
constexpr float kMaxStart = 350.0f;
// MaxValue samples whole nanometres from kMaxStart through this end inclusive, 451 samples in all.
constexpr float kMaxEnd = 800.0f;
// The integral samples whole nanometres up to at most a millimetre of wavelength: far past
// every tabulated curve, and it keeps a huge or infinite limit from looping without end.
constexpr double kIntegralSampleLimit = 1.0e6;

// CIE 1931 2-degree standard observer, 360..830 nm in 5 nm steps: x-bar, y-bar, z-bar.
constexpr int kCmfCount = 95;
// Entry k is read at 360 + 5k nm by CieXBar's RegularSpectralCurve; the count covers (830 - 360) /
// 5 + 1 = 95 samples, the same for the y-bar and z-bar tables.
const float kCieX[kCmfCount] = {
    0.000130f, 0.000232f, 0.000415f, 0.000742f, 0.001368f, 0.002236f, 0.004243f, 0.007650f,  // 360-395
    0.014310f, 0.023190f, 0.043510f, 0.077630f, 0.134380f, 0.214770f, 0.283900f, 0.328500f,  // 400-435
    0.348280f, 0.348060f, 0.336200f, 0.318700f, 0.290800f, 0.251100f, 0.195360f, 0.142100f,  // 440-475
    0.095640f, 0.057950f, 0.032010f, 0.014700f, 0.004900f, 0.002400f, 0.009300f, 0.029100f,  // 480-515
    0.063270f, 0.109600f, 0.165500f, 0.225750f, 0.290400f, 0.359700f, 0.433450f, 0.512050f,  // 520-555
    0.594500f, 0.678400f, 0.762100f, 0.842500f, 0.916300f, 0.978600f, 1.026300f, 1.056700f,  // 560-595
    1.062200f, 1.045600f, 1.002600f, 0.938400f, 0.854450f, 0.751400f, 0.642400f, 0.541900f,  // 600-635
    0.447900f, 0.360800f, 0.283500f, 0.218700f, 0.164900f, 0.121200f, 0.087400f, 0.063600f,  // 640-675
    0.046770f, 0.032900f, 0.022700f, 0.015840f, 0.011359f, 0.008111f, 0.005790f, 0.004109f,  // 680-715
    0.002899f, 0.002049f, 0.001440f, 0.001000f, 0.000690f, 0.000476f, 0.000332f, 0.000235f,  // 720-755
    0.000166f, 0.000117f, 0.000083f, 0.000059f, 0.000042f, 0.000029f, 0.000021f, 0.000015f,  // 760-795
    0.000010f, 0.000007f, 0.000005f, 0.000004f, 0.000003f, 0.000002f, 0.000001f,             // 800-830
};
const float kCieY[kCmfCount] = {
    0.000004f, 0.000007f, 0.000012f, 0.000022f, 0.000039f, 0.000064f, 0.000120f, 0.000217f,  // 360-395
    0.000396f, 0.000640f, 0.001210f, 0.002180f, 0.004000f, 0.007300f, 0.011600f, 0.016840f,  // 400-435
    0.023000f, 0.029800f, 0.038000f, 0.048000f, 0.060000f, 0.073900f, 0.090980f, 0.112600f,  // 440-475
    0.139020f, 0.169300f, 0.208020f, 0.258600f, 0.323000f, 0.407300f, 0.503000f, 0.608200f,  // 480-515
    0.710000f, 0.793200f, 0.862000f, 0.914850f, 0.954000f, 0.980300f, 0.994950f, 1.000000f,  // 520-555
    0.995000f, 0.978600f, 0.952000f, 0.915400f, 0.870000f, 0.816300f, 0.757000f, 0.694900f,  // 560-595
    0.631000f, 0.566800f, 0.503000f, 0.441200f, 0.381000f, 0.321000f, 0.265000f, 0.217000f,  // 600-635
    0.175000f, 0.138200f, 0.107000f, 0.081600f, 0.061000f, 0.044580f, 0.032000f, 0.023200f,  // 640-675
    0.017000f, 0.011920f, 0.008210f, 0.005723f, 0.004102f, 0.002929f, 0.002091f, 0.001484f,  // 680-715
    0.001047f, 0.000740f, 0.000520f, 0.000361f, 0.000249f, 0.000172f, 0.000120f, 0.000085f,  // 720-755
    0.000060f, 0.000042f, 0.000030f, 0.000021f, 0.000015f, 0.000011f, 0.000007f, 0.000005f,  // 760-795
    0.000004f, 0.000003f, 0.000002f, 0.000001f, 0.000001f, 0.000001f, 0.000000f,             // 800-830
};
const float kCieZ[kCmfCount] = {
    0.000606f, 0.001086f, 0.001946f, 0.003486f, 0.006450f, 0.010550f, 0.020050f, 0.036210f,  // 360-395
    0.067850f, 0.110200f, 0.207400f, 0.371300f, 0.645600f, 1.039050f, 1.385600f, 1.622960f,  // 400-435
    1.747060f, 1.782600f, 1.772110f, 1.744100f, 1.669200f, 1.528100f, 1.287640f, 1.041900f,  // 440-475
    0.812950f, 0.616200f, 0.465180f, 0.353300f, 0.272000f, 0.212300f, 0.158200f, 0.111700f,  // 480-515
    0.078250f, 0.057250f, 0.042160f, 0.029840f, 0.020300f, 0.013400f, 0.008750f, 0.005750f,  // 520-555
    0.003900f, 0.002750f, 0.002100f, 0.001800f, 0.001650f, 0.001400f, 0.001100f, 0.001000f,  // 560-595
    0.000800f, 0.000600f, 0.000340f, 0.000240f, 0.000190f, 0.000100f, 0.000050f, 0.000030f,  // 600-635
    0.000020f, 0.000010f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f,  // 640-675
    0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f,  // 680-715
    0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f,  // 720-755
    0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f,  // 760-795
    0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f,             // 800-830
};

// CIE daylight basis functions, 300..830 nm in 10 nm steps.
constexpr int kDaylightCount = 54;
// Entry k is read at 300 + 10k nm; (830 - 300) / 10 + 1 = 54 samples, shared by the S1 and S2
// tables.
const float kS0[kDaylightCount] = {
    0.04f, 6.0f, 29.6f, 55.3f, 57.3f, 61.8f, 61.5f, 68.8f, 63.4f, 65.8f,            // 300-390
    94.8f, 104.8f, 105.9f, 96.8f, 113.9f, 125.6f, 125.5f, 121.3f, 121.3f, 113.5f,   // 400-490
    113.1f, 110.8f, 106.5f, 108.8f, 105.3f, 104.4f, 100.0f, 96.0f, 95.1f, 89.1f,    // 500-590
    90.5f, 90.3f, 88.4f, 84.0f, 85.1f, 81.9f, 82.6f, 84.9f, 81.3f, 71.9f,           // 600-690
    74.3f, 76.4f, 63.3f, 71.7f, 77.0f, 65.2f, 47.7f, 68.6f, 65.0f, 66.0f,           // 700-790
    61.0f, 53.3f, 58.9f, 61.9f,                                                     // 800-830
};
const float kS1[kDaylightCount] = {
    0.02f, 4.5f, 22.4f, 42.0f, 40.6f, 41.6f, 38.0f, 42.4f, 38.5f, 35.0f,            // 300-390
    43.4f, 46.3f, 43.9f, 37.1f, 36.7f, 35.9f, 32.6f, 27.9f, 24.3f, 20.1f,           // 400-490
    16.2f, 13.2f, 8.6f, 6.1f, 4.2f, 1.9f, 0.0f, -1.6f, -3.5f, -3.5f,                // 500-590
    -5.8f, -7.2f, -8.6f, -9.5f, -10.9f, -10.7f, -12.0f, -14.0f, -13.6f, -12.0f,     // 600-690
    -13.3f, -12.9f, -10.6f, -11.6f, -12.2f, -10.2f, -7.8f, -11.2f, -10.4f, -10.6f,  // 700-790
    -9.7f, -8.3f, -9.3f, -9.8f,                                                     // 800-830
};
const float kS2[kDaylightCount] = {
    0.0f, 2.0f, 4.0f, 8.5f, 7.8f, 6.7f, 5.3f, 6.1f, 3.0f, 1.2f,                     // 300-390
    -1.1f, -0.5f, -0.7f, -1.2f, -2.6f, -2.9f, -2.8f, -2.6f, -2.6f, -1.8f,           // 400-490
    -1.5f, -1.3f, -1.2f, -1.0f, -0.5f, -0.3f, 0.0f, 0.2f, 0.5f, 2.1f,               // 500-590
    3.2f, 4.1f, 4.7f, 5.1f, 6.7f, 7.3f, 8.6f, 9.8f, 10.2f, 8.3f,                    // 600-690
    9.6f, 8.5f, 7.0f, 7.6f, 8.0f, 6.7f, 5.2f, 7.4f, 6.8f, 7.0f,                     // 700-790
    6.4f, 5.5f, 6.1f, 6.5f,                                                         // 800-830
};

}  // namespace

// A Riemann sum of Sample with unit steps from 350 nm, rescaled to the true width. For example,
// upTo = 352.5 gives width 2.5 and count 3, so it samples 350, 351 and 352 and scales the sum by
// 2.5 / 3; upTo = 352 gives count 2 and scale 1.
float SpectralCurve::Integral(float upTo) const {
    if (!(upTo > kIntegralStart)) return 0.0f;  // also a NaN limit: no sample is taken
    const double width = double(upTo) - double(kIntegralStart);
    // The samples are taken at 350 + k for every whole k with 350 + k < upTo.
    const double count = std::ceil(width);
    // The cap bounds the loop only; the scale below still uses the uncapped count.
    const double taken = std::min(count, kIntegralSampleLimit);
    double sum = 0.0;
    for (double k = 0.0; k < taken; k += 1.0) sum += Sample(float(double(kIntegralStart) + k));
    // Width over count tends to 1 for an unbounded limit.
    const double scale = std::isinf(width) ? 1.0 : width / count;
    return float(scale * sum);
}

// A brute-force search over whole nanometres: a peak between two whole wavelengths or outside
// 350..800 is missed.
float SpectralCurve::MaxValue() const {
    float best = Sample(kMaxStart);
    for (float w = kMaxStart + 1.0f; w <= kMaxEnd; w += 1.0f) best = std::max(best, Sample(w));
    return best;
}

// Running prefix sums of the samples: accum[i] = samples[0] + ... + samples[i], so {1, 2, 3} gives
// {1, 3, 6}. A count of 0 gives an empty array; the sum is kept in float.
std::unique_ptr<float[]> MakeAccumData(const float* samples, int32_t count) {
    std::unique_ptr<float[]> accum;
    try {
        // A negative count is treated as an allocation failure, so it takes the same
        // report-and-rethrow path as a real one.
        if (count < 0) throw std::bad_alloc();
        accum = std::make_unique<float[]>(size_t(count));
    } catch (const std::bad_alloc&) {
        // The failure is logged before the exception goes on to the caller, so a constructor that
        // calls this still fails.
        ErrorLog::Report(173);
        throw;
    }
    float sum = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        sum += samples[i];
        accum[i] = sum;
    }
    return accum;
}

// The samples pointer and the prefix sums come from the same input; the curve reads samplesIn on
// every Sample call, so the table must outlive the curve, as the static tables below do.
RegularSpectralCurve::RegularSpectralCurve(const float* samplesIn, int32_t countIn, float firstIn,
                                           float lastIn, float stepIn)
    : samples(samplesIn),
      accumData(MakeAccumData(samplesIn, countIn)),
      count(countIn),
      first(firstIn),
      last(lastIn),
      step(stepIn) {}

float RegularSpectralCurve::Sample(float wavelength) const {
    // Written so that a NaN wavelength also lands outside.
    if (count <= 0 || !(step > 0.0f) || !(wavelength >= first && wavelength <= last)) return 0.0f;
    // Example: on the CIE grid, 362.5 nm gives f = 0.5, i = 0 and t = 0.5, so the result is the
    // midpoint of the first two samples; 830 nm gives f = 94, i = 94 and t = 0.
    const float f = (wavelength - first) / step;
    // Rounding, or a table shorter than its range, must not index past the last sample.
    const int32_t i = std::min(int32_t(f), count - 1);
    const float t = f - float(i);
    // On a grid point only one sample is used. When i was clamped, j equals i, so the result holds
    // at the last sample instead of extrapolating.
    const int32_t j = t > 1e-8f ? std::min(i + 1, count - 1) : i;
    return samples[i] + (samples[j] - samples[i]) * t;
}

// A negative count becomes an empty curve. The two arrays are copied, so the caller's buffers may
// go away afterwards; the wavelengths must be in ascending order for the binary search in Sample.
IrregularSpectralCurve::IrregularSpectralCurve(const float* wavelengthsIn, const float* valuesIn,
                                               int32_t countIn)
    : count(std::max(countIn, int32_t(0))) {
    wavelengths = std::make_unique<float[]>(size_t(count));
    values = std::make_unique<float[]>(size_t(count));
    std::copy_n(wavelengthsIn, count, wavelengths.get());
    std::copy_n(valuesIn, count, values.get());
}

float IrregularSpectralCurve::Sample(float wavelength) const {
    // The range check also makes the search below safe to dereference: with wavelength <= the last
    // entry, lower_bound never returns end.
    if (count == 0 || !(wavelength >= wavelengths[0] && wavelength <= wavelengths[count - 1]))
        return 0.0f;
    const float* begin = wavelengths.get();
    const float* end = begin + count;
    const float* hi = std::lower_bound(begin, end, wavelength);
    const int32_t j = int32_t(hi - begin);
    // j == 0 can only mean the first wavelength was hit exactly. With duplicate wavelengths the
    // first of the equal entries wins.
    if (*hi == wavelength || j == 0) return values[j];
    const int32_t i = j - 1;
    // The denominator cannot be zero here: wavelengths[i] < wavelength <= wavelengths[j]. Example:
    // wavelengths {400, 500} and values {1, 3} give t = 0.5 and value 2 at 450 nm.
    const float t = (wavelength - wavelengths[i]) / (wavelengths[j] - wavelengths[i]);
    return values[i] + (values[j] - values[i]) * t;
}

ChromaticitySpectrum::ChromaticitySpectrum(float x, float y) {
    // The CIE daylight weights of the two basis functions for a chromaticity on (or near)
    // the daylight locus.
    const float m = 0.0241f + 0.2562f * x - 0.7341f * y;
    m1 = (-1.3515f - 1.7703f * x + 5.9114f * y) / m;
    m2 = (0.0300f - 31.4424f * x + 30.0717f * y) / m;
}

// The daylight mix S0 + m1 S1 + m2 S2. It is 0 outside 300..830 nm, where all three basis curves
// return 0.
float ChromaticitySpectrum::Sample(float wavelength) const {
    return DaylightS0().Sample(wavelength) + m1 * DaylightS1().Sample(wavelength) +
           m2 * DaylightS2().Sample(wavelength);
}

// The curve is normalised so that Sample(560) = exp(0) = 1. A zero, negative or NaN temperature
// leaves logAt560 at 0, and Sample then returns 0.
BlackBodySpectrum::BlackBodySpectrum(float kelvin) : temperature(kelvin), logAt560(0.0) {
    if (temperature > 0.0) logAt560 = LogRadiance(560.0);
}

// Logarithm of Planck's law up to a constant factor, lambda^-5 / (exp(c2 / (lambda T)) - 1),
// with the second radiation constant c2 = 1.4388e7 nm K. Working with logarithms keeps
// very low temperatures at 0 instead of inf / inf.
double BlackBodySpectrum::LogRadiance(double nanometres) const {
    constexpr double kC2 = 1.4388e7;
    const double a = kC2 / (nanometres * temperature);
    // For a > 40, log(expm1(a)) equals a to double precision, and using a directly avoids the
    // overflow expm1 would reach near a = 709, for example at very short wavelengths or low
    // temperatures.
    return -5.0 * std::log(nanometres) - (a > 40.0 ? a : std::log(std::expm1(a)));
}

float BlackBodySpectrum::Sample(float wavelength) const {
    // A NaN temperature or wavelength also fails these tests and returns 0.
    if (!(temperature > 0.0) || !(wavelength > 0.0f)) return 0.0f;
    return float(std::exp(LogRadiance(wavelength) - logAt560));
}

// Each of these accessors builds its curve on the first call and returns that same object
// afterwards; each curve is 0 outside its tabulated range.
const RegularSpectralCurve& CieXBar() {
    static const RegularSpectralCurve curve(kCieX, kCmfCount, 360.0f, 830.0f, 5.0f);
    return curve;
}
const RegularSpectralCurve& CieYBar() {
    static const RegularSpectralCurve curve(kCieY, kCmfCount, 360.0f, 830.0f, 5.0f);
    return curve;
}
const RegularSpectralCurve& CieZBar() {
    static const RegularSpectralCurve curve(kCieZ, kCmfCount, 360.0f, 830.0f, 5.0f);
    return curve;
}
// The daylight basis curves are what ChromaticitySpectrum mixes, with m1 and m2 as the weights of
// S1 and S2.
const RegularSpectralCurve& DaylightS0() {
    static const RegularSpectralCurve curve(kS0, kDaylightCount, 300.0f, 830.0f, 10.0f);
    return curve;
}
const RegularSpectralCurve& DaylightS1() {
    static const RegularSpectralCurve curve(kS1, kDaylightCount, 300.0f, 830.0f, 10.0f);
    return curve;
}
const RegularSpectralCurve& DaylightS2() {
    static const RegularSpectralCurve curve(kS2, kDaylightCount, 300.0f, 830.0f, 10.0f);
    return curve;
}
