// Clusters: the octree (split threshold, members that stay, dissolved octants, collapse,
// degenerate children), totals and emission flags, projected areas of a closed cube against
// the analytic value, transport to and from a cluster against the point form factors of its
// members, sample and exit points, child links of a self link, push-pull, directional
// receiving, and light carried from a clustered emitter to a clustered receiver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <set>
#include <vector>

#include "LinkTestScene.h"
#include "rad/Cluster.h"
#include "rad/HRLink.h"

namespace {

class ClusterTest : public LinkTestBase {
protected:
    // A small square of side `size` centred at c, facing +z.
    HaarElem* Small(const Vec3d& c, double size = 0.1, Color emission = {}, Color reflectance = {0.5f, 0.5f, 0.5f}) {
        return method->AddRect(2, c.z, c.x - size / 2, c.x + size / 2, c.y - size / 2, c.y + size / 2, true,
                               reflectance, emission);
    }
    // n small squares on a lattice with spacing 1 starting at origin (4 x 4 per layer).
    std::vector<HRElem*> Lattice(int n, const Vec3d& origin = {}, double size = 0.1) {
        std::vector<HRElem*> out;
        for (int k = 0; k < n; ++k) out.push_back(Small(origin + Vec3d(k % 4, (k / 4) % 4, k / 16), size));
        return out;
    }
};

// Every element held anywhere in the tree.
void CollectMembers(const Cluster& c, std::vector<HRElem*>& out) {
    out.insert(out.end(), c.members.begin(), c.members.end());
    for (int i = 0; i < 8; ++i) {
        if (c.Child(i)) CollectMembers(*c.Child(i), out);
    }
}

int ChildCount(const Cluster& c) {
    int n = 0;
    for (int i = 0; i < 8; ++i) n += c.Child(i) ? 1 : 0;
    return n;
}

// Checks the invariants of a built tree: every element once, areas summed, children one
// level deeper and inside their parent's box, members inside their cluster's box.
void CheckTree(const Cluster& c, double& area) {
    area = 0.0;
    for (const HRElem* m : c.members) {
        area += m->Area();
        Vec3d lo = m->Center(), hi = lo;
        m->ExtendBounds(lo, hi);
        for (int a = 0; a < 3; ++a) {
            EXPECT_GE(lo[a], c.boxMin[a] - 1e-12);
            EXPECT_LE(hi[a], c.boxMax[a] + 1e-12);
        }
    }
    for (int i = 0; i < 8; ++i) {
        const Cluster* k = c.Child(i);
        if (!k) continue;
        EXPECT_GT(k->depth, c.depth);
        double childArea = 0.0;
        CheckTree(*k, childArea);
        EXPECT_NEAR(k->area, childArea, 1e-12);
        area += childArea;
        for (int a = 0; a < 3; ++a) {
            EXPECT_GE(k->boxMin[a], c.boxMin[a] - 1e-12);
            EXPECT_LE(k->boxMax[a], c.boxMax[a] + 1e-12);
        }
    }
    EXPECT_NEAR(c.area, area, 1e-12);
}

// More than 31 members split while the cluster is shallower than 16 levels; the tree holds
// every element once, with consistent areas and boxes.
TEST_F(ClusterTest, SplitThresholdAndTreeInvariants) {
    struct Case {
        int members;
        int depth;
        bool splits;
    };
    const Case cases[] = {{31, 0, false}, {32, 0, true}, {32, 15, true}, {32, 16, false}, {200, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.members << " members at depth " << c.depth);
        method = std::make_unique<PolygonMethod>();
        const std::vector<HRElem*> elems = Lattice(c.members);
        Cluster root;
        root.SetMembers(elems);
        root.ComputeBounds();
        root.depth = c.depth;
        EXPECT_EQ(root.CreateHierarchy(), &root);
        EXPECT_EQ(ChildCount(root) > 0, c.splits);
        EXPECT_EQ(root.members.size() < elems.size(), c.splits);
        std::vector<HRElem*> held;
        CollectMembers(root, held);
        EXPECT_EQ(std::set<HRElem*>(held.begin(), held.end()), std::set<HRElem*>(elems.begin(), elems.end()));
        EXPECT_EQ(held.size(), elems.size());
        double area = 0.0;
        CheckTree(root, area);
        EXPECT_NEAR(area, c.members * 0.01, 1e-9);
        EXPECT_EQ(ErrorLog::ReportText(), "");
    }
}

// A member larger than half the cluster on any axis stays at that level however many
// members there are; so does one centred on the cluster's centre.
TEST_F(ClusterTest, LargeAndCentredMembersStay) {
    std::vector<HRElem*> elems = Lattice(40);  // spans [0, 3] x [0, 3] x [0, 2]
    HaarElem* wide = method->AddRect(2, 0.5, -0.05, 2.0, 0.0, 0.1, true);  // 2.05 > 3.05 / 2 in x
    elems.push_back(wide);
    Cluster root;
    root.CreateRoot(elems);
    const Vec3d centre = root.center;
    HaarElem* centred = Small(centre, 0.05);
    elems.push_back(centred);
    Cluster again;
    again.CreateRoot(elems);
    EXPECT_NE(std::find(again.members.begin(), again.members.end(), wide), again.members.end());
    EXPECT_NE(std::find(again.members.begin(), again.members.end(), centred), again.members.end());
    EXPECT_GT(ChildCount(again), 0);
}

// An octant that would hold a single member is dissolved: the member returns to the parent.
TEST_F(ClusterTest, LoneMemberReturnsToTheParent) {
    std::vector<HRElem*> elems = Lattice(31);  // [0, 3]^2 x [0, 1]
    HaarElem* lone = Small({10, 10, 10});
    elems.push_back(lone);
    Cluster root;
    root.CreateRoot(elems);
    ASSERT_EQ(root.members.size(), 1u);
    EXPECT_EQ(root.members[0], lone);
    ASSERT_NE(root.Child(0), nullptr);
    EXPECT_EQ(root.Child(0)->members.size(), 31u);
    EXPECT_EQ(ChildCount(root), 1);
    EXPECT_EQ(root.Child(0)->depth, 1);
}

// A cluster left with no members and a single child is replaced by that child; a child of
// no area is dropped with code 2, one with a degenerate box is reported with code 1. The
// root, which stays the root, keeps the totals of what it holds.
TEST_F(ClusterTest, CollapseAndDegenerateChildren) {
    // Group K near the origin: 16 proper squares and 16 of no area (collinear corners) in
    // opposite octants of K; group G of two squares far away.
    std::vector<HRElem*> elems;
    for (int k = 0; k < 16; ++k) elems.push_back(Small(Vec3d(k % 4, k / 4, 0) * 0.25, 0.1, {2, 2, 2}));
    for (int k = 0; k < 16; ++k) {
        const Vec3d p = Vec3d{3, 3, 3} - Vec3d(k % 4, k / 4, 0) * 0.25;
        elems.push_back(method->Add({p, p + Vec3d{0.1, 0, 0}, p + Vec3d{0.2, 0, 0}, p + Vec3d{0.1, 0, 0}}));
    }
    elems.push_back(Small({20, 20, 20}));
    elems.push_back(Small({20, 21, 20}));
    Cluster root;
    root.CreateRoot(elems);
    EXPECT_TRUE(Reported(2));
    EXPECT_FALSE(Reported(1));
    // K collapsed into its child of proper squares, which now sits two levels down.
    const Cluster* k = root.Child(0);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->members.size(), 16u);
    EXPECT_EQ(k->depth, 2);
    EXPECT_EQ(ChildCount(*k), 0);
    EXPECT_NEAR(root.Area(), 18 * 0.01, 1e-12);

