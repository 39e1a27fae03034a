// Tests of the visibility grids: cell layout, which cells a triangle enters and in what order,
// nesting (threshold, merging, sparsity, laziness), the failure codes, and both queries against
// brute force over every triangle on random and structured scenes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BruteRayCast.h"
#include "SceneBuilders.h"
#include "geom/RT_Grid.h"
#include "report/ErrorLog.h"

namespace {

using scenes::TriangleSoup;

constexpr double kInf = std::numeric_limits<double>::infinity();

// A soup loaded into one object and one grid, as the method framework does it.
struct World {
    TriangleSoup soup;
    RT_Object object;
    RT_Grid grid;
    std::vector<bool> twoSidedHit, twoSidedOccl;

    explicit World(TriangleSoup s, std::uint8_t flags = 0) : soup(std::move(s)) {
        scenes::FillObject(soup, object, flags);
        twoSidedHit.assign(soup.triangles.size(), (flags & kTriTwoSidedHit) != 0);
        twoSidedOccl.assign(soup.triangles.size(), (flags & kTriTwoSidedOccl) != 0);
        grid.AddObject(&object);
    }
    void SetFlags(int i, std::uint8_t flags) {
        object.Triangle(i).flags = flags;
        twoSidedHit[i] = (flags & kTriTwoSidedHit) != 0;
        twoSidedOccl[i] = (flags & kTriTwoSidedOccl) != 0;
    }
};

// Items of a cell as triangle indices, -1 for a nested-grid entry.
std::vector<int> CellIndices(const RT_Grid& grid, int cell) {
    std::vector<int> out;
    for (const RT_Grid::CellItem& item : grid.CellItems(cell)) out.push_back(item.triangle ? item.triangle->index : -1);
    return out;
}

int CellOf(const RT_Grid& grid, const Vec3d& p) {
    int c[3];
    const int n[3] = {grid.Nx(), grid.Ny(), grid.Nz()};
    for (int a = 0; a < 3; ++a) c[a] = std::clamp(static_cast<int>(std::floor((p[a] - grid.Minimum()[a]) / grid.CellSize())), 0, n[a] - 1);
    return grid.CellIndex(c[0], c[1], c[2]);
}

int GridDepth(RT_Grid& grid) {
    int depth = 0;
    for (int i = 0; i < grid.ChildCount(); ++i) depth = std::max(depth, 1 + GridDepth(*grid.Child(i)));
    return depth;
}

// ---------------------------------------------------------------------------------------------
// Layout

TEST(RT_GridTest, CellsAreCubesWithFortyOnTheLongestSide) {
    struct Case {
        Vec3d lo, hi;
        int nx, ny, nz;
    };
    const Case cases[] = {
        {{-1, -1, -1}, {1, 1, 1}, 40, 40, 40},
        {{0, 0, 0.5}, {1, 1, 0.5}, 40, 40, 1},       // flat
        {{0, 0, 0}, {1, 0.5, 0.25}, 40, 21, 11},     // padding tips exact halves over
        {{0, 0, 0}, {1, 0.49, 0.24}, 40, 20, 10},
        {{0, 0, 0}, {0.51, 1, 0.01}, 21, 40, 1},     // 20.4 cells round up
        {{3, 4, 5}, {3, 4, 5.2}, 1, 1, 40},          // a line
        {{-7, 2, 0}, {-6.9, 2.05, 0.3}, 14, 7, 40},  // 13.33 and 6.67 round up
    };
    for (const Case& c : cases) {
        RT_Grid grid;
        grid.SetBounds(c.lo, c.hi);
        RT_Object object;  // an empty object gives the grid something to lay out
        object.Init(0);
        grid.AddObject(&object);
        grid.SetBounds(c.lo, c.hi);
        ASSERT_TRUE(grid.PrepareGrid());
        EXPECT_EQ(grid.Nx(), c.nx);
        EXPECT_EQ(grid.Ny(), c.ny);
        EXPECT_EQ(grid.Nz(), c.nz);
        EXPECT_EQ(grid.CellTotal(), c.nx * c.ny * c.nz);
        const Vec3d e = c.hi - c.lo;
        const double longest = std::max({e.x, e.y, e.z});
        EXPECT_NEAR(grid.CellSize(), longest / 40, longest * 1e-13);
        EXPECT_DOUBLE_EQ(grid.LargeThreshold(), 0.05 * grid.CellSize() * grid.CellSize());
        for (int a = 0; a < 3; ++a) {
            // Padded below; the far corner is a whole number of cells away and covers the box.
            EXPECT_LT(grid.Minimum()[a], c.lo[a]);
            EXPECT_NEAR(grid.Minimum()[a], c.lo[a], 1e-14 + std::fabs(c.lo[a]) * 1e-15);
            const int n = a == 0 ? grid.Nx() : (a == 1 ? grid.Ny() : grid.Nz());
            EXPECT_DOUBLE_EQ(grid.Maximum()[a], grid.Minimum()[a] + n * grid.CellSize());
            EXPECT_GE(grid.Maximum()[a], c.hi[a]);
        }
    }
}

TEST(RT_GridTest, CubeOfSideTwoHasCellsOfOneFortiethOfThePaddedSide) {
    RT_Object object;
    object.Init(0);
    RT_Grid grid;
    grid.AddObject(&object);
    grid.SetBounds({-1, -1, -1}, {1, 1, 1});
    grid.PrepareGrid();
    EXPECT_EQ(grid.CellTotal(), 64000);
    EXPECT_DOUBLE_EQ(grid.CellSize(), ((1 + 1e-15) - (-1 - 1e-15)) / 40);
    EXPECT_EQ(grid.Cells().PageCount(), 4);
}

// ---------------------------------------------------------------------------------------------
// Entering triangles

TEST(RT_GridTest, TriangleEntersEveryCellItCrossesAndNoCellItClearlyMisses) {
    TriangleSoup soup = scenes::RandomTriangles(60, 3, 0.15);
    World w(soup);
    w.grid.PrepareGrid();
    const RT_Grid& g = w.grid;
    ASSERT_EQ(g.ChildCount(), 0);
    std::vector<std::vector<int>> cells(static_cast<size_t>(g.CellTotal()));
    for (int c = 0; c < g.CellTotal(); ++c) cells[c] = CellIndices(g, c);
    auto listed = [&](int cell, int tri) {
        return std::find(cells[cell].begin(), cells[cell].end(), tri) != cells[cell].end();
    };
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int t = 0; t < soup.TriangleCount(); ++t) {
        const Vec3d a = soup.P(t, 0), b = soup.P(t, 1), c = soup.P(t, 2);
        // Points sampled on the triangle lie in cells that list it.
        for (int k = 0; k < 400; ++k) {
            double s = u(rng), r = u(rng);
            if (s + r > 1) s = 1 - s, r = 1 - r;
            const Vec3d p = a + (b - a) * s + (c - a) * r;
            ASSERT_TRUE(listed(CellOf(g, p), t)) << "triangle " << t;
        }
        // A cell whose corners all lie clearly on one side of the plane does not list it.
        const Vec3d n = Cross(b - a, c - a).Normalized();
        for (int cell = 0; cell < g.CellTotal(); ++cell) {
            if (!listed(cell, t)) continue;
            const int ix = cell / (g.Ny() * g.Nz()), iy = (cell / g.Nz()) % g.Ny(), iz = cell % g.Nz();
            double lo = kInf, hi = -kInf;
            for (int corner = 0; corner < 8; ++corner) {
                const Vec3d p(g.Minimum().x + (ix + (corner & 1)) * g.CellSize(),
                              g.Minimum().y + (iy + ((corner >> 1) & 1)) * g.CellSize(),
                              g.Minimum().z + (iz + ((corner >> 2) & 1)) * g.CellSize());
                const double v = Dot(n, p - a);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            EXPECT_TRUE(lo <= 1e-12 && hi >= -1e-12) << "triangle " << t << " cell " << cell;
        }
    }
}

TEST(RT_GridTest, CellListsPutLargeTrianglesFirstByAreaThenSmallOnesNewestFirst) {
    // All triangles contain the centre of one cell; areas against the threshold 0.05 * cs^2.
    TriangleSoup soup;
    const Vec3d centre(0.5125, 0.5125, 0.5125);
    auto around = [&](double size) {
        soup.AddTriangle(centre + Vec3d(-size, -size, 0), centre + Vec3d(size, -size, 0), centre + Vec3d(0, size, 0));
    };
    // index: 0 small, 1 large 0.01, 2 small, 3 large 0.08, 4 large 0.0025, 5 small, 6 large 0.01 again
    around(0.001);
    around(0.05);
    around(0.002);
    around(0.2);
    around(0.025);
    around(0.0015);
    around(0.05);
    soup.AddTriangle({0, 0, 0}, {1e-3, 0, 0}, {0, 1e-3, 0});  // stretch the box to [0, 1]^3
    soup.AddTriangle({1, 1, 1}, {1 - 1e-3, 1, 1}, {1, 1 - 1e-3, 1});
    World w(soup);
    w.grid.PrepareGrid();
    const double threshold = w.grid.LargeThreshold();
    ASSERT_GT(w.object.Triangle(4).area, threshold);
    ASSERT_LT(w.object.Triangle(2).area, threshold);
    const std::vector<int> want = {3, 6, 1, 4, 5, 2, 0};  // equal areas: the newer first
    EXPECT_EQ(CellIndices(w.grid, CellOf(w.grid, centre)), want);
}

// ---------------------------------------------------------------------------------------------
// Nesting

// Tiny triangles around random points of the box [lo, hi].
TriangleSoup Patch(int count, std::uint32_t seed, const Vec3d& lo, const Vec3d& hi, double size) {
    std::mt19937 rng(seed);
    TriangleSoup soup;
    for (int i = 0; i < count; ++i) {
        const Vec3d c = scenes::RandomPoint(rng, lo, hi);
        soup.AddTriangle(c + Vec3d(-size, 0, 0), c + Vec3d(size, -size, 0), c + Vec3d(0, size, 0));
    }
    return soup;
}

// Two tiny triangles stretching the scene box to [0, 1]^3 (cells of 0.025).
TriangleSoup UnitFrame() {
    TriangleSoup soup;
    soup.AddTriangle({0, 0, 0}, {1e-4, 0, 0}, {0, 1e-4, 0});
    soup.AddTriangle({1, 1, 1}, {1 - 1e-4, 1, 1}, {1, 1 - 1e-4, 1});
    return soup;
}

TEST(RT_GridTest, MoreThanFortySmallTrianglesInACellGoToANestedGrid) {
    struct Case {
        int count;
        bool flat;     // all in one plane: the nested grid cannot be too sparse
        bool nested;
    };
    const Case cases[] = {{40, true, false}, {41, true, true}, {200, true, true}, {41, false, false}};
    for (const Case& c : cases) {
        // Inside the cell (20, 20, 20) = [0.5, 0.525]^3, clear of its faces.
        const Vec3d lo(0.503, 0.503, 0.51), hi(0.522, 0.522, c.flat ? 0.51 : 0.522);
        TriangleSoup soup = UnitFrame();
        soup.Append(Patch(c.count, 5, lo, hi, 0.001));
        World w(soup);
        w.grid.PrepareGrid();
        const int cell = w.grid.CellIndex(20, 20, 20);
        const std::vector<int> items = CellIndices(w.grid, cell);
        if (!c.nested) {
            EXPECT_EQ(w.grid.ChildCount(), 0) << c.count;
            EXPECT_EQ(static_cast<int>(items.size()), c.count);
            continue;
        }
        ASSERT_EQ(w.grid.ChildCount(), 1) << c.count;
        EXPECT_EQ(items, std::vector<int>{-1});
        RT_Grid& child = *w.grid.Child(0);
        EXPECT_EQ(child.Level(), 1);
        EXPECT_EQ(child.Parent(), &w.grid);
        EXPECT_TRUE(child.IsDirty());
        EXPECT_EQ(child.TakenCells(), std::vector<int>{cell});
        EXPECT_EQ(child.TriangleCount(), c.count);
        // Its box is the box of the triangles (all inside the cell).
        Vec3d blo, bhi;
        TriangleSoup patch = Patch(c.count, 5, lo, hi, 0.001);
        patch.Bounds(blo, bhi);
        EXPECT_EQ(child.BoxMinimum(), blo);
        EXPECT_EQ(child.BoxMaximum(), bhi);
        // Every patch triangle is in the child exactly once somewhere.
        int entries = 0;
        for (int k = 0; k < child.CellTotal(); ++k) entries += static_cast<int>(child.CellItems(k).size());
        EXPECT_GE(entries, c.count);
    }
}

TEST(RT_GridTest, NeighbouringCrowdedCellsShareANestedGridAndDistantOnesDoNot) {
    // Thin slabs of 60 triangles inside cells along x at y, z index 10: their boxes are nearly
    // as wide as a cell and 1e-4 thick, dense enough to keep.
    auto slab = [](int ix, std::uint32_t seed) {
        const double x0 = ix * 0.025;
        return Patch(60, seed, {x0 + 0.004, 0.254, 0.2625}, {x0 + 0.021, 0.271, 0.2626}, 0.002);
    };
    struct Case {
        std::vector<int> cellsX;
        std::vector<std::vector<int>> groups;  // which slabs share a nested grid
    };
    const Case cases[] = {
        {{12, 13}, {{12, 13}}},           // neighbours merge
        {{12, 15}, {{12, 15}}},           // a gap of two cells: the union grows little enough
        {{5, 30}, {{5}, {30}}},           // 26 cells apart: separate
        {{2, 3, 30}, {{2, 3}, {30}}},
    };
    for (const Case& c : cases) {
        TriangleSoup soup = UnitFrame();
        std::uint32_t seed = 100;
        for (int x : c.cellsX) soup.Append(slab(x, seed++));
        World w(soup);
        w.grid.PrepareGrid();
        ASSERT_EQ(w.grid.ChildCount(), static_cast<int>(c.groups.size()));
        for (const auto& group : c.groups) {
            // The nested grid holding the group's first cell holds exactly the group's cells.
            const int first = w.grid.CellIndex(group[0], 10, 10);
            const std::vector<RT_Grid::CellItem> items = w.grid.CellItems(first);
            ASSERT_EQ(items.size(), 1u);
            ASSERT_NE(items[0].nested, nullptr);
            std::vector<int> want;
            for (int x : group) want.push_back(w.grid.CellIndex(x, 10, 10));
            std::vector<int> got = items[0].nested->TakenCells();
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, want);
            EXPECT_EQ(items[0].nested->TriangleCount(), 60 * static_cast<int>(group.size()));
        }
    }
}

