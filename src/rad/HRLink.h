// HRLink: a link that carries light from a source element into a receiver element — its
// transport coefficient (form factor x visibility), the error estimate that the refinement
// oracle reads, and the visibility. HaarLink joins two mesh elements; GenLink lets either end
// be a cluster. A link lives in its receiver's link list; whoever takes it out deletes it.
#pragma once

#include <cstdint>
#include <memory>

#include "math/Vec3d.h"
#include "rad/RadControl.h"

class HRElem;
class RadElem;

class HRLink {
public:
    // Decisions of the oracle.
    static constexpr int kKeep = 0;
    static constexpr int kSplitSource = 1;
    static constexpr int kSplitReceiver = 2;
    static constexpr int kSplitBoth = 3;  // a self link: every pair of children

    // Rays per visibility estimate, and the weight of one free ray.
    static constexpr int kVisibilityRays = 16;
    static constexpr double kRayWeight = 0.0625;
    // Distance by which ray ends are lifted off a surface, so that a ray does not stop at
    // the polygon it starts from.
    static constexpr double kSurfaceOffset = 1e-6;
    // New links between two looks at the screen and at the user's requests.
    static constexpr std::int32_t kLinksPerUpdate = 500;
    // Links one solve may create before its refinement stops (the links made so far are
    // kept): settings that ask for endless refinement must not exhaust the memory.
    static constexpr std::int32_t kDefaultLinkLimit = RadControl::kDefaultLinkLimit;

    HRLink() = default;
    HRLink(const HRLink&) = delete;
    HRLink& operator=(const HRLink&) = delete;
    virtual ~HRLink() = default;

    // --- virtual operations ---

    // A new, empty link of this link's class. Running out of memory records the class's
    // code and passes the condition on.
    virtual std::unique_ptr<HRLink> New() const = 0;
    // Computes transport and error for the ends; false when there is nothing to carry.
    virtual bool CalcTransport() = 0;
    // Computes (or inherits from parent) the visibility and multiplies the transport by it.
    // The generic form estimates it with paired rays between jittered points of the ends.
    virtual bool CalcVisibility(const HRLink* parent, bool inherit);
    // Adds source radiosity x transport to the receiver's gathered radiosity.
    virtual void Gather();
    // 0 keep, 1 split the source, 2 split the receiver, 3 split both (self link).
    virtual int Oracle() const;
    virtual double FFError() const { return error; }
    // The form-factor error weighted by the light it carries: reflected radiosity of the
    // receiver (channel weights 1/3) x error x receiver area.
    virtual double BFError() const;
    virtual double Transport() const { return transport; }
    virtual void Hook() {}

    // --- link making ---

    // Sets the ends and computes transport and visibility. False when an end is missing
    // (reported), for a mesh element linked to itself, for a receiver that reflects nothing,
    // or when the ends exchange no light; the caller then deletes the link.
    bool MakeLink(HRElem* from, HRElem* to, const HRLink* parent, bool inherit);
    // A link of this link's class from `from` to `to`, with this link as its parent (whose
    // visibility a small receiver inherits). Null when the ends exchange no light. The caller
    // owns the result (RefineLink adopts it). Every kLinksPerUpdate links the running method
    // gets a scheduled step, which updates the screen; when that step asks to stop, the
    // refinement stops (see RefinementStopped) but this split is still completed, so that
    // no light is lost. Reaching the link limit of a solve stops the refinement the same way.
    HRLink* CreateChildLink(HRElem* from, HRElem* to);
    // The two halves of CreateChildLink, for splits that make their child links on several
    // threads: CountChildLink (on the refining thread, once per child link, before the links
    // are made) counts the link and gives the scheduled step; MakeChildLink makes the link and
    // may run on any thread, since it only reads the elements and casts rays.
    void CountChildLink();
    HRLink* MakeChildLink(HRElem* from, HRElem* to) const;

    // --- the refinement's state, kept in the solve's settings object ---

