// HRElem: construction numbering, push-pull and statistics over a subtree.
#include "rad/HRElem.h"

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