TEST(RT_GridTest, TopGridOfManyTrianglesHasMoreCellsAndStillMatchesBruteForce) {
    // 1.5 * cbrt(n) cells on the longest side, at least 40: 40 below about 19,000 triangles.
    struct Case {
        int count;
        int resolution;
    };
    for (const Case& c : {Case{5000, 40}, Case{40000, 51}}) {
        World w(scenes::RandomTriangles(c.count, 9, 0.01), kTriTwoSidedOccl);
        w.grid.PrepareGrid();
        EXPECT_EQ(w.grid.Resolution(), c.resolution) << c.count;
        EXPECT_EQ(std::max({w.grid.Nx(), w.grid.Ny(), w.grid.Nz()}), c.resolution) << c.count;
        std::mt19937 rng(5);
        int compared = 0, blocked = 0;
        for (int i = 0; i < 150; ++i) {
            const scenes::SurfacePoint p = scenes::RandomSurfacePoint(w.soup, rng);
            const scenes::SurfacePoint q = scenes::RandomSurfacePoint(w.soup, rng);
            const Vec3d a = p.p + p.normal * 1e-6, b = q.p + q.normal * 1e-6;
            const brute::Hit want = brute::Blocked(w.soup, w.twoSidedOccl, a, b);
            if (want.ambiguous) continue;
            ++compared;
            blocked += want.triangle >= 0;
            EXPECT_EQ(w.grid.IsOccluded(a, b), want.triangle >= 0) << i;
        }
        EXPECT_GT(compared, 120);
        EXPECT_GT(blocked, 10);
    }
}

