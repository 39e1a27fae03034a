// Brute-force ray casting over a triangle soup, written independently of the grids: planes from
// the cross product of two edges, the inside test from the signs of three sub-triangle areas.
// Each answer also says whether it is too close to call (a hit near an edge, a grazing ray, two
// hits at nearly the same distance, a hit at a segment end), so that comparisons skip only those.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "SceneBuilders.h"
#include "math/Vec3d.h"

namespace brute {

// Relative closeness below which an answer is too close to call.
inline constexpr double kCall = 1e-9;

struct Hit {
    int triangle = -1;
    double t = std::numeric_limits<double>::infinity();
    bool ambiguous = false;
};

struct Crossing {
    bool valid = false;  // the ray is not parallel to the plane
    double t = 0.0;
    double margin = 0.0;  // smallest barycentric weight at the crossing (negative: outside)
    bool front = false;   // the ray meets the front (the side the normal points to)
    bool grazing = false;
};

inline Crossing Cross3(const scenes::TriangleSoup& soup, int tri, const Vec3d& o, const Vec3d& d) {
    Crossing c;
    const Vec3d a = soup.P(tri, 0), b = soup.P(tri, 1), q = soup.P(tri, 2);
    const Vec3d n = Cross(b - a, q - a);
    const double nn = Dot(n, n);
    const double denom = Dot(n, d);
    if (nn == 0.0 || denom == 0.0) return c;
    c.valid = true;
    c.front = denom < 0.0;
    c.grazing = std::fabs(denom) < kCall * std::sqrt(nn) * d.Length();
    c.t = Dot(n, a - o) / denom;
    const Vec3d p = o + d * c.t;
    const double wa = Dot(Cross(b - p, q - p), n) / nn;
    const double wb = Dot(Cross(q - p, a - p), n) / nn;
    const double wc = Dot(Cross(a - p, b - p), n) / nn;
    c.margin = std::fmin(wa, std::fmin(wb, wc));
    return c;
}

// First hit with t >= 1e-15. twoSided[i] lets triangle i be hit from behind; `exclude` is skipped.
inline Hit FirstHit(const scenes::TriangleSoup& soup, const std::vector<bool>& twoSided, const Vec3d& o,
                    const Vec3d& d, int exclude = -1) {
    Hit best;
    std::vector<Crossing> near;
    for (int i = 0; i < soup.TriangleCount(); ++i) {
        if (i == exclude) continue;
        const Crossing c = Cross3(soup, i, o, d);
        if (!c.valid || (!c.front && !twoSided[i]) || c.t < 1e-15) continue;
        const bool edge = std::fabs(c.margin) < kCall || c.grazing;
        if (c.margin >= 0.0 && c.t < best.t) {
            best.triangle = i;
            best.t = c.t;
        }
        if (edge || c.margin >= 0.0) near.push_back(c);
    }
    // Too close to call when an edge case or a second hit lies within reach of the answer.
    const double reach = std::isfinite(best.t) ? best.t * (1 + kCall) + kCall : std::numeric_limits<double>::infinity();
    int within = 0;
    for (const Crossing& c : near) {
        if (c.t > reach) continue;
        if (std::fabs(c.margin) < kCall || c.grazing) best.ambiguous = true;
        if (c.margin >= 0.0 && c.t >= best.t * (1 - kCall) - kCall) ++within;
    }
    if (within > 1) best.ambiguous = true;
    return best;
}

// Whether the open segment (t in (1e-15, 1 - 1e-15) of to - from) crosses a triangle.
// twoSided[i] lets triangle i block from behind.
inline Hit Blocked(const scenes::TriangleSoup& soup, const std::vector<bool>& twoSided, const Vec3d& from,
                   const Vec3d& to, int exclude = -1) {
    Hit result;
    const Vec3d d = to - from;
    bool edgeCase = false;
    for (int i = 0; i < soup.TriangleCount(); ++i) {
        if (i == exclude) continue;
        const Crossing c = Cross3(soup, i, from, d);
        if (!c.valid || (!c.front && !twoSided[i])) continue;
        if (!(c.t > -kCall && c.t < 1 + kCall)) continue;
        const bool clear = c.margin >= kCall && !c.grazing && c.t > kCall && c.t < 1 - kCall;
        if (clear) {
            result.triangle = i;
            result.t = c.t;
            result.ambiguous = false;
            return result;  // blocked beyond doubt
        }
        if (c.margin > -kCall) edgeCase = true;  // near an edge, grazing or at an end
    }
    result.ambiguous = edgeCase;
    return result;
}

}  // namespace brute
