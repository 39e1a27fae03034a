// HRLink, HaarLink and GenLink: making links, form factors between mesh elements,
// visibility by rays through the visibility grid, gathering and the refinement oracle.
#include "rad/HRLink.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

#include "rad/HRElem.h"
#include "rad/HRMeshElem.h"
#include "rad/RadControl.h"
#include "rad/RadMethod.h"
#include "report/ErrorLog.h"

namespace {

constexpr int kCodeGenTransportBasis = 16;
constexpr int kCodeGenTransportNotFinite = 17;
constexpr int kCodeGenGatherRed = 18;  // 19 green, 20 blue
constexpr int kCodeGenGatherDirection = 21;
constexpr int kCodeMakeLink = 27;
constexpr int kCodeElementFormFactor = 28;
constexpr int kCodeGenLinkNew = 125;
constexpr int kCodeHaarLinkNew = 128;

// The channel weights that reduce a colour to one number.
constexpr double kChannelWeight = static_cast<double>(1.0f / 3.0f);

bool IsCluster(const HRElem* e) { return e != nullptr && (e->flags & HRElem::kClusterFlag) != 0; }

bool IsBlack(const Color& c) { return c.r == 0.0f && c.g == 0.0f && c.b == 0.0f; }

double WeightedReflectedRadiosity(const Color& rho, const Color& b) {
    return kChannelWeight * static_cast<double>(rho.r) * static_cast<double>(b.r) +
           kChannelWeight * static_cast<double>(rho.g) * static_cast<double>(b.g) +
           kChannelWeight * static_cast<double>(rho.b) * static_cast<double>(b.b);
}

// Whether a link with a parent measures its own visibility. A small receiver under a parent
// that saw all or nothing inherits; clusters always measure. `inclusive` makes a receiver of
// exactly the minimum area measure too.
bool MeasuresVisibility(const HRLink& link, const HRLink* parent, bool inherit, bool inclusive) {
    if (parent == nullptr) return true;
    if (inherit) return false;
    const double minArea = RadControl::Instance().minVisibilityArea;
    const double area = link.to->Area();
    const bool large = inclusive ? area >= minArea : area > minArea;
    const bool partial = parent->visibility > 0.0 && parent->visibility < 1.0;
    return large || IsCluster(link.from) || IsCluster(link.to) || partial;
}

// Casts the 16 segments a[k]-b[k] and turns the free ones into a visibility fraction.
double PairedVisibility(const Vec3d* a, const Vec3d* b) {
    const int blocked = HRLink::SegmentsBlocked(a, b, HRLink::kVisibilityRays);
    return (HRLink::kVisibilityRays - blocked) * HRLink::kRayWeight;
}

// True when every corner of e lies on or behind the plane through `origin` with normal n.
bool AllCornersBehind(const RadElem& e, const Vec3d& origin, const Vec3d& n) {
    for (int i = 0; i < e.CornerCount(); ++i) {
        if (Dot(n, e.Position(i) - origin) > 0.0) return false;
    }
    return true;
}

// True when some corner of e lies in front of the plane through `origin` with normal n, by
// more than a rounding margin (corners on a shared edge or plane do not count).
bool SomeCornerInFront(const RadElem& e, const Vec3d& origin, const Vec3d& n) {
    const double margin = 1e-9 * std::sqrt(std::max(e.area, 0.0));
    for (int i = 0; i < e.CornerCount(); ++i) {
        if (Dot(n, e.Position(i) - origin) > margin) return true;
    }
    return false;
}

// True when each element reaches in front of the other's plane. Such a pair may exchange
// light even where an estimate through an element's centre gives zero: that centre can lie
// behind the other element's plane while part of the element lies in front of it.
bool PartlyFacing(const RadElem& a, const RadElem& b) {
    return SomeCornerInFront(a, b.center, b.normal) && SomeCornerInFront(b, a.center, a.normal);
}

// Form factor from receiver to source estimated from every pair of sample points of the
// two elements instead of from the source's centre: each source point stands for a disc of
// its share of the source's area, and a pair where either point is behind the other element
// counts nothing.
double SpreadFormFactor(const RadElem& source, const RadElem& receiver) {
    constexpr int kPoints = HRElem::kJitteredCount;
    Vec3d s[kPoints];
    Vec3d r[kPoints];
    HRMeshElem::SamplePointsOf(source, kPoints, s);
    HRMeshElem::SamplePointsOf(receiver, kPoints, r);
    const double share = source.area / kPoints;
    double sum = 0.0;
    for (int i = 0; i < kPoints; ++i) {
        for (int j = 0; j < kPoints; ++j) {
            const Vec3d d = r[i] - s[j];
            const double r2 = d.LengthSquared();
            if (!(r2 > 0.0)) continue;
            const double length = std::sqrt(r2);
            const double cS = Dot(source.normal, d) / length;
            const double cR = -Dot(receiver.normal, d) / length;
            if (cS > 0.0 && cR > 0.0) sum += share * cS * cR / (std::numbers::pi * r2 + share);
        }
    }
    return sum / kPoints;
}

// Transport and error of a link whose estimate from the centres came out zero. When the two
// mesh elements partly face each other the transport is estimated from spread sample points
// and, as for any link between mesh elements, the error is that estimate, so that the oracle
// splits them as far as the light they carry matters. Otherwise both stay zero: they
// exchange no light.
void ZeroEstimate(const RadElem& source, const RadElem& receiver, double& transport, double& error) {
    if (!PartlyFacing(source, receiver)) return;
    transport = SpreadFormFactor(source, receiver);
    if (!std::isfinite(transport) || transport < 0.0) transport = 0.0;
    error = transport;
}

}  // namespace