TEST(RT_GridTest, NestedGridsPrepareThemselvesWhenAQueryFirstReachesThem) {
    World w(scenes::RoomWithDenseCluster(7));
    w.grid.PrepareGrid();
    ASSERT_GE(w.grid.ChildCount(), 1);
    for (int i = 0; i < w.grid.ChildCount(); ++i) {
        EXPECT_TRUE(w.grid.Child(i)->IsDirty());
        EXPECT_EQ(w.grid.Child(i)->ChildCount(), 0);
    }
    EXPECT_EQ(GridDepth(w.grid), 1);
    // A ray from inside the cluster towards its dense centre reaches the first nested grid,
    // which then nests once more.
    const Vec3d target(0.102, -0.131, 0.073);
    w.grid.FindHit(target + Vec3d(0.004, 0.003, 0.002), Vec3d(-0.004, -0.003, -0.002));
    EXPECT_GE(GridDepth(w.grid), 2);
    bool prepared = false;
    for (int i = 0; i < w.grid.ChildCount(); ++i) prepared |= !w.grid.Child(i)->IsDirty();
    EXPECT_TRUE(prepared);
}

// ---------------------------------------------------------------------------------------------
// Queries against brute force

struct SceneCase {
    std::string name;
    std::function<TriangleSoup()> make;
    bool mixedSides;  // random one- and two-sided triangles
    int minDepth;     // nesting depth the rays must have reached
    double ambiguousShare;  // of the cases, at most this share may be too close to call
    int rounds = 700;       // rounds of four rays and three segments
};

