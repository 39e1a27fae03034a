// The element operations that work on links: refinement of the links gathered into a
// subtree, gathering, the generic visibility of two elements, deleting links, and for mesh
// elements the child links of a split and the final gather below the solver's leaves.
#include <algorithm>
#include <memory>
#include <numbers>
#include <vector>

#include "rad/HRElem.h"
#include "rad/HRLink.h"
#include "rad/HRMeshElem.h"
#include "rad/Parallel.h"
#include "rad/RadControl.h"
#include "report/ErrorLog.h"

namespace {

// A split type that no oracle gives: an internal fault.
constexpr int kCodeInternal = 0;

bool ValidSplit(int type) {
    return type == HRLink::kSplitSource || type == HRLink::kSplitReceiver || type == HRLink::kSplitBoth;
}

}  // namespace

// --- HRElem ---

void HRElem::DeleteLinks() {
    for (HRLink* link : links) delete link;
    links.clear();
}

namespace {

// Links decided before their child links are made, at most.
constexpr std::size_t kRefineChunk = 4096;

// A link waiting for the oracle, with the split depth it may still use. The link is owned.
struct RefineItem {
    HRLink* link;
    int depth;
};

// A child link to make: its ends, the split link it comes from, and its depth.
struct ChildPlan {
    HRElem* from;
    HRElem* to;
    const HRLink* parent;
    int depth;
};

// Every link of the subtree, children before their parent (the order RefineLinks has always
// taken them in), taken out of the elements' lists.
void TakeLinks(HRElem& e, int depth, std::vector<RefineItem>& out) {
    e.ForEachChildDo([&out, depth](HRElem& c) { TakeLinks(c, depth, out); });
    for (HRLink* link : e.links) out.push_back({link, depth});
    e.links.clear();
}

}  // namespace

void HRElem::RefineLinks(bool& changed) {
    // Refinement in rounds: the oracle looks at every link of the round and the splits are laid
    // out on this thread (subdividing elements, which changes the mesh); then the child links,
    // whose form factors and visibility rays are the costly part, are made on all threads; the
    // child links are the next round. Every link gets the decisions it would get in a
    // depth-first walk, so the links are the same at any thread count; only the order in which
    // they join their receivers' lists is that of the rounds.
    std::vector<RefineItem> items;
    TakeLinks(*this, RadControl::Instance().depthBudget, items);
    std::vector<RefineItem> nextItems;
    std::vector<HRLink*> split;  // links replaced by their children, deleted after their chunk
    std::vector<ChildPlan> plans;
    std::vector<HRLink*> made;
    std::vector<HRElem*> kidsA, kidsB;
    try {
        while (!items.empty()) {
            nextItems.clear();
            // A round is taken in chunks of a fixed number of links, so that the split links and
            // the plans held at once stay bounded; each chunk still gives thousands of child
            // links to make in parallel.
            for (std::size_t chunk = 0; chunk < items.size(); chunk += kRefineChunk) {
                const std::size_t chunkEnd = std::min(items.size(), chunk + kRefineChunk);
                plans.clear();
                for (std::size_t next = chunk; next < chunkEnd; ++next) {
                    const RefineItem item = items[next];
                    HRLink* link = item.link;
                    int decision = HRLink::kKeep;
                    if (item.depth > 0 && !HRLink::RefinementStopped()) decision = link->Oracle();
                    items[next].link = nullptr;
                    if (!ValidSplit(decision)) {
                        // Kept (also for a decision no oracle should give, so that no light is lost).
                        link->to->AddLinkFront(link);
                        continue;
                    }
                    changed = true;
                    split.push_back(link);
                    const int depth = item.depth - 1;
                    const std::size_t first = plans.size();
                    if (decision == HRLink::kSplitReceiver) {
                        link->to->SplitChildren(kidsA);
                        for (HRElem* c : kidsA) plans.push_back({link->from, c, link, depth});
                    } else if (decision == HRLink::kSplitSource) {
                        link->from->SplitChildren(kidsA);
                        for (HRElem* c : kidsA) plans.push_back({c, link->to, link, depth});
                    } else {
                        // A self link: every pair of children, both ways.
                        link->to->SplitChildren(kidsA);
                        kidsB = kidsA;
                        for (HRElem* c : kidsB)
                            for (HRElem* c2 : kidsA) plans.push_back({c2, c, link, depth});
                    }
                    // Counted now, so that a stop (or the link limit) reached here keeps the
                    // links decided after this one.
                    for (std::size_t k = first; k < plans.size(); ++k) link->CountChildLink();
                }
                made.assign(plans.size(), nullptr);
                parallel::For(plans.size(), 8, [&](std::size_t k) {
                    made[k] = plans[k].parent->MakeChildLink(plans[k].from, plans[k].to);
                });
                for (std::size_t k = 0; k < plans.size(); ++k) {
                    if (made[k] != nullptr) nextItems.push_back({made[k], plans[k].depth});
                    made[k] = nullptr;
                }
                for (HRLink* link : split) delete link;
                split.clear();
            }
            items.swap(nextItems);
        }
    } catch (...) {
        // Running out of memory: the links not yet refined stay with their receivers.
        for (std::vector<RefineItem>* list : {&items, &nextItems}) {
            for (RefineItem& item : *list) {
                if (item.link != nullptr && item.link->to != nullptr) item.link->to->AddLinkFront(item.link);
                item.link = nullptr;
            }
        }
        for (HRLink* link : made) delete link;
        for (HRLink* link : split) delete link;
        throw;
    }
}