    // Two elements reduced to one point: a degenerate box (code 1) of no area (code 2).
    ErrorLog::ResetForTesting();
    std::vector<HRElem*> more = Lattice(32);
    const Vec3d q{-5, -5, -5};
    for (int i = 0; i < 2; ++i) more.push_back(method->Add({q, q, q, q}));
    Cluster other;
    other.CreateRoot(more);
    EXPECT_TRUE(Reported(1));
    EXPECT_TRUE(Reported(2));
    std::vector<HRElem*> held;
    CollectMembers(other, held);
    EXPECT_EQ(held.size(), 32u);  // the degenerate pair is gone

    // The root itself collapsing: its only surviving child is returned, and the root keeps
    // that child's area and mean emission.
    ErrorLog::ResetForTesting();
    std::vector<HRElem*> pair;
    for (int k2 = 0; k2 < 16; ++k2) pair.push_back(elems[static_cast<std::size_t>(k2)]);   // emitting squares
    for (int k2 = 16; k2 < 32; ++k2) pair.push_back(elems[static_cast<std::size_t>(k2)]);  // no area
    Cluster top;
    top.SetMembers(pair);
    top.ComputeBounds();
    const Cluster* result = top.CreateHierarchy();
    ASSERT_NE(result, nullptr);
    EXPECT_NE(result, &top);
    EXPECT_NEAR(top.Area(), result->Area(), 1e-15);
    EXPECT_EQ(top.Emission(), result->Emission());
    EXPECT_EQ(top.Emission(), (Color{2, 2, 2}));
}

