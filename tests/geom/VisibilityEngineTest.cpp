// Tests of the visibility engines: both against brute force over every triangle on random
// segments and rays, sidedness / exclusion / ignore rules on single triangles, and the grid
// answering many threads at once (nested grids prepared lazily) the same as one thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "BruteRayCast.h"
#include "SceneBuilders.h"
#include "geom/VisibilityEngine.h"

namespace {

using scenes::TriangleSoup;

std::vector<VisibilityEngineKind> Kinds() {
    std::vector<VisibilityEngineKind> kinds{VisibilityEngineKind::Grid};
    if (VisibilityEngine::EmbreeBuiltIn()) kinds.push_back(VisibilityEngineKind::Embree);
    return kinds;
}

struct Loaded {
    TriangleSoup soup;
    RT_Object object;
    std::vector<bool> twoSidedHit, twoSidedOccl;

    explicit Loaded(TriangleSoup s) : soup(std::move(s)) {
        scenes::FillObject(soup, object, 0);
        twoSidedHit.assign(soup.triangles.size(), false);
        twoSidedOccl.assign(soup.triangles.size(), false);
    }
    void SetFlags(int i, std::uint8_t flags) {
        object.Triangle(i).flags = flags;
        twoSidedHit[static_cast<std::size_t>(i)] = (flags & kTriTwoSidedHit) != 0;
        twoSidedOccl[static_cast<std::size_t>(i)] = (flags & kTriTwoSidedOccl) != 0;
    }
    std::unique_ptr<VisibilityEngine> Engine(VisibilityEngineKind kind) {
        Vec3d lo, hi;
        soup.Bounds(lo, hi);
        return VisibilityEngine::Create(kind, object, lo, hi);
    }
};

// Whether the segment is blocked, decided with a margin wide enough for single precision:
// -1 when some crossing lies within `tol` (relative) of an edge, of an end or grazes the plane.
int ClearlyBlocked(const Loaded& w, const Vec3d& a, const Vec3d& b, int exclude, double tol) {
    const Vec3d d = b - a;
    bool close = false;
    for (int i = 0; i < w.soup.TriangleCount(); ++i) {
        if (i == exclude) continue;
        const brute::Crossing c = brute::Cross3(w.soup, i, a, d);
        if (!c.valid) continue;
        if (!c.front && !w.twoSidedOccl[static_cast<std::size_t>(i)]) continue;
        const Vec3d n = Cross(w.soup.P(i, 1) - w.soup.P(i, 0), w.soup.P(i, 2) - w.soup.P(i, 0));
        const bool grazing = std::fabs(Dot(n, d)) < tol * n.Length() * d.Length();
        if (!(c.t > -tol && c.t < 1 + tol)) continue;
        if (c.margin >= tol && !grazing && c.t > tol && c.t < 1 - tol) return 1;
        if (c.margin > -tol) close = true;
    }
    return close ? -1 : 0;
}

TEST(VisibilityEngineTest, BlockedSegmentsAndFirstHitsMatchBruteForceForBothEngines) {
    // A room of boxes with random one- and two-sided triangles, segments between points just off
    // the surfaces (as the solver casts them) and through the volume, some with an excluded
    // triangle.
    Loaded w(scenes::RoomOfBoxes(30, 5, 0.02, 0.15));
    std::mt19937 flagRng(11);
    for (int i = 0; i < w.soup.TriangleCount(); ++i) {
        const unsigned k = flagRng() % 4;
        w.SetFlags(i, static_cast<std::uint8_t>((k & 1 ? kTriTwoSidedHit : 0) | (k & 2 ? kTriTwoSidedOccl : 0)));
    }
    Vec3d lo, hi;
    w.soup.Bounds(lo, hi);
    for (VisibilityEngineKind kind : Kinds()) {
        std::unique_ptr<VisibilityEngine> engine = w.Engine(kind);
        ASSERT_EQ(engine->Kind(), kind);
        // The grid answers in double precision: only cases within 1e-9 are left out. Embree works
        // in single precision: cases within 1e-5 of an edge or end are left out.
        const double tol = kind == VisibilityEngineKind::Grid ? 1e-9 : 1e-5;
        std::mt19937 rng(77);
        int compared = 0, blocked = 0, mismatches = 0, hitsCompared = 0, hitMismatches = 0;
        for (int round = 0; round < 1500; ++round) {
            const scenes::SurfacePoint p = scenes::RandomSurfacePoint(w.soup, rng);
            const scenes::SurfacePoint q = scenes::RandomSurfacePoint(w.soup, rng);
            const Vec3d a = round % 3 == 2 ? scenes::RandomPoint(rng, lo, hi) : p.p + p.normal * 1e-6;
            const Vec3d b = q.p + q.normal * 1e-6;
            const int exclude = round % 5 == 0 ? static_cast<int>(rng() % w.soup.TriangleCount()) : -1;
            const RT_Triangle* ex = exclude >= 0 ? &w.object.Triangle(exclude) : nullptr;
            const int want = ClearlyBlocked(w, a, b, exclude, tol);
            if (want >= 0) {
                ++compared;
                blocked += want;
                if (engine->Occluded(a, b, ex) != (want == 1)) ++mismatches;
            }
            // First hit from the same start towards the end point, and beyond.
            const brute::Hit h = brute::FirstHit(w.soup, w.twoSidedHit, a, b - a, exclude);
            RT_Hit got;
            engine->FirstHit(a, b - a, got, ex);
            if (!h.ambiguous) {
                // Embree's distance is single precision; the triangle must match unless another
                // crossing lies within that precision.
                const int gotIndex = got.triangle != nullptr ? got.triangle->index : -1;
                if (gotIndex == h.triangle) {
                    ++hitsCompared;
                    // Single precision moves a hit by some 1e-7 of the scene across the
                    // plane, which along a ray at a glancing angle is far more: allow 1e-6 over
                    // the cosine of the angle (and 1e-9 relative for the grid).
                    double allowed = 1e-9 * (1.0 + h.t);
                    if (gotIndex >= 0 && kind == VisibilityEngineKind::Embree) {
                        const Vec3d n = Cross(w.soup.P(gotIndex, 1) - w.soup.P(gotIndex, 0),
                                              w.soup.P(gotIndex, 2) - w.soup.P(gotIndex, 0));
                        const double cosine = std::fabs(Dot(n, b - a)) / (n.Length() * (b - a).Length());
                        allowed = 1e-6 / std::max(cosine, 1e-6) / (b - a).Length();
                    }
                    if (gotIndex >= 0 && std::fabs(got.distance - h.t) > allowed) {
                        ++hitMismatches;
                        ADD_FAILURE() << "round " << round << ": t=" << got.distance << ", brute t=" << h.t;
                    }
                } else if (kind == VisibilityEngineKind::Grid) {
                    ++hitsCompared;
                    ++hitMismatches;
                    ADD_FAILURE() << "round " << round << ": grid " << gotIndex << ", brute " << h.triangle;
                } else {
                    // Single precision cannot call a hit within 1e-5 of an edge, nor tell apart
                    // two crossings within 1e-5 of each other: such cases are left out.
                    const brute::Crossing best = brute::Cross3(w.soup, h.triangle >= 0 ? h.triangle : 0, a, b - a);
                    const brute::Crossing have = gotIndex >= 0 ? brute::Cross3(w.soup, gotIndex, a, b - a) : brute::Crossing{};
                    const bool close = (h.triangle >= 0 && best.margin < 1e-5) || (gotIndex >= 0 && have.margin < 1e-5) ||
                                       (h.triangle >= 0 && gotIndex >= 0 && std::fabs(have.t - h.t) <= 1e-5 * (1.0 + h.t));
                    if (!close) {
                        ++hitsCompared;
                        ++hitMismatches;
                        ADD_FAILURE() << "round " << round << ": embree " << gotIndex << " t=" << got.distance
                                      << ", brute " << h.triangle << " t=" << h.t;
                    }
                }
            }
        }
        SCOPED_TRACE(engine->Name());
        EXPECT_GT(compared, 1000);
        EXPECT_GT(blocked, compared / 20);          // both outcomes are represented
        EXPECT_LT(blocked, compared - compared / 20);
        EXPECT_EQ(mismatches, 0);
        EXPECT_GT(hitsCompared, 1000);
        EXPECT_EQ(hitMismatches, 0);
    }
}

TEST(VisibilityEngineTest, SidednessExclusionAndIgnoredTrianglesFollowTheFlags) {
    // One triangle in the plane z = 0 facing +z, segments and rays crossing it from either side.
    struct Case {
        std::uint8_t flags;
        bool fromFront;  // the query comes from +z
        bool excluded;
        bool blocked;
        bool hit;
    };
    const Case cases[] = {
        {0, true, false, true, true},
        {0, false, false, false, false},
        {kTriTwoSidedOccl, false, false, true, false},
        {kTriTwoSidedHit, false, false, false, true},
        {kTriTwoSidedOccl | kTriTwoSidedHit, false, false, true, true},
        {kTriTwoSidedOccl | kTriTwoSidedHit, true, true, false, false},
        {kTriIgnore, true, false, false, false},
        {kTriIgnore | kTriTwoSidedOccl, false, false, false, false},
    };
    for (const Case& c : cases) {
        TriangleSoup soup;
        soup.AddTriangle({-1, -1, 0}, {1, -1, 0}, {0, 1, 0});
        // A far wall, so that the grid has a box with depth.
        soup.AddTriangle({-1, -1, -5}, {0, 1, -5}, {1, -1, -5});
        Loaded w(std::move(soup));
        w.object.Triangle(0).flags = c.flags;
        for (VisibilityEngineKind kind : Kinds()) {
            std::unique_ptr<VisibilityEngine> e = w.Engine(kind);
            SCOPED_TRACE(std::string(e->Name()) + " flags " + std::to_string(c.flags));
            const Vec3d a(0.1, 0.0, c.fromFront ? 0.5 : -0.5);
            const Vec3d b(0.1, 0.0, c.fromFront ? -0.5 : 0.5);
            const RT_Triangle* ex = c.excluded ? &w.object.Triangle(0) : nullptr;
            EXPECT_EQ(e->Occluded(a, b, ex), c.blocked);
            // The open segment: ending exactly on the plane, or stopping short, is not blocked.
            EXPECT_FALSE(e->Occluded(a, Vec3d(0.1, 0.0, 0.0), ex));
            EXPECT_FALSE(e->Occluded(a, Vec3d(0.1, 0.0, c.fromFront ? 0.1 : -0.1), ex));
            RT_Hit hit;
            const bool any = e->FirstHit(a, b - a, hit, ex);
            EXPECT_EQ(any && hit.triangle == &w.object.Triangle(0), c.hit);
            if (c.hit) {
                EXPECT_NEAR(hit.distance, 0.5, 1e-6);
            }
            // A degenerate segment is never blocked.
            EXPECT_FALSE(e->Occluded(a, a, ex));
        }
    }
}

TEST(VisibilityEngineTest, GridAnswersFromManyThreadsAsFromOne) {
    // A dense cluster nests grids two levels deep; they are prepared by whichever query first
    // reaches them, here from four threads at once.
    const TriangleSoup soup = scenes::RoomWithDenseCluster(7);
    std::vector<Vec3d> from, to;
    std::mt19937 rng(3);
    const Vec3d target(0.102, -0.131, 0.073);
    for (int i = 0; i < 4000; ++i) {
        const scenes::SurfacePoint p = scenes::RandomSurfacePoint(soup, rng);
        from.push_back(p.p + p.normal * 1e-6);
        to.push_back(i % 2 ? target + scenes::RandomUnit(rng) * 0.01 : scenes::RandomSurfacePoint(soup, rng).p);
    }
    std::vector<char> serial(from.size()), parallel(from.size());
    std::vector<double> serialT(from.size()), parallelT(from.size());
    {
        Loaded w{TriangleSoup(soup)};
        std::unique_ptr<VisibilityEngine> e = w.Engine(VisibilityEngineKind::Grid);
        for (std::size_t i = 0; i < from.size(); ++i) {
            serial[i] = e->Occluded(from[i], to[i]);
            RT_Hit h;
            e->FirstHit(from[i], to[i] - from[i], h);
            serialT[i] = h.triangle ? h.distance : -1.0;
        }
    }
    Loaded w{TriangleSoup(soup)};
    std::unique_ptr<VisibilityEngine> e = w.Engine(VisibilityEngineKind::Grid);
    auto* grid = &static_cast<GridEngine&>(*e).Grid();
    for (int i = 0; i < grid->ChildCount(); ++i) ASSERT_TRUE(grid->Child(i)->IsDirty());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Thread t takes every fourth segment; odd threads walk their share backwards, so
            // that the threads race into the nested grids from different ends.
            const std::size_t n = from.size() / 4;
            for (std::size_t j = 0; j < n; ++j) {
                const std::size_t k = 4 * ((t % 2) ? n - 1 - j : j) + static_cast<std::size_t>(t);
                parallel[k] = e->Occluded(from[k], to[k]);
                RT_Hit h;
                e->FirstHit(from[k], to[k] - from[k], h);
                parallelT[k] = h.triangle ? h.distance : -1.0;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(serial, parallel);
    EXPECT_EQ(serialT, parallelT);
    int blocked = 0;
    for (char b : serial) blocked += b;
    EXPECT_GT(blocked, 100);
    EXPECT_GT(static_cast<int>(serial.size()) - blocked, 100);
}

}  // namespace