// --- HRLink ---

void HRLink::ResetLinkCounters() {
    RadControl& rc = RadControl::Instance();
    rc.linkCounter = 0;
    rc.linkCounterAtUpdate = 0;
    rc.refinementStopped = false;
    rc.linkLimitReached = false;
}

std::int32_t HRLink::LinkCounter() { return RadControl::Instance().linkCounter.load(); }

bool HRLink::LinkLimitReached() { return RadControl::Instance().linkLimitReached.load(); }

std::int32_t HRLink::LinkLimit() { return RadControl::Instance().linkLimit; }

void HRLink::SetLinkLimitForTesting(std::int32_t limit) {
    RadControl::Instance().linkLimit = limit > 0 ? limit : kDefaultLinkLimit;
}

bool HRLink::RefinementStopped() {
    return RadControl::Instance().refinementStopped.load(std::memory_order_relaxed) || RadControl::QuitRequest();
}

int HRLink::SegmentsBlocked(const Vec3d* a, const Vec3d* b, int count) {
    RadControl& rc = RadControl::Instance();
    if (rc.currentMethod != nullptr) return rc.currentMethod->SegmentsBlocked(a, b, count);
    if (count > 0) rc.rayCounter.fetch_add(count, std::memory_order_relaxed);
    return 0;
}

bool HRLink::SegmentBlocked(const Vec3d& a, const Vec3d& b) {
    RadControl& rc = RadControl::Instance();
    if (rc.currentMethod != nullptr) return rc.currentMethod->SegmentBlocked(a, b);
    rc.CountRay();
    return false;
}

bool HRLink::MakeLink(HRElem* source, HRElem* receiver, const HRLink* parent, bool inherit) {
    if (source == nullptr || receiver == nullptr) return ErrorLog::Report(kCodeMakeLink);
    from = source;
    to = receiver;
    // A plane does not see itself.
    if (from == to && (from->flags & HRElem::kMeshElemFlag) != 0) return false;
    if (IsBlack(to->Reflectance())) return false;
    if (!CalcTransport()) return false;
    if (RadControl::Instance().skipVisibility) return true;
    return CalcVisibility(parent, inherit);
}

HRLink* HRLink::CreateChildLink(HRElem* source, HRElem* receiver) {
    CountChildLink();
    return MakeChildLink(source, receiver);
}

