// ToneMap: turns the solver's high-dynamic-range radiosity into display colours — an exposure
// scale, then a tone curve into [0, 1] — and encodes them to sRGB bytes for 8-bit formats.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "math/Color.h"

struct FACTGroup;

// The curve that brings exposed values into [0, 1], channel by channel.
enum class ToneCurve {
    Clamp,     // min(x, 1): exact below white, everything brighter becomes white
    Reinhard,  // x (1 + x / 4) / (1 + x), capped at 1: white at x = 2, highlights compressed
};

class ToneMap {
public:
    double exposure = 1.0;
    ToneCurve curve = ToneCurve::Clamp;

    // The display colour (linear, each channel in [0, 1]) of a radiosity value: the curve of
    // exposure * radiosity. Negative and non-number channels give 0.
    Color Display(const Color& radiosity) const;

    // The exposure that brings the 98th percentile of the colours' largest channel to 1, so
    // that a few very bright points (lamps, hot spots) do not darken everything else. The
    // percentile is taken over surface area (one densely meshed surface does not outweigh the
    // rest), or over the vertices when there are no polygons. 1 when there are no colours or
    // they are all black.
    static double AutomaticExposure(const std::vector<FACTGroup>& groups);

    // The sRGB transfer function of a linear value in [0, 1], and the 8-bit code of a linear
    // value (clamped to [0, 1] first).
    static double EncodeSrgb(double linear);
    static std::uint8_t SrgbByte(float linear);

    // The curve named "clamp" or "reinhard"; nothing for any other name.
    static std::optional<ToneCurve> CurveByName(const std::string& name);
    static const char* CurveName(ToneCurve curve);
};
