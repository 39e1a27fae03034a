// Cluster: the octree over the top elements, its totals and flags, projected areas,
// transport to and from a cluster, sample points, child links and push-pull.
#include "rad/Cluster.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <numbers>
#include <vector>

#include "math/Halton.h"
#include "rad/HRLink.h"
#include "rad/RadControl.h"
#include "report/ErrorLog.h"

namespace {

// Codes recorded with ErrorLog::Report; codes 1 and 2 also pass the squared diagonal or the area
// that failed the test.
constexpr int kCodeDegenerateBox = 1;
constexpr int kCodeNoArea = 2;
constexpr int kCodeCalcLeafRadiosity = 8;
constexpr int kCodeMakeChildLinks = 9;
constexpr int kCodeProjAreaMembers = 12;
constexpr int kCodeProjAreaChildren = 13;
constexpr int kCodeMaxProjAreaMembers = 14;
constexpr int kCodeMaxProjAreaChildren = 15;
constexpr int kCodePushElem = 124;

// Equal channel weights make RadiosityChange the mean change of r, g and b; a change of (0.3, 0,
// 0) gives 0.1.
constexpr float kChannelWeight = 1.0f / 3.0f;
constexpr std::uint16_t kEmissionFlags = HRElem::kEmittingFlag | HRElem::kNonEmittingFlag;

// Per-channel upper bound used for reflectance: (0.2, 0.8, 0.5) and (0.6, 0.1, 0.5) give (0.6,
// 0.8, 0.5).
Color MaxPerChannel(const Color& a, const Color& b) {
    return {std::max(a.r, b.r), std::max(a.g, b.g), std::max(a.b, b.b)};
}

}  // namespace

// CreateHierarchy later clears only the emission flags, so kClusterFlag stays set for the
// cluster's whole life.
Cluster::Cluster() { flags |= kClusterFlag; }

Cluster::~Cluster() = default;

// --- building ---

int Cluster::Octant(const Vec3d& p) const {
    // With splitAxes 5 (x and z), a point with x >= centre.x and z < centre.z gives 1; y never
    // contributes, so only octants 0, 1, 4 and 5 occur.
    return ((splitAxes & 1) != 0 && p.x >= center.x ? 1 : 0) + ((splitAxes & 2) != 0 && p.y >= center.y ? 2 : 0) +
           ((splitAxes & 4) != 0 && p.z >= center.z ? 4 : 0);
}

bool Cluster::BoundedRules() {
    // Any setting other than the classic one counts as bounded.
    return RadControl::Instance().clusterRules != RadControl::kClusterRulesClassic;
}

void Cluster::ComputeBounds() {
    // With no members the old box is kept, so the centre and volume are recomputed from the
    // previous bounds; a flat box gets volume 0.
    if (!members.empty()) {
        boxMin = boxMax = members.front()->Center();
        for (const HRElem* e : members) e->ExtendBounds(boxMin, boxMax);
    }
    center = (boxMin + boxMax) * 0.5;
    const Vec3d extent = boxMax - boxMin;
    volume = extent.x * extent.y * extent.z;
}

void Cluster::CreateRoot(const std::vector<HRElem*>& elements) {
    // Only the pointers are copied; the cluster does not own the elements.
    members = elements;
    depth = 0;
    ComputeBounds();
    // The returned cluster is ignored, so a root that would collapse or has no area still stays
    // the root.
    CreateHierarchy();
}

