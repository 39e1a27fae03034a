// HRElem: construction numbering, push-pull and statistics over a subtree.
#include "rad/HRElem.h"

#include "rad/Parallel.h"

namespace {

// Elements of one level per task at least: the work per element is small.
constexpr std::size_t kLevelGrain = 64;

}  // namespace

HRElem::HRElem() : id(static_cast<std::int32_t>(nextId++)) {}

HRElem::~HRElem() { DeleteLinks(); }

void HRElem::PushPull() {
    AddGathered();
    if (IsLeaf()) {
        CalcLeafRadiosity();
        return;
    }
    Push();
    ForEachChildDo([](HRElem& c) { c.PushPull(); });
    Pull();
}

std::vector<std::vector<HRElem*>> HRElem::Levels() {
    std::vector<std::vector<HRElem*>> levels;
    levels.push_back({this});
    while (true) {
        std::vector<HRElem*> next;
        for (HRElem* e : levels.back()) e->ForEachChildDo([&next](HRElem& c) { next.push_back(&c); });
        if (next.empty()) break;
        levels.push_back(std::move(next));
    }
    return levels;
}

void HRElem::PushPullParallel() {
    const std::vector<std::vector<HRElem*>> levels = Levels();
    // Down: each element takes what its parent pushed plus what it gathered, and pushes on.
    for (const std::vector<HRElem*>& level : levels) {
        parallel::For(level.size(), kLevelGrain, [&level](std::size_t i) {
            HRElem* e = level[i];
            e->AddGathered();
            if (e->IsLeaf()) {
                e->CalcLeafRadiosity();
            } else {
                e->Push();
            }
        });
    }
    // Up: each inner element pulls from its children, deepest first.
    for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
        const std::vector<HRElem*>& level = *it;
        parallel::For(level.size(), kLevelGrain, [&level](std::size_t i) {
            if (!level[i]->IsLeaf()) level[i]->Pull();
        });
    }
}

void HRElem::CountStats(int counts[5]) {
    counts[0] += LinkCount();
    if (flags & kMeshElemFlag)
        counts[1] += 1;
    else if (flags & kClusterFlag)
        counts[2] += 1;
    else if (flags & kThirdKindFlag)
        counts[3] += 1;
    else
        counts[4] += 1;
    ForEachChildDo([counts](HRElem& c) { c.CountStats(counts); });
}
