// Ray-casting speed of the visibility grids on a room holding many boxes (about 100,000
// triangles): blocked-segment queries between points just off two surfaces that face each other,
// as the solver casts them, and first-hit queries along the same segments. Reports rays per second.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "geom/SceneBuilders.h"
#include "geom/RT_Grid.h"

namespace {

constexpr int kBoxes = 8300;  // 12 triangles each, plus the room
constexpr int kSegments = 1 << 16;

struct Bench {
    scenes::TriangleSoup soup;
    RT_Object object;
    std::unique_ptr<RT_Grid> grid;
    std::vector<Vec3d> from, to;

    Bench() {
        soup = scenes::RoomOfBoxes(kBoxes, 17, 0.003, 0.02);
        scenes::FillObject(soup, object, kTriTwoSidedOccl);
        grid = MakeGrid();
        std::mt19937 rng(99);
        while (static_cast<int>(from.size()) < kSegments) {
            const scenes::SurfacePoint p = scenes::RandomSurfacePoint(soup, rng);
            const scenes::SurfacePoint q = scenes::RandomSurfacePoint(soup, rng);
            // The solver only asks about surfaces that face each other.
            if (Dot(q.p - p.p, p.normal) <= 0.0 || Dot(p.p - q.p, q.normal) <= 0.0) continue;
            from.push_back(p.p + p.normal * 1e-6);
            to.push_back(q.p + q.normal * 1e-6);
        }
        // Nested grids prepare on first use: reach them all before timing.
        for (int i = 0; i < kSegments; ++i) {
            grid->IsOccluded(from[i], to[i]);
            grid->FindHit(from[i], to[i] - from[i]);
        }
    }

    std::unique_ptr<RT_Grid> MakeGrid() {
        auto g = std::make_unique<RT_Grid>();
        g->AddObject(&object);
        Vec3d lo, hi;
        soup.Bounds(lo, hi);
        g->SetBounds(lo, hi);
        g->PrepareGrid();
        return g;
    }
};

Bench& Scene() {
    static Bench bench;
    return bench;
}

void BM_IsOccluded(benchmark::State& state) {
    Bench& b = Scene();
    int i = 0;
    std::int64_t blocked = 0;
    for (auto _ : state) {
        blocked += b.grid->IsOccluded(b.from[i], b.to[i]);
        i = (i + 1) & (kSegments - 1);
    }
    state.counters["rays/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["blocked"] = static_cast<double>(blocked) / static_cast<double>(state.iterations());
    state.counters["triangles"] = b.soup.TriangleCount();
}
BENCHMARK(BM_IsOccluded);

void BM_FindHit(benchmark::State& state) {
    Bench& b = Scene();
    int i = 0;
    std::int64_t hits = 0;
    for (auto _ : state) {
        hits += b.grid->FindHit(b.from[i], b.to[i] - b.from[i]) != nullptr;
        i = (i + 1) & (kSegments - 1);
    }
    state.counters["rays/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["hit"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FindHit);

// Building the top grid and its first nested level (deeper levels wait for queries).
void BM_Prepare(benchmark::State& state) {
    Bench& b = Scene();
    for (auto _ : state) benchmark::DoNotOptimize(b.MakeGrid());
    state.counters["triangles"] = b.soup.TriangleCount();
    state.counters["MB"] = static_cast<double>(b.grid->BytesUsed()) / 1e6;  // after every query
    state.counters["nested"] = b.grid->ChildCount();
}
BENCHMARK(BM_Prepare)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
