// Tests of the grid elements: the density rule, graded and jittered steps, the cell lookup
// against a brute-force point-in-polygon test, neighbours inside a grid and across grids,
// refusal of grids too large for the memory, and watertight output polygons of closed solids
// whose grid cells are refined at random.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "ElemTestMesh.h"
#include "rad/HierGrid.h"
#include "rad/RadControl.h"
#include "rad/SolverFixture.h"
#include "report/ErrorLog.h"

namespace {

using GridMesh = ElemTestMesh<HierGrid>;

// Each test sets the fixture's control values (density, jitter, balancing) before it adds and
// meshes a polygon, so the grid is built under those settings.
class HierGridTest : public SolverFixture<> {};

// Area of a planar convex polygon by a fan of triangles.
double PolygonArea(const RadElem& e) {
    double a = 0.0;
    // Fans from corner 0. Each triangle (0, i, i+1) adds half the length of its edge cross
    // product. A unit square gives two triangles of 0.5, so 1.0.
    for (int i = 1; i + 1 < e.CornerCount(); ++i) {
        a += 0.5 * Cross(e.Position(i) - e.Position(0), e.Position(i + 1) - e.Position(0)).Length();
    }
    return a;
}

// True when p (in the element's plane) lies inside the convex polygon, or within tol of it.
bool Inside(const RadElem& e, const Vec3d& p, double tol) {
    // Cross(edge, p - a) · normal equals the edge length times p's signed distance from the edge
    // line. It is positive on the inner side when the corners run counter-clockwise about the
    // normal.
    for (int i = 0; i < e.CornerCount(); ++i) {
        const Vec3d a = e.Position(i), b = e.Position(e.Next(i));
        const Vec3d edge = b - a;
        const double side = Dot(Cross(edge, p - a), e.normal);
        // Scaling tol by the edge length turns it into a distance, so p may lie up to tol outside
        // any edge.
        if (side < -tol * edge.Length()) return false;
    }
    return true;
}

// The vector starts empty, so it holds only this grid's cells, in the order Mesh appends them.
std::vector<HierElem*> MeshGrid(HierGrid& g) {
    std::vector<HierElem*> cells;
    g.Mesh(cells);
    return cells;
}

// One row of the density table: the element's corners, the patchSubdivisions value, and the
// expected rows, columns and cells per row.
struct DensityCase {
    const char* name;
    std::vector<Vec3d> corners;
    double density;
    int rows, columns;
    std::vector<int> cellsPerRow;  // in index order
};

// Counts are edge length times density, truncated. The parallelogram's 1 -> 2 edge of length 3 at
// 1.5 gives 4.5, so 4 columns. Its 1 -> 0 edge of about 1.118 gives 1.68, so 1 row. The triangle
// gives 3 x 2 = 6 and 1 x 2 = 2, and takes 6.
TEST_F(HierGridTest, DensityRuleGivesCellsAlongTheEdgeLengths) {
    const DensityCase cases[] = {
        // A 2 x 1 quad: 4 columns along corner 1 -> 2, 2 rows along corner 1 -> 0.
        {"quad 2 x 1", {{0, 1, 0}, {0, 0, 0}, {2, 0, 0}, {2, 1, 0}}, 2.0, 2, 4, {4, 4}},
        {"parallelogram", {{0.5, 1, 0}, {0, 0, 0}, {3, 0, 0}, {3.5, 1, 0}}, 1.5, 1, 4, {4}},
        // A triangle takes the larger count for both: 6 rows of 1, 3, ..., 11 cells.
        {"triangle", {{0, 1, 0}, {0, 0, 0}, {3, 0, 0}}, 2.0, 6, 6, {1, 3, 5, 7, 9, 11}},
        // Too small for one cell at this density: still one cell.
        {"small quad", {{0, 0.1, 0}, {0, 0, 0}, {0.1, 0, 0}, {0.1, 0.1, 0}}, 2.0, 1, 1, {1}},
    };
    for (const DensityCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before AddPolygon so the new grid is built with this density.
        control.patchSubdivisions = c.density;
        GridMesh m;
        HierGrid* g = m.AddPolygon(c.corners);
        const std::vector<HierElem*> cells = MeshGrid(*g);
        EXPECT_EQ(g->Rows(), c.rows);
        EXPECT_EQ(g->Columns(), c.columns);
        int expected = 0;
        for (int n : c.cellsPerRow) expected += n;
        // Asserted rather than expected, because the triangle check below indexes cells by the
        // per-row counts.
        ASSERT_EQ(static_cast<int>(cells.size()), expected);
        ASSERT_EQ(g->CellCount(), expected);
        double area = 0.0;
        for (const HierElem* cell : cells) {
            area += PolygonArea(*cell);
            // A dot product of 1 between unit normals means each cell faces exactly as the element
            // does.
            EXPECT_NEAR(Dot(cell->normal, g->normal), 1.0, 1e-12) << "cells keep the element's facing";
            EXPECT_EQ(cell->CornerCount(), g->CornerCount());
            EXPECT_EQ(cell->objectIndex, g->objectIndex);
        }
        // The cells tile the element: no gap and no overlap in area.
        EXPECT_NEAR(area, PolygonArea(*g), 1e-12);
        // Row r of a triangle grid holds 2r + 1 cells, upright and inverted in turn: each
        // row's cells lie between the same two lattice lines, and their areas add up to the
        // strip's.
        if (g->IsTriangle()) {
            // Index in cells of the first cell of row r. Rows follow each other in the mesh order.
            int first = 0;
            for (std::size_t r = 0; r < c.cellsPerRow.size(); ++r) {
                for (int k = 0; k < c.cellsPerRow[r]; ++k) {
                    const HierElem* cell = cells[static_cast<std::size_t>(first + k)];
                    // All n² cells of a triangle grid are equal. For the 3 x 1 triangle with 6
                    // rows, that is 1.5 / 36 each.
                    EXPECT_NEAR(cell->area, PolygonArea(*g) / (c.rows * c.rows), 1e-12);
                }
                first += c.cellsPerRow[r];
            }
        }
    }
}

// gridJitter = 2 makes the column steps graded, small at the ends and largest in the middle.
TEST_F(HierGridTest, GradedStepsGrowToTheMiddleAndAddUpToOne) {
    control.gridJitter = 2;
    for (int n : {4, 5, 7}) {
        SCOPED_TRACE(n);
        control.patchSubdivisions = n;
        GridMesh m;
        HierGrid* g = m.AddPolygon({{0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
        MeshGrid(*g);
        ASSERT_EQ(g->Columns(), n);
        // The vertices along edge 1 (corner 1 -> corner 2) mark the steps.
        const std::vector<Corner> v = g->BorderVertices(1);
        // n steps need n + 1 vertices, both corners included.
        ASSERT_EQ(static_cast<int>(v.size()), n + 1);
        const double m1 = n + 1.0;
        // The step weights min(k, n - 1 - k) + 1 sum to ((n + 1) / 2)² for odd n and to ((n + 1)²
        // - 1) / 4 for even n. For n = 4 the weights 1, 2, 2, 1 sum to 6 and first = 4 / 24. For n
        // = 5 the weights 1, 2, 3, 2, 1 sum to 9 and first = 4 / 36.
        const double first = n % 2 != 0 ? 4.0 / (m1 * m1) : 4.0 / (m1 * m1 - 1.0);
        for (int k = 0; k < n; ++k) {
            const double step = m.arrays.positions[static_cast<std::size_t>(v[static_cast<std::size_t>(k) + 1].vertex)].x -
                                m.arrays.positions[static_cast<std::size_t>(v[static_cast<std::size_t>(k)].vertex)].x;
            EXPECT_NEAR(step, first * (std::min(k, n - 1 - k) + 1), 1e-12) << "step " << k;
        }
        // A tolerance of zero: the last vertex must land exactly on x = 1, with no rounding drift
        // from summing the steps.
        EXPECT_NEAR(m.arrays.positions[static_cast<std::size_t>(v.back().vertex)].x, 1.0, 0.0);
    }
}

TEST_F(HierGridTest, JitteredDensityIsRepeatableAndNeverAboveTheSetting) {
    // gridJitter = 1 lowers the density by an amount that depends on the element itself.
    control.gridJitter = 1;
    control.patchSubdivisions = 10;
    std::set<int> counts;
    for (int k = 0; k < 12; ++k) {
        GridMesh a, b;
        const double w = 1.0 + 0.1 * k;
        HierGrid* ga = a.AddPolygon({{0, 1, 0}, {0, 0, 0}, {w, 0, 0}, {w, 1, 0}});
        // This extra point makes a's vertex arrays differ from b's, so any difference in counts
        // would come from something other than the element.
        a.AddPoint({5, 5, 5});  // a different vertex count does not change the element
        HierGrid* gb = b.AddPolygon({{0, 1, 0}, {0, 0, 0}, {w, 0, 0}, {w, 1, 0}});
        MeshGrid(*ga);
        MeshGrid(*gb);
        EXPECT_EQ(ga->Rows(), gb->Rows());
        EXPECT_EQ(ga->Columns(), gb->Columns());
        // 10 is the density, so 10 * w is the unjittered column count along the bottom edge. For w
        // = 1.5 the count must lie in [1, 15].
        EXPECT_LE(ga->Columns(), static_cast<int>(10 * w));
        EXPECT_GE(ga->Columns(), std::max(1, static_cast<int>(std::floor(1.0 * w))));
        counts.insert(ga->Columns());
    }
    // Across the 12 widths, at least two distinct column counts must appear.
    EXPECT_GT(counts.size(), 1u) << "the density is jittered";
}

TEST_F(HierGridTest, FindLeafReturnsTheLeafHoldingThePoint) {
    struct Case {
        const char* name;
        std::vector<Vec3d> corners;
        int jitter;
    };
    const Case cases[] = {
        {"quad", {{0, 1, 0}, {0, 0, 0}, {2, 0, 0}, {2, 1, 0}}, 0},
        {"graded quad", {{0.2, 1.3, 0}, {0, 0, 0}, {2, 0.1, 0}, {2.2, 1.4, 0}}, 2},
        {"triangle", {{0.3, 1.5, 0}, {0, 0, 0}, {2, 0, 0}}, 0},
        {"graded triangle", {{0.3, 1.5, 0}, {0, 0, 0}, {2, 0, 0}}, 2},
    };
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        control.gridJitter = c.jitter;
        control.patchSubdivisions = 3;
        GridMesh m;
        HierGrid* g = m.AddPolygon(c.corners);
        const std::vector<HierElem*> cells = MeshGrid(*g);
        ASSERT_GT(cells.size(), 4u);
        // Refine a few cells, so that the lookup goes on down their quadtrees.
        for (std::size_t k = 0; k < cells.size(); k += 3) cells[k]->Subdivide();
        for (int k = 0; k < 400; ++k) {
            double s = u(rng), t = u(rng);
            // On a triangle, a point with s + t > 1 is reflected into the lower half. For example,
            // (0.7, 0.6) becomes (0.3, 0.4), and that point is still uniformly distributed.
            if (g->IsTriangle() && s + t > 1.0) {
                s = 1.0 - s;
                t = 1.0 - t;
            }
            const RadElem* leaf = g->FindLeaf(s, t);
            ASSERT_NE(leaf, nullptr) << s << ", " << t;
            // The 1e-9 tolerance accepts points that fall on an edge shared by two leaves.
            EXPECT_TRUE(Inside(*leaf, g->PointAt(s, t), 1e-9)) << s << ", " << t;
            const auto* h = dynamic_cast<const HierElem*>(leaf);
            ASSERT_NE(h, nullptr);
            // The lookup must reach a leaf, not stop at a subdivided cell.
            EXPECT_FALSE(h->HasChildren());
        }
        // The far edge belongs to the last cells, and outside there is nothing.
        EXPECT_TRUE(Inside(*g->FindLeaf(g->IsTriangle() ? 0.5 : 1.0, 0.5), g->PointAt(g->IsTriangle() ? 0.5 : 1.0, 0.5), 1e-9));
        // Parameters outside [0, 1] lie off the element and give no leaf.
        EXPECT_EQ(g->FindLeaf(-0.01, 0.5), nullptr);
        EXPECT_EQ(g->FindLeaf(0.5, 1.01), nullptr);
        if (g->IsTriangle()) {
            // 0.6 + 0.6 = 1.2 lies beyond the triangle's hypotenuse s + t = 1.
            EXPECT_EQ(g->FindLeaf(0.6, 0.6), nullptr);
        }
    }
    // s = 1 on a quad falls into the last column, not past it.
    control.gridJitter = 0;
    // The 2 x 1 quad at density 2 has 4 columns and 2 rows. The index is row * 4 + column.
    control.patchSubdivisions = 2;
    GridMesh m;
    HierGrid* g = m.AddPolygon({{0, 1, 0}, {0, 0, 0}, {2, 0, 0}, {2, 1, 0}});
    MeshGrid(*g);
    double cs = 0.0, ct = 0.0;
    EXPECT_EQ(g->CellAt(1.0, 0.0, cs, ct), 1 * 4 + 3);  // bottom row (index row 1), last column
    // cs is the coordinate inside the found cell, so s = 1 sits on that cell's far side.
    EXPECT_DOUBLE_EQ(cs, 1.0);
}

// Every neighbour link is mutual and joins two cells along one edge run both ways.
void ExpectNeighboursShareEdges(const std::vector<HierElem*>& cells) {
    // Edge e of c runs vertex[e] -> vertex[Next(e)]. The neighbour's edge f must run the reverse
    // way, from c's end back to c's start.
    int links = 0;
    for (const HierElem* c : cells) {
        for (int e = 0; e < c->CornerCount(); ++e) {
            const NbRadElem* n = c->neighbor[e];
            // Border edges without a neighbour are skipped.
            if (n == nullptr) continue;
            ++links;
            EXPECT_TRUE(c->HasMutualNeighbor(e));
            const int f = c->neighborEdge[e];
            EXPECT_EQ(c->vertex[e], n->vertex[n->Next(f)]);
            EXPECT_EQ(c->vertex[c->Next(e)], n->vertex[f]);
        }
    }
    // At least one link must exist, so the check cannot pass on zero links.
    EXPECT_GT(links, 0);
}

TEST_F(HierGridTest, CellsAreLinkedInsideTheGridAndToNeighbouringGrids) {
    control.patchSubdivisions = 3;
    for (bool triangles : {false, true}) {
        SCOPED_TRACE(triangles ? "triangles" : "quads");
        GridMesh m;
        // Two elements sharing the edge between (1, 0, 0) and (1, 1, 0).
        if (triangles) {
            m.AddPolygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
            m.AddPolygon({{1, 1, 0}, {1, 0, 0}, {2, 0.0, 0}});
        } else {
            m.AddPolygon({{0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
            m.AddPolygon({{1, 1, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}});
        }
        m.JoinVertices();
        m.JoinMesh();
        std::vector<HierElem*> cells;
        // All grids go into one list, so the links that cross between grids are checked as well.
        for (auto& e : m.elems) e->Mesh(cells);
        ExpectNeighboursShareEdges(cells);
        // The three cells along the shared edge meet the neighbouring grid's three.
        std::set<const NbRadElem*> second;
        for (int i = 0; i < m.elems[1]->CellCount(); ++i) second.insert(m.elems[1]->Cell(i));
        int across = 0;
        for (int i = 0; i < m.elems[0]->CellCount(); ++i) {
            const HierElem* c = m.elems[0]->Cell(i);
            for (int e = 0; e < c->CornerCount(); ++e) across += second.count(c->neighbor[e]) ? 1 : 0;
        }
        // Each first-grid cell edge whose neighbour lies in the second grid counts once. Three
        // means one link for each cell along the shared edge.
        EXPECT_EQ(across, 3);
    }
}

TEST_F(HierGridTest, GridsTooLargeForTheMemoryAreRefused) {
    // A unit square at density 1e6 would need 1e6 x 1e6 = 1e12 cells.
    control.patchSubdivisions = 1e6;
    GridMesh m;
    HierGrid* g = m.AddPolygon({{0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    const std::size_t before = m.arrays.positions.size();
    const std::vector<HierElem*> cells = MeshGrid(*g);
    EXPECT_TRUE(cells.empty());
    EXPECT_EQ(g->CellCount(), 0);
    EXPECT_EQ(m.arrays.positions.size(), before);  // not one vertex made
    // The report must name error 153 and its source, GridBase::Mesh.
    EXPECT_NE(ErrorLog::ReportText().find("[153] GridBase::Mesh"), std::string::npos);
}

// --- watertightness ---

enum class Solid { Box, Octahedron, Tetrahedron };

// seed drives the random choice of leaves to split. splits is how many picks are made.
struct WatertightCase {
    const char* name;
    Solid solid;
    bool meshJoin;  // neighbours from mesh joining, else by topology alone
    int jitter;
    unsigned seed;
    int splits;
};

// Parameterised form of the solver fixture, so each closed solid runs as its own named test.
class GridWatertight : public SolverFixture<::testing::TestWithParam<WatertightCase>> {};

TEST_P(GridWatertight, RandomRefinementOfTheCellsKeepsEveryOutputEdgeSharedByTwoPolygons) {
    const WatertightCase& c = GetParam();
    control.balancing = true;
    control.gridJitter = c.jitter;
    control.patchSubdivisions = 3;
    GridMesh m;
    switch (c.solid) {
        case Solid::Box: m.AddBox(1.0, 2.0, 0.5); break;
        case Solid::Octahedron: m.AddOctahedron(1.0); break;
        case Solid::Tetrahedron: m.AddTetrahedron(); break;
    }
    m.JoinVertices();
    if (c.meshJoin) {
        m.JoinMesh();
    } else {
        m.LinkByTopology();
    }
    double surface = 0.0;
    // The solid's surface area, taken before meshing, is the target for the output polygons'
    // total.
    for (auto& e : m.elems) surface += PolygonArea(*e);
    std::vector<HierElem*> cells;
    for (auto& e : m.elems) e->Mesh(cells);
    // More than two cells per element on average shows that the grids really subdivided.
    ASSERT_GT(cells.size(), 2 * m.elems.size());

    // Rebuilt after every split, because Subdivide turns a leaf into parent and children.
    auto leaves = [&] {
        std::vector<HierElem*> out;
        for (HierElem* cell : cells) cell->CollectLeaves(out);
        return out;
    };
    std::mt19937 rng(c.seed);
    for (int k = 0; k < c.splits; ++k) {
        const std::vector<HierElem*> l = leaves();
        std::uniform_int_distribution<std::size_t> pick(0, l.size() - 1);
        HierElem* leaf = l[pick(rng)];
        // Picks already at level 3 do nothing, so there are at most `splits` subdivisions.
        if (leaf->level < 3) leaf->Subdivide();
    }

    std::vector<std::unique_ptr<HierElem>> out;
    for (HierElem* l : leaves())
        for (auto& p : l->FinalPolygons()) out.push_back(std::move(p));
    // Counts each directed edge by its vertex indices.
    std::map<std::pair<int, int>, int> edges;
    double area = 0.0;
    for (const auto& p : out) {
        area += PolygonArea(*p);
        for (int i = 0; i < p->CornerCount(); ++i) {
            const int a = p->vertex[i], b = p->vertex[p->Next(i)];
            // A polygon that repeats a vertex on one edge would give a degenerate edge.
            ASSERT_NE(a, b);
            ++edges[{a, b}];
        }
    }
    // A closed surface with consistent winding uses each directed edge once, and its reverse also
    // once. A hanging vertex or a gap leaves an edge without its reverse.
    for (const auto& [e, count] : edges) {
        EXPECT_EQ(count, 1) << e.first << "->" << e.second;
        const auto it = edges.find({e.second, e.first});
        ASSERT_NE(it, edges.end()) << "open edge " << e.first << "->" << e.second;
        EXPECT_EQ(it->second, 1);
    }
    // The output covers the surface exactly: nothing dropped and nothing doubled.
    EXPECT_NEAR(area, surface, 1e-9);
}

// Each case has its own seed, so each random refinement is fixed and repeatable. The case name
// becomes the test name.
INSTANTIATE_TEST_SUITE_P(
    ClosedSolids, GridWatertight,
    ::testing::Values(WatertightCase{"box", Solid::Box, false, 0, 1, 60},
                      WatertightCase{"box_graded", Solid::Box, false, 2, 2, 80},
                      WatertightCase{"octahedron_joined", Solid::Octahedron, true, 0, 3, 80},
                      WatertightCase{"octahedron_graded", Solid::Octahedron, false, 2, 4, 80},
                      WatertightCase{"tetrahedron", Solid::Tetrahedron, false, 0, 5, 60}),
    [](const ::testing::TestParamInfo<WatertightCase>& p) { return std::string(p.param.name); });

TEST_F(HierGridTest, EveryCellVertexIsColoured) {
    control.patchSubdivisions = 3;
    GridMesh m;
    HierGrid* g = m.AddPolygon({{0, 1, 0}, {0, 0, 0}, {2, 0, 0}, {2, 1, 0}});
    std::vector<HierElem*> cells = MeshGrid(*g);
    // Splitting one cell adds child vertices, which must be coloured too.
    cells[4]->Subdivide();
    for (HierElem* c : cells) {
        c->color = Color{0.25f, 0.5f, 0.75f};
        c->CopyColorToDescendants();
    }
    std::vector<float> counts(m.arrays.colors.size(), 0.0f);
    // Colours are zeroed so the sums come only from AddColorToVertices.
    std::fill(m.arrays.colors.begin(), m.arrays.colors.end(), Color{});
    // Adds each leaf's colour to its vertices and counts the additions per vertex. Colour divided
    // by count is then the mean.
    g->AddColorToVertices(counts);
    for (std::size_t i = 0; i < counts.size(); ++i) {
        // A zero count would mean a vertex that no cell coloured.
        ASSERT_GT(counts[i], 0.0f) << "vertex " << i;
        const Color c = m.arrays.colors[i] / counts[i];
        EXPECT_NEAR(c.g, 0.5f, 1e-6f);
    }
}

}  // namespace
