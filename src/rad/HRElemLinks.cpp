// The element operations that work on links: refinement of the links gathered into a
// subtree, gathering, the generic visibility of two elements, deleting links, and for mesh
// elements the child links of a split and the final gather below the solver's leaves.
#include <memory>
#include <numbers>

#include "rad/HRElem.h"
#include "rad/HRLink.h"
#include "rad/HRMeshElem.h"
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
    for (int i = 0; i < 4; ++i) {
        HRMeshElem* c = SolverChild(i);
        if (c == nullptr) continue;
        if (type == HRLink::kSplitReceiver) {
            c->RefineLink(link->CreateChildLink(other, c), depth);
        } else if (type == HRLink::kSplitSource) {
            other->RefineLink(link->CreateChildLink(c, other), depth);
        } else {
            // A self link: every pair of children, both ways.
            other->MakeChildLinks(c, link, HRLink::kSplitSource, depth);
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
        // Gather every link of this element and its ancestors at the centre, with the
        // source as a point of its projected area; partly visible links get one new ray.
        const Vec3d p = center + normal * HRLink::kSurfaceOffset;
        Color total;
        for (const LinkList* list : stack.lists) {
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
    if (pushed) stack.lists.pop_back();
}
