// Tests of the solver side of mesh elements: push-pull against a tree walk, radiosity
// bookkeeping, final colours, statistics, the fixed point sets, form factors against
// numerical integration, and sampled transport.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <set>
#include <vector>

#include "ElemTestMesh.h"
#include "rad/HaarElem.h"
#include "rad/RadControl.h"

namespace {

using Mesh = ElemTestMesh<HaarElem>;

HaarElem* Haar(HierElem* e) { return static_cast<HaarElem*>(e->AsSolverElem()); }

// Splits a leaf as the solver does: quadtree children, the solver flag, B pushed down.
void SolverSplit(HaarElem* e) {
    e->Subdivide();
    e->flags |= HRElem::kSubdividedFlag;
    e->Push();
}

HaarElem* Square(Mesh& m, double side = 1.0) {
    return m.AddPolygon({{0, side, 0}, {0, 0, 0}, {side, 0, 0}, {side, side, 0}});
}

// --- push-pull ---

// The expected radiosity of every node from a walk of the tree: a solver leaf gets emission
// + reflectance * (all gathered radiosity on its path), an inner node the mean of its children.
Color Expected(HaarElem* e, const Color& above, const Color& emission, std::vector<std::pair<HaarElem*, Color>>& out) {
    const Color path = above + e->gathered;
    Color b;
    if (e->IsLeaf()) {
        b = emission + e->reflectance * path;
    } else {
        Color sum;
        for (int i = 0; i < 4; ++i) sum += Expected(Haar(e->Child(i)), path, emission, out);
        b = sum / 4.0f;
    }
    out.push_back({e, b});
    return b;
}

TEST(HaarElem, PushPullMatchesATreeWalkAndConservesPower) {
    const struct {
        const char* name;
        bool triangle;
        Color emission;
        unsigned seed;
    } cases[] = {
        {"quad, dark", false, {0, 0, 0}, 1},
        {"quad, emitting", false, {1.0f, 0.5f, 0.25f}, 2},
        {"triangle, emitting", true, {0.2f, 0.3f, 0.4f}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh m;
        m.record.emission = c.emission;
        HaarElem* top = c.triangle ? m.AddPolygon({{0, 2, 0}, {0, 0, 0}, {2, 0, 0}}) : Square(m, 2.0);
        top->reflectance = {0.8f, 0.5f, 0.25f};
        std::mt19937 rng(c.seed);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        for (int k = 0; k < 25; ++k) {
            std::vector<HierElem*> leaves;
            top->CollectLeaves(leaves);
            HaarElem* leaf = Haar(leaves[std::uniform_int_distribution<std::size_t>(0, leaves.size() - 1)(rng)]);
            if (leaf->level < 4) SolverSplit(leaf);
        }
        // One quadtree-only split (as balancing makes): a solver leaf with children.
        std::vector<HierElem*> leaves;
        top->CollectLeaves(leaves);
        leaves[0]->Subdivide();
        ASSERT_TRUE(Haar(leaves[0])->IsLeaf());

        std::vector<HierElem*> all;
        std::vector<HierElem*> stack{top};
        while (!stack.empty()) {
            HierElem* e = stack.back();
            stack.pop_back();
            all.push_back(e);
            for (int i = 0; i < 4; ++i)
                if (e->Child(i)) stack.push_back(e->Child(i));
        }
        for (HierElem* e : all) {
            Haar(e)->gathered = {u(rng), u(rng), u(rng)};
            Haar(e)->B = {u(rng), u(rng), u(rng)};  // stale values that push-pull must overwrite
        }
        const Color before = top->B;

        std::vector<std::pair<HaarElem*, Color>> expected;
        Expected(top, Color{}, c.emission, expected);
        top->SaveAndClearRadiosity();
        top->PushPull();

        for (const auto& [e, b] : expected) {
            EXPECT_NEAR(e->B.r, b.r, 1e-5);
            EXPECT_NEAR(e->B.g, b.g, 1e-5);
            EXPECT_NEAR(e->B.b, b.b, 1e-5);
        }
        // Power is conserved up the tree: the top's B x area equals the sum over solver leaves.
        Color power;
        for (const auto& [e, b] : expected) {
            if (!e->IsLeaf()) continue;
            Color p;
            e->Power(p);
            power += p;
        }
        Color topPower;
        top->Power(topPower);
        EXPECT_NEAR(topPower.r, power.r, 1e-4 * (1 + power.r));
        EXPECT_NEAR(topPower.g, power.g, 1e-4 * (1 + power.g));
        EXPECT_NEAR(topPower.b, power.b, 1e-4 * (1 + power.b));
        // The change of the pass, with equal channel weights.
        const double change = (top->B.r - before.r + top->B.g - before.g + top->B.b - before.b) / 3.0;
        EXPECT_NEAR(top->RadiosityChange(), change, 1e-6);
    }
}

TEST(HaarElem, InitRadiosityStartsFromTheEmission) {
    const struct {
        Color emission;
    } cases[] = {{{0, 0, 0}}, {{2.0f, 1.0f, 0.5f}}};
    for (const auto& c : cases) {
        Mesh m;
        m.record.emission = c.emission;
        HaarElem* e = Square(m);
        e->reflectance = {0.5f, 0.5f, 0.5f};
        e->B = {3, 3, 3};
        e->InitRadiosity();
        EXPECT_EQ(e->B, c.emission);
        EXPECT_EQ(e->Emission(), c.emission);
        EXPECT_EQ(e->savedB, (Color{3, 3, 3}));
    }
}

TEST(HaarElem, SetFinalColorGivesEveryElementItsOwnRadiosity) {
    Mesh m;
    HaarElem* top = Square(m);
    SolverSplit(top);
    SolverSplit(Haar(top->Child(2)));
    top->Child(0)->Subdivide();  // quadtree only: its children take their parent's colour
    top->B = {9, 9, 9};
    for (int i = 0; i < 4; ++i) Haar(top->Child(i))->B = {static_cast<float>(i), 0, 0};
    for (int i = 0; i < 4; ++i) Haar(top->Child(2)->Child(i))->B = {0, static_cast<float>(i), 0};
    top->SetFinalColor();
    EXPECT_EQ(top->color, (Color{9, 9, 9}));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(top->Child(i)->color, (Color{static_cast<float>(i), 0, 0}));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(top->Child(2)->Child(i)->color, (Color{0, static_cast<float>(i), 0}));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(top->Child(0)->Child(i)->color, (Color{0, 0, 0}));
}

TEST(HaarElem, ChildrenAreHaarElemsWithTheParentsRadiosity) {
    Mesh m;
    HaarElem* top = Square(m);
    top->B = {0.25f, 0.5f, 1.0f};
    top->Subdivide();
    for (int i = 0; i < 4; ++i) {
        HaarElem* c = Haar(top->Child(i));
        ASSERT_NE(c, nullptr);
        EXPECT_STREQ(c->TypeName(), "haar");
        EXPECT_EQ(c->B, top->B);
        EXPECT_EQ(c->flags & HRElem::kMeshElemFlag, HRElem::kMeshElemFlag);
        EXPECT_DOUBLE_EQ(c->Area(), 0.25);
        EXPECT_GT(c->id, top->id);
    }
    EXPECT_DOUBLE_EQ(top->MemoryUsage(), 5 * 224.0);
    // Solver elements are meshed by the solver alone.
    std::vector<HierElem*> patches;
    top->Mesh(patches);
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(patches[0], top);
}

TEST(HaarElem, ClearHierarchyAndStatistics) {
    Mesh m;
    HaarElem* top = Square(m);
    SolverSplit(top);
    SolverSplit(Haar(top->Child(1)));
    int counts[5] = {0, 0, 0, 0, 0};
    top->CountStats(counts);
    EXPECT_EQ(counts[1], 9);
    EXPECT_EQ(counts[0] + counts[2] + counts[3] + counts[4], 0);
    top->ClearHierarchy();
    EXPECT_TRUE(top->IsLeaf());
    EXPECT_FALSE(top->HasChildren());
    int after[5] = {0, 0, 0, 0, 0};
    top->CountStats(after);
    EXPECT_EQ(after[1], 1);
}

TEST(HaarElem, LightArrivingAndLeaving) {
    Mesh m;
    HaarElem* e = Square(m, 2.0);  // area 4, normal +z
    e->B = {1.0f, 2.0f, 3.0f};
    const struct {
        Vec3d dir;
        double proj;
    } cases[] = {{{0, 0, 1}, 4.0}, {{0, 0, 2}, 8.0}, {{0, 0.6, 0.8}, 3.2}, {{1, 0, 0}, 0.0}, {{0, 0, -1}, 0.0}};
    for (const auto& c : cases) {
        EXPECT_NEAR(e->EltProjArea(c.dir), c.proj, 1e-12);
        EXPECT_NEAR(e->EltMaxProjArea(c.dir), c.proj, 1e-12);
        Color out;
        e->Intensity(out, c.dir);
        EXPECT_NEAR(out.g, 2.0 * c.proj, 1e-5);
        e->gathered = Color{};
        e->ReceiveFromDirection({1, 1, 1}, c.dir);
        EXPECT_NEAR(e->gathered.r, c.proj / 4.0, 1e-6);
    }
    Color power;
    e->Power(power);
    EXPECT_EQ(power, (Color{4, 8, 12}));
    e->gathered = Color{};
    e->ReceiveAlongAxis({0.0f, 0.6f, 0.8f}, 1);
    EXPECT_NEAR(e->gathered.r, 0.0, 1e-7);
    EXPECT_NEAR(e->gathered.g, 0.8, 1e-6);
    EXPECT_NEAR(e->gathered.b, 0.0, 1e-7);
    Vec3d lo{1, 1, 1}, hi{1, 1, 1};
    e->ExtendBounds(lo, hi);
    EXPECT_EQ(lo, (Vec3d{0, 0, 0}));
    EXPECT_EQ(hi, (Vec3d{2, 2, 1}));
}

// --- point sets ---

// The parameters (s, t) of a point of e: s along corner 1 -> 2, t along corner 1 -> 0.
void Params(const RadElem& e, const Vec3d& p, double& s, double& t) {
    const Vec3d o = e.Position(1), u = e.Position(2) - o, v = e.Position(0) - o;
    const Vec3d d = p - o;
    const double uu = Dot(u, u), uv = Dot(u, v), vv = Dot(v, v);
    const double du = Dot(d, u), dv = Dot(d, v);
    const double det = uu * vv - uv * uv;
    s = (du * vv - dv * uv) / det;
    t = (dv * uu - du * uv) / det;
}

TEST(HaarElem, QuadSamplePointsFollowTheRoundedHaltonSequence) {
    Mesh m;
    HaarElem* q = m.AddPolygon({{0, 0, 2}, {0, 0, 0}, {4, 0, 0}, {4, 0, 2}});  // s along x (0..4), t along z (0..2)
    std::vector<Vec3d> pts(1100);
    EXPECT_EQ(q->SamplePoints(1100, pts.data()), HRElem::kMaxSamplePoints);
    EXPECT_EQ(q->SamplePoints(-3, pts.data()), 0);
    q->SamplePoints(5, pts.data());
    const double expect[5][2] = {{0.5, 0.333}, {0.25, 0.667}, {0.75, 0.111}, {0.125, 0.444}, {0.625, 0.778}};
    for (int k = 0; k < 5; ++k) {
        EXPECT_NEAR(pts[k].x, 4 * expect[k][0], 1e-12);
        EXPECT_NEAR(pts[k].z, 2 * expect[k][1], 1e-12);
    }
}

TEST(HaarElem, TriangleSamplePointsLieInsideAndSpreadEvenly) {
    Mesh m;
    HaarElem* t = m.AddPolygon({{0, 1, 0}, {0, 0, 0}, {1, 0, 0}});
    std::vector<Vec3d> pts(HRElem::kMaxSamplePoints);
    ASSERT_EQ(t->SamplePoints(HRElem::kMaxSamplePoints, pts.data()), HRElem::kMaxSamplePoints);
    // Count the points in the 16 equal triangles of two subdivisions; a well-spread set puts
    // close to 64 into each.
    t->Subdivide();
    for (int i = 0; i < 4; ++i) t->Child(i)->Subdivide();
    std::vector<HierElem*> cells;
    t->CollectLeaves(cells);
    ASSERT_EQ(cells.size(), 16u);
    std::vector<int> counts(16, 0);
    std::set<std::pair<double, double>> distinct;
    for (const auto& p : pts) {
        double s, tt;
        Params(*t, p, s, tt);
        EXPECT_GE(s, -1e-12);
        EXPECT_GE(tt, -1e-12);
        EXPECT_LE(s + tt, 1 + 1e-12);
        distinct.insert({p.x, p.y});
        const RadElem* leaf = t->FindLeaf(s, tt);
        for (std::size_t c = 0; c < cells.size(); ++c)
            if (cells[c] == leaf) ++counts[c];
    }
    EXPECT_EQ(distinct.size(), pts.size());
    for (int c = 0; c < 16; ++c) {
        EXPECT_GE(counts[c], 54) << c;
        EXPECT_LE(counts[c], 74) << c;
    }
}

struct JitterShape {
    const char* name;
    std::vector<Vec3d> corners;
};

TEST(HaarElem, JitteredPointsStratifyTheElementInSixteenSetsChosenPerPair) {
    ElemControlGuard guard;
    const JitterShape shapes[] = {
        {"quad", {{0, 2, 0}, {0, 0, 0}, {2, 0, 0}, {2, 2, 0}}},
        {"triangle", {{0, 1, 0}, {0, 0, 0}, {1, 0, 0}}},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        Mesh m;
        HaarElem* e = m.AddPolygon(shape.corners);
        // The strata: a 4 x 4 grid of the quad, the 16 equal triangles of the triangle.
        e->Subdivide();
        for (int i = 0; i < 4; ++i) e->Child(i)->Subdivide();
        std::vector<HierElem*> cells;
        e->CollectLeaves(cells);

        std::set<std::vector<double>> sets;
        for (int set = 0; set < 16; ++set) {
            Vec3d pts[HRElem::kJitteredCount];
            HRMeshElem::JitteredPointsOf(*e, pts, set);
            std::set<const RadElem*> hit;
            std::vector<double> flat;
            for (const auto& p : pts) {
                EXPECT_NEAR(p.z, 1e-6, 1e-12);  // lifted off the surface along the normal
                double s, t;
                Params(*e, p, s, t);
                EXPECT_GE(s, 0.0);
                EXPECT_GE(t, 0.0);
                EXPECT_LE(e->IsTriangle() ? s + t : std::max(s, t), 1.0);
                hit.insert(e->FindLeaf(s, t));
                flat.push_back(p.x);
                flat.push_back(p.y);
            }
            EXPECT_EQ(hit.size(), 16u) << "one point per stratum in set " << set;
            sets.insert(flat);
        }
        EXPECT_EQ(sets.size(), 16u);

        // With rotation on, the set depends on the pair only: the same towards the same other
        // end whatever was cast before, and the sets over many other ends use all sixteen.
        RadControl::Instance().rotateJitterSets = true;
        std::set<int> used;
        for (int k = 0; k < 400; ++k) used.insert(HRMeshElem::PairJitterSet(*e, Vec3d(0.1 * k, 0.3, 2.0)));
        EXPECT_EQ(used.size(), 16u);
        const int first = HRMeshElem::PairJitterSet(*e, Vec3d(0.5, 0.5, 3.0));
        Vec3d a[HRElem::kJitteredCount], b[HRElem::kJitteredCount];
        e->JitteredPoints(nullptr, a);
        e->JitteredPoints(nullptr, b);
        for (int k = 0; k < HRElem::kJitteredCount; ++k) EXPECT_EQ(a[k], b[k]);
        EXPECT_EQ(HRMeshElem::PairJitterSet(*e, Vec3d(0.5, 0.5, 3.0)), first);
        // With rotation off, every pair uses the settings' set.
        RadControl::Instance().rotateJitterSets = false;
        RadControl::Instance().jitterSet = 5;
        EXPECT_EQ(HRMeshElem::PairJitterSet(*e, Vec3d(0.5, 0.5, 3.0)), 5);
        EXPECT_EQ(HRMeshElem::PairJitterSet(*e, Vec3d(-4.0, 0.5, 3.0)), 5);
        RadControl::Instance().jitterSet = 0;
        RadControl::Instance().rotateJitterSets = true;
    }
}

// --- form factors ---

// The differential form factor from polygon e to the point p with normal n, by the midpoint
// rule over an n x n grid of the polygon's parametrisation (parallelograms and triangles).
double IntegratedFormFactor(const RadElem& e, const Vec3d& p, const Vec3d& n, int steps = 400) {
    const Vec3d o = e.Position(1), u = e.Position(2) - o, v = e.Position(0) - o;
    const double cellArea = Cross(u, v).Length() / (steps * steps);
    double sum = 0.0;
    for (int i = 0; i < steps; ++i) {
        for (int j = 0; j < steps; ++j) {
            const double s = (i + 0.5) / steps, t = (j + 0.5) / steps;
            if (e.IsTriangle() && s + t > 1.0) continue;
            const Vec3d x = o + u * s + v * t;
            const Vec3d d = p - x;
            const double r2 = d.LengthSquared();
            const double cs = Dot(e.normal, d), cr = -Dot(n, d);
            if (cs <= 0 || cr <= 0) continue;
            sum += cs * cr / (std::numbers::pi * r2 * r2) * cellArea;
        }
    }
    return sum;
}

TEST(HaarElem, ExactFormFactorMatchesNumericalIntegration) {
    Mesh m;
    HaarElem* sq = Square(m);  // unit square in z = 0, normal +z
    HaarElem* tri = m.AddPolygon({{0, 1, 0}, {0, 0, 0}, {1, 0, 0}});
    const struct {
        const char* name;
        HaarElem* src;
        Vec3d p, n;
    } cases[] = {
        {"above the centre, facing down", sq, {0.5, 0.5, 1}, {0, 0, -1}},
        {"close above a corner", sq, {0.1, 0.2, 0.3}, {0, 0, -1}},
        {"off to the side, tilted", sq, {1.5, 0.5, 0.5}, Vec3d{-1, 0, -1}.Normalized()},
        {"perpendicular at the edge", sq, {0.5, -0.5, 0.5}, {0, 1, 0}},
        {"triangle", tri, {0.2, 0.3, 0.4}, Vec3d{0.1, 0.2, -1}.Normalized()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double exact = c.src->ExactFormFactor(c.p, c.n);
        const double numeric = IntegratedFormFactor(*c.src, c.p, c.n);
        EXPECT_NEAR(exact, numeric, 2e-4 + 1e-3 * numeric);
        EXPECT_GT(exact, 0.0);
    }
    // Behind the source, or facing away from it: nothing.
    EXPECT_EQ(sq->ExactFormFactor({0.5, 0.5, 1}, {0, 0, 1}), 0.0);
    EXPECT_EQ(sq->PointFormFactor({0.5, 0.5, -1}, {0, 0, 1}), 0.0);
    EXPECT_EQ(sq->PointFormFactor({0.5, 0.5, 1}, {0, 0, 1}), 0.0);
}

TEST(HaarElem, PointFormFactorSwitchesToTheExactFormNearTheSource) {
    ElemControlGuard guard;
    Mesh m;
    HaarElem* sq = Square(m);
    const Vec3d n{0, 0, -1};
    // Far away the point formula A cos cos / (pi r^2) is used and is close to the truth.
    const Vec3d far{0.5, 0.5, 20};
    EXPECT_NEAR(sq->PointFormFactor(far, n), 1.0 / (std::numbers::pi * 400.0), 1e-15);
    EXPECT_NEAR(sq->PointFormFactor(far, n), IntegratedFormFactor(*sq, far, n, 50), 1e-6);
    // Near it, the exact form factor (the point formula would give 1/pi at distance 1).
    const Vec3d near{0.5, 0.5, 1};
    EXPECT_DOUBLE_EQ(sq->PointFormFactor(near, n), sq->ExactFormFactor(near, n));
    EXPECT_NEAR(sq->PointFormFactor(near, n), IntegratedFormFactor(*sq, near, n), 1e-4);
    RadControl::Instance().formFactorMode = 0;
    EXPECT_DOUBLE_EQ(sq->PointFormFactor(near, n), 1.0 / std::numbers::pi);
    // The transport of many points at once is the same point formula.
    RadControl::Instance().formFactorMode = 1;
    const Vec3d pts[2] = {far, near};
    const Vec3d nrm[2] = {n, n};
    double out[2];
    sq->EltSampleTransport(2, pts, nrm, out);
    EXPECT_DOUBLE_EQ(out[0], sq->PointFormFactor(far, n));
    EXPECT_DOUBLE_EQ(out[1], sq->PointFormFactor(near, n));
}

TEST(HaarElem, TransportIntoAReceiverSamplesTheSource) {
    ElemControlGuard guard;
    Mesh m;
    HaarElem* src = Square(m);
    HaarElem* rcv = m.AddPolygon({{0, 0, 2}, {0, 1, 2}, {1, 1, 2}, {1, 0, 2}});  // facing down at z = 2
    ASSERT_NEAR(rcv->normal.z, -1.0, 1e-12);
    double out = -1;
    EXPECT_EQ(src->EltCalcTransport(src, out), 0.0);
    EXPECT_EQ(out, 0.0);

    RadControl::Instance().sampledTransport = false;
    double err = rcv->EltCalcTransport(src, out);
    EXPECT_DOUBLE_EQ(out, src->PointFormFactor(rcv->center, rcv->normal));
    EXPECT_DOUBLE_EQ(err, out);

    RadControl::Instance().sampledTransport = true;
    RadControl::Instance().cornerSampling = true;
    err = rcv->EltCalcTransport(src, out);
    std::vector<double> v;
    for (int i = 0; i < 4; ++i) v.push_back(src->PointFormFactor(rcv->Position(i), rcv->normal));
    v.push_back(src->PointFormFactor(rcv->center, rcv->normal));
    double mean = 0;
    for (double x : v) mean += x / 5;
    EXPECT_NEAR(out, mean, 1e-15);
    EXPECT_NEAR(err, *std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end()), 1e-15);

    // Jittered sampling: the mean over the receiver approaches the area-averaged truth.
    RadControl::Instance().cornerSampling = false;
    err = rcv->EltCalcTransport(src, out);
    const double truth = IntegratedFormFactor(*src, rcv->center, rcv->normal);
    EXPECT_NEAR(out, truth, 0.2 * truth);
    EXPECT_GT(err, 0.0);
}

}  // namespace
