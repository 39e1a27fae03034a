// Tests of mesh joining: which edges pair up, the mutual neighbour fields, the colour index
// split between separate fans around a vertex, and closed solids.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "ElemTestMesh.h"
#include "rad/MeshJoin.h"

namespace {

using Mesh = ElemTestMesh<HierElem>;

int CountNeighbors(const HierElem& e) {
    int n = 0;
    for (int i = 0; i < e.CornerCount(); ++i) n += e.neighbor[i] != nullptr ? 1 : 0;
    return n;
}

TEST(MeshJoin, PairsOnlyOppositeEdgesOfSimilarlyFacingElementsWithEqualReflectance) {
    const double c = std::cos(1.5), s = std::sin(1.5);  // 86 degrees: dot 0.07
    const double c2 = std::cos(1.4), s2 = std::sin(1.4);  // 80 degrees: dot 0.17
    const struct {
        const char* name;
        std::vector<Vec3d> a, b;
        Color reflB;
        bool joined;
    } cases[] = {
        {"coplanar, opposite windings", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
         {0.5f, 0.5f, 0.5f}, true},
        {"coplanar, one flipped", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
         {0.5f, 0.5f, 0.5f}, false},
        {"at 90 degrees", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}},
         {0.5f, 0.5f, 0.5f}, false},
        {"folded by 86 degrees", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
         {{0, 1, 0}, {1, 1, 0}, {1, 1 + c, s}, {0, 1 + c, s}}, {0.5f, 0.5f, 0.5f}, false},
        {"folded by 80 degrees", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
         {{0, 1, 0}, {1, 1, 0}, {1, 1 + c2, s2}, {0, 1 + c2, s2}}, {0.5f, 0.5f, 0.5f}, true},
        {"different reflectance", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
         {0.5f, 0.5f, 0.25f}, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Mesh m;
        HierElem* a = m.AddPolygon(k.a);
        HierElem* b = m.AddPolygon(k.b, k.reflB);
        m.JoinVertices();
        m.JoinMesh();
        EXPECT_EQ(CountNeighbors(*a), k.joined ? 1 : 0);
        EXPECT_EQ(CountNeighbors(*b), k.joined ? 1 : 0);
        for (int i = 0; i < a->CornerCount(); ++i) {
            if (a->neighbor[i] == nullptr) {
                EXPECT_EQ(a->neighborEdge[i], NbRadElem::kNoEdge);
                continue;
            }
            const int j = a->neighborEdge[i];
            EXPECT_EQ(a->neighbor[i], b);
            EXPECT_EQ(b->neighbor[j], a);
            EXPECT_EQ(b->neighborEdge[j], i);
            EXPECT_EQ(a->vertex[i], b->vertex[b->Next(j)]);
            EXPECT_EQ(a->vertex[a->Next(i)], b->vertex[j]);
        }
    }
}

// Colour indices in use at one vertex, over all corners that sit there.
std::set<int> ColorsAt(Mesh& m, int vertex) {
    std::set<int> out;
    for (auto& e : m.elems)
        for (int i = 0; i < e->CornerCount(); ++i)
            if (e->vertex[i] == vertex) out.insert(e->colorIndex[i]);
    return out;
}

