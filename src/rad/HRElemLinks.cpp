// The element operations that work on links: refinement of the links gathered into a
// subtree, gathering, the generic visibility of two elements, deleting links, and for mesh
// elements the child links of a split and the final gather below the solver's leaves.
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

void HRElem::RefineLinks(bool& changed) {
    ForEachChildDo([&changed](HRElem& c) { c.RefineLinks(changed); });
    LinkList pending;
    pending.swap(links);
    const int budget = RadControl::Instance().depthBudget;
    try {
        while (!pending.empty()) {
            HRLink* link = pending.front();
            pending.pop_front();
            if (RefineLink(link, budget)) changed = true;
        }
    } catch (...) {
        // Running out of memory: the links not yet refined stay with their receiver.
        links.splice(links.end(), pending);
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
    int blocked = 0;
    for (int k = 0; k < kJitteredCount; ++k) {
        if (HRLink::SegmentBlocked(mine[k], theirs[k])) ++blocked;
    }
    return (HRLink::kVisibilityRays - blocked) * HRLink::kRayWeight;
}

// --- HRMeshElem ---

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
