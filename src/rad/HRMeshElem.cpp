// HRMeshElem: the geometric half of the solver interface of a mesh element — bounds,
// projected area, the fixed sample and jittered point sets, and form factors from its polygon.
#include "rad/HRMeshElem.h"

#include <bit>
#include <cstdint>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "math/BoxMath.h"
#include "math/Halton.h"
#include "rad/RadControl.h"

namespace {

constexpr int kSets = HRElem::kJitteredCount;
constexpr int kPerSet = HRElem::kJitteredCount;

// A fixed-seed generator (splitmix64), so that the tables are the same in every run.
struct SplitMix {
    std::uint64_t state;
    std::uint64_t Next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
};

struct Pair {
    double s, t;
};

// The parameter pairs used by the element operations, built once.
//
// Sample points: a quad takes point k + 1 of the Halton sequence in bases 2 and 3, each
// coordinate rounded to three decimals. A triangle takes the same Halton points, unrounded,
// through the area-preserving map (u, v) -> (sqrt(u) (1 - v), sqrt(u) v) of the unit square
// onto the triangle s + t <= 1, which keeps the sequence's even spread.
//
// Jittered sets (16 sets of 16 pairs): a quad set puts one uniformly random point in each
// cell of a 4 x 4 grid of the unit square; a triangle set puts one in each of the 16 equal
// triangles that two rounds of midpoint splitting make of the triangle (0,0), (1,0), (0,1).
// Within each set the order of the cells is shuffled, so that the i-th points of two sets
// (paired by visibility rays) are not tied to the same place. Set j uses a splitmix64
// generator seeded with j + 1 for quads and j + 101 for triangles.
struct PointTables {
    Pair quadSample[HRElem::kMaxSamplePoints];
    Pair triSample[HRElem::kMaxSamplePoints];
    Pair quadJitter[kSets][kPerSet];
    Pair triJitter[kSets][kPerSet];

    PointTables() {
        for (int k = 0; k < HRElem::kMaxSamplePoints; ++k) {
            const double u = RadicalInverse(k + 1, 2);
            const double v = RadicalInverse(k + 1, 3);
            quadSample[k] = {RoundTo3(u), RoundTo3(v)};
            const double r = std::sqrt(u);
            triSample[k] = {r * (1.0 - v), r * v};
        }

        // The 16 small triangles of the parameter triangle, corners in quarter steps:
        // upright ones (i, j), (i+1, j), (i, j+1) and inverted ones (i+1, j), (i+1, j+1), (i, j+1).
        std::array<Pair, 3> tri[16];
        int count = 0;
        for (int j = 0; j < 4; ++j) {
            for (int i = 0; i + j < 4; ++i) {
                tri[count++] = {Pair{i / 4.0, j / 4.0}, Pair{(i + 1) / 4.0, j / 4.0}, Pair{i / 4.0, (j + 1) / 4.0}};
                if (i + j < 3) {
                    tri[count++] = {Pair{(i + 1) / 4.0, j / 4.0}, Pair{(i + 1) / 4.0, (j + 1) / 4.0},
                                    Pair{i / 4.0, (j + 1) / 4.0}};
                }
            }
        }

        for (int set = 0; set < kSets; ++set) {
            SplitMix quadGen{static_cast<std::uint64_t>(set + 1)};
            int order[kPerSet];
            Shuffle(order, quadGen);
            for (int k = 0; k < kPerSet; ++k) {
                const int cell = order[k];
                quadJitter[set][k] = {((cell % 4) + quadGen.Uniform()) / 4.0,
                                      ((cell / 4) + quadGen.Uniform()) / 4.0};
            }
            SplitMix triGen{static_cast<std::uint64_t>(set + 101)};
            Shuffle(order, triGen);
            for (int k = 0; k < kPerSet; ++k) {
                const std::array<Pair, 3>& c = tri[order[k]];
                double a = triGen.Uniform();
                double b = triGen.Uniform();
                if (a + b > 1.0) {
                    a = 1.0 - a;
                    b = 1.0 - b;
                }
                triJitter[set][k] = {c[0].s + a * (c[1].s - c[0].s) + b * (c[2].s - c[0].s),
                                     c[0].t + a * (c[1].t - c[0].t) + b * (c[2].t - c[0].t)};
            }
        }
    }

    static void Shuffle(int (&order)[kPerSet], SplitMix& gen) {
        for (int k = 0; k < kPerSet; ++k) order[k] = k;
        for (int k = kPerSet - 1; k > 0; --k) {
            const int j = static_cast<int>(gen.Next() % static_cast<std::uint64_t>(k + 1));
            std::swap(order[k], order[j]);
        }
    }
};

const PointTables& Tables() {
    static const PointTables tables;
    return tables;
}

}  // namespace

HRMeshElem::HRMeshElem() { flags |= kMeshElemFlag; }

