// Tests of the element geometry and the quadtree: layout, areas, shared edge vertices,
// point location, colour averaging, initial meshing, crack-free output polygons and
// watertightness of subdivided closed solids.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>

#include "ElemTestMesh.h"
#include "rad/HierElem.h"
#include "rad/RadControl.h"
#include "report/ErrorLog.h"

namespace {

using Mesh = ElemTestMesh<HierElem>;

// Compares component by component with a default tolerance of 1e-12, tight enough for the
// midpoints and corner means used below, which come out exact or nearly so in double arithmetic.
void ExpectNear(const Vec3d& a, const Vec3d& b, double tol = 1e-12) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// Area of a planar convex polygon by a fan of triangles, independent of the element's own
// area formula.
double PolygonArea(const RadElem& e) {
    // Sums the triangles (0, i, i+1) fanned from corner 0, so a triangle gives one term and a quad
    // two. For the unit square that is 0.5 + 0.5 = 1. The result is right only for planar convex
    // polygons.
    double a = 0.0;
    for (int i = 1; i + 1 < e.CornerCount(); ++i) {
        a += 0.5 * Cross(e.Position(i) - e.Position(0), e.Position(i + 1) - e.Position(0)).Length();
    }
    return a;
}

// --- geometry ---

struct GeometryCase {
    const char* name;
    std::vector<Vec3d> corners;
    Vec3d center;
    Vec3d normal;
    // Expected value of the element's own area field, which for quads follows the parallelogram
    // rule rather than the true covered area.
    double area;
};

TEST(ElementGeometry, CentreNormalAndAreaOfTrianglesAndQuads) {
    // The right triangle's centre is its corner mean (2/3, 1, 0) and its area is half of 2 x 3.
    // The collinear case expects a zero normal and zero area rather than any fallback direction.
    const GeometryCase cases[] = {
        {"right triangle", {{0, 0, 0}, {2, 0, 0}, {0, 3, 0}}, {2.0 / 3, 1, 0}, {0, 0, 1}, 3.0},
        {"unit square", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0.5, 0.5, 0}, {0, 0, 1}, 1.0},
        // A quad's area is that of the parallelogram on its first three corners, here 2
        // although the quad covers 4.
        {"non-parallelogram quad", {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 3, 0}}, {1, 1, 0}, {0, 0, 1}, 2.0},
        {"triangle facing +x", {{1, 0, 0}, {1, 1, 0}, {1, 0, 1}}, {1, 1.0 / 3, 1.0 / 3}, {1, 0, 0}, 0.5},
        {"quad facing -y", {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {0.5, 0, 0.5}, {0, -1, 0}, 1.0},
        {"collinear triangle", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {1, 0, 0}, {0, 0, 0}, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh mesh per case, so the shared position arrays start empty each time.
        Mesh m;
        RadElem* e = m.AddPolygon(c.corners);
        EXPECT_EQ(e->CornerCount(), static_cast<int>(c.corners.size()));
        ExpectNear(e->center, c.center);
        ExpectNear(e->normal, c.normal);
        EXPECT_NEAR(e->area, c.area, 1e-12);
    }
}

// --- subdivision ---

TEST(Quadtree, QuadChildrenFollowTheLayoutAroundTheDiagonalMidpoint) {
    Mesh m;
    const Vec3d p[4] = {{0, 0, 0}, {4, 0, 0}, {4, 2, 0}, {0, 6, 0}};
    HierElem* e = m.AddPolygon({p[0], p[1], p[2], p[3]});
    e->objectIndex = 7;
    e->pathCode = 3;
    e->color = {0.1f, 0.2f, 0.3f};
    // Counts the positions before the split, so the number of vertices that Subdivide appends can
    // be checked exactly.
    const std::size_t before = m.arrays.positions.size();
    e->Subdivide();
    ASSERT_TRUE(e->HasChildren());
    // The centre plus one midpoint per edge.
    EXPECT_EQ(m.arrays.positions.size(), before + 5);

    const Vec3d q = (p[0] + p[2]) * 0.5;  // (2, 1, 0); the corner mean would be (2, 2, 0)
    const Vec3d mid[4] = {(p[0] + p[1]) * 0.5, (p[1] + p[2]) * 0.5, (p[2] + p[3]) * 0.5, (p[3] + p[0]) * 0.5};
    // Child c keeps parent corner c at its own corner c. Its other corners are the two midpoints
    // of the edges at that corner and the diagonal midpoint q, all in the parent's winding order.
    const Vec3d layout[4][4] = {{p[0], mid[0], q, mid[3]},
                                {mid[0], p[1], mid[1], q},
                                {q, mid[1], p[2], mid[2]},
                                {mid[3], q, mid[2], p[3]}};
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        HierElem* ch = e->Child(c);
        ASSERT_EQ(ch->CornerCount(), 4);
        for (int i = 0; i < 4; ++i) ExpectNear(ch->Position(i), layout[c][i]);
        EXPECT_EQ(ch->parent, e);
        EXPECT_EQ(ch->level, 1);
        // A child's path code is the parent's code times four plus the child index, here 3*4 + c,
        // giving 12 to 15.
        EXPECT_EQ(ch->pathCode, 3u * 4u + static_cast<unsigned>(c));
        EXPECT_EQ(ch->objectIndex, 7);
        EXPECT_EQ(ch->color, e->color);
        // Geometry recomputed from the child's own corners.
        const Vec3d cross = Cross(ch->Position(1) - ch->Position(0), ch->Position(2) - ch->Position(0));
        // The full cross-product length is compared, not half of it: a quad child follows the same
        // parallelogram rule as a top-level quad.
        EXPECT_NEAR(ch->area, cross.Length(), 1e-12);
    }
    // Siblings are mutual neighbours across the inner edges, sharing their two vertices.
    const int pairs[4][4] = {{0, 1, 1, 3}, {0, 2, 3, 0}, {1, 2, 2, 0}, {2, 3, 3, 1}};
    for (const auto& pr : pairs) {
        HierElem* a = e->Child(pr[0]);
        HierElem* b = e->Child(pr[2]);
        EXPECT_EQ(a->neighbor[pr[1]], b);
        EXPECT_EQ(a->neighborEdge[pr[1]], pr[3]);
        EXPECT_EQ(b->neighbor[pr[3]], a);
        // The start vertex on a's edge is the end vertex on b's edge, and the reverse for the next
        // check. So the shared edge runs in opposite directions on each side, with the same vertex
        // indices and not merely equal positions.
        EXPECT_EQ(a->vertex[pr[1]], b->vertex[b->Next(pr[3])]);
        EXPECT_EQ(a->vertex[a->Next(pr[1])], b->vertex[pr[3]]);
    }
    // Outer edges have no neighbour.
    EXPECT_EQ(e->Child(0)->neighbor[0], nullptr);
    EXPECT_EQ(e->Child(0)->neighbor[3], nullptr);
}

