// Element benchmarks: quadtree subdivision with output polygons, push-pull over a deep tree
// (run once per gather of the solver), and vertex plus mesh joining of a large grid of quads.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "rad/ElemTestMesh.h"
#include "rad/HaarElem.h"

namespace {

// Subdivides a unit quad uniformly to the given depth, then builds the output polygons of
// every leaf.
void BM_SubdivideAndOutput(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    std::size_t polygons = 0;
    for (auto _ : state) {
        ElemTestMesh<HaarElem> m;
        HaarElem* e = m.AddPolygon({{0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
        for (int d = 0; d < depth; ++d) e->Subdivide();
        std::vector<HierElem*> leaves;
        e->CollectLeaves(leaves);
        polygons = 0;
        for (HierElem* l : leaves) polygons += l->FinalPolygons().size();
        benchmark::DoNotOptimize(polygons);
    }
    state.counters["leaves"] = static_cast<double>(polygons);
    state.counters["leaves/s"] = benchmark::Counter(static_cast<double>(polygons) * state.iterations(),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SubdivideAndOutput)->Arg(4)->Arg(6)->Unit(benchmark::kMillisecond);

void BM_PushPull(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    ElemTestMesh<HaarElem> m;
    m.record.emission = {1, 1, 1};
    HaarElem* e = m.AddPolygon({{0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    e->reflectance = {0.5f, 0.5f, 0.5f};
    std::vector<HierElem*> level{e};
    for (int d = 0; d < depth; ++d) {
        std::vector<HierElem*> next;
        for (HierElem* x : level) {
            auto* h = static_cast<HaarElem*>(x->AsSolverElem());
            h->Subdivide();
            h->flags |= HRElem::kSubdividedFlag;
            for (int i = 0; i < 4; ++i) next.push_back(h->Child(i));
        }
        level = std::move(next);
    }
    for (HierElem* x : level) static_cast<HaarElem*>(x->AsSolverElem())->gathered = {0.1f, 0.2f, 0.3f};
    for (auto _ : state) {
        e->SaveAndClearRadiosity();
        e->PushPull();
        benchmark::DoNotOptimize(e->RadiosityChange());
    }
    state.counters["nodes/s"] = benchmark::Counter(
        static_cast<double>((level.size() * 4 - 1) / 3) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PushPull)->Arg(6)->Arg(8)->Unit(benchmark::kMicrosecond);

// An n x n grid of unit quads, each with its own four corners, joined into one mesh.
void BM_JoinGrid(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        ElemTestMesh<HierElem> m;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                m.AddPolygon({{double(x), double(y + 1), 0},
                              {double(x), double(y), 0},
                              {double(x + 1), double(y), 0},
                              {double(x + 1), double(y + 1), 0}});
        state.ResumeTiming();
        m.JoinVertices();
        benchmark::DoNotOptimize(m.JoinMesh());
    }
    state.counters["elements/s"] =
        benchmark::Counter(static_cast<double>(n) * n * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_JoinGrid)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