class GridBruteForce : public ::testing::TestWithParam<SceneCase> {};

struct Tally {
    int compared = 0, ambiguous = 0, hits = 0, mismatches = 0;
};

void CheckFirstHit(World& w, const Vec3d& o, const Vec3d& d, Tally& tally, const char* kind) {
    const brute::Hit want = brute::FirstHit(w.soup, w.twoSidedHit, o, d);
    const RT_Triangle* got = w.grid.FindHit(o, d);
    if (want.ambiguous) {
        ++tally.ambiguous;
        return;
    }
    ++tally.compared;
    const int gotIndex = got ? got->index : -1;
    bool same = gotIndex == want.triangle;
    // The same distance to 1e-9 relative; very near hits cannot do better than the rounding of
    // the plane at the origin, some 1e-16 of the scene's size over |d|, so allow 1e-13 of that.
    const double floor = 1e-13 * (o.Length() + 1.0) / d.Length();
    if (same && got) same = std::fabs(w.grid.HitDistance() - want.t) <= 1e-9 * want.t + floor;
    if (want.triangle >= 0) ++tally.hits;
    if (!same && ++tally.mismatches <= 5)
        ADD_FAILURE() << kind << " ray o=(" << o.x << "," << o.y << "," << o.z << ") d=(" << d.x << "," << d.y
                      << "," << d.z << "): grid " << gotIndex << " t=" << (got ? w.grid.HitDistance() : 0.0)
                      << ", brute " << want.triangle << " t=" << want.t;
}

void CheckSegment(World& w, const Vec3d& a, const Vec3d& b, Tally& tally, const char* kind) {
    const brute::Hit want = brute::Blocked(w.soup, w.twoSidedOccl, a, b);
    const bool got = w.grid.IsOccluded(a, b);
    if (want.ambiguous) {
        ++tally.ambiguous;
        return;
    }
    ++tally.compared;
    const bool blocked = want.triangle >= 0;
    if (blocked) ++tally.hits;
    bool same = got == blocked;
    // The reported blocker really crosses the segment.
    if (same && got) {
        const brute::Crossing c = brute::Cross3(w.soup, w.grid.HitTriangle()->index, a, b - a);
        same = c.margin > -1e-9 && std::fabs(c.t - w.grid.HitDistance()) <= 1e-9;
    }
    if (!same && ++tally.mismatches <= 5)
        ADD_FAILURE() << kind << " segment (" << a.x << "," << a.y << "," << a.z << ")-(" << b.x << "," << b.y << ","
                      << b.z << "): grid " << got << ", brute " << blocked;
}