bool HRElem::RefineLink(HRLink* link, int depth) {
    if (link == nullptr) return false;
    std::unique_ptr<HRLink> owned(link);
    int decision = HRLink::kKeep;
    if (depth > 0 && !HRLink::RefinementStopped()) decision = link->Oracle();
    if (!ValidSplit(decision)) {
        // Kept (also for a decision no oracle should give, so that no light is lost).
        links.push_front(owned.release());
        return false;
    }
    if (decision == HRLink::kSplitSource) {
        link->from->MakeChildLinks(this, link, decision, depth - 1);
    } else {
        MakeChildLinks(link->from, link, decision, depth - 1);
    }
    return true;  // the split link is deleted here; its children replace it
}

void HRElem::GatherTree() {
    ForEachChildDo([](HRElem& c) { c.GatherTree(); });
    ClearGathered();
    for (HRLink* link : links) link->Gather();
}

void HRElem::GatherTreeParallel() {
    const std::vector<std::vector<HRElem*>> levels = Levels();
    for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
        const std::vector<HRElem*>& level = *it;
        parallel::For(level.size(), 64, [&level](std::size_t i) {
            HRElem* e = level[i];
            e->ClearGathered();
            for (HRLink* link : e->links) link->Gather();
        });
    }
}

double HRElem::Visibility(HRElem* other) {
    if (other == nullptr) return 0.0;
    if (RadControl::Instance().visibilityMode == 0 || other == this) return 1.0;
    Vec3d mine[kJitteredCount];
    Vec3d theirs[kJitteredCount];
    JitteredPoints(other, mine);
    other->JitteredPoints(this, theirs);
    const int blocked = HRLink::SegmentsBlocked(mine, theirs, kJitteredCount);
    return (HRLink::kVisibilityRays - blocked) * HRLink::kRayWeight;
}

// --- HRMeshElem ---

void HRMeshElem::SplitChildren(std::vector<HRElem*>& out) {
    out.clear();
    if (IsLeaf()) {
        if (!HasChildren()) Subdivide();
        if (!HasChildren()) return;  // the element cannot be split (reported by Subdivide)
        flags |= kSubdividedFlag;
        Push();
    }
    for (int i = 0; i < 4; ++i) {
        if (HRMeshElem* c = SolverChild(i)) out.push_back(c);
    }
}