void HRLink::CountChildLink() {
    RadControl& rc = RadControl::Instance();
    const std::int32_t count = ++rc.linkCounter;
    if (count >= rc.linkLimit) {
        rc.refinementStopped = true;
        rc.linkLimitReached = true;
    }
    RadMethod* method = rc.currentMethod;
    if (count - rc.linkCounterAtUpdate.load() > kLinksPerUpdate && !rc.refinementStopped.load() &&
        method != nullptr && !RadControl::QuitRequest()) {
        if (method->SetStage(7) != 0) {
            rc.refinementStopped = true;
        } else {
            rc.linkCounterAtUpdate = count;
        }
    }
}

HRLink* HRLink::MakeChildLink(HRElem* source, HRElem* receiver) const {
    std::unique_ptr<HRLink> link = New();
    if (!link->MakeLink(source, receiver, this, false)) return nullptr;
    return link.release();
}

bool HRLink::CalcVisibility(const HRLink* parent, bool inherit) {
    visibility = MeasuresVisibility(*this, parent, inherit, false) ? to->Visibility(from) : parent->visibility;
    transport *= visibility;
    return true;
}

void HRLink::Gather() {
    to->GatheredRadiosity() += from->Radiosity() * static_cast<float>(transport);
}

double HRLink::BFError() const {
    return WeightedReflectedRadiosity(to->Reflectance(), from->Radiosity()) * error * to->Area();
}

int HRLink::Oracle() const {
    const RadControl& rc = RadControl::Instance();
    // A link that sees all or nothing is held to kFError; a half-visible one, whose
    // visibility estimate is the least certain, to kFError x visError.
    const double v = visibility;
    const double threshold = rc.kFError * ((1.0 - rc.visError) * std::fabs(1.0 - 2.0 * v) + rc.visError);
    double e = rc.useRadiosityWeightedError ? BFError() : FFError();
    if (!(e > 0.0)) e = 0.0;
    if (!(threshold < e)) return kKeep;
    if (from == to) return kSplitBoth;
    const double sourceArea = from->Area();
    const double receiverArea = to->Area();
    if (sourceArea < rc.areaRatio * receiverArea) return receiverArea < rc.kAError ? kKeep : kSplitReceiver;
    return sourceArea < rc.kAError ? kKeep : kSplitSource;
}

// --- HaarLink ---

std::unique_ptr<HRLink> HaarLink::New() const {
    try {
        return std::make_unique<HaarLink>();
    } catch (const std::bad_alloc&) {
        ErrorLog::Report(kCodeHaarLinkNew);
        throw;
    }
}

double HaarLink::ElementFormFactor(const RadElem& source, const RadElem& receiver) {
    const Vec3d d = receiver.center - source.center;
    const double cR = -Dot(receiver.normal, d);
    if (cR <= 0.0) return 0.0;
    const double cS = Dot(source.normal, d);
    if (cS <= 0.0) return 0.0;
    const double r2 = d.LengthSquared();
    const double r4 = r2 * r2;
    const double a = source.area;
    const RadControl& rc = RadControl::Instance();
    // The disc-like estimate grows past the threshold where the centre-to-centre formula
    // (which assumes a distant source) stops being trustworthy; the closed polygon form
    // factor takes over there.
    const double estimate = a / std::numbers::pi * cR * std::max(0.25 * std::sqrt(a), cS);
    const int mode = rc.formFactorMode;
    if (mode != 0 && r4 * rc.exactFormFactorThreshold < estimate) {
        const int corners = receiver.CornerCount();
        double cornerSum = 0.0;
        if (mode >= 2) {
            for (int i = 0; i < corners; ++i) cornerSum += source.ExactFormFactor(receiver.Position(i), receiver.normal);
        }
        if (mode == 2) return cornerSum / corners;
        const double atCenter = source.ExactFormFactor(receiver.center, receiver.normal);
        if (mode >= 3) return (2.0 * atCenter + cornerSum) / (2.0 + corners);
        return atCenter;
    }
    return a * cR * cS / (std::numbers::pi * r4);
}

