// GridBase: the density rule and the jitter settings, the lattice of cell vertices, the cells
// in row order, the cells and vertices along each edge, and the cell lookup.
#include "rad/GridBase.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "rad/RadControl.h"
#include "report/ErrorLog.h"

namespace {

constexpr int kCodeGridMesh = 153;

// The grid-jitter settings.
constexpr int kJitterDensity = 1;
constexpr int kJitterGraded = 2;

// A number in [0, 1) fixed by the element's corners, so that a jittered density is the same
// for the same element in every run and needs no generator shared between elements.
double CornerHash(const std::int32_t (&vertex)[4]) {
    std::uint64_t z = 0x9E3779B97F4A7C15ull;
    for (std::int32_t v : vertex) {
        z ^= static_cast<std::uint64_t>(static_cast<std::uint32_t>(v)) + 0x9E3779B97F4A7C15ull + (z << 6) + (z >> 2);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
    }
    return static_cast<double>(z >> 11) * 0x1.0p-53;
}

// The cumulative parameters of n grid steps, 0 first and 1 last. Graded steps grow by the
// first step per cell up to the middle and shrink by it after: with n odd the first step is
// 4 / (n + 1)^2, with n even 4 / ((n + 1)^2 - 1), so that the steps add up to 1.
std::vector<double> GridLines(int n, bool graded) {
    std::vector<double> p(static_cast<std::size_t>(n) + 1, 0.0);
    const double m = static_cast<double>(n) + 1.0;
    const double first = n % 2 != 0 ? 4.0 / (m * m) : 4.0 / (m * m - 1.0);
    double sum = 0.0;
    for (int k = 0; k < n; ++k) {
        sum += graded ? first * (std::min(k, n - 1 - k) + 1) : 1.0 / n;
        p[static_cast<std::size_t>(k) + 1] = graded ? sum : static_cast<double>(k + 1) / n;
    }
    p[static_cast<std::size_t>(n)] = 1.0;
    return p;
}

// The step of the lines `p` that holds x, clamped to the steps that exist.
int Locate(const std::vector<double>& p, double x, int steps) {
    const auto it = std::upper_bound(p.begin(), p.begin() + steps + 1, x);
    const int i = static_cast<int>(it - p.begin()) - 1;
    return std::clamp(i, 0, steps - 1);
}

// density x length as a cell count: at least 1 (an element without cells would drop out of
// the solution), and kept as a double so that an absurd density cannot overflow.
double Divisions(double density, double length) {
    const double n = std::floor(density * length);
    if (std::isnan(n) || n < 1.0) return 1.0;
    return n;  // an infinite count fails the kMaxCells test
}

}  // namespace

double GridBase::PredictCells(double density) const {
    const double c = Divisions(density, (Position(2) - Position(1)).Length());
    const double r = Divisions(density, (Position(0) - Position(1)).Length());
    if (IsTriangle()) {
        const double n = std::max(c, r);
        return n * n;
    }
    return c * r;
}

bool GridBase::Mesh(double density) {
    rows = columns = 0;
    columnParams.clear();
    rowParams.clear();
    const RadControl& rc = RadControl::Instance();
    if (rc.gridJitter == kJitterDensity) density *= 0.9 * CornerHash(vertex) + 0.1;
    if (!HasValidCorners()) return ErrorLog::Report(kCodeGridMesh);
    return IsTriangle() ? MeshTriangle(density) : MeshQuad(density);
}