TEST(Quadtree, TriangleChildrenAreThreeCornersAndTheMiddle) {
    Mesh m;
    const Vec3d p[3] = {{0, 0, 0}, {3, 0, 0}, {1, 2, 0}};
    HierElem* e = m.AddPolygon({p[0], p[1], p[2]});
    e->Subdivide();
    const Vec3d mid[3] = {(p[0] + p[1]) * 0.5, (p[1] + p[2]) * 0.5, (p[2] + p[0]) * 0.5};
    // Children 0 to 2 keep parent corner c at corner c. Child 3 is the middle triangle (mid1,
    // mid2, mid0), which is the parent turned half a turn, so it keeps the parent's winding and
    // normal.
    const Vec3d layout[4][3] = {{p[0], mid[0], mid[2]},
                                {mid[0], p[1], mid[1]},
                                {mid[2], mid[1], p[2]},
                                {mid[1], mid[2], mid[0]}};
    for (int c = 0; c < 4; ++c) {
        HierElem* ch = e->Child(c);
        ASSERT_TRUE(ch->IsTriangle());
        for (int i = 0; i < 3; ++i) ExpectNear(ch->Position(i), layout[c][i]);
        ExpectNear(ch->normal, e->normal);
    }
    // The middle triangle meets each corner triangle.
    for (int c = 0; c < 3; ++c) {
        int shared = 0;
        // Counts how many of the middle triangle's edges point at corner child c. Exactly one is
        // expected, so each corner child touches the middle along a single edge.
        for (int i = 0; i < 3; ++i) shared += e->Child(3)->neighbor[i] == e->Child(c) ? 1 : 0;
        EXPECT_EQ(shared, 1);
    }
    // Midpoint k of the parent is corner k + 1 of child k.
    for (int k = 0; k < 3; ++k) ExpectNear(m.arrays.positions[e->EdgeVertex(k).vertex], mid[k]);
}

TEST(Quadtree, ChildrenAreasAddUpToTheParentAtEveryLevel) {
    // Both quads are parallelograms (p0 + p2 == p1 + p3), so the parallelogram area rule is exact
    // for them. Their midpoint splits give four exact quarters, like the triangles do.
    const std::vector<std::vector<Vec3d>> shapes = {
        {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
        {{0, 0, 0}, {3, 0, 1}, {4, 2, 1}, {1, 2, 0}},  // a parallelogram, tilted
        {{0, 0, 0}, {2, 0, 0}, {0.3, 1.7, 0.5}},
        {{1, 1, 1}, {1, 3, 2}, {-2, 0, 4}},
    };
    for (std::size_t s = 0; s < shapes.size(); ++s) {
        SCOPED_TRACE(s);
        Mesh m;
        HierElem* e = m.AddPolygon(shapes[s]);
        // The test expects 64 leaves, which is 4^3. So each call on an already subdivided root
        // deepens the whole tree by one level rather than doing nothing.
        for (int level = 0; level < 3; ++level) e->Subdivide();
        std::vector<HierElem*> stack{e};
        while (!stack.empty()) {
            HierElem* x = stack.back();
            stack.pop_back();
            if (!x->HasChildren()) continue;
            double sum = 0.0;
            for (int c = 0; c < 4; ++c) {
                // The tolerance 1e-12 * (1 + area) acts as absolute for tiny elements and relative
                // for large ones.
                EXPECT_NEAR(x->Child(c)->area, 0.25 * x->area, 1e-12 * (1 + x->area));
                sum += x->Child(c)->area;
                stack.push_back(x->Child(c));
            }
            EXPECT_NEAR(sum, x->area, 1e-12 * (1 + x->area));
        }
        std::vector<HierElem*> leaves;
        e->CollectLeaves(leaves);
        EXPECT_EQ(leaves.size(), 64u);
        double total = 0.0;
        for (auto* l : leaves) total += PolygonArea(*l);
        // Cross-checks the 64 leaves with the fan formula alone, independent of the element's area
        // field. The looser 1e-9 allows for summing many terms.
        EXPECT_NEAR(total, PolygonArea(*e), 1e-9);
    }
}

struct SharedEdgeCase {
    const char* name;
    std::vector<Vec3d> a, b;
    // Number of positions appended when the first element and then the second are subdivided.
    std::size_t newForFirst, newForSecond;
};

TEST(Quadtree, SubdividedNeighbourLendsItsMidpoint) {
    const SharedEdgeCase cases[] = {
        {"quads", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}}, 5, 4},
        {"triangles", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 3, 2},
        {"quad and triangle", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{1, 0, 0}, {2, 0.5, 0}, {1, 1, 0}}, 5, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh m;
        HierElem* a = m.AddPolygon(c.a);
        HierElem* b = m.AddPolygon(c.b);
        m.JoinVertices();
        m.JoinMesh();
        // Finds which of a's edges faces b. It stays -1 if joining did not link them.
        int ea = -1;
        for (int i = 0; i < a->CornerCount(); ++i)
            if (a->neighbor[i] == b) ea = i;
        ASSERT_GE(ea, 0) << "joined elements are neighbours";
        // b's own index for the same shared edge, which can differ from a's.
        const int eb = a->neighborEdge[ea];

        std::size_t n0 = m.arrays.positions.size();
        a->Subdivide();
        EXPECT_EQ(m.arrays.positions.size() - n0, c.newForFirst);
        n0 = m.arrays.positions.size();
        b->Subdivide();
        EXPECT_EQ(m.arrays.positions.size() - n0, c.newForSecond);
        // Both sides report the same midpoint record, which shows that the second split borrowed
        // the first split's vertex.
        EXPECT_EQ(a->EdgeVertex(ea), b->EdgeVertex(eb));

        // The two children on each side meet the opposite two across the shared edge.
        HierElem* e1 = a->Child1AlongEdge(ea);
        HierElem* e2 = a->Child2AlongEdge(ea);
        HierElem* f1 = b->Child1AlongEdge(eb);
        HierElem* f2 = b->Child2AlongEdge(eb);
        EXPECT_EQ(e1->neighbor[ea], f2);
        EXPECT_EQ(f2->neighbor[eb], e1);
        EXPECT_EQ(e2->neighbor[ea], f1);
        EXPECT_EQ(f1->neighbor[eb], e2);
        // Start vertex of e1's outer edge equals the end vertex of f2's, so the half edges join
        // with reversed winding.
        EXPECT_EQ(e1->vertex[ea], f2->vertex[f2->Next(eb)]);
        EXPECT_EQ(e2->vertex[ea], f1->vertex[f1->Next(eb)]);
    }
}

