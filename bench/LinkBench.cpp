// Cost of the link operations on a furnished room (the solve benchmark's room with 100
// boxes, set up as a solve does it, visibility grid included): the exact point form factor,
// making a mesh link and a generic link (form factor plus 16 visibility rays), building the
// cluster octree, and one refinement, gather and push-pull from the root's self link.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "rad/Cluster.h"
#include "rad/HRLink.h"
#include "rad/PhysicsScenes.h"
#include "rad/RadControl.h"
#include "scene/Scene.h"
#include "scene/SceneUtilities.h"

namespace {

// The room, its method and its solver elements, built once.
struct Room {
    RadControl control;
    Scene scene;
    std::unique_ptr<HierRad> method;
    std::vector<HRMeshElem*> elems;
    std::vector<HRElem*> top;
    // Pairs of elements that face each other, so that every link is made in full.
    std::vector<std::pair<HRMeshElem*, HRMeshElem*>> pairs;

    Room() {
        RadControl::SetInstance(&control);
        physics::BuildScene(physics::RoomWithBoxes(100), scene);
        SceneUtilities::ProcessObjects(scene);
        SceneUtilities::ValidateSceneGeometry(scene);
        method = std::make_unique<HierRad>();
        method->SetScene(scene);
        for (const auto& e : method->Elements()) {
            elems.push_back(e->AsSolverElem());
            top.push_back(e->AsSolverElem());
        }
        std::uint32_t state = 12345;
        while (pairs.size() < 4096) {
            state = state * 1664525u + 1013904223u;
            HRMeshElem* a = elems[(state >> 8) % elems.size()];
            state = state * 1664525u + 1013904223u;
            HRMeshElem* b = elems[(state >> 8) % elems.size()];
            if (a != b && HaarLink::ElementFormFactor(*a, *b) > 0.0) pairs.emplace_back(a, b);
        }
    }
};

Room& TheRoom() {
    static Room room;
    return room;
}

void BM_ExactFormFactor(benchmark::State& state) {
    Room& room = TheRoom();
    std::size_t k = 0;
    for (auto _ : state) {
        const auto& [a, b] = room.pairs[k++ % room.pairs.size()];
        benchmark::DoNotOptimize(a->ExactFormFactor(b->center, b->normal));
    }
}
BENCHMARK(BM_ExactFormFactor);

template <class LinkClass>
void BM_MakeLink(benchmark::State& state) {
    Room& room = TheRoom();
    room.control.visibilityMode = static_cast<int>(state.range(0));
    std::size_t k = 0;
    const std::int64_t rays = room.control.rayCounter;
    for (auto _ : state) {
        const auto& [a, b] = room.pairs[k++ % room.pairs.size()];
        LinkClass link;
        benchmark::DoNotOptimize(link.MakeLink(a, b, nullptr, false));
    }
    state.counters["rays/link"] = benchmark::Counter(static_cast<double>(room.control.rayCounter - rays) /
                                                     static_cast<double>(state.iterations()));
    room.control.visibilityMode = 3;
}
BENCHMARK_TEMPLATE(BM_MakeLink, HaarLink)->Arg(0)->Arg(1)->Arg(3);
BENCHMARK_TEMPLATE(BM_MakeLink, GenLink)->Arg(0)->Arg(3);

void BM_ClusterBuild(benchmark::State& state) {
    Room& room = TheRoom();
    for (auto _ : state) {
        Cluster root;
        root.CreateRoot(room.top);
        benchmark::DoNotOptimize(root.Area());
    }
    state.counters["elements"] = static_cast<double>(room.top.size());
}
BENCHMARK(BM_ClusterBuild);

// One refinement from the root's self link (depth budget 32, default thresholds), one
// gather and push-pull; the links and subdivisions are undone after each run.
void BM_RefineAndGather(benchmark::State& state) {
    Room& room = TheRoom();
    room.control.depthBudget = 32;
    std::int64_t links = 0;
    for (auto _ : state) {
        HRLink::ResetLinkCounters();
        Cluster root;
        root.CreateRoot(room.top);
        auto self = std::make_unique<GenLink>();
        self->MakeLink(&root, &root, nullptr, false);
        root.AddLinkFront(self.release());
        root.InitRadiosity();
        bool changed = false;
        root.RefineLinks(changed);
        root.GatherTree();
        root.SaveAndClearRadiosity();
        root.PushPull();
        state.PauseTiming();
        int counts[5] = {0, 0, 0, 0, 0};
        root.CountStats(counts);
        links = counts[0];
        for (HRElem* e : room.top) e->ClearHierarchy();
        root.ClearHierarchy();
        state.ResumeTiming();
    }
    state.counters["links"] = static_cast<double>(links);
}
BENCHMARK(BM_RefineAndGather)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