// Totals and flags: area-weighted mean emission, per-channel maximum reflectance, 0x20
// when anything below emits and 0x40 when anything below does not, passed up the tree.
TEST_F(ClusterTest, EmissionReflectanceAndFlags) {
    struct Case {
        const char* what;
        int emitters;  // of 40 elements, the first ones emit
        bool lit, dark;
    };
    const Case cases[] = {{"all emit", 40, true, false}, {"none emits", 0, false, true}, {"one emits", 1, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        method = std::make_unique<PolygonMethod>();
        std::vector<HRElem*> elems;
        double power[3] = {0, 0, 0};
        double area = 0.0;
        Color maxRefl;
        for (int k = 0; k < 40; ++k) {
            const Color e = k < c.emitters ? Color{1.0f + k, 2.0f, 0.5f} : Color{};
            const Color rho{0.1f + 0.02f * k, 0.5f, 0.9f - 0.02f * k};
            const double size = 0.1 + 0.01 * k;
            elems.push_back(Small(Vec3d(k % 4, (k / 4) % 4, k / 16), size, e, rho));
            for (int ch = 0; ch < 3; ++ch) power[ch] += e[ch] * size * size;
            area += size * size;
            for (int ch = 0; ch < 3; ++ch) maxRefl[ch] = std::max(maxRefl[ch], rho[ch]);
        }
        Cluster root;
        root.CreateRoot(elems);
        ASSERT_GT(ChildCount(root), 0);
        EXPECT_NEAR(root.Area(), area, 1e-12);
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(root.Emission()[ch], power[ch] / area, 1e-5 * (1 + power[ch] / area));
        EXPECT_EQ(root.Reflectance(), maxRefl);
        EXPECT_EQ((root.flags & HRElem::kEmittingFlag) != 0, c.lit);
        EXPECT_EQ((root.flags & HRElem::kNonEmittingFlag) != 0, c.dark);
        EXPECT_NE(root.flags & HRElem::kClusterFlag, 0);
        // Every child's flags describe what is below it.
        for (int i = 0; i < 8; ++i) {
            const Cluster* k = root.Child(i);
            if (!k) continue;
            std::vector<HRElem*> below;
            CollectMembers(*k, below);
            bool anyLit = false, anyDark = false;
            for (HRElem* e : below) (e->Emission() == Color{} ? anyDark : anyLit) = true;
            EXPECT_EQ((k->flags & HRElem::kEmittingFlag) != 0, anyLit);
            EXPECT_EQ((k->flags & HRElem::kNonEmittingFlag) != 0, anyDark);
        }
        // InitRadiosity leaves the cluster with the area-weighted mean emission.
        root.InitRadiosity();
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(root.Radiosity()[ch], power[ch] / area, 1e-5 * (1 + power[ch] / area));
    }
}

// A closed cube: the projected area towards u is a^2 (|ux| + |uy| + |uz|) (scaled by |u|
// for a direction that is not unit), with the faces spread over several child clusters.
TEST_F(ClusterTest, ProjectedAreaOfAClosedCube) {
    const double a = 0.6;
    const int n = 3;  // each face a 3 x 3 grid: 54 elements, enough to split
    std::vector<HRElem*> elems;
    for (int axis = 0; axis < 3; ++axis) {
        for (int side = 0; side < 2; ++side) {
            for (int i = 0; i < n; ++i) {
                for (int j = 0; j < n; ++j) {
                    elems.push_back(method->AddRect(axis, side * a, i * a / n, (i + 1) * a / n, j * a / n,
                                                    (j + 1) * a / n, side == 1));
                }
            }
        }
    }
    Cluster root;
    root.CreateRoot(elems);
    ASSERT_GT(ChildCount(root), 0);
    const Vec3d dirs[] = {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}, Vec3d{1, 1, 1}.Normalized(), Vec3d{0.3, -0.8, 0.52},
                          {2, -1, 0.5}};
    for (const Vec3d& u : dirs) {
        const double expected = a * a * (std::fabs(u.x) + std::fabs(u.y) + std::fabs(u.z));
        EXPECT_NEAR(root.EltProjArea(u), expected, 1e-12) << u.x << "," << u.y << "," << u.z;
        EXPECT_NEAR(root.EltMaxProjArea(u), expected, 1e-12);
        Color intensity;
        root.B = {1, 2, 0};
        root.Intensity(intensity, u);
        EXPECT_NEAR(intensity.g, 2 * expected, 1e-5);
    }
    EXPECT_EQ(ErrorLog::ReportText(), "");
}