bool GridBase::MeshQuad(double density) {
    const double c = Divisions(density, (Position(2) - Position(1)).Length());
    const double r = Divisions(density, (Position(0) - Position(1)).Length());
    if (c * r > kMaxCells) return ErrorLog::Report(kCodeGridMesh);
    const int C = static_cast<int>(c);
    const int R = static_cast<int>(r);
    const bool graded = RadControl::Instance().gridJitter == kJitterGraded;

    // The lattice of cell corners: line a along t (0 at corner 1, R at corner 0), point b
    // along s (0 at corner 1, C at corner 2).
    std::vector<Corner> lattice;
    std::vector<char> known;
    try {
        lattice.resize(static_cast<std::size_t>(R + 1) * static_cast<std::size_t>(C + 1));
        known.assign(lattice.size(), 0);
    } catch (const std::bad_alloc&) {
        ErrorLog::Report(kCodeGridMesh);
        throw;
    }
    rows = R;
    columns = C;
    columnParams = GridLines(C, graded);
    rowParams = GridLines(R, graded);
    auto at = [&](int a, int b) -> std::size_t {
        return static_cast<std::size_t>(a) * static_cast<std::size_t>(C + 1) + static_cast<std::size_t>(b);
    };
    auto fix = [&](int a, int b, const Corner& v) {
        lattice[at(a, b)] = v;
        known[at(a, b)] = 1;
    };
    fix(R, 0, GetCorner(0));
    fix(0, 0, GetCorner(1));
    fix(0, C, GetCorner(2));
    fix(R, C, GetCorner(3));
    // The vertices a neighbouring grid already made along a shared edge.
    for (int e = 0; e < 4; ++e) {
        const std::vector<Corner> shared = SharedBorder(e);
        for (int j = 0; j < static_cast<int>(shared.size()); ++j) {
            switch (e) {
                case 0: fix(R - j, 0, shared[static_cast<std::size_t>(j)]); break;
                case 1: fix(0, j, shared[static_cast<std::size_t>(j)]); break;
                case 2: fix(j, C, shared[static_cast<std::size_t>(j)]); break;
                default: fix(R, C - j, shared[static_cast<std::size_t>(j)]); break;
            }
        }
    }
    // Row by row from corner 1's side: the row's ends on edges 1 -> 0 and 2 -> 3, then the
    // points between them.
    const Corner p0 = GetCorner(0), p1 = GetCorner(1), p2 = GetCorner(2), p3 = GetCorner(3);
    for (int a = 0; a <= R; ++a) {
        const double t = rowParams[static_cast<std::size_t>(a)];
        if (!known[at(a, 0)]) fix(a, 0, NewEdgeVertex(p1, p0, t));
        if (!known[at(a, C)]) fix(a, C, NewEdgeVertex(p2, p3, t));
        const Corner left = lattice[at(a, 0)];
        const Corner right = lattice[at(a, C)];
        for (int b = 1; b < C; ++b) {
            if (!known[at(a, b)]) fix(a, b, NewEdgeVertex(left, right, columnParams[static_cast<std::size_t>(b)]));
        }
    }

    // The cells in index order: row 0 is the one along edge 3 (next to corner 0).
    HierElem cell;
    cell.mesh = mesh;
    cell.color = color;
    cell.reflectance = reflectance;
    cell.objectIndex = objectIndex;
    cell.oppositeSide = oppositeSide;
    for (int row = 0; row < R; ++row) {
        const int a = R - 1 - row;
        for (int q = 0; q < C; ++q) {
            cell.SetCorner(0, lattice[at(a + 1, q)]);
            cell.SetCorner(1, lattice[at(a, q)]);
            cell.SetCorner(2, lattice[at(a, q + 1)]);
            cell.SetCorner(3, lattice[at(a + 1, q + 1)]);
            cell.ComputeGeometry();
            AddCell(cell, row, q, R, C);
        }
    }
    return true;
}

