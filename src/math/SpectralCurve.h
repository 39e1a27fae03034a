// Spectral curves: functions of wavelength (nanometres) sampled from tables, with the
// CIE 1931 2-degree colour-matching functions and the CIE daylight basis functions.
#pragma once

#include <cstdint>
#include <memory>

// A spectrum: a non-negative (mostly) function of wavelength in nanometres.
class SpectralCurve {
public:
    virtual ~SpectralCurve() = default;

    // Value at `wavelength` nm.
    virtual float Sample(float wavelength) const = 0;

    // Integral from 350 nm up to `upTo`, estimated as the mean of the samples at 350, 351, ...
    // (every whole nanometre below `upTo`) times the width upTo - 350. 0 when `upTo` is not
    // above 350.
    virtual float Integral(float upTo) const;

    // The largest of the samples at 350, 351, ..., 800 nm.
    virtual float MaxValue() const;
};

// The running sums s[0], s[0] + s[1], ... of `count` samples, in a new array. An allocation
// failure records code 173 and passes std::bad_alloc on.
std::unique_ptr<float[]> MakeAccumData(const float* samples, int32_t count);

// A curve sampled at regular steps from `first` to `last`, linearly interpolated in between
// and 0 outside. The samples live in a constant table and are not owned.
class RegularSpectralCurve : public SpectralCurve {
public:
    RegularSpectralCurve(const float* samples, int32_t count, float first, float last, float step);

    float Sample(float wavelength) const override;

    const float* Samples() const { return samples; }
    const float* AccumData() const { return accumData.get(); }
    int32_t Count() const { return count; }
    float First() const { return first; }
    float Last() const { return last; }
    float Step() const { return step; }

private:
    const float* samples;
    std::unique_ptr<float[]> accumData;
    int32_t count;
    float first, last, step;
};

// A curve sampled at increasing, not necessarily regular, wavelengths; linear in between and
// 0 outside. Wavelengths and values are copied.
class IrregularSpectralCurve : public SpectralCurve {
public:
    IrregularSpectralCurve(const float* wavelengths, const float* values, int32_t count);
    float Sample(float wavelength) const override;

private:
    std::unique_ptr<float[]> wavelengths;
    std::unique_ptr<float[]> values;
    int32_t count;
};

// The CIE daylight spectrum of chromaticity (x, y): S0 + M1 S1 + M2 S2, with M1 and M2 from
// the chromaticity, relative to 100 at 560 nm.
class ChromaticitySpectrum : public SpectralCurve {
public:
    ChromaticitySpectrum(float x, float y);
    float Sample(float wavelength) const override;
    float M1() const { return m1; }
    float M2() const { return m2; }

private:
    float m1, m2;
};

// Planck's black-body radiator at `kelvin`, relative to its value at 560 nm.
class BlackBodySpectrum : public SpectralCurve {
public:
    explicit BlackBodySpectrum(float kelvin);
    float Sample(float wavelength) const override;

private:
    double LogRadiance(double nanometres) const;
    double temperature;
    double logAt560;  // log of the unscaled radiance at 560 nm
};

// The standard tables, built on first use and kept for the process.
// CIE 1931 2-degree observer: 95 samples from 360 to 830 nm in 5 nm steps.
const RegularSpectralCurve& CieXBar();
const RegularSpectralCurve& CieYBar();
const RegularSpectralCurve& CieZBar();
// CIE daylight basis functions: 54 samples from 300 to 830 nm in 10 nm steps.
const RegularSpectralCurve& DaylightS0();
const RegularSpectralCurve& DaylightS1();
const RegularSpectralCurve& DaylightS2();