// A member whose area is not a number: the members' part is reported and restarted at 0.
TEST_F(ClusterTest, ProjectedAreaThatIsNotFinite) {
    HaarElem* good = Small({0, 0, 0});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    HaarElem* bad = method->Add({{1, 0, 0}, {2, 0, 0}, {2, 1, nan}, {1, 1, 0}});
    Cluster c;
    c.SetMembers({good, bad});
    c.ComputeBounds();
    EXPECT_EQ(c.EltProjArea({0, 0, 1}), 0.0);
    EXPECT_TRUE(Reported(12));
    EXPECT_EQ(c.EltMaxProjArea({0, 0, 1}), 0.0);
    EXPECT_TRUE(Reported(14));
}

// As a source, a cluster is a point at its centre with its projected area towards the
// receivers: far away that equals the sum of its members' point form factors.
TEST_F(ClusterTest, ClusterSourceMatchesItsMembersFarAway) {
    std::vector<HRElem*> elems;
    for (int k = 0; k < 6; ++k) elems.push_back(Small(Vec3d(0.2 * (k % 3), 0.2 * (k / 3), 0.05 * k), 0.15));
    HaarElem* tilted = method->Add({{0, 0, 0.4}, {0.2, 0, 0.5}, {0.2, 0.2, 0.5}, {0, 0.2, 0.4}});
    elems.push_back(tilted);
    Cluster c;
    c.CreateRoot(elems);
    const Vec3d points[] = {{0.3, 0.2, 90}, {15, -9, 120}, {-60, 3, 75}, {0.2, 0.1, -90}};
    const Vec3d normals[] = {{0, 0, -1}, Vec3d{-0.1, 0.05, -1}.Normalized(), Vec3d{0.6, 0, -0.8}, {0, 0, 1}};
    double out[4];
    for (int k = 0; k < 3; ++k) {  // the first three: receivers above, one at a time
        c.EltSampleTransport(1, &points[k], &normals[k], &out[k]);
        double sum = 0.0;
        for (HRElem* e : elems) sum += static_cast<HaarElem*>(e)->PointFormFactor(points[k], normals[k]);
        EXPECT_NEAR(out[k], sum, 0.01 * sum) << k;
    }
    // Several points close together share the projected area towards their mean direction.
    const Vec3d group[2] = {points[0], points[0] + Vec3d{0.5, 0, 0}};
    const Vec3d groupNormals[2] = {normals[0], normals[0]};
    double pair[2];
    c.EltSampleTransport(2, group, groupNormals, pair);
    for (int k = 0; k < 2; ++k) {
        double sum = 0.0;
        for (HRElem* e : elems) sum += static_cast<HaarElem*>(e)->PointFormFactor(group[k], groupNormals[k]);
        EXPECT_NEAR(pair[k], sum, 0.01 * sum) << k;
    }
    // Below, facing up at an emitter that faces up: the cluster's members show no area.
    c.EltSampleTransport(1, &points[3], &normals[3], out);
    EXPECT_EQ(out[0], 0.0);
    // A point whose normal turns away gets nothing.
    const Vec3d away{0, 0, 1};
    c.EltSampleTransport(1, &points[0], &away, out);
    EXPECT_EQ(out[0], 0.0);
}

