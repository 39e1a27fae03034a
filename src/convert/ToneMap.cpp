// ToneMap: exposure, tone curves, automatic exposure and the sRGB encoding.
#include "convert/ToneMap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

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

namespace {

// The vertex colours' 98th percentile of their largest channel, every vertex counting once.
float VertexPercentile(const std::vector<FACTGroup>& groups) {
    std::vector<float> peaks;
    for (const FACTGroup& g : groups)
        for (const Color& c : g.colors) peaks.push_back(std::max({c.r, c.g, c.b}));
    if (peaks.empty()) return 0.0f;
    const std::size_t k = std::min(peaks.size() - 1, std::size_t(0.98 * double(peaks.size())));
    std::nth_element(peaks.begin(), peaks.begin() + std::ptrdiff_t(k), peaks.end());
    return peaks[k];
}

double TriangleArea(const Vec3d& a, const Vec3d& b, const Vec3d& c) { return 0.5 * Cross(b - a, c - a).Length(); }

}  // namespace

double ToneMap::AutomaticExposure(const std::vector<FACTGroup>& groups) {
    // The percentile over surface area: each triangle's corners stand for a third of its area,
    // so that a surface meshed into thousands of small polygons weighs what its size says and
    // not what its vertex count says.
    std::vector<std::pair<float, double>> samples;  // (largest channel, area it stands for)
    double total = 0.0;
    for (const FACTGroup& g : groups) {
        if (g.colors.size() != g.points.size()) continue;
        const std::size_t n = g.points.size();
        auto add = [&](std::int32_t a, std::int32_t b, std::int32_t c) {
            if (a < 0 || b < 0 || c < 0 || std::size_t(a) >= n || std::size_t(b) >= n || std::size_t(c) >= n) return;
            const double area = TriangleArea(g.points[std::size_t(a)], g.points[std::size_t(b)], g.points[std::size_t(c)]);
            if (!(area > 0.0) || !std::isfinite(area)) return;
            for (std::int32_t v : {a, b, c}) {
                const Color& col = g.colors[std::size_t(v)];
                samples.emplace_back(std::max({col.r, col.g, col.b}), area / 3.0);
            }
            total += area;
        };
        for (const PolygonIndices& p : g.polygons) {
            add(p[0], p[1], p[2]);
            if (p[3] >= 0) add(p[2], p[3], p[0]);
        }
    }
    float level = 0.0f;
    if (total > 0.0 && std::isfinite(total)) {
        std::sort(samples.begin(), samples.end());
        double below = 0.0;
        level = samples.back().first;
        for (const auto& [value, area] : samples) {
            below += area;
            if (below >= 0.98 * total) {
                level = value;
                break;
            }
        }
        // Lit only in small spots, the percentile may be black: the brightest value then.
        if (!(level > 0.0f)) level = samples.back().first;
    } else {
        // Colours without polygons to weigh them: every vertex counts once.
        level = VertexPercentile(groups);
    }
    return level > 0.0f && std::isfinite(level) ? 1.0 / double(level) : 1.0;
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