void Cluster::PushElem() {
    const Vec3d extent = boxMax - boxMin;
    // Under the classic rules all three sides are halved.
    splitAxes = 7;
    if (BoundedRules()) {
        // A flat box (a floor with furniture, a wall with pictures) is halved only along its
        // long sides: halving its short side as well would leave every member taller than
        // half of it at this level, and a cluster holding hundreds of members directly
        // links all of them as soon as one of its links is opened.
        const double longest = std::max({extent.x, extent.y, extent.z});
        // Extent (10, 8, 0.5): longest 10, threshold 5, so x and y are halved (splitAxes 3) and z
        // is not.
        splitAxes = 0;
        for (int a = 0; a < 3; ++a) {
            if (extent[a] >= kSplitAxisRatio * longest) splitAxes |= static_cast<std::uint8_t>(1 << a);
        }
    }
    std::vector<HRElem*> stay;
    for (HRElem* e : members) {
        // Each member's box is seeded at its centre and grown by ExtendBounds; an element whose
        // ExtendBounds adds nothing has size 0.
        Vec3d lo = e->Center();
        Vec3d hi = lo;
        e->ExtendBounds(lo, hi);
        const Vec3d size = hi - lo;
        // A member too large for an octant along a halved side stays at this level.
        bool tooLarge = false;
        for (int a = 0; a < 3; ++a) {
            // Only halved sides are checked: with extent.x 10, a member 6 wide along x exceeds 5
            // and stays.
            if ((splitAxes & (1 << a)) != 0 && size[a] > 0.5 * extent[a]) tooLarge = true;
        }
        if (tooLarge) {
            stay.push_back(e);
            continue;
        }
        const Vec3d mid = (lo + hi) * 0.5;
        // A tolerance of 1e-8 squared keeps members whose midpoint lies within 1e-4 of the centre.
        if ((mid - center).LengthSquared() <= kCenterTolerance2) {
            stay.push_back(e);
            continue;
        }
        std::unique_ptr<Cluster>& slot = children[Octant(mid)];
        if (!slot) {
            try {
                // `members` is only replaced at the end, so after this rethrow the member list is
                // unchanged, though octants filled so far keep their entries.
                slot = std::make_unique<Cluster>();
            } catch (const std::bad_alloc&) {
                ErrorLog::Report(kCodePushElem);
                throw;
            }
        }
        slot->members.push_back(e);
    }
    // An octant with a single member is not worth a cluster: the member comes back.
    for (auto& slot : children) {
        // A slot exists only after a push, so this test sees exactly one member, never zero.
        if (slot && slot->members.size() < 2) {
            stay.insert(stay.end(), slot->members.begin(), slot->members.end());
            slot.reset();
        }
    }
    members = std::move(stay);
}

