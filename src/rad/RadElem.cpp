// RadElem: corner access, geometry from the corners, and the colour queries.
#include "rad/RadElem.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

#include "math/BoxMath.h"
#include "rad/RadControl.h"

void RadElem::SetCorner(int i, const Corner& c) {
    vertex[i] = c.vertex;
    colorIndex[i] = c.color;
    normalIndex[i] = c.normal;
    texIndex[i] = c.tex;
}

Vec3d RadElem::Position(int i) const {
    if (mesh == nullptr || mesh->arrays == nullptr) return {};
    const auto& positions = mesh->arrays->positions;
    std::int32_t v = vertex[i];
    if (v < 0 || static_cast<std::size_t>(v) >= positions.size()) return {};
    return positions[static_cast<std::size_t>(v)];
}

// A triangle checks only corners 0 to 2, because its fourth index is -1.
bool RadElem::HasValidCorners() const {
    if (mesh == nullptr || mesh->arrays == nullptr) return false;
    const std::size_t count = mesh->arrays->positions.size();
    for (int i = 0; i < CornerCount(); ++i) {
        if (vertex[i] < 0 || static_cast<std::size_t>(vertex[i]) >= count) return false;
    }
    return true;
}

// Examples: (0, 0) gives corner 1, (1, 0) gives corner 2 and (0, 1) gives corner 0; for a quad,
// (1, 1) gives p2 + p0 - p1, which is corner 3 only for a parallelogram.
Vec3d RadElem::PointAt(double s, double t) const {
    const Vec3d p1 = Position(1);
    return p1 + (Position(2) - p1) * s + (Position(0) - p1) * t;
}

// Example: corners (0,1,0), (0,0,0), (1,0,0) give a cross length of 1 and an area of 0.5.
// Collinear corners leave a zero normal and an area of 0 rather than dividing by zero.
void RadElem::ComputeGeometry() {
    const int n = CornerCount();
    Vec3d sum;
    for (int i = 0; i < n; ++i) sum += Position(i);
    center = sum / static_cast<double>(n);
    const Vec3d cross = TriangleNormal(Position(0), Position(1), Position(2));
    const double length = cross.Length();
    normal = length > 0.0 ? cross / length : cross;
    area = IsTriangle() ? 0.5 * length : length;
}

// For a plain element FindLeaf returns this, so black only comes from overrides that find no leaf.
void RadElem::ColorAt(Color& out, double s, double t) const {
    const RadElem* leaf = FindLeaf(s, t);
    if (leaf == nullptr) {
        out = Color{};
        return;
    }
    leaf->LeafColor(out, s, t);
}

const RadElem* RadElem::FindLeaf(double, double) const { return this; }

void RadElem::LeafColor(Color& out, double s, double t) const {
    out = color;
    if (!RadControl::Instance().interpolateColors) return;
    if (mesh == nullptr || mesh->arrays == nullptr) return;
    const auto& colors = mesh->arrays->colors;
    const int n = CornerCount();
    Color c[4];
    for (int i = 0; i < n; ++i) {
        std::int32_t k = colorIndex[i];
        // One out-of-range colour index leaves the flat element colour already stored in out.
        if (k < 0 || static_cast<std::size_t>(k) >= colors.size()) return;
        c[i] = colors[static_cast<std::size_t>(k)];
    }
    // The parametrisation starts at corner 1, s towards corner 2 and t towards corner 0.
    const float fs = static_cast<float>(s);
    const float ft = static_cast<float>(t);
    if (n == 3) {
        // The weights sum to 1: at (0, 0) only c[1] counts, at (1, 0) only c[2], at (0, 1) only
        // c[0].
        out = c[1] * (1.0f - fs - ft) + c[2] * fs + c[0] * ft;
    } else {
        // At (1, 1) only c[3] counts, matching corner 3 at parameter (1, 1).
        out = c[1] * ((1.0f - fs) * (1.0f - ft)) + c[2] * (fs * (1.0f - ft)) +
              c[0] * ((1.0f - fs) * ft) + c[3] * (fs * ft);
    }
}

void RadElem::AddColorToVertices(std::vector<float>& counts, const VertexFilter* keep) const {
    if (mesh == nullptr || mesh->arrays == nullptr) return;
    if (keep != nullptr && !(*keep)(*this)) return;
    auto& colors = mesh->arrays->colors;
    for (int i = 0; i < CornerCount(); ++i) {
        std::int32_t k = colorIndex[i];
        if (k < 0) continue;
        const auto index = static_cast<std::size_t>(k);
        if (index >= colors.size() || index >= counts.size()) continue;
        // Entries become sums over contributing leaves; counts records how many leaves added to
        // each.
        colors[index] += color;
        counts[index] += 1.0f;
    }
}

void RadElem::Mesh(std::vector<HierElem*>&) {}

// A null parent leaves the current mesh in place.
void RadElem::SetParent(RadElem* parent) {
    if (parent != nullptr) mesh = parent->mesh;
}

// --- form factors ---

double RadElem::PointFormFactor(const Vec3d& p, const Vec3d& n) const {
    const Vec3d d = p - center;
    // With d unnormalised, cR = |d| cosR and cS = |d| cosS. The final formula is therefore area
    // cosR cosS / (pi r^2). A receiver facing away, or lying behind the element, gives 0.
    const double cR = -Dot(n, d);
    if (cR <= 0.0) return 0.0;
    const double cS = Dot(normal, d);
    if (cS <= 0.0) return 0.0;
    const double r2 = d.LengthSquared();
    const double r4 = r2 * r2;
    const RadControl& rc = RadControl::Instance();
    // Disc-like estimate of the unoccluded form factor scaled by r^4; near the polygon it
    // exceeds the threshold and the closed form takes over from the point approximation.
    const double estimate = area / std::numbers::pi * cR * std::max(0.25 * std::sqrt(area), cS);
    // Example: an area of 1 at distance 2, with the normals facing each other, gives cR = cS = 2
    // and r4 = 16. The estimate is 4/pi ≈ 1.27, which exceeds 16 × 0.05 = 0.8, so the exact form
    // is used instead of 1/(4 pi) ≈ 0.080.
    if (rc.formFactorMode > 0 && r4 * rc.exactFormFactorThreshold < estimate) {
        return ExactFormFactor(p, n);
    }
    return area * cR * cS / (std::numbers::pi * r4);
}

double RadElem::ExactFormFactor(const Vec3d& p, const Vec3d& n) const {
    const int count = CornerCount();
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        const Vec3d u = Position(i) - p;
        const Vec3d w = Position((i + 1) % count) - p;
        const double k = Dot(u, w);
        // s equals |u × w|^2, so root is the length of the cross product. Here s ≤ 0 means p lies
        // on the edge's line.
        const double s = u.LengthSquared() * w.LengthSquared() - k * k;
        if (s > 0.0) {
            const double root = std::sqrt(s);
            // The angle the edge subtends at p, times the cosine between n and the edge's
            // plane through p: the edge's share of the contour integral.
            const double angle = std::numbers::pi / 2.0 - std::atan(k / root);
            sum += angle * -Dot(Cross(u, w), n) / (2.0 * std::numbers::pi * root);
        } else if (k > 1e-6) {
            sum += 0.0;
        } else if (k < -1e-6) {
            sum += 0.5;
        } else {
            sum += 0.125;
        }
    }
    return sum > 0.0 ? sum : 0.0;
}