// As a receiver: the self transport is 1 with error 1 (so the root's self link is split
// first); from a square on its axis, the transport at the centre is the square's exact
// point factor there, and the 16-point form averages over the box.
TEST_F(ClusterTest, ClusterReceiverTransport) {
    std::vector<HRElem*> elems;
    for (int k = 0; k < 4; ++k) elems.push_back(Small(Vec3d(0.1 * (k % 2), 0.1 * (k / 2), 0.02 * k), 0.05));
    Cluster c;
    c.CreateRoot(elems);
    double out = 0.0;
    EXPECT_EQ(c.EltCalcTransport(&c, out), 1.0);
    EXPECT_EQ(out, 1.0);
    GenLink self;
    ASSERT_TRUE(self.MakeLink(&c, &c, nullptr, false));
    EXPECT_EQ(self.transport, 1.0);
    EXPECT_EQ(self.visibility, 1.0);
    control.useRadiosityWeightedError = false;
    EXPECT_EQ(self.Oracle(), HRLink::kSplitBoth);

    const double h = 2.0;
    HaarElem* lamp = method->AddRect(2, -h, c.center.x - 0.5, c.center.x + 0.5, c.center.y - 0.5, c.center.y + 0.5, true);
    control.sampledTransport = true;
    const double error = c.EltCalcTransport(lamp, out);
    EXPECT_NEAR(out, analytic::PointToRectCenter(1, 1, h + c.center.z), 1e-12);
    EXPECT_EQ(error, out);
    control.sampledTransport = false;
    const double spread = c.EltCalcTransport(lamp, out);
    EXPECT_NEAR(out, analytic::PointToRectCenter(1, 1, h + c.center.z), 0.02 * out);
    EXPECT_GT(spread, 0.0);
    EXPECT_LT(spread, out);
}

// Sample points: the 3-D Halton sequence (bases 2, 3, 5) from index 1, to three decimals,
// in the box; exit points: moved along the direction to the other element onto the box.
TEST_F(ClusterTest, SampleAndExitPoints) {
    Cluster c;
    c.boxMin = {1, 0, -1};
    c.boxMax = {3, 1, 1};
    c.center = {2, 0.5, 0};
    Vec3d p[HRElem::kMaxSamplePoints + 8];
    EXPECT_EQ(c.SamplePoints(HRElem::kMaxSamplePoints + 8, p), HRElem::kMaxSamplePoints);
    const Vec3d expected[] = {{1 + 2 * 0.5, 0.333, -1 + 2 * 0.2}, {1 + 2 * 0.25, 0.667, -1 + 2 * 0.4},
                              {1 + 2 * 0.75, 0.111, -1 + 2 * 0.6}, {1 + 2 * 0.125, 0.444, -1 + 2 * 0.8}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(p[k].x, expected[k].x, 1e-12) << k;
        EXPECT_NEAR(p[k].y, expected[k].y, 1e-12) << k;
        EXPECT_NEAR(p[k].z, expected[k].z, 1e-12) << k;
    }
    for (int k = 0; k < HRElem::kMaxSamplePoints; ++k) {
        for (int a = 0; a < 3; ++a) {
            EXPECT_GE(p[k][a], c.boxMin[a]);
            EXPECT_LE(p[k][a], c.boxMax[a]);
        }
    }

    Cluster far;
    far.center = {12, 4.5, 2};  // direction (10, 4, 2) from the centre
    const Vec3d d = far.center - c.center;
    Vec3d j[HRElem::kJitteredCount];
    c.JitteredPoints(&far, j);
    for (int k = 0; k < HRElem::kJitteredCount; ++k) {
        // On the box, where the ray along d from the sample point leaves it.
        const Vec3d moved = j[k] - p[k];
        EXPECT_NEAR(Cross(moved, d).Length(), 0.0, 1e-9) << k;
        EXPECT_GE(Dot(moved, d), 0.0);
        bool onFace = false;
        for (int a = 0; a < 3; ++a) {
            EXPECT_GE(j[k][a], c.boxMin[a] - 1e-12);
            EXPECT_LE(j[k][a], c.boxMax[a] + 1e-12);
            onFace = onFace || std::fabs(j[k][a] - (d[a] > 0 ? c.boxMax[a] : c.boxMin[a])) < 1e-12;
        }
        EXPECT_TRUE(onFace) << k;
    }
    // Without the setting, without another element or towards itself: the sample points.
    for (const HRElem* other : {static_cast<const HRElem*>(nullptr), static_cast<const HRElem*>(&c)}) {
        c.JitteredPoints(other, j);
        for (int k = 0; k < HRElem::kJitteredCount; ++k) EXPECT_EQ(j[k], p[k]);
    }
    control.clusterPoints = false;
    c.JitteredPoints(&far, j);
    for (int k = 0; k < HRElem::kJitteredCount; ++k) EXPECT_EQ(j[k], p[k]);
}

