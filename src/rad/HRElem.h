// HRElem: what the hierarchical solver and the links need of anything that emits, reflects
// and receives light — flags, the links that gather into it, radiosity, push-pull,
// projected areas and sampling. Mesh elements (HRMeshElem) and clusters derive from it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <type_traits>
#include <vector>

#include "math/Color.h"
#include "math/Vec3d.h"

class HRLink;

class HRElem {
public:
    using LinkList = std::list<HRLink*>;

    // Flags.
    static constexpr std::uint16_t kMeshElemFlag = 0x01;
    static constexpr std::uint16_t kClusterFlag = 0x02;
    static constexpr std::uint16_t kThirdKindFlag = 0x04;
    static constexpr std::uint16_t kSubdividedFlag = 0x10;  // subdivided by the solver
    static constexpr std::uint16_t kEmittingFlag = 0x20;    // a cluster holds an emitter
    static constexpr std::uint16_t kNonEmittingFlag = 0x40; // a cluster holds a non-emitter

    // Number of points of JitteredPoints, and the most SamplePoints gives.
    static constexpr int kJitteredCount = 16;
    static constexpr int kMaxSamplePoints = 1024;

    // A member operation applied to each child by ForEachChild, with one argument.
    using ChildOp = void (*)(HRElem& child, void* arg);

    // The link lists of the ancestors during a final gather, and the number of levels
    // the gather has gone below the solver's leaves.
    struct GatherStack;
    // One element to colour by the final gather, with the link lists it gathers from.
    struct GatherJob {
        HRElem* element = nullptr;
        std::vector<const LinkList*> lists;
    };
    struct GatherStack {
        std::vector<const LinkList*> lists;
        int depth = 0;
        // When set, the walk only prepares (subdivides) and collects the elements to colour,
        // which GatherColor then colours, on any thread; else it colours them as it goes.
        std::vector<GatherJob>* jobs = nullptr;
    };

    HRElem();
    HRElem(const HRElem&) = delete;
    HRElem& operator=(const HRElem&) = delete;
    // Deletes the links of the list.
    virtual ~HRElem();

    // --- virtual operations ---
    virtual void ClearHierarchy() = 0;
    virtual bool IsLeaf() const = 0;
    virtual void ForEachChild(ChildOp op, void* arg) = 0;
    virtual void MakeChildLinks(HRElem* other, HRLink* link, int type, int depth) = 0;
    // Makes this element ready to be split by a link (a mesh leaf is subdivided) and lists the
    // children the link's children go to; empty when it cannot be split.
    virtual void SplitChildren(std::vector<HRElem*>& out) = 0;
    virtual void SetFinalColor() = 0;
    virtual void FinalGather(GatherStack& stack) = 0;
    // The final-gather colour of an element from the given link lists (its own and its
    // ancestors'); reads only the links and their sources, so it may run on any thread.
    virtual void GatherColor(const std::vector<const LinkList*>& lists) {}
    virtual double RadiosityChange() const = 0;
    virtual void AddGathered() = 0;
    virtual void Push() = 0;
    virtual void Pull() = 0;
    virtual void SaveAndClearRadiosity() = 0;
    virtual void ClearGathered() = 0;
    virtual void CalcLeafRadiosity() = 0;
    virtual void InitRadiosity() = 0;
    // Sixteen points on (or in) the element, from which visibility rays towards other start.
    virtual void JitteredPoints(const HRElem* other, Vec3d points[kJitteredCount]) = 0;
    virtual void ExtendBounds(Vec3d& boxMin, Vec3d& boxMax) const = 0;
    virtual double EltProjArea(const Vec3d& direction) const = 0;
    virtual double Area() const = 0;
    virtual Vec3d Center() const = 0;
    virtual Color Reflectance() const = 0;
    // out[k] := the form factor from this element to points[k] with normals[k].
    virtual void EltSampleTransport(int count, const Vec3d* points, const Vec3d* normals,
                                    double* out) const = 0;
    // The transport from source into this element in out; returns its error estimate.
    virtual double EltCalcTransport(HRElem* source, double& out) = 0;
    virtual int BasisSize() const { return 1; }
    virtual Color& GatheredRadiosity() = 0;
    virtual Color& Radiosity() = 0;
    virtual Color Emission() const = 0;
    virtual void Power(Color& out) const = 0;
    virtual void ReceiveFromDirection(const Color& value, const Vec3d& direction) = 0;
    virtual void ReceiveAlongAxis(const std::array<float, 3>& direction, int channel) = 0;
    virtual void Intensity(Color& out, const Vec3d& direction) const = 0;
    // Writes min(count, kMaxSamplePoints) well-spread points into out; returns how many.
    virtual int SamplePoints(int count, Vec3d* out) const = 0;
    virtual double EltMaxProjArea(const Vec3d& direction) const = 0;
    virtual void EndPass() {}

    // --- solver operations over a whole subtree (children first) ---
    // The operations that read links (RefineLinks, RefineLink, GatherTree, Visibility,
    // DeleteLinks, and HRMeshElem's MakeChildLinks and FinalGather) are defined in
    // HRElemLinks.cpp, against the interface of HRLink.

    // Refines every link of the subtree; changed becomes true when any link was split. The
    // child links are made on all threads of the running arena.
    void RefineLinks(bool& changed);
    // Refines one link gathered into this element within the depth budget; true when the
    // link was replaced by links to children (and deleted).
    bool RefineLink(HRLink* link, int depth);
    // Gathers along every link of the subtree.
    void GatherTree();
    // The links of a split of `link` into the given children (receiver split: each child
    // receives from other; source split: other receives from each child), made in parallel
    // and then refined in child order within depth.
    void RefineChildLinks(HRElem* other, HRLink* link, int type, int depth, HRElem* const* kids,
                          std::size_t count);
    // AddGathered, then pushes down to the leaves and pulls back up the tree.
    void PushPull();
    // GatherTree and PushPull over the subtree on all threads of the running arena, level by
    // level: each element's own work touches only itself and its children (a cluster's gather
    // hands light down to its members, which were gathered before it), so the levels give
    // the order of the recursive forms and the results are the same to the bit.
    void GatherTreeParallel();
    void PushPullParallel();
    // The subtree by depth: levels[d] holds the elements d steps below this one, in the
    // order of a depth-first walk.
    std::vector<std::vector<HRElem*>> Levels();
    // counts[0] += links; counts[1..4] += elements by kind (mesh, cluster, third, other).
    void CountStats(int counts[5]);
    // Fraction of unobstructed paired rays between this element and other.
    double Visibility(HRElem* other);

    // Applies f(HRElem&) to each child through ForEachChild.
    template <class F>
    void ForEachChildDo(F&& f) {
        using Fn = std::remove_reference_t<F>;
        ForEachChild([](HRElem& c, void* a) { (*static_cast<Fn*>(a))(c); },
                     const_cast<void*>(static_cast<const void*>(&f)));
    }

    // --- links ---
    void AddLinkFront(HRLink* link) { links.push_front(link); }
    // Deletes every link of the list.
    void DeleteLinks();
    int LinkCount() const { return static_cast<int>(links.size()); }

    // --- fields ---
    std::uint16_t flags = 0;
    LinkList links;
    std::int32_t id = 0;

    // The process-wide sequence counter of constructions.
    static std::int32_t NextId() { return static_cast<std::int32_t>(nextId.load()); }

private:
    // Unsigned, so that the count wraps instead of overflowing.
    static inline std::atomic<std::uint32_t> nextId{0};
};