bool GridBase::MeshTriangle(double density) {
    const double c = Divisions(density, (Position(2) - Position(1)).Length());
    const double r = Divisions(density, (Position(0) - Position(1)).Length());
    const double count = std::max(c, r);
    if (count * count > kMaxCells) return ErrorLog::Report(kCodeGridMesh);
    const int n = static_cast<int>(count);
    const bool graded = RadControl::Instance().gridJitter == kJitterGraded;

    // Lattice line j (0 at corner 0, n along edge 1) holds points i = 0..j.
    std::vector<Corner> lattice;
    std::vector<char> known;
    try {
        lattice.resize(static_cast<std::size_t>(n + 1) * static_cast<std::size_t>(n + 2) / 2);
        known.assign(lattice.size(), 0);
    } catch (const std::bad_alloc&) {
        ErrorLog::Report(kCodeGridMesh);
        throw;
    }
    rows = columns = n;
    rowParams = GridLines(n, graded);
    columnParams = rowParams;
    auto at = [](int j, int i) {
        return static_cast<std::size_t>(j) * static_cast<std::size_t>(j + 1) / 2 + static_cast<std::size_t>(i);
    };
    auto fix = [&](int j, int i, const Corner& v) {
        lattice[at(j, i)] = v;
        known[at(j, i)] = 1;
    };
    const Corner p0 = GetCorner(0), p1 = GetCorner(1), p2 = GetCorner(2);
    fix(0, 0, p0);
    fix(n, 0, p1);
    fix(n, n, p2);
    for (int e = 0; e < 3; ++e) {
        const std::vector<Corner> shared = SharedBorder(e);
        for (int k = 0; k < static_cast<int>(shared.size()); ++k) {
            const Corner& v = shared[static_cast<std::size_t>(k)];
            switch (e) {
                case 0: fix(k, 0, v); break;
                case 1: fix(n, k, v); break;
                default: fix(n - k, n - k, v); break;
            }
        }
    }
    for (int j = 1; j <= n; ++j) {
        const double t = rowParams[static_cast<std::size_t>(j)];
        if (!known[at(j, 0)]) fix(j, 0, NewEdgeVertex(p0, p1, t));
        if (!known[at(j, j)]) fix(j, j, NewEdgeVertex(p0, p2, t));
        const Corner left = lattice[at(j, 0)];
        const Corner right = lattice[at(j, j)];
        for (int i = 1; i < j; ++i) {
            if (!known[at(j, i)]) fix(j, i, NewEdgeVertex(left, right, columnParams[static_cast<std::size_t>(i)] / t));
        }
    }

    // Row k holds 2k + 1 cells: upright ones at even positions, inverted ones between them,
    // each wound like the element.
    HierElem cell;
    cell.mesh = mesh;
    cell.color = color;
    cell.reflectance = reflectance;
    cell.objectIndex = objectIndex;
    cell.oppositeSide = oppositeSide;
    for (int k = 0; k < n; ++k) {
        for (int pos = 0; pos <= 2 * k; ++pos) {
            const int i = pos / 2;
            if (pos % 2 == 0) {
                cell.SetCorner(0, lattice[at(k, i)]);
                cell.SetCorner(1, lattice[at(k + 1, i)]);
                cell.SetCorner(2, lattice[at(k + 1, i + 1)]);
            } else {
                cell.SetCorner(0, lattice[at(k + 1, i + 1)]);
                cell.SetCorner(1, lattice[at(k, i + 1)]);
                cell.SetCorner(2, lattice[at(k, i)]);
            }
            cell.ComputeGeometry();
            AddCell(cell, k, pos, n, n);
        }
    }
    return true;
}

int GridBase::EdgeDivisions(int edge) const {
    if (IsTriangle()) return rows;
    return edge % 2 == 0 ? rows : columns;
}

std::vector<std::pair<int, int>> GridBase::BorderCells(int edge) const {
    std::vector<std::pair<int, int>> out;
    if (rows <= 0 || columns <= 0 || edge < 0 || edge >= CornerCount()) return out;
    if (IsTriangle()) {
        const int n = rows;
        for (int k = 0; k < n; ++k) {
            switch (edge) {
                case 0: out.emplace_back(k * k, 0); break;
                case 1: out.emplace_back((n - 1) * (n - 1) + 2 * k, 1); break;
                default: out.emplace_back((n - 1 - k) * (n - 1 - k) + 2 * (n - 1 - k), 2); break;
            }
        }
        return out;
    }
    const int R = rows, C = columns;
    switch (edge) {
        case 0:
            for (int r = 0; r < R; ++r) out.emplace_back(r * C, 0);
            break;
        case 1:
            for (int q = 0; q < C; ++q) out.emplace_back((R - 1) * C + q, 1);
            break;
        case 2:
            for (int r = R - 1; r >= 0; --r) out.emplace_back(r * C + C - 1, 2);
            break;
        default:
            for (int q = C - 1; q >= 0; --q) out.emplace_back(q, 3);
            break;
    }
    return out;
}

