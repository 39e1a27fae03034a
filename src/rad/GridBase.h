// GridBase: a mesh element that meshes itself in one step into a regular grid of cells —
// rows x columns quads, or rows of 1, 3, 5, ... triangles — instead of by recursive halving.
// It holds the grid's dimensions and parameter steps, builds the cells (sharing the border
// vertices of a neighbouring grid that divides the shared edge the same way) and finds the
// cell that holds a parametric point; storing the cells is left to HierGrid.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "rad/HierElem.h"

class GridBase : public HierElem {
public:
    // The most cells one element may have: a density that asks for more is refused (code
    // 153) instead of filling the memory.
    static constexpr double kMaxCells = 4'194'304.0;

    GridBase() = default;

    // --- element family ---
    using HierElem::Mesh;
    // Builds the cells of this element for `density` cells per unit length: columns along
    // corner 1 -> corner 2, rows along corner 1 -> corner 0 (a triangle takes the larger
    // count for both), at least one of each. The grid-jitter setting scales the density by
    // a random factor in [0.1, 1) (1; the same for the same element in every run) or grades
    // the steps, small at the borders and large in the middle (2). False, with code 153
    // reported and no cells made, when the grid would exceed kMaxCells.
    bool Mesh(double density);
    // The leaf holding (s, t): the cell that holds it, then down that cell's quadtree; null
    // outside the element or before the cells exist.
    const RadElem* FindLeaf(double s, double t) const override;
    const char* TypeName() const override { return "grid"; }
    double MemoryUsage() const override { return 192.0; }

    // Appends a copy of the template (corners, mesh, geometry, colour, reflectance, object
    // and side) as cell (row, column) of a rows x columns grid, and returns the stored cell.
    virtual HierElem* AddCell(const HierElem& cell, int row, int column, int rows, int columns) = 0;
    virtual HierElem* Cell(int index) = 0;
    virtual const HierElem* Cell(int index) const = 0;
    virtual int CellCount() const = 0;

    // --- cells ---
    // The number of rows and columns (both the triangle rows' count for a triangle).
    std::int32_t Rows() const { return rows; }
    std::int32_t Columns() const { return columns; }
    // The cells a density would give, at least 1 x 1, without building them (no jitter).
    double PredictCells(double density) const;
    // The cell holding (s, t) and the point within that cell's own parametrisation; -1
    // outside the element.
    int CellAt(double s, double t, double& cellS, double& cellT) const;
    // The number of cell edges along element edge e.
    int EdgeDivisions(int edge) const;
    // The cells along element edge e, in the edge's direction (corner e to corner e + 1),
    // each with the number of its own edge that lies on it.
    std::vector<std::pair<int, int>> BorderCells(int edge) const;
    // The vertices along element edge e, corner e first, read from the border cells.
    std::vector<Corner> BorderVertices(int edge) const;

protected:
    std::int32_t rows = 0;
    std::int32_t columns = 0;
    // Cumulative parameters of the grid lines, 0 first and 1 last: along s (columns) and
    // along t (rows) for a quad; a triangle's lattice lines counted from corner 0 use
    // rowParams for both directions.
    std::vector<double> columnParams;
    std::vector<double> rowParams;

private:
    // The border vertices of the neighbour across edge e when it is a grid that divides the
    // shared edge into the same number of steps; empty otherwise.
    std::vector<Corner> SharedBorder(int edge) const;
    bool MeshQuad(double density);
    bool MeshTriangle(double density);
};