    // Clears the link counters and the stop; the solver calls it at the start of a solve.
    static void ResetLinkCounters();
    static std::int32_t LinkCounter();
    // True once this solve created as many links as it may (see SetLinkLimitForTesting).
    static bool LinkLimitReached();
    static std::int32_t LinkLimit();
    // True once a scheduled step asked to stop, or while the user's quit is requested:
    // links are then kept as they are instead of being split.
    static bool RefinementStopped();
    // Tests only: the number of links a solve may create (0 restores the default).
    static void SetLinkLimitForTesting(std::int32_t limit);

    // True when scene geometry blocks the segment a-b, through the running method's
    // visibility grid (nothing is blocked without a method or grid). Counts one ray.
    static bool SegmentBlocked(const Vec3d& a, const Vec3d& b);
    // How many of the segments a[k]-b[k] (k < count) are blocked, the same way; counts count rays.
    static int SegmentsBlocked(const Vec3d* a, const Vec3d* b, int count);

    // --- fields ---
    HRElem* from = nullptr;   // the source, whose radiosity is gathered
    HRElem* to = nullptr;     // the receiver, whose link list holds this link
    double visibility = 1.0;  // fraction of unobstructed rays
    double transport = 0.0;   // form factor x visibility
    double error = 0.0;       // form-factor error estimate
};

// A link between two mesh elements: form factors from the source polygon, and visibility
// by the visibility mode of the settings.
class HaarLink : public HRLink {
public:
    std::unique_ptr<HRLink> New() const override;
    // Element-to-element form factor (or the 8 x 8 sampled one in form-factor mode 4); the
    // result is both transport and error. False when both are 0.
    bool CalcTransport() override;
    bool CalcVisibility(const HRLink* parent, bool inherit) override;

    // The form factors and visibility below work on any two mesh elements (solver elements
    // or the plain quadtree elements of the progressive method).

    // Transport and error from source S into receiver R by the form-factor mode of the
    // settings: the 8 x 8 sampled form factor in mode 4, else the element form factor as
    // both. A value that is not finite is reported and counts 0; a zero estimate between
    // elements that each reach in front of the other's plane is replaced by one from sample
    // points spread over both. False when both stay 0: the elements exchange no light.
    static bool ElementTransport(const RadElem& source, const RadElem& receiver, double& transport,
                                 double& error);
    // Form factor from source S to receiver R between their centres, refined near S by the
    // exact polygon form factor at R's centre (mode 1), at R's corners (mode 2) or both
    // (mode 3 and above); 0 when they do not face each other.
    static double ElementFormFactor(const RadElem& source, const RadElem& receiver);
    // Mean (transport) and spread (error) of the point form factor over an 8 x 8 grid of
    // points on R. A triangle's grid is folded into the triangle.
    static void SampledFormFactor(const RadElem& source, const RadElem& receiver, double& transport,
                                  double& error);
    // Visibility of source from receiver by the visibility mode: 0 none, 1 one centre ray,
    // 2 jittered source points to the receiver centre, 3 paired jittered points.
    static double MeshVisibility(const RadElem& source, const RadElem& receiver);
};

// A link whose ends may be clusters: transport by the receiver's sampling of the source,
// light into a cluster distributed over its members by direction.
class GenLink : public HRLink {
public:
    std::unique_ptr<HRLink> New() const override;
    // Transport from the receiver's EltCalcTransport; both ends must have one coefficient.
    // A zero estimate refuses a link between mesh elements that do not even partly face each
    // other (when they do, the factor is re-estimated from sample points on both); with a
    // cluster end it only means the centres see the cluster edge-on: the link is kept with
    // error 1 so that refinement opens the cluster.
    bool CalcTransport() override;
    void Gather() override;
    // A source cluster holding both emitters and non-emitters is always opened first.
    int Oracle() const override;
    // Reads the source radiosity as its power divided by its area.
    double BFError() const override;
};