// Splitting the root's self link (emitters and non-emitters: opened at once) over six
// inward faces of a box links every ordered pair of distinct faces, and no face to itself.
TEST_F(ClusterTest, SelfLinkSplitLinksEveryPair) {
    std::vector<HRElem*> faces;
    for (int axis = 0; axis < 3; ++axis) {
        for (int side = 0; side < 2; ++side) {
            faces.push_back(method->AddRect(axis, side, 0, 1, 0, 1, side == 0, {0.5f, 0.5f, 0.5f},
                                            axis == 2 && side == 1 ? Color{1, 1, 1} : Color{}));
        }
    }
    Cluster root;
    root.CreateRoot(faces);
    ASSERT_EQ(root.flags & (HRElem::kEmittingFlag | HRElem::kNonEmittingFlag),
              HRElem::kEmittingFlag | HRElem::kNonEmittingFlag);
    auto self = std::make_unique<GenLink>();
    ASSERT_TRUE(self->MakeLink(&root, &root, nullptr, false));
    EXPECT_TRUE(root.RefineLink(self.release(), 1));
    EXPECT_EQ(root.LinkCount(), 0);
    for (HRElem* f : faces) {
        std::set<HRElem*> sources;
        for (HRLink* l : f->links) {
            EXPECT_NE(l->from, f);
            EXPECT_EQ(l->to, f);
            sources.insert(l->from);
        }
        EXPECT_EQ(sources.size(), 5u);
        EXPECT_EQ(f->LinkCount(), 5);
    }
    // A split type that does not exist is reported and makes nothing.
    GenLink probe;
    probe.from = &root;
    probe.to = &root;
    root.MakeChildLinks(&root, &probe, 7, 1);
    EXPECT_TRUE(Reported(9));
}

// Push gives child clusters the cluster's radiosity and starts the members from zero;
// pull is power over area; a cluster is never a leaf.
TEST_F(ClusterTest, PushPullAndLeafRadiosity) {
    std::vector<HRElem*> elems = Lattice(40);
    elems.push_back(method->AddRect(2, 0.5, -0.05, 2.0, 0.0, 0.1, true));  // too wide for an octant
    Cluster root;
    root.CreateRoot(elems);
    ASSERT_GT(ChildCount(root), 0);
    ASSERT_FALSE(root.members.empty());
    for (HRElem* e : elems) e->Radiosity() = {0.3f, 0.3f, 0.3f};
    root.B = {2, 3, 4};
    root.Push();
    for (int i = 0; i < 8; ++i) {
        if (root.Child(i)) {
            EXPECT_EQ(root.Child(i)->B, (Color{2, 3, 4}));
        }
    }
    for (HRElem* m : root.members) EXPECT_EQ(m->Radiosity(), Color{});

    // Pull over a tree whose leaves carry different radiosities: the area-weighted mean.
    double sum = 0.0, area = 0.0;
    for (std::size_t k = 0; k < elems.size(); ++k) {
        const float b = 0.1f * static_cast<float>(k % 7);
        elems[k]->Radiosity() = {b, b, b};
        sum += b * elems[k]->Area();
        area += elems[k]->Area();
    }
    std::vector<Cluster*> order;  // pull the children before their parent
    std::vector<Cluster*> stack = {&root};
    while (!stack.empty()) {
        Cluster* c = stack.back();
        stack.pop_back();
        order.push_back(c);
        for (int i = 0; i < 8; ++i) {
            if (c->Child(i)) stack.push_back(c->Child(i));
        }
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it) (*it)->Pull();
    EXPECT_NEAR(root.B.r, sum / area, 1e-6);
    Color power;
    root.Power(power);
    EXPECT_NEAR(power.r, sum, 1e-6);

    EXPECT_FALSE(root.IsLeaf());
    const Color before = root.B;
    root.CalcLeafRadiosity();
    EXPECT_EQ(root.B, before);
    EXPECT_TRUE(Reported(8));
}

