// VertexJoin: the cell grid and chains that merge coincident positions, with a fine grid
// that finds the candidates of a position without walking a whole cell.
#include "geom/VertexJoin.h"

#include <cmath>
#include <new>

#include "report/ErrorLog.h"

namespace {
constexpr int kCodeOutputList = 186;
constexpr int kCodeCellHeads = 187;
constexpr double kFinestTolerance = 0.00001;
constexpr std::size_t kCellCount = static_cast<std::size_t>(VertexJoin::kCells) * VertexJoin::kCells * VertexJoin::kCells;
// Fine cells are a little over twice the tolerance wide, so that the positions closer than the
// tolerance to a point lie in the two fine cells per axis nearest to it, whatever the
// rounding; fine coordinates beyond kFineLimit (where rounding could eat that margin) are
// not formed, and the chain walk serves.
constexpr double kFineWidth = 2.0 * (1.0 + 1e-6);
constexpr double kFineLimit = 1e9;
// A cell with at most this many vertices is searched by walking its chain.
constexpr std::int32_t kShortChain = 48;
}  // namespace

double VertexJoin::Tolerance(double oppositeOffset, double sceneScale) {
    double t = oppositeOffset * sceneScale;
    if (!std::isfinite(t)) return kFinestTolerance;
    while (t > kFinestTolerance) t /= 10.0;
    return t;
}

std::size_t VertexJoin::FineKeyHash::operator()(const FineKey& k) const {
    std::uint64_t h = static_cast<std::uint64_t>(k.x) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(k.y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
    h ^= static_cast<std::uint64_t>(k.z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h);
}

void VertexJoin::Init(const Vec3d& minimum, const Vec3d& maximum, std::int32_t maxVertices,
                      double tol) {
    boxMin = minimum;
    boxMax = maximum;
    tolerance = tol;
    counts[0] = counts[1] = counts[2] = kCells;
    allFine = true;
    const std::size_t reserve = maxVertices > 0 ? static_cast<std::size_t>(maxVertices) : 0;
    try {
        positions.clear();
        positions.reserve(reserve);
        chain.clear();
        chain.reserve(reserve);
        tags.clear();
        tags.reserve(reserve);
        cellOf.clear();
        cellOf.reserve(reserve);
        fineNext.clear();
        fineNext.reserve(reserve);
        fineHeads.clear();
        fineHeads.reserve(reserve);
    } catch (const std::bad_alloc&) {
        ErrorLog::Report(kCodeOutputList);
        throw;
    }
    try {
        heads.assign(kCellCount, -1);
        tails.assign(kCellCount, -1);
        cellCount.assign(kCellCount, 0);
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

bool VertexJoin::FineKeyOf(const Vec3d& p, FineKey& key, int* side) const {
    std::int64_t q[3];
    for (int a = 0; a < 3; ++a) {
        const double x = p[a] / (tolerance * kFineWidth);
        const double f = std::floor(x);
        if (!(std::fabs(f) < kFineLimit)) return false;  // also false for a NaN
        q[a] = static_cast<std::int64_t>(f);
        // The neighbouring fine cell on the side of the point's nearer face.
        if (side != nullptr) side[a] = x - f < 0.5 ? -1 : 1;
    }
    key = {q[0], q[1], q[2]};
    return true;
}

std::int32_t VertexJoin::FindInChain(const Vec3d& p, std::int32_t tag, int cell) const {
    for (std::int32_t v = heads[static_cast<std::size_t>(cell)]; v >= 0; v = chain[static_cast<std::size_t>(v)]) {
        const auto i = static_cast<std::size_t>(v);
        if (tags[i] == tag && (p - positions[i]).Length() < tolerance) return v;
    }
    return -1;
}

std::int32_t VertexJoin::Find(const Vec3d& p, std::int32_t tag, int cell) const {
    // Nothing is closer than a tolerance that is not positive.
    if (!(tolerance > 0.0)) return -1;
    if (cellCount[static_cast<std::size_t>(cell)] <= kShortChain) return FindInChain(p, tag, cell);
    FineKey key;
    int side[3];
    if (!allFine || !FineKeyOf(p, key, side)) return FindInChain(p, tag, cell);
    // A position closer than the tolerance lies in the point's fine cell or in the
    // neighbouring one on the nearer side, per axis: eight fine cells.
    std::int32_t best = -1;
    for (int bz = 0; bz <= 1; ++bz) {
        for (int by = 0; by <= 1; ++by) {
            for (int bx = 0; bx <= 1; ++bx) {
                const auto it = fineHeads.find({key.x + bx * side[0], key.y + by * side[1], key.z + bz * side[2]});
                if (it == fineHeads.end()) continue;
                for (std::int32_t v = it->second; v >= 0; v = fineNext[static_cast<std::size_t>(v)]) {
                    const auto i = static_cast<std::size_t>(v);
                    if (best >= 0 && v >= best) break;  // later vertices cannot win
                    if (cellOf[i] == cell && tags[i] == tag && (p - positions[i]).Length() < tolerance) {
                        best = v;
                        break;
                    }
                }
            }
        }
    }
    return best;
}

std::int32_t VertexJoin::AddVertex(const Vec3d& p, std::int32_t tag) {
    if (heads.empty()) {
        heads.assign(kCellCount, -1);
        tails.assign(kCellCount, -1);
        cellCount.assign(kCellCount, 0);
    }
    const int cell = CellIndex(p);
    const std::int32_t found = Find(p, tag, cell);
    if (found >= 0) return found;

    const auto k = static_cast<std::int32_t>(positions.size());
    positions.push_back(p);
    chain.push_back(-1);
    tags.push_back(tag);
    cellOf.push_back(cell);
    fineNext.push_back(-1);
    const auto c = static_cast<std::size_t>(cell);
    if (tails[c] < 0)
        heads[c] = k;
    else
        chain[static_cast<std::size_t>(tails[c])] = k;
    tails[c] = k;
    ++cellCount[c];

    // Fine cells list their vertices in increasing order. A fine cell holds only vertices
    // that did not join (other tags, other coarse cells), so walking to its end is short.
    FineKey key;
    if (!(tolerance > 0.0)) return k;  // nothing ever joins: no lookups to prepare
    if (FineKeyOf(p, key, nullptr)) {
        auto [it, inserted] = fineHeads.try_emplace(key, k);
        if (!inserted) {
            std::int32_t v = it->second;
            while (fineNext[static_cast<std::size_t>(v)] >= 0) v = fineNext[static_cast<std::size_t>(v)];
            fineNext[static_cast<std::size_t>(v)] = k;
        }
    } else {
        allFine = false;
    }
    return k;
}

std::vector<Vec3d> VertexJoin::Release() {
    std::vector<Vec3d> out = std::move(positions);
    positions = {};
    heads = {};
    tails = {};
    cellCount = {};
    chain = {};
    tags = {};
    cellOf = {};
    fineHeads = {};
    fineNext = {};
    return out;
}
