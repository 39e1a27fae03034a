// VertexJoin: the cell grid and chains that merge coincident positions.
#include "geom/VertexJoin.h"

#include <cmath>
#include <new>

#include "run/ErrorLog.h"

namespace {
constexpr int kCodeOutputList = 186;
constexpr int kCodeCellHeads = 187;
constexpr double kFinestTolerance = 0.00001;
}  // namespace

double VertexJoin::Tolerance(double oppositeOffset, double sceneScale) {
    double t = oppositeOffset * sceneScale;
    if (!std::isfinite(t)) return kFinestTolerance;
    while (t > kFinestTolerance) t /= 10.0;
    return t;
}

void VertexJoin::Init(const Vec3d& minimum, const Vec3d& maximum, std::int32_t maxVertices,
                      double tol) {
    boxMin = minimum;
    boxMax = maximum;
    tolerance = tol;
    counts[0] = counts[1] = counts[2] = kCells;
    const std::size_t reserve = maxVertices > 0 ? static_cast<std::size_t>(maxVertices) : 0;
    try {
        positions.clear();
        positions.reserve(reserve);
        chain.clear();
        chain.reserve(reserve);
        tags.clear();
        tags.reserve(reserve);
    } catch (const std::bad_alloc&) {
        ErrorLog::Report(kCodeOutputList);
        throw;
    }
    try {
        heads.assign(static_cast<std::size_t>(kCells) * kCells * kCells, -1);
    } catch (const std::bad_alloc&) {
        ErrorLog::Report(kCodeCellHeads);
        throw;
    }
}

int VertexJoin::CellIndex(const Vec3d& p) const {
    int cell[3];
    for (int a = 0; a < 3; ++a) {
        const double extent = boxMax[a] - boxMin[a];
        double c = 0.0;
        if (extent > 0.0) c = std::trunc(counts[a] * (p[a] - boxMin[a]) / extent);
        if (!(c >= 0.0)) c = 0.0;  // below the box, or not a number
        if (c >= counts[a]) c = counts[a] - 1;
        cell[a] = static_cast<int>(c);
    }
    return (cell[2] * counts[1] + cell[1]) * counts[0] + cell[0];
}

std::int32_t VertexJoin::AddVertex(const Vec3d& p, std::int32_t tag) {
    if (heads.empty()) heads.assign(static_cast<std::size_t>(kCells) * kCells * kCells, -1);
    const auto cell = static_cast<std::size_t>(CellIndex(p));
    std::int32_t last = -1;
    for (std::int32_t v = heads[cell]; v >= 0; v = chain[static_cast<std::size_t>(v)]) {
        const auto i = static_cast<std::size_t>(v);
        if (tags[i] == tag && (p - positions[i]).Length() < tolerance) return v;
        last = v;
    }
    const auto k = static_cast<std::int32_t>(positions.size());
    positions.push_back(p);
    chain.push_back(-1);
    tags.push_back(tag);
    if (last < 0)
        heads[cell] = k;
    else
        chain[static_cast<std::size_t>(last)] = k;
    return k;
}

std::vector<Vec3d> VertexJoin::Release() {
    std::vector<Vec3d> out = std::move(positions);
    positions = {};
    heads = {};
    chain = {};
    tags = {};
    return out;
}
