// HierGrid: the cells, their neighbour links and the element operations passed to them.
#include "rad/HierGrid.h"

#include <new>

#include "rad/RadControl.h"
#include "report/ErrorLog.h"

namespace {
constexpr int kCodeGridMesh = 153;
}

HierElem* HierGrid::AddCell(const HierElem& cell, int row, int column, int rowCount, int columnCount) {
    if (row == 0 && column == 0) {
        cells.clear();
        try {
            const std::size_t n = static_cast<std::size_t>(rowCount) *
                                  static_cast<std::size_t>(IsTriangle() ? rowCount : columnCount);
            cells.reserve(n);
        } catch (const std::bad_alloc&) {
            ErrorLog::Report(kCodeGridMesh);
            throw;
        }
    }
    // Past the reserved count a new cell would move the others: refuse it.
    if (cells.size() == cells.capacity()) return nullptr;
    cells.emplace_back(cell);
    HierElem& stored = cells.back();
    stored.parent = nullptr;
    stored.level = 0;
    return &stored;
}

void HierGrid::Mesh(std::vector<HierElem*>& list) {
    const double density = RadControl::Instance().patchSubdivisions;
    cells.clear();
    if (!GridBase::Mesh(density == 0.0 ? 1e-32 : density)) {
        cells.clear();
        return;
    }
    LinkCells();
    LinkAcrossEdges();
    for (HierElem& c : cells) list.push_back(&c);
}

void HierGrid::LinkCells() {
    if (IsTriangle()) {
        // Row r holds 2r + 1 cells; the one at position k has index r^2 + k and is
        // inverted at odd k.
        for (int r = 0; r < rows; ++r) {
            for (int k = 0; k <= 2 * r; ++k) {
                const int g = r * r + k;
                HierElem& c = cells[static_cast<std::size_t>(g)];
                if (k % 2 == 1 && r > 0) c.LinkNeighbor(1, &cells[static_cast<std::size_t>(g - 2 * r)], 1);
                if (k > 0) {
                    const int e = 2 * (k % 2);
                    c.LinkNeighbor(e, &cells[static_cast<std::size_t>(g - 1)], e);
                }
            }
        }
        return;
    }
    for (int r = 0; r < rows; ++r) {
        for (int q = 0; q < columns; ++q) {
            HierElem& c = cells[static_cast<std::size_t>(r * columns + q)];
            if (r > 0) c.LinkNeighbor(3, &cells[static_cast<std::size_t>((r - 1) * columns + q)], 1);
            if (q > 0) c.LinkNeighbor(0, &cells[static_cast<std::size_t>(r * columns + q - 1)], 2);
        }
    }
}

void HierGrid::LinkAcrossEdges() {
    for (int e = 0; e < CornerCount(); ++e) {
        auto* other = dynamic_cast<HierGrid*>(neighbor[e]);
        if (other == nullptr || other->cells.empty()) continue;
        const int f = neighborEdge[e];
        if (f >= other->CornerCount() || other->EdgeDivisions(f) != EdgeDivisions(e)) continue;
        const auto mine = BorderCells(e);
        const auto theirs = other->BorderCells(f);
        if (mine.size() != theirs.size()) continue;
        // The shared edge runs the other way in the neighbour. Only cells that share both
        // vertices of their edge are neighbours (a grid that could not share its border
        // vertices stays apart).
        const std::size_t n = mine.size();
        for (std::size_t j = 0; j < n; ++j) {
            HierElem& a = cells[static_cast<std::size_t>(mine[j].first)];
            HierElem& b = other->cells[static_cast<std::size_t>(theirs[n - 1 - j].first)];
            const int ea = mine[j].second, eb = theirs[n - 1 - j].second;
            if (a.vertex[ea] != b.vertex[b.Next(eb)] || a.vertex[a.Next(ea)] != b.vertex[eb]) continue;
            a.LinkNeighbor(ea, &b, eb);
        }
    }
}

void HierGrid::AddColorToVertices(std::vector<float>& counts, const VertexFilter* keep) const {
    for (const HierElem& c : cells) c.AddColorToVertices(counts, keep);
}

void HierGrid::SetParent(RadElem* p) {
    RadElem::SetParent(p);
    ComputeGeometry();
    for (HierElem& c : cells) {
        c.mesh = mesh;
        // A cell is the top of its own quadtree.
        c.SetParent(nullptr);
    }
}

double HierGrid::MemoryUsage() const {
    double usage = 216.0;
    for (const HierElem& c : cells) usage += c.MemoryUsage();
    return usage;
}
