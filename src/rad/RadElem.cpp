// RadElem: corner access, geometry from the corners, and the colour queries.
#include "rad/RadElem.h"

#include <cstddef>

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

bool RadElem::HasValidCorners() const {
    if (mesh == nullptr || mesh->arrays == nullptr) return false;
    const std::size_t count = mesh->arrays->positions.size();
    for (int i = 0; i < CornerCount(); ++i) {
        if (vertex[i] < 0 || static_cast<std::size_t>(vertex[i]) >= count) return false;
    }
    return true;
}

Vec3d RadElem::PointAt(double s, double t) const {
    const Vec3d p1 = Position(1);
    return p1 + (Position(2) - p1) * s + (Position(0) - p1) * t;
}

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
        if (k < 0 || static_cast<std::size_t>(k) >= colors.size()) return;
        c[i] = colors[static_cast<std::size_t>(k)];
    }
    // The parametrisation starts at corner 1, s towards corner 2 and t towards corner 0.
    const float fs = static_cast<float>(s);
    const float ft = static_cast<float>(t);
    if (n == 3) {
        out = c[1] * (1.0f - fs - ft) + c[2] * fs + c[0] * ft;
    } else {
        out = c[1] * ((1.0f - fs) * (1.0f - ft)) + c[2] * (fs * (1.0f - ft)) +
              c[0] * ((1.0f - fs) * ft) + c[3] * (fs * ft);
    }
}

void RadElem::AddColorToVertices(std::vector<float>& counts) const {
    if (mesh == nullptr || mesh->arrays == nullptr) return;
    auto& colors = mesh->arrays->colors;
    for (int i = 0; i < CornerCount(); ++i) {
        std::int32_t k = colorIndex[i];
        if (k < 0) continue;
        const auto index = static_cast<std::size_t>(k);
        if (index >= colors.size() || index >= counts.size()) continue;
        colors[index] += color;
        counts[index] += 1.0f;
    }
}

void RadElem::Mesh(std::vector<HierElem*>&) {}

void RadElem::SetParent(RadElem* parent) {
    if (parent != nullptr) mesh = parent->mesh;
}
