// Cluster: an octree node that groups mesh elements and child clusters so that the solver
// can start from one self link on the root. A cluster emits, reflects and receives through
// the projected areas of everything below it, ignoring occlusion inside it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "math/Color.h"
#include "math/Vec3d.h"
#include "rad/HRElem.h"

class Cluster : public HRElem {
public:
    // A cluster with more members than this is split into octants (while shallower than
    // kMaxDepth).
    static constexpr int kMaxMembers = 31;
    // Under the bounded link rules a side of a cluster's box is halved only when it is at
    // least this fraction of the longest side.
    static constexpr double kSplitAxisRatio = 0.5;
    static constexpr int kMaxDepth = 16;
    // Total areas and squared box diagonals below these count as degenerate.
    static constexpr double kMinArea = 1e-15;
    static constexpr double kMinDiagonal2 = 1e-15;
    // A member whose box centre is this close (squared distance) to the cluster centre stays.
    static constexpr double kCenterTolerance2 = 1e-8;

    Cluster();
    // Deletes the child clusters; the members belong to the method.
    ~Cluster() override;

    // --- building ---

    // Makes this cluster the root over the given elements: members, box grown over them,
    // centre, volume, depth 0, then CreateHierarchy. The root stays the root whatever the
    // hierarchy building returns.
    void CreateRoot(const std::vector<HRElem*>& elements);
    // Builds the octree below this cluster from its members and computes area, emission,
    // reflectance and the 0x20/0x40 flags. Returns this cluster, the cluster that replaces
    // it (a cluster with no members and one child collapses into the child, which this
    // cluster still owns), or null when nothing of any area is left (reported).
    Cluster* CreateHierarchy();
    // Distributes the members into octant children; octants that would hold a single member
    // give it back.
    void PushElem();
    // The octant of p relative to the centre: x >= centre.x gives 1, y 2, z 4, each only
    // along the sides the last PushElem halved (all three unless it chose fewer).
    int Octant(const Vec3d& p) const;
    // True unless the settings in force ask for the classic link rules.
    static bool BoundedRules();
    // The box from the members (the first member's centre grown by every member's corners),
    // the centre and the volume.
    void ComputeBounds();

    // --- solver interface ---
    // Drops the links here and in every child cluster.
    void ClearHierarchy() override;
    bool IsLeaf() const override { return false; }
    // Child clusters first, then the member elements.
    void ForEachChild(ChildOp op, void* arg) override;
    // The octree is built in advance: a split links each child cluster and member.
    void MakeChildLinks(HRElem* other, HRLink* link, int type, int depth) override;
    void SplitChildren(std::vector<HRElem*>& out) override;
    void SetFinalColor() override;
    // Puts its own links on the stack while its members and child clusters gather.
    void FinalGather(GatherStack& stack) override;
    double RadiosityChange() const override;
    void AddGathered() override { B += gathered; }
    // Child clusters take B; the members start from zero (their light arrives directly).
    void Push() override;
    // B := power of child clusters and members / area.
    void Pull() override;
    void SaveAndClearRadiosity() override;
    void ClearGathered() override { gathered = Color{}; }
    // Never legal on a cluster: reported, nothing changes.
    void CalcLeafRadiosity() override;
    void InitRadiosity() override;
    // The 16 sample points of the box; with the cluster-point setting, each moved along the
    // direction to other's centre to where it leaves the box.
    void JitteredPoints(const HRElem* other, Vec3d points[kJitteredCount]) override;
    void ExtendBounds(Vec3d&, Vec3d&) const override {}
    double EltProjArea(const Vec3d& direction) const override;
    double Area() const override { return area; }
    Vec3d Center() const override { return center; }
    Color Reflectance() const override { return reflectance; }
    // The cluster radiates like a point at its centre whose area is its projected area
    // towards the mean direction of the receiving points.
    void EltSampleTransport(int count, const Vec3d* points, const Vec3d* normals,
                            double* out) const override;
    double EltCalcTransport(HRElem* source, double& out) override;
    Color& GatheredRadiosity() override { return gathered; }
    Color& Radiosity() override { return B; }
    Color Emission() const override { return emission; }
    void Power(Color& out) const override;
    // Hands the value to every member (each takes max(0, n . direction) of it) and child.
    void ReceiveFromDirection(const Color& value, const Vec3d& direction) override;
    void ReceiveAlongAxis(const std::array<float, 3>& direction, int channel) override;
    void Intensity(Color& out, const Vec3d& direction) const override;
    // Points of the 3-D Halton sequence (bases 2, 3, 5; from index 1; three decimals) in
    // the box.
    int SamplePoints(int count, Vec3d* out) const override;
    double EltMaxProjArea(const Vec3d& direction) const override;

    // --- access ---
    Cluster* Child(int i) const { return children[i].get(); }
    const std::vector<HRElem*>& Members() const { return members; }
    void SetMembers(std::vector<HRElem*> elements) { members = std::move(elements); }

    // --- fields ---
    Vec3d boxMin;
    Vec3d boxMax;
    Vec3d center;
    std::int32_t depth = 0;
    std::uint8_t splitAxes = 7;               // sides halved by PushElem: x 1, y 2, z 4
    std::vector<HRElem*> members;             // mesh elements held directly
    std::unique_ptr<Cluster> children[8];     // octants, null where empty
    double volume = 0.0;
    double area = 0.0;                        // total area of all elements below
    Color reflectance;                        // per-channel maximum below
    Color emission;                           // area-weighted mean emission below
    Color B;                                  // radiosity
    Color gathered;
    Color savedB;                             // B at the last SaveAndClearRadiosity
};