TEST(Quadtree, OutOfRangeEdgesAreReportedAndGiveNothing) {
    // Clears earlier reports so that the finds below can only match reports made here.
    ErrorLog::ResetForTesting();
    Mesh m;
    HierElem* t = m.AddPolygon({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    EXPECT_EQ(t->Child1AlongEdge(0), nullptr);  // a leaf has no children
    t->Subdivide();
    // A triangle has edges 0 to 2, so edge 3 is out of range for every one of these queries.
    EXPECT_EQ(t->Child1AlongEdge(3), nullptr);
    EXPECT_EQ(t->Child2AlongEdge(3), nullptr);
    EXPECT_EQ(t->EdgeVertex(3).vertex, -1);
    // Edge 2 is valid, so a real child comes back. This separates a range failure from a query
    // that always returns null.
    EXPECT_NE(t->Child2AlongEdge(2), nullptr);
    const std::string report = ErrorLog::ReportText();
    // Each out-of-range call must leave a report that names its method.
    EXPECT_NE(report.find("[22] (HierMesh) Child1AlongEdge"), std::string::npos);
    EXPECT_NE(report.find("[23] (HierMesh) Child2AlongEdge"), std::string::npos);
    EXPECT_NE(report.find("[24] (HierMesh) EdgeVertex"), std::string::npos);
    // Cleared again so that later tests see an empty log.
    ErrorLog::ResetForTesting();
}

// --- point location ---

// True when q lies in the convex planar polygon of e (with a small margin).
bool Contains(const RadElem& e, const Vec3d& q) {
    // Point q must lie on the inner side of every directed edge, measured against the element
    // normal. This assumes the corners wind counter-clockwise about that normal. The -1e-9 margin
    // lets points on an edge count as inside.
    for (int i = 0; i < e.CornerCount(); ++i) {
        const Vec3d a = e.Position(i), b = e.Position(e.Next(i));
        if (Dot(Cross(b - a, q - a), e.normal) < -1e-9) return false;
    }
    return true;
}

TEST(Quadtree, FindLeafReturnsTheLeafHoldingThePoint) {
    const std::vector<std::vector<Vec3d>> shapes = {
        {{0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}},
        {{0, 2, 1}, {0, 0, 0}, {3, 0, 0}, {3, 2, 1}},
        {{0, 1, 0}, {0, 0, 0}, {1, 0, 0}},
        {{-1, 2, 0.5}, {0, 0, 0}, {2, 0.5, 0}},
    };
    // Fixed seed, so any failing sample repeats on every run.
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (std::size_t s = 0; s < shapes.size(); ++s) {
        SCOPED_TRACE(s);
        Mesh m;
        HierElem* e = m.AddPolygon(shapes[s]);
        for (int level = 0; level < 3; ++level) e->Subdivide();
        // Deepen one corner further, so the tree is uneven.
        e->Child(1)->Child(1)->Subdivide();
        for (int k = 0; k < 400; ++k) {
            double a = u(rng), b = u(rng);
            // For triangles, a sample with a + b > 1 is folded to (1 - a, 1 - b). This maps the
            // unit square onto the triangle s + t <= 1 while keeping the samples uniform.
            if (e->IsTriangle() && a + b > 1.0) {
                a = 1.0 - a;
                b = 1.0 - b;
            }
            const RadElem* leaf = e->FindLeaf(a, b);
            ASSERT_NE(leaf, nullptr);
            const auto* h = dynamic_cast<const HierElem*>(leaf);
            ASSERT_NE(h, nullptr);
            EXPECT_FALSE(h->HasChildren());
            // The leaf must hold the 3-D point that PointAt gives for the same parameters. That
            // ties FindLeaf's descent to the element's parameterisation.
            EXPECT_TRUE(Contains(*leaf, e->PointAt(a, b))) << "s=" << a << " t=" << b;
        }
    }
}

TEST(Quadtree, ColorAtReadsTheLeafColour) {
    Mesh m;
    HierElem* e = m.AddPolygon({{0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    e->Subdivide();
    // Child c gets red value c, so the red channel alone names the child that was read.
    for (int c = 0; c < 4; ++c) e->Child(c)->color = {static_cast<float>(c), 0, 0};
    // Origin at corner 1, s towards corner 2, t towards corner 0.
    const struct {
        double s, t;
        int child;
    } cases[] = {{0.1, 0.1, 1}, {0.9, 0.1, 2}, {0.1, 0.9, 0}, {0.9, 0.9, 3}};
    for (const auto& c : cases) {
        Color out;
        e->ColorAt(out, c.s, c.t);
        EXPECT_EQ(out.r, static_cast<float>(c.child));
    }
}

TEST(ElementColour, LeafColourInterpolatesTheCornersWhenSwitchedOn) {
    // The guard spans the test while the global RadControl flags below are changed.
    ElemControlGuard guard;
    Mesh m;
    HierElem* q = m.AddPolygon({{0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    HierElem* t = m.AddPolygon({{0, 1, 0}, {0, 0, 0}, {1, 0, 0}});
    const Color corner[4] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
    // Corner colours go into the shared colour array through each corner's colour index, which is
    // where LeafColor reads them.
    for (int i = 0; i < 4; ++i) m.arrays.colors[q->colorIndex[i]] = corner[i];
    for (int i = 0; i < 3; ++i) m.arrays.colors[t->colorIndex[i]] = corner[i];
    // A flat colour unlike any corner colour, so the switched-off case cannot pass by accident.
    q->color = t->color = {0.5f, 0.25f, 0.125f};

    RadControl::Instance().interpolateColors = false;
    Color out;
    q->LeafColor(out, 0.3, 0.3);
    EXPECT_EQ(out, q->color);

    RadControl::Instance().interpolateColors = true;
    const struct {
        HierElem* e;
        double s, t;
        Color expect;
    } cases[] = {
        {q, 0, 0, corner[1]}, {q, 1, 0, corner[2]}, {q, 0, 1, corner[0]}, {q, 1, 1, corner[3]},
        {q, 0.5, 0.5, {0.5f, 0.5f, 0.5f}},
        {t, 0, 0, corner[1]}, {t, 1, 0, corner[2]}, {t, 0, 1, corner[0]},
        {t, 0.25, 0.5, {0.5f, 0.25f, 0.25f}},
    };
    for (const auto& c : cases) {
        c.e->LeafColor(out, c.s, c.t);
        EXPECT_NEAR(out.r, c.expect.r, 1e-6);
        EXPECT_NEAR(out.g, c.expect.g, 1e-6);
        EXPECT_NEAR(out.b, c.expect.b, 1e-6);
    }
}

// --- colours into vertices ---

TEST(ElementColour, LeafBesideSubdividedNeighbourWeighsIntoTheSharedMidpoint) {
    const struct {
        const char* name;
        std::vector<Vec3d> a, b;
        // Count that the leaf adds to the neighbour's shared edge midpoint: 2 for a quad leaf and
        // 3 for a triangle leaf.
        float weight;
    } cases[] = {
        {"quad leaf", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}}, 2.0f},
        {"triangle leaf", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 3.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh m;
        HierElem* a = m.AddPolygon(c.a);
        HierElem* b = m.AddPolygon(c.b);
        m.JoinVertices();
        m.JoinMesh();
        b->Subdivide();
        a->color = {1, 0, 0};
        for (int i = 0; i < 4; ++i) b->Child(i)->color = {0, 0, 1};

        // Colour sums and counts both start at zero, so every value checked below comes from these
        // two calls alone.
        std::fill(m.arrays.colors.begin(), m.arrays.colors.end(), Color{});
        std::vector<float> counts(m.arrays.colors.size(), 0.0f);
        a->AddColorToVertices(counts);
        b->AddColorToVertices(counts);

        int ea = -1;
        for (int i = 0; i < a->CornerCount(); ++i)
            if (a->neighbor[i] == b) ea = i;
        ASSERT_GE(ea, 0);
        // Colour index of the midpoint that b's split put on the shared edge.
        const int mid = b->EdgeVertex(a->neighborEdge[ea]).color;
        // Two of b's children touch the midpoint (three for a triangle's middle child too).
        int touching = 0;
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < b->Child(i)->CornerCount(); ++k)
                touching += b->Child(i)->colorIndex[k] == mid ? 1 : 0;
        // The midpoint's count is a's weight plus one per child corner that sits on it. Red
        // carries a's weighted share and blue the children's, so the two contributions can be told
        // apart.
        EXPECT_FLOAT_EQ(counts[mid], c.weight + static_cast<float>(touching));
        EXPECT_FLOAT_EQ(m.arrays.colors[mid].r, c.weight);
        EXPECT_FLOAT_EQ(m.arrays.colors[mid].b, static_cast<float>(touching));
        // A corner of a only: counted once with a's colour.
        int own = -1;
        for (int i = 0; i < a->CornerCount(); ++i) {
            bool inB = false;
            // Marks whether a's corner is also one of b's corners.
            for (int k = 0; k < b->CornerCount(); ++k) inB |= b->vertex[k] == a->vertex[i];
            if (!inB) own = a->colorIndex[i];
        }
        ASSERT_GE(own, 0);
        // A corner seen only by a gets a count of 1 and exactly a's colour. So the colours are
        // summed and left undivided.
        EXPECT_FLOAT_EQ(counts[own], 1.0f);
        EXPECT_EQ(m.arrays.colors[own], (Color{1, 0, 0}));
    }
}

// --- initial meshing ---

TEST(Quadtree, InitialMeshingStopsBelowThePatchArea) {
    ElemControlGuard guard;
    const struct {
        double density;
        double side;
        bool triangle;
        std::size_t patches;
    } cases[] = {
        {2.0, 1.0, false, 16},  // 1 -> 0.25 (still >= 1/4) -> 0.0625
        {2.0, 0.49, false, 1},
        {1.0, 1.0, false, 4},
        {0.5, 1.0, false, 1},
        {0.0, 1.0, false, 1},   // no density: nothing reaches an infinite area
        {4.0, 1.0, true, 16},   // area 0.5 -> 0.125 -> 0.03125 (< 1/16)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.density);
        RadControl::Instance().patchSubdivisions = c.density;
        Mesh m;
        HierElem* e = c.triangle ? m.AddPolygon({{0, c.side, 0}, {0, 0, 0}, {c.side, 0, 0}})
                                 : m.AddPolygon({{0, c.side, 0}, {0, 0, 0}, {c.side, 0, 0}, {c.side, c.side, 0}});
        std::vector<HierElem*> patches;
        e->Mesh(patches);
        EXPECT_EQ(patches.size(), c.patches);
        double total = 0.0;
        for (auto* p : patches) {
            // Patches come back as level-0 elements, not as children in a tree.
            EXPECT_EQ(p->level, 0);
            total += p->area;
        }
        EXPECT_NEAR(total, e->area, 1e-12);
    }
}

// --- output polygons ---

// Directed edges of a set of polygons, by the positions of their ends.
using PosEdge = std::pair<std::array<double, 3>, std::array<double, 3>>;
// Turns a position into an array so it can be ordered in a set. The comparison is exact, so
// expected midpoints are computed as (a + b) * 0.5, the same way the mesh computes them.
std::array<double, 3> Key(const Vec3d& p) { return {p.x, p.y, p.z}; }

std::multiset<PosEdge> BoundaryEdges(const std::vector<std::unique_ptr<HierElem>>& polys) {
    // Collects each directed edge by its end positions. An edge whose reverse is absent is on the
    // outline. The check below rejects any directed edge used twice, which would mean overlapping
    // polygons.
    std::multiset<PosEdge> all;
    for (const auto& p : polys)
        for (int i = 0; i < p->CornerCount(); ++i)
            all.insert({Key(p->Position(i)), Key(p->Position(p->Next(i)))});
    std::multiset<PosEdge> boundary;
    for (const auto& e : all)
        if (all.count({e.second, e.first}) == 0) boundary.insert(e);
    // Interior edges come in opposite pairs, once each.
    for (const auto& e : all) EXPECT_LE(all.count(e), 1u);
    return boundary;
}

struct MaskFixture {
    Mesh m;
    HierElem* center = nullptr;
    // around[i] is the polygon across the centre's edge i.
    HierElem* around[4] = {nullptr, nullptr, nullptr, nullptr};
};

// A unit square (0,1)-(0,0)-(1,0)-(1,1) with a square across each edge, or a triangle with a
// mirrored triangle across each edge; all joined.
void BuildMaskFixture(MaskFixture& f, bool triangle) {
    if (!triangle) {
        const Vec3d p[4] = {{0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
        f.center = f.m.AddPolygon({p[0], p[1], p[2], p[3]});
        for (int i = 0; i < 4; ++i) {
            const Vec3d a = p[i], b = p[(i + 1) % 4];
            // For i = 0 the edge runs from (0,1,0) to (0,0,0) and out is (-0.5, 0, 0). around[0]
            // is then (0,0,0), (0,1,0), (-1,1,0), (-1,0,0), a unit square on the left. It is
            // listed from b to a so that its winding matches the centre's.
            const Vec3d out = (a + b) * 0.5 - Vec3d{0.5, 0.5, 0};  // outward half step
            f.around[i] = f.m.AddPolygon({b, a, a + out * 2.0, b + out * 2.0});
        }
    } else {
        const Vec3d p[3] = {{0, 1, 0}, {0, 0, 0}, {1.5, 0, 0}};
        f.center = f.m.AddPolygon({p[0], p[1], p[2]});
        for (int i = 0; i < 3; ++i) {
            const Vec3d a = p[i], b = p[(i + 1) % 3], c = p[(i + 2) % 3];
            // a + b - c reflects the opposite corner through the edge midpoint, so each outer
            // triangle and the centre form a parallelogram.
            f.around[i] = f.m.AddPolygon({b, a, a + b - c});
        }
    }
    f.m.JoinVertices();
    f.m.JoinMesh();
    // The fixture is usable only if the centre's edge i faces around[i]. Every test below indexes
    // the neighbours by that rule.
    for (int i = 0; i < f.center->CornerCount(); ++i) ASSERT_EQ(f.center->neighbor[i], f.around[i]);
}

TEST(FinalPolygons, EveryQuadMaskTilesTheLeafWithoutCracks) {
    // Bit 8 >> i stands for edge i. No split gives 1 polygon, one split gives 3, two opposite
    // splits (5 and 10) give 2, two adjacent splits give 4, three splits give 4 and all four give
    // 5.
    const int expectedCount[16] = {1, 3, 3, 4, 3, 2, 4, 4, 3, 4, 2, 4, 4, 4, 4, 5};
    for (int mask = 0; mask < 16; ++mask) {
        SCOPED_TRACE(mask);
        MaskFixture f;
        BuildMaskFixture(f, false);
        for (int i = 0; i < 4; ++i)
            if (mask & (8 >> i)) f.around[i]->Subdivide();
        // EdgeMask uses the same bit order: edge 0 is the highest of the four bits.
        EXPECT_EQ(f.center->EdgeMask(), mask);
        const auto polys = f.center->FinalPolygons();
        ASSERT_EQ(static_cast<int>(polys.size()), expectedCount[mask]);

        double area = 0.0;
        for (const auto& p : polys) {
            area += PolygonArea(*p);
            ExpectNear(p->normal, f.center->normal);  // same winding as the leaf
            EXPECT_EQ(p->objectIndex, f.center->objectIndex);
            EXPECT_GT(p->area, 0.0);
        }
        // The pieces cover exactly the unit square.
        EXPECT_NEAR(area, 1.0, 1e-12);

        // The outline is the leaf's, split at the midpoints of the subdivided neighbours.
        std::multiset<PosEdge> expect;
        for (int i = 0; i < 4; ++i) {
            const Vec3d a = f.center->Position(i), b = f.center->Position((i + 1) % 4);
            if (mask & (8 >> i)) {
                expect.insert({Key(a), Key((a + b) * 0.5)});
                expect.insert({Key((a + b) * 0.5), Key(b)});
            } else {
                expect.insert({Key(a), Key(b)});
            }
        }
        EXPECT_EQ(BoundaryEdges(polys), expect);
        // The midpoints are the neighbours' own vertices.
        for (int i = 0; i < 4; ++i) {
            if (!(mask & (8 >> i))) continue;
            // Index of the neighbour's own midpoint on the shared edge. The output must reuse it
            // rather than add an equal copy.
            const int shared = f.around[i]->EdgeVertex(f.center->neighborEdge[i]).vertex;
            bool used = false;
            for (const auto& p : polys)
                for (int k = 0; k < p->CornerCount(); ++k) used |= p->vertex[k] == shared;
            EXPECT_TRUE(used);
        }
    }
}

TEST(FinalPolygons, UnsplitLeavesKeepTheirCornersAQuadRotatedByOne) {
    MaskFixture fq, ft;
    BuildMaskFixture(fq, false);
    BuildMaskFixture(ft, true);
    auto q = fq.center->FinalPolygons();
    ASSERT_EQ(q.size(), 1u);
    // A lone quad comes out with its corner i equal to the leaf's corner i + 1, while a triangle
    // keeps its corners in order.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(q[0]->GetCorner(i), fq.center->GetCorner((i + 1) % 4));
    auto t = ft.center->FinalPolygons();
    ASSERT_EQ(t.size(), 1u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(t[0]->GetCorner(i), ft.center->GetCorner(i));
    EXPECT_STREQ(q[0]->TypeName(), "hier");
}

TEST(FinalPolygons, EveryTriangleMaskTilesTheLeafWithoutCracks) {
    // Bit 4 >> i stands for edge i. One or two split neighbours give 2 pieces, and all three give
    // 4.
    const int expectedCount[8] = {1, 2, 2, 2, 2, 2, 2, 4};
    for (int mask = 0; mask < 8; ++mask) {
        SCOPED_TRACE(mask);
        MaskFixture f;
        BuildMaskFixture(f, true);
        for (int i = 0; i < 3; ++i)
            if (mask & (4 >> i)) f.around[i]->Subdivide();
        EXPECT_EQ(f.center->EdgeMask(), mask);
        const auto polys = f.center->FinalPolygons();
        ASSERT_EQ(static_cast<int>(polys.size()), expectedCount[mask]);
        double area = 0.0;
        for (const auto& p : polys) {
            area += PolygonArea(*p);
            ExpectNear(p->normal, f.center->normal);
        }
        EXPECT_NEAR(area, PolygonArea(*f.center), 1e-12);
        std::multiset<PosEdge> expect;
        for (int i = 0; i < 3; ++i) {
            const Vec3d a = f.center->Position(i), b = f.center->Position((i + 1) % 3);
            if (mask & (4 >> i)) {
                expect.insert({Key(a), Key((a + b) * 0.5)});
                expect.insert({Key((a + b) * 0.5), Key(b)});
            } else {
                expect.insert({Key(a), Key(b)});
            }
        }
        EXPECT_EQ(BoundaryEdges(polys), expect);

        if (mask == 7) {
            // The same four triangles a subdivision makes (up to the starting corner).
            auto canon = [](const RadElem& e) {
                std::array<int, 3> v = {e.vertex[0], e.vertex[1], e.vertex[2]};
                // Rotates the smallest vertex index to the front while keeping the cyclic order.
                // The same triangle then compares equal whatever corner it starts at, but a
                // reversed winding does not.
                std::rotate(v.begin(), std::min_element(v.begin(), v.end()), v.end());
                return v;
            };
            std::set<std::array<int, 3>> out;
            for (const auto& p : polys) out.insert(canon(*p));
            // The centre's own split reuses the three neighbours' midpoints, so its children can
            // match the output polygons index for index.
            f.center->Subdivide();
            std::set<std::array<int, 3>> kids;
            for (int c = 0; c < 4; ++c) kids.insert(canon(*f.center->Child(c)));
            EXPECT_EQ(out, kids);
        }
    }
}

// --- watertightness ---

enum class Solid { Box, Octahedron, Tetrahedron };

struct WatertightCase {
    const char* name;
    Solid solid;
    bool meshJoin;  // neighbours from mesh joining, else by topology alone
    unsigned seed;
    // Number of random leaf picks. A pick may split nothing.
    int splits;
};

class Watertight : public ::testing::TestWithParam<WatertightCase> {};

TEST_P(Watertight, RandomSubdivisionKeepsEveryOutputEdgeSharedByTwoPolygons) {
    const WatertightCase& c = GetParam();
    ElemControlGuard guard;
    // Balancing is on, so subdividing can also split neighbours, which the balance checks below
    // depend on.
    RadControl::Instance().balancing = true;
    Mesh m;
    switch (c.solid) {
        case Solid::Box: m.AddBox(1.0, 2.0, 0.5); break;
        case Solid::Octahedron: m.AddOctahedron(1.0); break;
        case Solid::Tetrahedron: m.AddTetrahedron(); break;
    }
    m.JoinVertices();
    if (c.meshJoin) {
        m.JoinMesh();
    } else {
        m.LinkByTopology();
    }
    // Every edge of a closed solid must have a neighbour before splitting starts. Otherwise a
    // crack could already exist.
    for (auto& e : m.elems)
        for (int i = 0; i < e->CornerCount(); ++i) ASSERT_NE(e->neighbor[i], nullptr) << "closed solid";
    double surface = 0.0;
    // Surface area of the unsplit solid, the reference the output must add up to.
    for (auto& e : m.elems) surface += PolygonArea(*e);

    std::mt19937 rng(c.seed);
    for (int k = 0; k < c.splits; ++k) {
        auto leaves = m.Leaves();
        std::uniform_int_distribution<std::size_t> pick(0, leaves.size() - 1);
        HierElem* leaf = leaves[pick(rng)];
        // Leaves at level 5 are skipped, which wastes that pick. This bounds the depth whatever
        // the seed.
        if (leaf->level < 5) leaf->Subdivide();
    }

    auto leaves = m.Leaves();
    // Balanced: a subdivided neighbour of a leaf has only leaves along the shared edge, and
    // a leaf without a same-level neighbour borders a leaf one level up.
    for (HierElem* l : leaves) {
        for (int i = 0; i < l->CornerCount(); ++i) {
            if (HierElem* n = l->SubdividedNeighbor(i)) {
                const int k = l->neighborEdge[i];
                EXPECT_FALSE(n->Child1AlongEdge(k)->HasChildren());
                EXPECT_FALSE(n->Child2AlongEdge(k)->HasChildren());
            } else if (l->neighbor[i] == nullptr) {
                ASSERT_NE(l->parent, nullptr);
                ASSERT_NE(l->parent->neighbor[i], nullptr);
                // Uses edge i of the parent, which relies on a child's edge i lying along its
                // parent's edge i.
                EXPECT_FALSE(l->parent->neighbor[i]->AsHierElem()->HasChildren());
            }
        }
    }

    std::vector<std::unique_ptr<HierElem>> out;
    for (HierElem* l : leaves)
        for (auto& p : l->FinalPolygons()) out.push_back(std::move(p));
    // Directed edges keyed by vertex index, so only shared indices count. Equal positions held in
    // separate vertices do not.
    std::map<std::pair<int, int>, int> edges;
    double area = 0.0;
    for (const auto& p : out) {
        area += PolygonArea(*p);
        for (int i = 0; i < p->CornerCount(); ++i) {
            const int a = p->vertex[i], b = p->vertex[p->Next(i)];
            ASSERT_NE(a, b);
            ++edges[{a, b}];
        }
    }
    for (const auto& [e, count] : edges) {
        // Each directed edge appears once and its reverse once. So every edge lies between exactly
        // two output polygons of opposite winding, and the surface has no cracks or overlaps.
        EXPECT_EQ(count, 1) << e.first << "->" << e.second;
        const auto it = edges.find({e.second, e.first});
        ASSERT_NE(it, edges.end()) << "open edge " << e.first << "->" << e.second;
        EXPECT_EQ(it->second, 1);
    }
    EXPECT_NEAR(area, surface, 1e-9);
    // Each split adds three leaves net. This bound therefore holds once more than a third of the
    // picks actually split something.
    EXPECT_GT(leaves.size(), m.elems.size() + static_cast<std::size_t>(c.splits));
}

INSTANTIATE_TEST_SUITE_P(
    ClosedSolids, Watertight,
    ::testing::Values(WatertightCase{"box", Solid::Box, false, 1, 40},
                      WatertightCase{"box2", Solid::Box, false, 2, 80},
                      WatertightCase{"octahedron", Solid::Octahedron, true, 3, 60},
                      WatertightCase{"octahedron2", Solid::Octahedron, true, 4, 120},
                      WatertightCase{"tetrahedron", Solid::Tetrahedron, false, 5, 60},
                      WatertightCase{"tetrahedron2", Solid::Tetrahedron, false, 6, 100}),
    [](const ::testing::TestParamInfo<WatertightCase>& p) { return std::string(p.param.name); });

// --- deletion ---

TEST(Quadtree, DeletingChildrenLeavesNoNeighbourPointingIntoThem) {
    Mesh m;
    m.AddOctahedron(1.0);
    m.JoinVertices();
    m.JoinMesh();
    // One level everywhere, then one more under elems[0]'s first child, so neighbours of
    // elems[0]'s subtree sit at two depths.
    for (auto& e : m.elems) e->Subdivide();
    m.elems[0]->Child(0)->Subdivide();
    std::vector<HierElem*> gone;
    // Records the leaves before deleting, so their addresses can be compared afterwards without
    // being dereferenced.
    m.elems[0]->CollectLeaves(gone);
    m.elems[0]->DeleteChildren();
    EXPECT_FALSE(m.elems[0]->HasChildren());
    // Walk every remaining element's neighbours; none may be a deleted one (the address
    // sanitizer also catches a read through a stale pointer).
    for (std::size_t k = 1; k < m.elems.size(); ++k) {
        std::vector<HierElem*> stack{m.elems[k].get()};
        while (!stack.empty()) {
            HierElem* x = stack.back();
            stack.pop_back();
            for (int i = 0; i < x->CornerCount(); ++i) {
                // Only the pointer values are compared. The cast matches the neighbour field's
                // type.
                for (HierElem* g : gone) EXPECT_NE(static_cast<NbRadElem*>(g), x->neighbor[i]);
                if (x->neighbor[i] != nullptr) {
                    // Each neighbour that is set is dereferenced, so a stale pointer would read
                    // freed memory here.
                    EXPECT_GE(x->neighbor[i]->CornerCount(), 3);
                }
            }
            for (int c = 0; c < 4; ++c)
                if (x->Child(c)) stack.push_back(x->Child(c));
        }
    }
    // The remaining tree subdivides again and still pairs up with its neighbours.
    m.elems[0]->Subdivide();
    EXPECT_TRUE(m.elems[0]->HasChildren());
}

}  // namespace

namespace {

TEST(Quadtree, BalancingSplitsTheParentsLeafNeighbourOnce) {
    const struct {
        bool balancing;
        bool neighbourSplit;
    } cases[] = {{true, true}, {false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.balancing);
        ElemControlGuard guard;
        // The same split sequence runs with balancing on and then off. Only the on case expects b
        // to be split.
        RadControl::Instance().balancing = c.balancing;
        Mesh m;
        HierElem* a = m.AddPolygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
        HierElem* b = m.AddPolygon({{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}});
        m.JoinVertices();
        m.JoinMesh();
        ASSERT_EQ(a->neighbor[1], b);
        a->Subdivide();
        EXPECT_FALSE(b->HasChildren());  // top-level elements have no parent to balance against
        // Child 1 of a lies along edge 1, next to b; splitting it needs b one level down.
        a->Child(1)->Subdivide();
        EXPECT_EQ(b->HasChildren(), c.neighbourSplit);
        if (c.neighbourSplit) {
            for (int i = 0; i < 4; ++i) EXPECT_FALSE(b->Child(i)->HasChildren());
            // Once b has been split, a's child 1 again has a same-level neighbour across edge 1.
            EXPECT_NE(a->Child(1)->neighbor[1], nullptr);
        }
        // A child away from b changes nothing there.
        a->Child(0)->Subdivide();
        if (c.neighbourSplit) {
            // Splitting child 0, which lies away from b, must not push b any deeper.
            for (int i = 0; i < 4; ++i) EXPECT_FALSE(b->Child(i)->HasChildren());
        }
    }
}

TEST(Quadtree, SetParentRecomputesTheTreeFromTheMesh) {
    Mesh m;
    HierElem* e = m.AddPolygon({{0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    e->Subdivide();
    e->Child(2)->Subdivide();
    // Stretch the mesh along x; the tree follows when it is re-parented.
    for (auto& p : m.arrays.positions) p.x *= 3.0;
    e->SetParent(nullptr);
    // Stretching by 3 along x gives 3 x 1 = 3 for the root, 3/4 = 0.75 for each child and 3/16 =
    // 0.1875 for each of child 2's children.
    EXPECT_DOUBLE_EQ(e->area, 3.0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(e->Child(i)->parent, e);
        EXPECT_DOUBLE_EQ(e->Child(i)->area, 0.75);
        EXPECT_DOUBLE_EQ(e->Child(2)->Child(i)->area, 0.1875);
    }
    // Sibling links are intact.
    EXPECT_EQ(e->Child(0)->neighbor[1], e->Child(1));
    EXPECT_EQ(e->Child(1)->neighbor[3], e->Child(0));
}

TEST(ElementColour, UniformColourAveragesToItselfOverASubdividedSolid) {
    ElemControlGuard guard;
    Mesh m;
    m.AddOctahedron(1.0);
    m.JoinVertices();
    m.JoinMesh();
    std::mt19937 rng(99);
    for (int k = 0; k < 40; ++k) {
        auto leaves = m.Leaves();
        // Forty random splits of whichever leaves are picked, giving an uneven tree over the
        // octahedron.
        leaves[std::uniform_int_distribution<std::size_t>(0, leaves.size() - 1)(rng)]->Subdivide();
    }
    const Color shade{0.25f, 0.5f, 0.75f};
    for (HierElem* l : m.Leaves()) l->color = shade;
    std::fill(m.arrays.colors.begin(), m.arrays.colors.end(), Color{});
    std::vector<float> counts(m.arrays.colors.size(), 0.0f);
    // Called on the top-level elements only. The result needs every leaf beneath them to
    // contribute.
    for (auto& e : m.elems) e->AddColorToVertices(counts);
    for (std::size_t v = 0; v < counts.size(); ++v) {
        // Every vertex must be a corner of some leaf, or the division below would be by zero.
        ASSERT_GT(counts[v], 0.0f) << "vertex " << v << " is a corner of some leaf";
        // All contributions have the same colour, so dividing the sum by the count gives that
        // colour back, whatever weights the leaves used.
        const Color c = m.arrays.colors[v] / counts[v];
        EXPECT_NEAR(c.r, shade.r, 1e-6);
        EXPECT_NEAR(c.g, shade.g, 1e-6);
        EXPECT_NEAR(c.b, shade.b, 1e-6);
    }
}

}  // namespace