Cluster* Cluster::CreateHierarchy() {
    // Totals are reset so that a rebuild does not add onto the previous values.
    emission = Color{};
    reflectance = Color{};
    area = 0.0;
    const Vec3d extent = boxMax - boxMin;
    volume = extent.x * extent.y * extent.z;
    // Only the two emission flags are cleared; the cluster flag and any others are kept.
    flags &= static_cast<std::uint16_t>(~kEmissionFlags);

    // Emission x area, summed in double precision.
    double power[3] = {0.0, 0.0, 0.0};
    // Power is kept in double; meanEmission divides by the total area and gives black when the
    // area is zero or NaN.
    auto addPower = [&power](const Color& e, double a) {
        for (int c = 0; c < 3; ++c) power[c] += static_cast<double>(e[c]) * a;
    };
    auto meanEmission = [&power, this]() {
        if (!(area > 0.0)) return Color{};
        return Color{static_cast<float>(power[0] / area), static_cast<float>(power[1] / area),
                     static_cast<float>(power[2] / area)};
    };

    // Splitting needs more than 31 members and a depth below 16; a cluster at depth 16 keeps all
    // its members.
    if (static_cast<int>(members.size()) > kMaxMembers && depth < kMaxDepth) {
        PushElem();
        for (auto& slot : children) {
            if (!slot) continue;
            Cluster* k = slot.get();
            k->ComputeBounds();
            const double diagonal2 = (k->boxMax - k->boxMin).LengthSquared();
            // A degenerate box is reported but the child is still built.
            if (diagonal2 < kMinDiagonal2) ErrorLog::Report(kCodeDegenerateBox, diagonal2);
            k->depth = depth + 1;
            // Returns k itself, a grandchild that replaces it, or null.
            Cluster* built = k->CreateHierarchy();
            // A null result matches no grandchild, so the slot is emptied and the child's subtree
            // deleted; a grandchild result is moved out before k is destroyed.
            if (built != k) {
                // A collapsed child hands over its only child, which it still owns.
                std::unique_ptr<Cluster> keep;
                for (auto& grand : k->children) {
                    if (grand.get() == built && built != nullptr) keep = std::move(grand);
                }
                slot = std::move(keep);
            }
            if (Cluster* c = slot.get()) {
                // Child area of 2 emitting 1 plus a member of area 1 emitting 4 gives a mean of (2
                // + 4) / 3 = 2.
                addPower(c->emission, c->area);
                area += c->area;
                reflectance = MaxPerChannel(reflectance, c->reflectance);
                flags |= static_cast<std::uint16_t>(c->flags & kEmissionFlags);
            }
        }
    }

    if (members.empty()) {
        Cluster* last = nullptr;
        int count = 0;
        for (auto& slot : children) {
            if (slot) {
                last = slot.get();
                ++count;
            }
        }
        // With no child at all this returns null without the no-area report below.
        if (count < 2) {
            // Collapse into the only child. The totals are kept consistent all the same,
            // because the root stays in use whatever this returns.
            emission = meanEmission();
            return last;
        }
    }

    bool anyEmitting = false;
    bool anyDark = false;
    for (const HRElem* e : members) {
        const Color e0 = e->Emission();
        const double a = e->Area();
        // A member counts as emitting when any channel is non-zero; dark members add area but no
        // power, which lowers the mean emission.
        const double strength = std::sqrt(static_cast<double>(e0.r) * e0.r + static_cast<double>(e0.g) * e0.g +
                                          static_cast<double>(e0.b) * e0.b);
        if (strength > 0.0) {
            addPower(e0, a);
            anyEmitting = true;
        } else {
            anyDark = true;
        }
        area += a;
        reflectance = MaxPerChannel(reflectance, e->Reflectance());
    }

    // The negated test also catches a NaN area; the flags merged from children stay set on this
    // path.
    if (!(area >= kMinArea)) {
        ErrorLog::Report(kCodeNoArea, area);
        return nullptr;
    }
    if (anyEmitting) flags |= kEmittingFlag;
    if (anyDark) flags |= kNonEmittingFlag;
    emission = meanEmission();
    return this;
}

// --- tree ---

void Cluster::ClearHierarchy() {
    // Members' links are not touched here, only this cluster's and each child cluster's.
    DeleteLinks();
    for (auto& c : children) {
        if (c) c->ClearHierarchy();
    }
}

void Cluster::ForEachChild(ChildOp op, void* arg) {
    for (auto& c : children) {
        if (c) op(*c, arg);
    }
    // Children first, then members: the order every ForEachChildDo caller sees.
    for (HRElem* m : members) op(*m, arg);
}

void Cluster::SplitChildren(std::vector<HRElem*>& out) {
    // Cleared first, so the result lists only this cluster's direct children and members.
    out.clear();
    ForEachChildDo([&out](HRElem& k) { out.push_back(&k); });
}

void Cluster::MakeChildLinks(HRElem* other, HRLink* link, int type, int budget) {
    // A null element or link is ignored silently; an unknown split type is reported with code 9.
    if (other == nullptr || link == nullptr) return;
    if (type != HRLink::kSplitSource && type != HRLink::kSplitReceiver && type != HRLink::kSplitBoth) {
        ErrorLog::Report(kCodeMakeChildLinks);
        return;
    }
    std::vector<HRElem*> kids;
    ForEachChildDo([&kids](HRElem& k) { kids.push_back(&k); });
    if (type == HRLink::kSplitBoth) {
        // Splitting both sides is passed back as source splits from the other element against each
        // of this cluster's children.
        for (HRElem* k : kids) other->MakeChildLinks(k, link, HRLink::kSplitSource, budget);
        return;
    }
    RefineChildLinks(other, link, type, budget, kids.data(), kids.size());
}

void Cluster::SetFinalColor() {
    ForEachChildDo([](HRElem& k) { k.SetFinalColor(); });
}

