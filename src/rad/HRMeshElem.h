// HRMeshElem: a quadtree mesh element that is also a solver element. It supplies the
// geometric half of the solver interface (bounds, projected area, sample and jittered
// points, form factors from its polygon) and leaves the radiosity storage to its subclass.
#pragma once

#include <cstdint>

#include "rad/HRElem.h"
#include "rad/HierElem.h"

class HRMeshElem : public HRElem, public HierElem {
public:
    HRMeshElem();
    HRMeshElem(const HRMeshElem&) = delete;
    HRMeshElem& operator=(const HRMeshElem&) = delete;
    ~HRMeshElem() override = default;

    HRMeshElem* AsSolverElem() override { return this; }
    const HRMeshElem* AsSolverElem() const override { return this; }
    // The solver element of a quadtree child; null when the child is a plain HierElem.
    HRMeshElem* SolverChild(int i) const { return child[i] ? child[i]->AsSolverElem() : nullptr; }

    // --- solver interface ---
    // Drops the links, deletes the children and marks the element a solver leaf again.
    void ClearHierarchy() override;
    bool IsLeaf() const override { return (flags & kSubdividedFlag) == 0; }
    void ForEachChild(ChildOp op, void* arg) override;
    void MakeChildLinks(HRElem* other, HRLink* link, int type, int depth) override;
    void SplitChildren(std::vector<HRElem*>& out) override;
    // Gives this element and its whole quadtree the radiosity as colour, then lets each
    // solver child do the same, so that every element ends with its own radiosity.
    void SetFinalColor() override;
    void FinalGather(GatherStack& stack) override;
    void GatherColor(const std::vector<const LinkList*>& lists) override;
    void InitRadiosity() override;
    void JitteredPoints(const HRElem* other, Vec3d points[kJitteredCount]) override;
    void ExtendBounds(Vec3d& boxMin, Vec3d& boxMax) const override;
    double EltProjArea(const Vec3d& direction) const override;
    double Area() const override { return area; }
    Vec3d Center() const override { return center; }
    Color Reflectance() const override { return reflectance; }
    Color Emission() const override { return ObjectEmission(); }
    void Power(Color& out) const override;
    void ReceiveAlongAxis(const std::array<float, 3>& direction, int channel) override;
    int SamplePoints(int count, Vec3d* out) const override;
    double EltMaxProjArea(const Vec3d& direction) const override { return EltProjArea(direction); }

    // --- jittered point sets ---

    // The set of jittered parameter pairs (0..15) an element uses for rays towards the point
    // `towards` (the other end's centre): with rotation on, a hash of the two positions, so that
    // different pairs of elements sample with different sets while the choice depends on nothing
    // but the pair (not on what was cast before, nor on the thread); with rotation off, the
    // settings' fixed set.
    static int PairJitterSet(const RadElem& element, const Vec3d& towards);
    // Parameter pair k of set `set` for a quad (unit square) or a triangle (s + t <= 1).
    static void JitterPair(bool triangle, int set, int k, double& s, double& t);
    // Parameter pair k (0..kMaxSamplePoints-1) of the sample points of a quad or triangle.
    static void SamplePair(bool triangle, int k, double& s, double& t);

    // The point sets of any mesh element, for methods whose elements are not solver
    // elements: sixteen jittered points from set `set` (see PairJitterSet), and
    // min(count, kMaxSamplePoints) sample points; returns how many.
    static void JitteredPointsOf(const RadElem& element, Vec3d points[kJitteredCount], int set);
    static int SamplePointsOf(const RadElem& element, int count, Vec3d* out);
};