TEST_P(GridBruteForce, FirstHitAndBlockedSegmentsMatchTestingEveryTriangle) {
    const SceneCase& sc = GetParam();
    World w(sc.make(), kTriTwoSidedOccl);
    std::mt19937 rng(2024);
    if (sc.mixedSides) {
        std::uniform_int_distribution<int> pick(0, 3);
        for (int i = 0; i < w.soup.TriangleCount(); ++i) {
            const int k = pick(rng);
            w.SetFlags(i, static_cast<std::uint8_t>((k & 1 ? kTriTwoSidedHit : 0) | (k & 2 ? kTriTwoSidedOccl : 0)));
        }
    }
    Vec3d lo, hi;
    w.soup.Bounds(lo, hi);
    w.grid.SetBounds(lo, hi);  // the framework replaces the grown box with the scene's box
    w.grid.PrepareGrid();

    // Where the rays aim: anywhere, or (half the time) at triangles, which reaches nested grids.
    auto target = [&]() {
        if (rng() % 2) return scenes::RandomPoint(rng, lo, hi);
        const scenes::SurfacePoint s = scenes::RandomSurfacePoint(w.soup, rng);
        return s.p + s.normal * 1e-6;
    };
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Tally hits, segments;
    for (int i = 0; i < sc.rounds; ++i) {
        // From inside the box in a random direction.
        CheckFirstHit(w, scenes::RandomPoint(rng, lo, hi), scenes::RandomUnit(rng), hits, "inside");
        // From just off a surface towards a target, with a direction of any length.
        const scenes::SurfacePoint s = scenes::RandomSurfacePoint(w.soup, rng);
        const Vec3d from = s.p + s.normal * 1e-6;
        CheckFirstHit(w, from, (target() - from) * std::pow(10.0, -3 + 6 * u(rng)), hits, "surface");
        // From outside the box towards a target.
        const Vec3d outside = Vec3d(0.0, 0.0, 0.0) + scenes::RandomUnit(rng) * 1.5;
        CheckFirstHit(w, outside, target() - outside, hits, "outside");
        // Along an axis.
        Vec3d axisDir;
        axisDir[static_cast<int>(rng() % 3)] = rng() % 2 ? 1.0 : -1.0;
        CheckFirstHit(w, scenes::RandomPoint(rng, lo, hi), axisDir, hits, "axis");

        // Segments between points just off two surfaces, as the solver casts them.
        const scenes::SurfacePoint p = scenes::RandomSurfacePoint(w.soup, rng);
        const scenes::SurfacePoint q = scenes::RandomSurfacePoint(w.soup, rng);
        CheckSegment(w, p.p + p.normal * 1e-6, q.p + q.normal * 1e-6, segments, "surface");
        CheckSegment(w, scenes::RandomPoint(rng, lo, hi), target(), segments, "volume");
        CheckSegment(w, outside, target(), segments, "outside");
    }
    EXPECT_EQ(hits.mismatches, 0);
    EXPECT_EQ(segments.mismatches, 0);
    // Most cases are clear-cut (coplanar overlapping faces make some too close to call), and
    // both answers occur often.
    EXPECT_LT(hits.ambiguous, sc.ambiguousShare * hits.compared);
    EXPECT_LT(segments.ambiguous, sc.ambiguousShare * segments.compared);
    EXPECT_GT(hits.hits, hits.compared / 4);
    EXPECT_GT(segments.hits, segments.compared / 10);
    EXPECT_LT(segments.hits, segments.compared);
    EXPECT_GE(GridDepth(w.grid), sc.minDepth);
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, GridBruteForce,
    ::testing::Values(
        SceneCase{"RandomTriangles", [] { return scenes::RandomTriangles(3000, 1, 0.04); }, true, 0, 0.01},
        SceneCase{"RoomOfBoxes", [] { return scenes::RoomOfBoxes(150, 2, 0.02, 0.2); }, false, 0, 0.01},
        SceneCase{"BoxesOnCellFaces", [] { return scenes::RoomOfBoxes(150, 3, 0.025, 0.2, true); }, false, 0, 0.05},
        SceneCase{"DenseCluster", [] { return scenes::RoomWithDenseCluster(4); }, true, 2, 0.01, 350},
        SceneCase{"FlatPatches",
                  [] {
                      TriangleSoup s = scenes::RoomOfBoxes(10, 5, 0.05, 0.2);
                      // Thin layers of tiny triangles, each parallel to an axis plane.
                      s.Append(Patch(1500, 6, {-0.3, -0.3, 0.1}, {-0.2, -0.25, 0.1001}, 0.0015));
                      s.Append(Patch(1500, 7, {0.3, 0.3, -0.4}, {0.38, 0.38, -0.3999}, 0.0015));
                      return s;
                  },
                  false, 1, 0.01}),
    [](const ::testing::TestParamInfo<SceneCase>& param) { return param.param.name; });