void HaarLink::SampledFormFactor(const RadElem& source, const RadElem& receiver, double& transport,
                                 double& error) {
    constexpr int kGrid = 8;
    const Vec3d p1 = receiver.Position(1);
    const Vec3d alongT = receiver.Position(0) - p1;
    const Vec3d alongS = receiver.Position(2) - p1;
    const bool triangle = receiver.IsTriangle();
    double sum = 0.0;
    double lo = 0.0;
    double hi = 0.0;
    for (int i = 0; i < kGrid; ++i) {
        for (int j = 0; j < kGrid; ++j) {
            double t = (i + 0.5) / kGrid;
            double s = (j + 0.5) / kGrid;
            // The grid spans the parallelogram of the first three corners; for a triangle
            // the far half is folded back into the triangle so that every sample is on it.
            if (triangle && s + t > 1.0) {
                s = 1.0 - s;
                t = 1.0 - t;
            }
            const double f = source.PointFormFactor(p1 + alongT * t + alongS * s, receiver.normal);
            sum += f;
            if (i == 0 && j == 0) {
                lo = hi = f;
            } else {
                lo = std::min(lo, f);
                hi = std::max(hi, f);
            }
        }
    }
    transport = sum / (kGrid * kGrid);
    error = hi - lo;
}

bool HaarLink::ElementTransport(const RadElem& source, const RadElem& receiver, double& transport, double& error) {
    if (RadControl::Instance().formFactorMode == 4) {
        SampledFormFactor(source, receiver, transport, error);
    } else {
        transport = ElementFormFactor(source, receiver);
        error = transport;
    }
    if (!std::isfinite(transport) || !std::isfinite(error)) {
        ErrorLog::Report(kCodeElementFormFactor, std::isfinite(transport) ? error : transport);
        transport = 0.0;
        error = 0.0;
    }
    if (transport == 0.0 && error == 0.0) ZeroEstimate(source, receiver, transport, error);
    return transport != 0.0 || error != 0.0;
}

bool HaarLink::CalcTransport() {
    const auto* source = dynamic_cast<const HRMeshElem*>(from);
    const auto* receiver = dynamic_cast<const HRMeshElem*>(to);
    if (source == nullptr || receiver == nullptr) return false;
    return ElementTransport(*source, *receiver, transport, error);
}

double HaarLink::MeshVisibility(const RadElem& source, const RadElem& receiver) {
    const int mode = RadControl::Instance().visibilityMode;
    if (mode <= 0) return 1.0;
    const Vec3d& cS = source.center;
    const Vec3d& cR = receiver.center;
    const Vec3d& nS = source.normal;
    const Vec3d& nR = receiver.normal;
    if (mode == 1) {
        if (Dot(nS, cR) <= Dot(nS, cS)) return 0.0;
        if (Dot(nR, cS) <= Dot(nR, cR)) return 0.0;
        return SegmentBlocked(cR + nR * kSurfaceOffset, cS + nS * kSurfaceOffset) ? 0.0 : 1.0;
    }
    if (mode == 2) {
        if (Dot(nS, cR) <= Dot(nS, cS)) return 0.0;
        if (AllCornersBehind(source, cR, nR)) return 0.0;
        Vec3d points[kVisibilityRays];
        HRMeshElem::JitteredPointsOf(source, points, HRMeshElem::PairJitterSet(source, receiver.center));
        Vec3d target[kVisibilityRays];
        std::fill(target, target + kVisibilityRays, cR + nR * kSurfaceOffset);
        return PairedVisibility(points, target);
    }
    if (AllCornersBehind(receiver, source.Position(0), nS)) return 0.0;
    if (AllCornersBehind(source, receiver.Position(0), nR)) return 0.0;
    Vec3d a[kVisibilityRays];
    Vec3d b[kVisibilityRays];
    HRMeshElem::JitteredPointsOf(source, a, HRMeshElem::PairJitterSet(source, receiver.center));
    HRMeshElem::JitteredPointsOf(receiver, b, HRMeshElem::PairJitterSet(receiver, source.center));
    return PairedVisibility(a, b);
}