void Cluster::FinalGather(GatherStack& stack) {
    // Only a non-empty link list is pushed, and it is popped only if pushed, keeping the stack
    // balanced across the children.
    const bool pushed = !links.empty();
    if (pushed) stack.lists.push_back(&links);
    ForEachChildDo([&stack](HRElem& k) { k.FinalGather(stack); });
    if (pushed) stack.lists.pop_back();
}

// --- radiosity ---

double Cluster::RadiosityChange() const {
    // savedB is the value kept by the last SaveAndClearRadiosity.
    const Color d = B - savedB;
    return static_cast<double>(kChannelWeight) * d.r + static_cast<double>(kChannelWeight) * d.g +
           static_cast<double>(kChannelWeight) * d.b;
}

void Cluster::Push() {
    for (auto& c : children) {
        // Child clusters receive a copy of this B; members instead run their own
        // SaveAndClearRadiosity.
        if (c) c->B = B;
    }
    for (HRElem* m : members) m->SaveAndClearRadiosity();
}

void Cluster::Pull() {
    // A zero or NaN area leaves B unchanged.
    if (!(area > 0.0)) return;
    Color total;
    ForEachChildDo([&total](HRElem& k) {
        Color p;
        k.Power(p);
        total += p;
    });
    // Powers (2, 2, 2) and (4, 0, 0) over area 3 give B = (2, 0.667, 0.667).
    B = total / static_cast<float>(area);
}

void Cluster::SaveAndClearRadiosity() {
    savedB = B;
    B = Color{};
}

void Cluster::CalcLeafRadiosity() { ErrorLog::Report(kCodeCalcLeafRadiosity); }

void Cluster::InitRadiosity() {
    // Children are initialised before Pull so that it reads their new radiosity.
    ForEachChildDo([](HRElem& k) { k.InitRadiosity(); });
    Pull();
}

// B times total area, the inverse of Pull's division.
void Cluster::Power(Color& out) const { out = B * static_cast<float>(area); }

void Cluster::ReceiveFromDirection(const Color& value, const Vec3d& direction) {
    ForEachChildDo([&](HRElem& k) { k.ReceiveFromDirection(value, direction); });
}

void Cluster::ReceiveAlongAxis(const std::array<float, 3>& direction, int channel) {
    Color value;
    // A channel outside 0..2 leaves the value black, and it is still handed down.
    if (channel >= 0 && channel < 3) value[channel] = 1.0f;
    ReceiveFromDirection(value, Vec3d(direction[0], direction[1], direction[2]));
}

void Cluster::Intensity(Color& out, const Vec3d& direction) const {
    out = B * static_cast<float>(EltProjArea(direction));
}

// --- geometry and transport ---

double Cluster::EltProjArea(const Vec3d& direction) const {
    // Members and children are summed separately, so a non-finite sum zeroes only its own share
    // before the two are added.
    double own = 0.0;
    for (const HRElem* m : members) own += m->EltProjArea(direction);
    if (!std::isfinite(own)) {
        ErrorLog::Report(kCodeProjAreaMembers);
        own = 0.0;
    }
    double below = 0.0;
    for (const auto& c : children) {
        if (c) below += c->EltProjArea(direction);
    }
    if (!std::isfinite(below)) {
        ErrorLog::Report(kCodeProjAreaChildren);
        below = 0.0;
    }
    return own + below;
}

double Cluster::EltMaxProjArea(const Vec3d& direction) const {
    double own = 0.0;
    for (const HRElem* m : members) own += m->EltMaxProjArea(direction);
    if (!std::isfinite(own)) {
        ErrorLog::Report(kCodeMaxProjAreaMembers);
        own = 0.0;
    }
    double below = 0.0;
    for (const auto& c : children) {
        if (c) below += c->EltMaxProjArea(direction);
    }
    if (!std::isfinite(below)) {
        ErrorLog::Report(kCodeMaxProjAreaChildren);
        below = 0.0;
    }
    return own + below;
}

