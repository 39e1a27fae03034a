// Tests of vertex joining: the tolerance rule, joining by tag and distance within a cell,
// the cell arithmetic, and robustness against flat boxes and more vertices than announced.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "geom/VertexJoin.h"

namespace {

TEST(VertexJoin, ToleranceIsDividedByTenUntilItIsFineEnough) {
    const struct {
        double offset, scale, expect;
    } cases[] = {
        {0.0001, 1.0, 0.00001},   // 1e-4 -> 1e-5 (not above 1e-5: stays)
        {0.00001, 1.0, 0.00001},
        {0.000003, 1.0, 0.000003},  // already below: unchanged
        {1.0, 1.0, 0.00001},
        {0.5, 3.0, 0.0000015},
        {0.0, 1.0, 0.0},
        {1e300, 1e300, 0.00001},  // the product is not finite
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        const double t = VertexJoin::Tolerance(c.offset, c.scale);
        EXPECT_NEAR(t, c.expect, c.expect * 1e-9 + 1e-20);
        EXPECT_LE(t, 0.00001 * (1 + 1e-12));
    }
}

TEST(VertexJoin, JoinsCloseVerticesOfTheSameTagOnly) {
    VertexJoin j;
    j.Init({0, 0, 0}, {1, 1, 1}, 8, 0.00001);
    const Vec3d p{0.5, 0.5, 0.5};
    const Vec3d close{0.500005, 0.5, 0.5};  // 5e-6 apart
    const Vec3d far{0.50002, 0.5, 0.5};     // 2e-5 apart, same cell
    const int a = j.AddVertex(p, 0);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(j.AddVertex(close, 0), a);
    EXPECT_EQ(j.AddVertex(p, 0), a);
    const int b = j.AddVertex(close, 1);  // other side: a vertex of its own
    EXPECT_NE(b, a);
    EXPECT_EQ(j.AddVertex(p, 1), b);
    const int c = j.AddVertex(far, 0);
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
    const std::vector<Vec3d> out = j.Release();
    ASSERT_EQ(out.size(), 3u);
    // The first position to arrive stands for the later ones.
    EXPECT_EQ(out[static_cast<std::size_t>(a)], p);
    EXPECT_EQ(out[static_cast<std::size_t>(b)], close);
    EXPECT_EQ(out[static_cast<std::size_t>(c)], far);
}

TEST(VertexJoin, NeighbouringCellsAreNotCompared) {
    VertexJoin j;
    j.Init({0, 0, 0}, {32, 32, 32}, 4, 0.001);
    // x = 1 is the boundary between cells 0 and 1; the points are 1e-4 apart.
    EXPECT_EQ(j.CellIndex({0.99995, 0.5, 0.5}), 0);
    EXPECT_EQ(j.CellIndex({1.00005, 0.5, 0.5}), 1);
    const int a = j.AddVertex({0.99995, 0.5, 0.5}, 0);
    const int b = j.AddVertex({1.00005, 0.5, 0.5}, 0);
    EXPECT_NE(a, b);
}

TEST(VertexJoin, CellIndexFollowsTheGridAndStaysInside) {
    VertexJoin j;
    j.Init({-1, 0, 2}, {1, 4, 6}, 0, 0.00001);
    const struct {
        Vec3d p;
        int cell;
    } cases[] = {
        {{-1, 0, 2}, 0},
        {{1, 4, 6}, 31 * 1024 + 31 * 32 + 31},  // the maximum falls into the last cell
        {{0, 2, 4}, 16 * 1024 + 16 * 32 + 16},
        {{-0.9375, 0.125, 2.125}, 1 * 1024 + 1 * 32 + 1},
        {{-5, -5, -5}, 0},                          // below the box
        {{9, 9, 9}, 31 * 1024 + 31 * 32 + 31},      // above the box
        {{NAN, 2, 4}, 16 * 1024 + 16 * 32 + 0},
    };
    for (const auto& c : cases) EXPECT_EQ(j.CellIndex(c.p), c.cell) << c.p.x << " " << c.p.y << " " << c.p.z;
}

TEST(VertexJoin, FlatBoxAndMoreVerticesThanAnnouncedAreHandled) {
    // All points in the plane z = 0: the box has no extent along z.
    VertexJoin j;
    j.Init({0, 0, 0}, {1, 1, 0}, 2, 0.00001);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<Vec3d> pts;
    for (int k = 0; k < 500; ++k) pts.push_back({u(rng), u(rng), 0.0});
    std::vector<int> first;
    for (const auto& p : pts) first.push_back(j.AddVertex(p, 0));
    // Adding them all again finds every one.
    for (std::size_t k = 0; k < pts.size(); ++k) EXPECT_EQ(j.AddVertex(pts[k], 0), first[k]);
    EXPECT_EQ(j.VertexCount(), 500);
    const auto out = j.Release();
    ASSERT_EQ(out.size(), 500u);
    for (std::size_t k = 0; k < pts.size(); ++k) EXPECT_EQ(out[static_cast<std::size_t>(first[k])], pts[k]);
}

TEST(VertexJoin, JoinedCountMatchesABruteForceWithinCells) {
    // Clusters of near copies around random centres, far apart from each other: every
    // cluster that does not straddle a cell boundary must become exactly one vertex.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(0.05, 0.95);
    std::uniform_real_distribution<double> jitter(-2e-6, 2e-6);
    VertexJoin j;
    j.Init({0, 0, 0}, {1, 1, 1}, 1000, 0.00001);
    int expected = 0;
    for (int c = 0; c < 100; ++c) {
        const Vec3d centre{u(rng), u(rng), u(rng)};
        std::vector<int> ids;
        bool sameCell = true;
        for (int k = 0; k < 5; ++k) {
            const Vec3d p = centre + Vec3d{jitter(rng), jitter(rng), jitter(rng)};
            sameCell &= j.CellIndex(p) == j.CellIndex(centre);
            ids.push_back(j.AddVertex(p, 0));
        }
        if (sameCell) {
            for (int id : ids) EXPECT_EQ(id, ids[0]);
            ++expected;
        } else {
            expected += static_cast<int>(std::set<int>(ids.begin(), ids.end()).size());
        }
    }
    EXPECT_EQ(j.VertexCount(), expected);
}

// The joining rule written out directly: scan every earlier output vertex in order and take
// the first one in the same cell with the same tag that is closer than the tolerance.
struct ReferenceJoin {
    Vec3d lo, hi;
    double tol;
    std::vector<Vec3d> out;
    std::vector<int> tag, cell;
    int Cell(const Vec3d& p) const {
        int c[3];
        for (int a = 0; a < 3; ++a) {
            const double ext = hi[a] - lo[a];
            double v = ext > 0 ? std::trunc(32 * (p[a] - lo[a]) / ext) : 0.0;
            if (!(v >= 0)) v = 0;
            if (v > 31) v = 31;
            c[a] = static_cast<int>(v);
        }
        return c[2] * 1024 + c[1] * 32 + c[0];
    }
    int Add(const Vec3d& p, int t) {
        const int c = Cell(p);
        for (std::size_t v = 0; v < out.size(); ++v)
            if (cell[v] == c && tag[v] == t && (p - out[v]).Length() < tol) return static_cast<int>(v);
        out.push_back(p);
        tag.push_back(t);
        cell.push_back(c);
        return static_cast<int>(out.size()) - 1;
    }
};

TEST(VertexJoin, AgreesWithTheDirectRuleOnCrowdedAndBorderlineInput) {
    const struct {
        const char* name;
        Vec3d lo, hi;   // the joiner's box
        Vec3d from, to; // where the points lie
        double tol;
        bool flat;
    } cases[] = {
        {"unit box", {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {1, 1, 1}, 0.00001, false},
        {"flat", {-1, -1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, 1, 0}, 0.00001, true},
        // A far point stretches the box: everything else crowds into one cell.
        {"one crowded cell", {0, 0, 0}, {1000, 1000, 1000}, {0, 0, 0}, {1, 1, 1}, 0.00001, false},
        {"crowded and coarse", {-500, -500, -500}, {500, 500, 500}, {0, 0, 0}, {2, 2, 2}, 0.01, false},
        {"zero tolerance", {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {1, 1, 1}, 0.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(21);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        std::uniform_real_distribution<double> unit(-1.0, 1.0);
        std::vector<Vec3d> base;
        for (int k = 0; k < 300; ++k) {
            Vec3d p{c.from.x + (c.to.x - c.from.x) * u(rng), c.from.y + (c.to.y - c.from.y) * u(rng),
                    c.flat ? 0.0 : c.from.z + (c.to.z - c.from.z) * u(rng)};
            base.push_back(p);
        }
        VertexJoin j;
        j.Init(c.lo, c.hi, 10, c.tol);
        ReferenceJoin r{c.lo, c.hi, c.tol, {}, {}, {}};
        for (int k = 0; k < 3000; ++k) {
            const Vec3d& b = base[static_cast<std::size_t>(k) % base.size()];
            // Copies at distances around the tolerance, in random directions.
            const double reach = c.tol * (k % 3 == 0 ? 0.5 : (k % 3 == 1 ? 0.999999 : 1.000001));
            Vec3d d{unit(rng), unit(rng), c.flat ? 0.0 : unit(rng)};
            d = d.Normalized() * reach;
            const Vec3d p = k < 300 ? b : b + d;
            const int t = static_cast<int>(k % 7 == 0);
            ASSERT_EQ(j.AddVertex(p, t), r.Add(p, t)) << k;
        }
        EXPECT_EQ(j.VertexCount(), static_cast<int>(r.out.size()));
        EXPECT_EQ(j.Release(), r.out);
    }
}

}  // namespace