bool HaarLink::CalcVisibility(const HRLink* parent, bool inherit) {
    if (!MeasuresVisibility(*this, parent, inherit, true)) {
        visibility = parent->visibility;
    } else {
        auto* source = dynamic_cast<HRMeshElem*>(from);
        auto* receiver = dynamic_cast<HRMeshElem*>(to);
        visibility = source != nullptr && receiver != nullptr ? MeshVisibility(*source, *receiver)
                                                              : to->Visibility(from);
    }
    transport *= visibility;
    return true;
}

// --- GenLink ---

std::unique_ptr<HRLink> GenLink::New() const {
    try {
        return std::make_unique<GenLink>();
    } catch (const std::bad_alloc&) {
        ErrorLog::Report(kCodeGenLinkNew);
        throw;
    }
}

bool GenLink::CalcTransport() {
    if (from->BasisSize() != 1 || to->BasisSize() != 1) return ErrorLog::Report(kCodeGenTransportBasis);
    transport = 0.0;
    error = to->EltCalcTransport(from, transport);
    if (!std::isfinite(transport)) {
        ErrorLog::Report(kCodeGenTransportNotFinite);
        transport = 0.0;
    }
    if (!std::isfinite(error)) {
        ErrorLog::Report(kCodeGenTransportNotFinite);
        error = 0.0;
    }
    if (transport > 0.0 || error > 0.0) return true;
    // A cluster's estimate looks from one centre to the other only: seen edge-on (its
    // members' projected area towards that centre is zero) it says nothing about the light
    // its members do exchange with the other end. Keep the link with the largest error a
    // form factor can have, so that the oracle opens the cluster instead of losing the light.
    if (IsCluster(from) || IsCluster(to)) {
        error = 1.0;
        return true;
    }
    // Between mesh elements the estimate uses the source's centre as a point, which can lie
    // behind the receiver while part of the source is in front: estimate again from points
    // spread over both.
    const auto* source = dynamic_cast<const HRMeshElem*>(from);
    const auto* receiver = dynamic_cast<const HRMeshElem*>(to);
    if (source != nullptr && receiver != nullptr) ZeroEstimate(*source, *receiver, transport, error);
    return error > 0.0;
}

void GenLink::Gather() {
    const Color& b = from->Radiosity();
    Color value;
    for (int c = 0; c < 3; ++c) {
        value[c] = static_cast<float>(transport * static_cast<double>(b[c]));
        if (!std::isfinite(value[c])) {
            ErrorLog::Report(kCodeGenGatherRed + c);
            value[c] = 0.0f;
        }
    }
    if (!IsCluster(to) || from == to) {
        to->GatheredRadiosity() += value;
        return;
    }
    // Light into a cluster is handed to its members by the direction it comes from.
    Vec3d d = from->Center() - to->Center();
    const double length = d.Length();
    if (!(length > 0.0) || !std::isfinite(length)) {
        ErrorLog::Report(kCodeGenGatherDirection);
        return;
    }
    d /= length;
    if (value.r * value.r + value.g * value.g + value.b * value.b > 0.0f) to->ReceiveFromDirection(value, d);
}

int GenLink::Oracle() const {
    // A cluster that mixes emitters with non-emitters radiates very unevenly over its
    // volume: open it before trusting any error estimate.
    const std::uint16_t mixed = HRElem::kEmittingFlag | HRElem::kNonEmittingFlag;
    if (IsCluster(from) && (from->flags & mixed) == mixed) return from == to ? kSplitBoth : kSplitSource;
    return HRLink::Oracle();
}

double GenLink::BFError() const {
    const double area = from->Area();
    Color b;
    if (area > 0.0) {
        Color power;
        from->Power(power);
        b = power / static_cast<float>(area);
    }
    return WeightedReflectedRadiosity(to->Reflectance(), b) * error * to->Area();
}