void HRMeshElem::JitterPair(bool triangle, int set, int k, double& s, double& t) {
    set = ((set % kSets) + kSets) % kSets;
    k = ((k % kPerSet) + kPerSet) % kPerSet;
    const Pair& p = triangle ? Tables().triJitter[set][k] : Tables().quadJitter[set][k];
    s = p.s;
    t = p.t;
}

void HRMeshElem::SamplePair(bool triangle, int k, double& s, double& t) {
    k = std::clamp(k, 0, kMaxSamplePoints - 1);
    const Pair& p = triangle ? Tables().triSample[k] : Tables().quadSample[k];
    s = p.s;
    t = p.t;
}

// --- tree ---

void HRMeshElem::ClearHierarchy() {
    DeleteLinks();
    DeleteChildren();
    flags &= static_cast<std::uint16_t>(~kSubdividedFlag);
}

void HRMeshElem::ForEachChild(ChildOp op, void* arg) {
    if (IsLeaf()) return;
    for (int i = 0; i < 4; ++i) {
        if (HRMeshElem* c = SolverChild(i)) op(*c, arg);
    }
}

namespace {

void SetTreeColor(HierElem& e, const Color& c) {
    e.color = c;
    for (int i = 0; i < 4; ++i) {
        if (HierElem* ch = e.Child(i)) SetTreeColor(*ch, c);
    }
}

}  // namespace

void HRMeshElem::SetFinalColor() {
    SetTreeColor(*this, Radiosity());
    ForEachChildDo([](HRElem& c) { c.SetFinalColor(); });
}

void HRMeshElem::InitRadiosity() {
    SaveAndClearRadiosity();
    CalcLeafRadiosity();
}

// --- geometry ---

void HRMeshElem::JitteredPoints(const HRElem* other, Vec3d points[kJitteredCount]) {
    JitteredPointsOf(*this, points, PairJitterSet(*this, other != nullptr ? other->Center() : center));
}

namespace {

std::uint64_t MixBits(std::uint64_t h, double v) {
    std::uint64_t x = std::bit_cast<std::uint64_t>(v == 0.0 ? 0.0 : v);  // -0 and +0 alike
    h ^= x + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h ^= h >> 31;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 29;
    return h;
}

}  // namespace

int HRMeshElem::PairJitterSet(const RadElem& e, const Vec3d& towards) {
    const RadControl& rc = RadControl::Instance();
    if (!rc.rotateJitterSets) return ((rc.jitterSet % kJitteredCount) + kJitteredCount) % kJitteredCount;
    std::uint64_t h = 0x2545f4914f6cdd1dull;
    for (int a = 0; a < 3; ++a) h = MixBits(h, e.center[a]);
    for (int a = 0; a < 3; ++a) h = MixBits(h, towards[a]);
    return static_cast<int>((h >> 40) % kJitteredCount);
}

void HRMeshElem::JitteredPointsOf(const RadElem& e, Vec3d points[kJitteredCount], int set) {
    const Vec3d p1 = e.Position(1);
    const Vec3d du = e.Position(2) - p1;
    const Vec3d dv = e.Position(0) - p1;
    const Vec3d lift = e.normal * 1e-6;  // just off the surface, so a ray does not hit its own start
    set = ((set % kJitteredCount) + kJitteredCount) % kJitteredCount;
    for (int k = 0; k < kJitteredCount; ++k) {
        double s = 0.0, t = 0.0;
        JitterPair(e.IsTriangle(), set, k, s, t);
        points[k] = p1 + du * s + dv * t + lift;
    }
}

void HRMeshElem::ExtendBounds(Vec3d& boxMin, Vec3d& boxMax) const {
    for (int i = 0; i < CornerCount(); ++i) ::ExtendBounds(Position(i), boxMin, boxMax);
}

double HRMeshElem::EltProjArea(const Vec3d& direction) const {
    return area * std::max(0.0, Dot(normal, direction));
}

void HRMeshElem::Power(Color& out) const {
    out = const_cast<HRMeshElem*>(this)->Radiosity() * static_cast<float>(area);
}

void HRMeshElem::ReceiveAlongAxis(const std::array<float, 3>& direction, int channel) {
    Color value;
    if (channel >= 0 && channel < 3) value[channel] = 1.0f;
    ReceiveFromDirection(value, Vec3d(direction[0], direction[1], direction[2]));
}

int HRMeshElem::SamplePoints(int count, Vec3d* out) const { return SamplePointsOf(*this, count, out); }

int HRMeshElem::SamplePointsOf(const RadElem& e, int count, Vec3d* out) {
    const int n = std::clamp(count, 0, kMaxSamplePoints);
    const Vec3d p1 = e.Position(1);
    const Vec3d du = e.Position(2) - p1;
    const Vec3d dv = e.Position(0) - p1;
    for (int k = 0; k < n; ++k) {
        double a = 0.0, b = 0.0;
        SamplePair(e.IsTriangle(), k, a, b);
        out[k] = p1 + du * a + dv * b;
    }
    return n;
}