TEST(MeshJoin, SecondFanAtAVertexGetsANewColourIndex) {
    // Two separate fans of two triangles each, touching only at the origin (a bow tie).
    Mesh m;
    m.AddPolygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    m.AddPolygon({{0, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    m.AddPolygon({{0, 0, 0}, {-1, 0, 0}, {-1, -1, 0}});
    m.AddPolygon({{0, 0, 0}, {-1, -1, 0}, {0, -1, 0}});
    m.JoinVertices();
    const int vertexCount = static_cast<int>(m.arrays.positions.size());
    EXPECT_EQ(vertexCount, 7);
    const int count = m.JoinMesh();
    EXPECT_EQ(count, vertexCount + 1);
    const int origin = m.elems[0]->vertex[0];
    const std::set<int> at = ColorsAt(m, origin);
    ASSERT_EQ(at.size(), 2u);
    EXPECT_TRUE(at.count(origin));   // the first fan keeps the vertex index
    EXPECT_TRUE(at.count(vertexCount));  // the second gets the first new one
    // Each fan uses one index throughout.
    EXPECT_EQ(m.elems[0]->colorIndex[0], m.elems[1]->colorIndex[0]);
    EXPECT_EQ(m.elems[2]->colorIndex[0], m.elems[3]->colorIndex[0]);
    EXPECT_NE(m.elems[0]->colorIndex[0], m.elems[2]->colorIndex[0]);
    // Inside each fan the shared diagonal is joined; the fans are not joined to each other.
    EXPECT_EQ(CountNeighbors(*m.elems[0]), 1);
    EXPECT_EQ(CountNeighbors(*m.elems[2]), 1);
    // Every other vertex keeps its own index.
    for (int v = 0; v < vertexCount; ++v) {
        if (v == origin) continue;
        EXPECT_EQ(ColorsAt(m, v), std::set<int>{v});
    }
}

TEST(MeshJoin, ClosedSolids) {
    const struct {
        const char* name;
        int solid;  // 0 box, 1 octahedron, 2 tetrahedron
        int vertices;
        int colorIndices;
        int neighboursPerElement;
    } cases[] = {
        // Faces at 90 degrees never join: each corner is met by three one-face fans.
        {"box", 0, 8, 8 * 3, 0},
        // Neighbouring faces at dot 1/3: everything joins, one fan per vertex.
        {"octahedron", 1, 6, 6, 3},
        // Neighbouring faces at dot -1/3: nothing joins.
        {"tetrahedron", 2, 4, 4 * 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh m;
        if (c.solid == 0) m.AddBox(1, 1, 1);
        if (c.solid == 1) m.AddOctahedron(1);
        if (c.solid == 2) m.AddTetrahedron();
        m.JoinVertices();
        EXPECT_EQ(static_cast<int>(m.arrays.positions.size()), c.vertices);
        EXPECT_EQ(m.JoinMesh(), c.colorIndices);
        std::set<int> used;
        for (auto& e : m.elems) {
            EXPECT_EQ(CountNeighbors(*e), c.neighboursPerElement);
            for (int i = 0; i < e->CornerCount(); ++i) {
                if (e->neighbor[i] != nullptr) {
                    EXPECT_TRUE(e->HasMutualNeighbor(i));
                }
                used.insert(e->colorIndex[i]);
            }
        }
        // Every colour index handed out is used by some corner.
        EXPECT_EQ(static_cast<int>(used.size()), c.colorIndices);
    }
}

TEST(MeshJoin, ElementWithACornerOutsideTheVertexRangeIsLeftOut) {
    Mesh m;
    HierElem* a = m.AddPolygon({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    HierElem* b = m.AddPolygon({{1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    m.JoinVertices();
    b->vertex[1] = 99;
    MeshJoin j;
    j.Init(static_cast<std::int32_t>(m.arrays.positions.size()));
    j.Clear();
    EXPECT_TRUE(j.JoinElement(*a));
    EXPECT_FALSE(j.JoinElement(*b));
    j.Finish();
    EXPECT_EQ(j.Release(), static_cast<std::int32_t>(m.arrays.positions.size()));
    EXPECT_EQ(CountNeighbors(*a), 0);
}

}  // namespace

namespace {

TEST(MeshJoin, FansAreSplitAtEveryVertexWhereSeveralMeet) {
    // A bow tie at the origin (fan t1, t2 and fan a, b) whose second fan also touches an
    // unrelated triangle c at (-1, 0). When the origin is finished, a's edge from the origin
    // to (-1, 0) still waits in the chain of that later vertex, next to c's edge: the walk
    // around the origin must give only a and b the new index, and (-1, 0) is split later.
    Mesh m;
    const Vec3d pts[9] = {{0, 0, 0},  {1, 0, 0},  {1, 1, 0},  {0, 1, 0}, {-1, -1, 0},
                          {0, -1, 0}, {-1, 0, 0}, {-2, 1, 0}, {-2, 0, 0}};
    for (const auto& p : pts) m.AddPoint(p);
    HierElem* c = m.Add(6, 7, 8);
    HierElem* a = m.Add(0, 6, 4);
    HierElem* b = m.Add(0, 4, 5);
    HierElem* t1 = m.Add(0, 1, 2);
    HierElem* t2 = m.Add(0, 2, 3);
    EXPECT_EQ(m.JoinMesh(), 9 + 2);
    // The origin: the fan whose boundary edge waited last keeps the vertex index.
    EXPECT_EQ(t1->colorIndex[0], 0);
    EXPECT_EQ(t2->colorIndex[0], 0);
    EXPECT_EQ(a->colorIndex[0], 9);
    EXPECT_EQ(b->colorIndex[0], 9);
    // (-1, 0): a keeps it, c gets the next new index.
    EXPECT_EQ(a->colorIndex[1], 6);
    EXPECT_EQ(c->colorIndex[0], 10);
    EXPECT_EQ(c->colorIndex[1], 7);
    EXPECT_EQ(c->colorIndex[2], 8);
    EXPECT_EQ(CountNeighbors(*c), 0);
    EXPECT_EQ(CountNeighbors(*a), 1);
    EXPECT_EQ(a->neighbor[0], nullptr);  // boundary edges end without neighbour
    EXPECT_EQ(t1->neighbor[2], t2);
}

}  // namespace
