// ToneMap: exposure, tone curves, automatic exposure and the sRGB encoding.
#include "convert/ToneMap.h"

#include <algorithm>
#include <cmath>

#include "fact/FACTFileReader.h"

Color ToneMap::Display(const Color& radiosity) const {
    Color out;
    for (int k = 0; k < 3; ++k) {
        const double x = double(radiosity[k]) * exposure;
        double y = 0.0;
        if (x > 0.0) {  // also false for a NaN
            y = curve == ToneCurve::Clamp ? x : x * (1.0 + x / 4.0) / (1.0 + x);
            y = std::min(y, 1.0);
        }
        out[k] = float(y);
    }
    return out;
}

double ToneMap::AutomaticExposure(const std::vector<FACTGroup>& groups) {
    std::vector<float> peaks;
    for (const FACTGroup& g : groups)
        for (const Color& c : g.colors) peaks.push_back(std::max({c.r, c.g, c.b}));
    if (peaks.empty()) return 1.0;
    const std::size_t k = std::min(peaks.size() - 1, std::size_t(0.98 * double(peaks.size())));
    std::nth_element(peaks.begin(), peaks.begin() + std::ptrdiff_t(k), peaks.end());
    return peaks[k] > 0.0f ? 1.0 / double(peaks[k]) : 1.0;
}

double ToneMap::EncodeSrgb(double v) {
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

std::uint8_t ToneMap::SrgbByte(float linear) {
    const double v = double(linear);
    if (!(v > 0.0)) return 0;
    if (v >= 1.0) return 255;
    return std::uint8_t(std::lround(EncodeSrgb(v) * 255.0));
}

std::optional<ToneCurve> ToneMap::CurveByName(const std::string& name) {
    if (name == "clamp") return ToneCurve::Clamp;
    if (name == "reinhard") return ToneCurve::Reinhard;
    return std::nullopt;
}

const char* ToneMap::CurveName(ToneCurve curve) { return curve == ToneCurve::Clamp ? "clamp" : "reinhard"; }