int Cluster::SamplePoints(int count, Vec3d* out) const {
    // The count is clamped to 0..kMaxSamplePoints and the number written is returned; `out` must
    // hold that many.
    const int n = std::clamp(count, 0, kMaxSamplePoints);
    const Vec3d extent = boxMax - boxMin;
    for (int k = 0; k < n; ++k) {
        // Index 1 gives (0.5, 0.333, 0.2) of the extent; starting from 1 avoids the point at
        // boxMin that index 0 would give.
        const Vec3d h{RoundTo3(RadicalInverse(k + 1, 2)), RoundTo3(RadicalInverse(k + 1, 3)),
                      RoundTo3(RadicalInverse(k + 1, 5))};
        out[k] = boxMin + Vec3d{h.x * extent.x, h.y * extent.y, h.z * extent.z};
    }
    return n;
}

void Cluster::JitteredPoints(const HRElem* other, Vec3d points[kJitteredCount]) {
    SamplePoints(kJitteredCount, points);
    // Points stay unmoved when the setting is off, other is null or other is this cluster.
    if (!RadControl::Instance().clusterPoints || other == nullptr || other == this) return;
    // Rays towards the other element start where they leave this box, so that they are
    // not blocked by the cluster's own contents more than the cluster's surface would be.
    const Vec3d d = other->Center() - center;
    // Box [0,1]^3, point (0.5, 0.5, 0.5), d = (2, 0, 0): t = 0.25 and the point moves to (1, 0.5,
    // 0.5); a zero d skips every axis and leaves points in place.
    for (int k = 0; k < kJitteredCount; ++k) {
        double exit = std::numeric_limits<double>::infinity();
        for (int a = 0; a < 3; ++a) {
            double t = 0.0;
            if (d[a] > 0.0) {
                t = (boxMax[a] - points[k][a]) / d[a];
            } else if (d[a] < 0.0) {
                t = (boxMin[a] - points[k][a]) / d[a];
            } else {
                continue;
            }
            if (t > 0.0 && t < exit) exit = t;
        }
        if (std::isfinite(exit)) points[k] += d * exit;
    }
}

void Cluster::EltSampleTransport(int count, const Vec3d* points, const Vec3d* normals, double* out) const {
    Vec3d directionSum;
    // Each point gets cos / (pi r^2) from a point at the centre; points facing away or at the
    // centre get 0 and add nothing to the direction sum.
    for (int k = 0; k < count; ++k) {
        out[k] = 0.0;
        const Vec3d d = center - points[k];
        const double r = d.Length();
        if (!(r > 0.0)) continue;
        const Vec3d u = d / r;
        const double cosine = Dot(normals[k], u);
        if (cosine > 0.0) {
            out[k] = cosine / (std::numbers::pi * r * r);
            directionSum += u;
        }
    }
    const double length = directionSum.Length();
    // One point at distance 1 facing the centre gets 1/pi, then times the projected area towards
    // the points; no contributing point zeroes every value.
    const double factor = length > 0.0 ? EltProjArea(-directionSum) / length : 0.0;
    for (int k = 0; k < count; ++k) out[k] *= factor;
}

double Cluster::EltCalcTransport(HRElem* source, double& out) {
    // Transport to itself is 1 with zero spread.
    if (source == this) {
        out = 1.0;
        return 1.0;
    }
    out = 0.0;
    if (source == nullptr) return 0.0;
    const Vec3d u = (source->Center() - center).Normalized();
    // Sampled mode evaluates one point at this centre facing the source and returns that value
    // also as the spread.
    if (RadControl::Instance().sampledTransport) {
        source->EltSampleTransport(1, &center, &u, &out);
        return out;
    }
    // Otherwise the 16 box points share one normal towards the source; the mean is the result and
    // the spread hi - lo is returned.
    Vec3d points[kJitteredCount];
    Vec3d normals[kJitteredCount];
    double values[kJitteredCount];
    SamplePoints(kJitteredCount, points);
    std::fill(normals, normals + kJitteredCount, u);
    source->EltSampleTransport(kJitteredCount, points, normals, values);
    double sum = 0.0;
    double lo = values[0];
    double hi = values[0];
    for (double v : values) {
        sum += v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    out = sum / kJitteredCount;
    return hi - lo;
}
