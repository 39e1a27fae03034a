// HierGrid: a grid element that stores its cells, each a HierElem with a quadtree of its own.
// The cells are linked with each other and with the border cells of neighbouring grids that
// divide the shared edge the same way, so that quadtree refinement inside the cells balances
// and outputs crack-free polygons across cell and element borders.
#pragma once

#include <vector>

#include "rad/GridBase.h"

class HierGrid : public GridBase {
public:
    HierGrid() = default;
    // The cells unlink themselves from the neighbouring grids' cells as they go.
    ~HierGrid() override = default;

    // --- element family ---
    // Builds the grid at the patch density (a density of exactly 0 counts as 1e-32, which
    // gives one cell), links the cells' neighbours and appends every cell to the list.
    void Mesh(std::vector<HierElem*>& list) override;
    // Passed to every cell.
    using RadElem::AddColorToVertices;
    void AddColorToVertices(std::vector<float>& counts, const VertexFilter* keep) const override;
    // Takes the given element's mesh, recomputes this element's geometry and lets every cell
    // recompute its tree.
    void SetParent(RadElem* parent) override;
    const char* TypeName() const override { return "hgrid"; }
    double MemoryUsage() const override;

    HierElem* AddCell(const HierElem& cell, int row, int column, int rows, int columns) override;
    HierElem* Cell(int index) override { return &cells[static_cast<std::size_t>(index)]; }
    const HierElem* Cell(int index) const override { return &cells[static_cast<std::size_t>(index)]; }
    int CellCount() const override { return static_cast<int>(cells.size()); }

private:
    // Neighbours inside the grid, then across the edges to neighbouring grids.
    void LinkCells();
    void LinkAcrossEdges();

    // Reserved for all cells before the first is added, so that no cell ever moves.
    std::vector<HierElem> cells;
};