std::vector<Corner> GridBase::BorderVertices(int edge) const {
    std::vector<Corner> out;
    const std::vector<std::pair<int, int>> cells = BorderCells(edge);
    if (cells.empty() || CellCount() != (IsTriangle() ? rows * rows : rows * columns)) return out;
    for (const auto& [index, e] : cells) out.push_back(Cell(index)->GetCorner(e));
    const auto& [last, e] = cells.back();
    const HierElem* c = Cell(last);
    out.push_back(c->GetCorner(c->Next(e)));
    return out;
}

std::vector<Corner> GridBase::SharedBorder(int edge) const {
    const NbRadElem* n = neighbor[edge];
    const auto* other = dynamic_cast<const GridBase*>(n);
    if (other == nullptr || other->CellCount() == 0) return {};
    const int f = neighborEdge[edge];
    if (f >= other->CornerCount()) return {};
    // The shared edge runs the other way in the neighbour, between the same two vertices.
    if (other->vertex[f] != vertex[Next(edge)] || other->vertex[other->Next(f)] != vertex[edge]) return {};
    if (other->EdgeDivisions(f) != EdgeDivisions(edge)) return {};
    std::vector<Corner> v = other->BorderVertices(f);
    std::reverse(v.begin(), v.end());
    return v;
}

int GridBase::CellAt(double s, double t, double& cellS, double& cellT) const {
    if (rows <= 0 || columns <= 0 || !(s >= 0.0) || !(t >= 0.0)) return -1;
    if (!IsTriangle()) {
        if (s > 1.0 || t > 1.0) return -1;
        const int q = Locate(columnParams, s, columns);
        const int row = Locate(rowParams, t, rows);
        const double s0 = columnParams[static_cast<std::size_t>(q)], s1 = columnParams[static_cast<std::size_t>(q) + 1];
        const double t0 = rowParams[static_cast<std::size_t>(row)], t1 = rowParams[static_cast<std::size_t>(row) + 1];
        cellS = (s - s0) / (s1 - s0);
        cellT = (t - t0) / (t1 - t0);
        return (rows - 1 - row) * columns + q;
    }
    if (s + t > 1.0 + 1e-12) return -1;
    // Lattice lines are counted from corner 0, where t = 1.
    const int n = rows;
    const int k = Locate(rowParams, 1.0 - t, n);
    const int i = std::min(Locate(columnParams, s, n), k);
    const double tk = rowParams[static_cast<std::size_t>(k)], tk1 = rowParams[static_cast<std::size_t>(k) + 1];
    const double si = columnParams[static_cast<std::size_t>(i)], si1 = columnParams[static_cast<std::size_t>(i) + 1];
    // (a, b) within the lattice rectangle of the point: a along s, b from the lower line up.
    const double a = (s - si) / (si1 - si);
    const double b = (t - (1.0 - tk1)) / (tk1 - tk);
    if (a + b <= 1.0 || i == k) {
        cellS = a;
        cellT = b;
        return k * k + 2 * i;
    }
    cellS = 1.0 - a;
    cellT = 1.0 - b;
    return k * k + 2 * i + 1;
}

const RadElem* GridBase::FindLeaf(double s, double t) const {
    double cs = 0.0, ct = 0.0;
    const int index = CellAt(s, t, cs, ct);
    if (index < 0 || index >= CellCount()) return nullptr;
    return Cell(index)->FindLeaf(cs, ct);
}