void HRMeshElem::MakeChildLinks(HRElem* other, HRLink* link, int type, int depth) {
    if (other == nullptr || link == nullptr) return;
    if (!ValidSplit(type)) {
        ErrorLog::Report(kCodeInternal);
        return;
    }
    if (IsLeaf()) {
        if (!HasChildren()) Subdivide();
        if (!HasChildren()) return;  // the element cannot be split (reported by Subdivide)
        flags |= kSubdividedFlag;
        Push();
    }
    HRElem* kids[4];
    int count = 0;
    for (int i = 0; i < 4; ++i) {
        if (HRMeshElem* c = SolverChild(i)) kids[count++] = c;
    }
    if (type == HRLink::kSplitBoth) {
        // A self link: every pair of children, both ways.
        for (int k = 0; k < count; ++k) other->MakeChildLinks(kids[k], link, HRLink::kSplitSource, depth);
        return;
    }
    RefineChildLinks(other, link, type, depth, kids, static_cast<std::size_t>(count));
}

void HRElem::RefineChildLinks(HRElem* other, HRLink* link, int type, int depth, HRElem* const* kids,
                              std::size_t count) {
    // The child links are counted here, made (form factors and visibility rays, the costly
    // part) on all threads, and refined one after another in child order: the same links in
    // the same order at any thread count.
    for (std::size_t k = 0; k < count; ++k) link->CountChildLink();
    std::vector<HRLink*> made(count, nullptr);
    const bool receiverSplit = type == HRLink::kSplitReceiver;
    try {
        parallel::For(count, 1, [&](std::size_t k) {
            made[k] = receiverSplit ? link->MakeChildLink(other, kids[k]) : link->MakeChildLink(kids[k], other);
        });
    } catch (...) {
        for (HRLink* l : made) delete l;
        throw;
    }
    for (std::size_t k = 0; k < count; ++k) {
        HRLink* child = made[k];
        made[k] = nullptr;
        try {
            (receiverSplit ? kids[k] : other)->RefineLink(child, depth);
        } catch (...) {
            for (HRLink* l : made) delete l;
            throw;
        }
    }
}

void HRMeshElem::FinalGather(GatherStack& stack) {
    const RadControl& rc = RadControl::Instance();
    const int levels = rc.bestLevels;
    if (levels <= 0) {
        SetFinalColor();
        return;
    }
    const bool pushed = !links.empty();
    if (pushed) stack.lists.push_back(&links);

    bool split = !IsLeaf();
    if (!split && stack.depth < levels) {
        if (!HasChildren()) Subdivide();
        split = HasChildren();  // an element that cannot be split is gathered as it is
        if (split) {
            // A solver leaf above the final-gather depth: one more level below it.
            flags |= kSubdividedFlag;
            ++stack.depth;
            ForEachChildDo([&stack](HRElem& c) { c.FinalGather(stack); });
            --stack.depth;
        }
    } else if (split) {
        ForEachChildDo([&stack](HRElem& c) { c.FinalGather(stack); });
    }

    if (!split) {
        if (stack.jobs != nullptr) {
            stack.jobs->push_back(GatherJob{this, stack.lists});
        } else {
            GatherColor(stack.lists);
        }
    }
    if (pushed) stack.lists.pop_back();
}

void HRMeshElem::GatherColor(const std::vector<const LinkList*>& lists) {
    const RadControl& rc = RadControl::Instance();
    // Gather every link of this element and its ancestors at the centre, with the
    // source as a point of its projected area; partly visible links get one new ray.
    const Vec3d p = center + normal * HRLink::kSurfaceOffset;
    Color total;
    for (const LinkList* list : lists) {
        for (const HRLink* link : *list) {
            HRElem* source = link->from;
            const Vec3d d = source->Center() - center;
            const double cR = Dot(d, normal);
            const double r2 = d.LengthSquared();
            if (!(cR > 0.0) || !(r2 > 0.0)) continue;
            Color value;
            source->Intensity(value, -d);
            value *= static_cast<float>(cR / (std::numbers::pi * r2 * r2 + source->Area()));
            const double v = link->visibility;
            if (!rc.finalGather) {
                value *= static_cast<float>(v);
            } else if (v <= 0.0) {
                value = Color{};
            } else if (v < 1.0) {
                const Vec3d start = source->Center() - d / (1e6 * d.Length());
                if (HRLink::SegmentBlocked(start, p)) value = Color{};
            }
            total += value * reflectance;
        }
    }
    color = total + ObjectEmission();
}