// ---------------------------------------------------------------------------------------------
// Edge cases of the queries

// A 2 x 2 square at z = 0 facing +z (triangles 0, 1) and one at z = -0.5 facing +z (2, 3).
World TwoFloors(std::uint8_t flags = 0) {
    TriangleSoup soup;
    soup.AddQuad({-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {0, 0, 1});
    soup.AddQuad({-1, -1, -0.5}, {1, -1, -0.5}, {1, 1, -0.5}, {-1, 1, -0.5}, {0, 0, 1});
    return World(soup, flags);
}

TEST(RT_GridTest, SegmentEndsOnASurfaceAreNotBlocked) {
    struct Case {
        Vec3d from, to;
        std::uint8_t flags;
        bool blocked;
        const char* what;
    };
    const Case cases[] = {
        {{0.3, 0.2, 1}, {0.3, 0.2, -0.25}, 0, true, "crossed in the middle, from the front"},
        {{0.3, 0.2, -0.25}, {0.3, 0.2, 1}, 0, false, "crossed from behind, one-sided"},
        {{0.3, 0.2, -0.25}, {0.3, 0.2, 1}, kTriTwoSidedOccl, true, "crossed from behind, two-sided"},
        {{0.3, 0.2, 0}, {0.3, 0.2, 1}, kTriTwoSidedOccl, false, "starts on the surface"},
        {{0.3, 0.2, 1}, {0.3, 0.2, 0}, kTriTwoSidedOccl, false, "ends on the surface"},
        {{0.3, 0.2, 0}, {0.3, 0.2, -0.5}, kTriTwoSidedOccl, false, "runs between the two floors"},
        {{0.3, 0.2, 0.5}, {0.5, 0.9, 0.5}, kTriTwoSidedOccl, false, "parallel above"},
        {{-0.9, 0.2, 0}, {0.9, 0.2, 0}, kTriTwoSidedOccl, false, "inside the plane"},
        {{1.5, 0.2, 1}, {1.2, 0.2, -0.25}, kTriTwoSidedOccl, false, "beside the square"},
        {{0.3, 0.2, 1}, {0.3, 0.2, 1 - 1e-9}, kTriTwoSidedOccl, false, "too short"},
    };
    for (const Case& c : cases) {
        World w = TwoFloors(c.flags);
        EXPECT_EQ(w.grid.IsOccluded(c.from, c.to), c.blocked) << c.what;
        if (c.blocked) {
            ASSERT_NE(w.grid.HitTriangle(), nullptr);
            EXPECT_LT(w.grid.HitTriangle()->index, 2) << c.what;
            const double t = (0.0 - c.from.z) / (c.to.z - c.from.z);
            EXPECT_NEAR(w.grid.HitDistance(), t, 1e-12) << c.what;
        }
    }
}

TEST(RT_GridTest, FirstHitHonoursSidesExclusionAndTheBoxes) {
    const double nan = std::nan("");
    struct Case {
        Vec3d origin, dir;
        std::uint8_t flags;
        int exclude;   // 0 the upper floor's triangle under the ray, 1 the lower one's, -1 none
        int hitFloor;  // 0 upper, 1 lower, -1 none
        double t;
        const char* what;
    };
    const Case cases[] = {
        {{0.3, 0.2, 2}, {0, 0, -1}, 0, -1, 0, 2, "straight down"},
        {{0.3, 0.2, 2}, {0, 0, -4}, 0, -1, 0, 0.5, "direction not of unit length"},
        {{0.3, 0.2, 0}, {0, 0, 1}, 0, -1, -1, 0, "leaving the front of the upper floor"},
        {{0.3, 0.2, 0}, {0, 0, 1}, kTriTwoSidedHit, -1, -1, 0, "leaving the upper floor, two-sided"},
        {{0.3, 0.2, 0}, {0, 0, -1}, 0, -1, 1, 0.5, "from the upper floor into it: the lower one"},
        {{0.3, 0.2, 0}, {0, 0, -1}, kTriTwoSidedHit, 0, 1, 0.5, "same, two-sided, upper excluded"},
        {{0.3, 0.2, 2}, {0, 0, -1}, 0, 0, 1, 2.5, "upper floor excluded"},
        {{0.3, 0.2, 2}, {0, 0, -1}, 0, 1, 0, 2, "lower floor excluded"},
        {{0.3, 0.2, -0.25}, {0, 0, 1}, 0, -1, -1, 0, "from below: backs only"},
        {{0.3, 0.2, -0.25}, {0, 0, 1}, kTriTwoSidedHit, -1, 0, 0.25, "from below, two-sided"},
        {{5, 0, 0.2}, {0, 1, 0}, 0, -1, -1, 0, "parallel to an axis outside the box"},
        {{0.3, 0.2, 5}, {0, 0, 1}, kTriTwoSidedHit, -1, -1, 0, "box behind the origin"},
        {{0.3, 0.2, 2}, {0, 0, 0}, 0, -1, -1, 0, "no direction"},
        {{nan, 0.2, 2}, {0, 0, -1}, 0, -1, -1, 0, "origin not a number"},
        {{0.3, 0.2, 2}, {0, kInf, -1}, 0, -1, -1, 0, "infinite direction"},
        {{0.3, 0.2, 2}, {0, 0, -1e-300}, 0, -1, 0, 2e300, "vanishingly short direction"},
    };
    for (const Case& c : cases) {
        World w = TwoFloors(c.flags);
        // Which of the two triangles of the square contains (0.3, 0.2): the brute force knows.
        const int upper = brute::FirstHit(w.soup, std::vector<bool>(4, false), {0.3, 0.2, 2}, {0, 0, -1}).triangle;
        const RT_Triangle* exclude = nullptr;
        if (c.exclude == 0) exclude = &w.object.Triangle(upper);
        if (c.exclude == 1) exclude = &w.object.Triangle(upper + 2);
        const RT_Triangle* got = w.grid.FindHit(c.origin, c.dir, exclude);
        if (c.hitFloor < 0) {
            EXPECT_EQ(got, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(got, nullptr) << c.what;
        EXPECT_EQ(got->index, upper + 2 * c.hitFloor) << c.what;
        EXPECT_NEAR(w.grid.HitDistance(), c.t, 1e-12 * c.t) << c.what;
    }
}

TEST(RT_GridTest, RayStartingOnACellFaceSeesTheCellBehindIt) {
    // Box [1024, 1064]^3: the padding vanishes in rounding, cells are exactly 1 wide and x = 1029
    // is exactly the face between cells 4 and 5. A wall at x = 1028.5 lies in cell 4 only.
    TriangleSoup soup;
    soup.AddTriangle({1024, 1024, 1024}, {1024.5, 1024, 1024}, {1024, 1024.5, 1024});
    soup.AddTriangle({1064, 1064, 1064}, {1063.5, 1064, 1064}, {1064, 1063.5, 1064});
    soup.AddQuad({1028.5, 1030, 1030}, {1028.5, 1040, 1030}, {1028.5, 1040, 1040}, {1028.5, 1030, 1040}, {1, 0, 0});
    World w(soup);
    w.grid.PrepareGrid();
    ASSERT_EQ(w.grid.CellSize(), 1.0);
    ASSERT_EQ(w.grid.Minimum().x, 1024.0);
    for (const Vec3d dir : {Vec3d(-1, 0.01, 0.02), Vec3d(-1, 0, 0), Vec3d(-2, -0.3, 0.1)}) {
        const Vec3d origin(1029, 1035, 1035);
        const RT_Triangle* got = w.grid.FindHit(origin, dir);
        ASSERT_NE(got, nullptr);
        EXPECT_GE(got->index, 2);
        EXPECT_DOUBLE_EQ(w.grid.HitDistance(), 0.5 / -dir.x);
        EXPECT_TRUE(w.grid.IsOccluded(origin, origin + dir));
    }
}

TEST(RT_GridTest, LongestDiagonalWalkStillFindsABlockerAtItsFarEnd) {
    // A segment across the whole 40 x 40 x 40 grid crosses well over 100 cells; a small blocker
    // just before its end must still be found.
    TriangleSoup soup = UnitFrame();
    const Vec3d a(0.0012, 0.0021, 0.0017), b(0.9991, 0.9983, 0.9995);
    const Vec3d near = a + (b - a) * 0.995;
    const Vec3d n = (b - a).Normalized();
    const Vec3d s = Cross(n, Vec3d(0, 0, 1)).Normalized() * 0.003, r = Cross(n, s).Normalized() * 0.003;
    soup.AddTriangle(near - s - r, near + r, near + s - r);  // facing back towards a
    World w(soup, kTriTwoSidedOccl);
    w.grid.PrepareGrid();
    int crossed = 1;
    for (int axis = 0; axis < 3; ++axis)
        crossed += static_cast<int>(std::floor((b[axis] - w.grid.Minimum()[axis]) / w.grid.CellSize())) -
                   static_cast<int>(std::floor((a[axis] - w.grid.Minimum()[axis]) / w.grid.CellSize()));
    ASSERT_GT(crossed, 110);
    ASSERT_LE(crossed, 3 * 40 - 2);
    EXPECT_TRUE(w.grid.IsOccluded(a, b));
    EXPECT_EQ(w.grid.HitTriangle(), &w.object.Triangle(2));
    EXPECT_TRUE(w.grid.IsOccluded(b, a));
    EXPECT_FALSE(w.grid.IsOccluded(a, a + (b - a) * 0.99));
    const RT_Triangle* hit = w.grid.FindHit(a, b - a);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->index, 2);
    EXPECT_NEAR(w.grid.HitDistance(), 0.995, 1e-12);
}

// ---------------------------------------------------------------------------------------------
// Objects, rebuilding and failures

TEST(RT_GridTest, ObjectsAddedAfterPreparationJoinTheGrid) {
    TriangleSoup far, nearer;
    far.AddQuad({-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {0, 0, 1});
    nearer.AddQuad({-0.5, -0.5, 0.5}, {0.5, -0.5, 0.5}, {0.5, 0.5, 0.5}, {-0.5, 0.5, 0.5}, {0, 0, 1});
    RT_Object a, b;
    scenes::FillObject(far, a);
    scenes::FillObject(nearer, b);
    RT_Grid grid;
    grid.AddObject(&a);
    const Vec3d o(0.1, 0.2, 2), d(0, 0, -1);
    ASSERT_NE(grid.FindHit(o, d), nullptr);
    EXPECT_EQ(grid.HitTriangle()->owner, &a);
    grid.AddObject(&b);
    EXPECT_TRUE(grid.IsDirty());
    const RT_Triangle* hit = grid.FindHit(o, d);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->owner, &b);
    EXPECT_DOUBLE_EQ(grid.HitDistance(), 1.5);
    // Excluding the nearer triangle shows the first object is still in the grid.
    hit = grid.FindHit(o, d, hit);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->owner, &a);
    EXPECT_DOUBLE_EQ(grid.HitDistance(), 2.0);
    // Ignored triangles and objects outside the query mask are skipped.
    for (int i = 0; i < 2; ++i) b.Triangle(i).flags |= kTriIgnore;
    a.mask = 2;
    grid.AddObject(&b);  // adding again rebuilds from the records
    EXPECT_EQ(grid.FindHit(o, d), nullptr);
}

TEST(RT_GridTest, FailuresRecordTheirCodesAndLeaveAUsableGrid) {
    const double nan = std::nan("");
    {
        ErrorLog::ResetForTesting();
        RT_Grid grid;
        EXPECT_FALSE(grid.AddObject(nullptr));
        EXPECT_EQ(ErrorLog::ReportText(), "\r[167] RT_Grid::AddObject");
    }
    {
        // A position that is not finite, met last, spoils the grown box: nothing can be laid out.
        ErrorLog::ResetForTesting();
        TriangleSoup soup;
        soup.AddQuad({-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {0, 0, 1});
        soup.AddTriangle({0, 1, 0}, {0, 0, 1}, {nan, 0, 0});
        World w(soup);
        EXPECT_TRUE(w.grid.PrepareGrid());
        EXPECT_EQ(ErrorLog::ReportText(), "\r[29] RTGrid::PrepareGrid");
        EXPECT_EQ(w.grid.FindHit({0, 0, 1}, {0, 0, -1}), nullptr);
        EXPECT_FALSE(w.grid.IsOccluded({0, 0, 1}, {0, 0, -1}));
        // With a sound box the other triangles are found; the broken one is left out.
        ErrorLog::ResetForTesting();
        w.grid.SetBounds({-1, -1, -1}, {1, 1, 1});
        const RT_Triangle* hit = w.grid.FindHit({0.1, 0.2, 1}, {0, 0, -1});
        ASSERT_NE(hit, nullptr);
        EXPECT_LT(hit->index, 2);
        EXPECT_EQ(ErrorLog::ReportText(), "\r[29] RTGrid::PrepareGrid");
    }
    {
        // A triangle with an index past the positions is left out, the rest still answers.
        ErrorLog::ResetForTesting();
        RT_Object object;
        object.Init(2);
        object.SetVertices(std::vector<Vec3d>{{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}});
        object.SetTriangle(0, 0, 1, 2);
        object.SetTriangle(1, 0, 1, 9);
        object.Finish();
        RT_Grid grid;
        grid.AddObject(&object);
        grid.SetBounds({-1, -1, -1}, {1, 1, 1});
        ASSERT_NE(grid.FindHit({0, 0, 1}, {0, 0, -1}), nullptr);
        EXPECT_EQ(grid.HitTriangle()->index, 0);
        EXPECT_EQ(ErrorLog::ReportText(), "\r[29] RTGrid::PrepareGrid");
    }
    {
        // A memory budget that is reached stops nesting; the answers stay right.
        ErrorLog::ResetForTesting();
        World w(scenes::RoomWithDenseCluster(9), kTriTwoSidedOccl);
        w.grid.SetMemoryBudget(1);
        w.grid.PrepareGrid();
        EXPECT_EQ(ErrorLog::ReportText(), "\r[29] RTGrid::PrepareGrid");
        EXPECT_EQ(w.grid.ChildCount(), 0);
        std::mt19937 rng(3);
        for (int i = 0; i < 50; ++i) {
            const scenes::SurfacePoint p = scenes::RandomSurfacePoint(w.soup, rng);
            const Vec3d from(0.45, 0.4, -0.3);
            const brute::Hit want = brute::FirstHit(w.soup, w.twoSidedHit, from, p.p - from);
            if (want.ambiguous) continue;
            const RT_Triangle* got = w.grid.FindHit(from, p.p - from);
            EXPECT_EQ(got ? got->index : -1, want.triangle);
        }
    }
    ErrorLog::ResetForTesting();
}

}  // namespace