// Light into a cluster goes to its members by direction: each takes max(0, n . d) of it;
// coincident centres are reported.
TEST_F(ClusterTest, ReceivingByDirection) {
    HaarElem* up = method->AddRect(2, 0.0, 0, 1, 0, 1, true);
    HaarElem* down = method->AddRect(2, 0.5, 0, 1, 0, 1, false);
    HaarElem* side = method->AddRect(0, 1.0, 0, 1, 0, 1, true);  // faces +x
    Cluster c;
    c.CreateRoot({up, down, side});
    HaarElem* lamp = method->AddRect(2, 0.0, 0, 1, 0, 1, true, {0.5f, 0.5f, 0.5f}, {1, 1, 1});
    // Move the lamp so that the direction from the cluster centre to it is (0.6, 0, 0.8).
    const Vec3d target = c.center + Vec3d{0.6, 0, 0.8} * 10.0;
    for (int i = 0; i < 4; ++i) {
        method->Attributes().positions[static_cast<std::size_t>(lamp->vertex[i])] += target - lamp->center;
    }
    lamp->ComputeGeometry();
    lamp->InitRadiosity();
    GenLink link;
    link.from = lamp;
    link.to = &c;
    link.transport = 0.5;
    link.Gather();
    EXPECT_NEAR(up->gathered.r, 0.5 * 0.8, 1e-6);
    EXPECT_EQ(down->gathered, Color{});
    EXPECT_NEAR(side->gathered.g, 0.5 * 0.6, 1e-6);
    EXPECT_EQ(c.gathered, Color{});
    // Along an axis, one channel at a time.
    c.ReceiveAlongAxis({0, 0, 1}, 2);
    EXPECT_NEAR(up->gathered.b, 0.5 * 0.8 + 1.0, 1e-6);
    EXPECT_NEAR(up->gathered.g, 0.5 * 0.8, 1e-6);

    // A source at the cluster's centre has no direction.
    GenLink centred;
    Cluster twin;
    twin.center = c.center;
    twin.B = {1, 1, 1};
    centred.from = &twin;
    centred.to = &c;
    centred.transport = 1.0;
    centred.Gather();
    EXPECT_TRUE(Reported(21));
}

// The whole path with clustering: a root self link over an emitting square, a white square
// opposite it and 40 small dark squares elsewhere, refined, gathered once and pushed and
// pulled: the white square receives its form factor to the emitter.
TEST_F(ClusterTest, ClusteredLightTransport) {
    std::vector<HRElem*> elems;
    HaarElem* lamp = method->AddRect(2, 0.0, 0, 1, 0, 1, true, {0, 0, 0}, {1, 1, 1});
    HaarElem* white = method->AddRect(2, 1.0, 0, 1, 0, 1, false, {1, 1, 1});
    elems.push_back(lamp);
    elems.push_back(white);
    for (int k = 0; k < 40; ++k) elems.push_back(Small(Vec3d{5.0 + k % 4, 5.0 + (k / 4) % 4, 0.5 * (k / 16)}, 0.2));
    Cluster root;
    root.CreateRoot(elems);
    ASSERT_GT(ChildCount(root), 0);
    control.kFError = 1e-3;
    control.depthBudget = 32;
    auto self = std::make_unique<GenLink>();
    ASSERT_TRUE(self->MakeLink(&root, &root, nullptr, false));
    root.AddLinkFront(self.release());
    root.InitRadiosity();
    bool changed = false;
    root.RefineLinks(changed);
    EXPECT_TRUE(changed);
    root.GatherTree();
    root.SaveAndClearRadiosity();
    root.PushPull();
    EXPECT_NEAR(MeanLeafRadiosity(*white), 0.19982, 0.03 * 0.19982);
    EXPECT_EQ(lamp->Radiosity(), (Color{1, 1, 1}));
    EXPECT_EQ(ErrorLog::ReportText(), "");
}

}  // namespace
