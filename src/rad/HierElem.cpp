// HierElem: quadtree subdivision with shared edge vertices, neighbour upkeep, balancing,
// point location, colour averaging and the crack-free output polygons of a leaf.
#include "rad/HierElem.h"

#include <cstddef>
#include <new>

#include "rad/RadControl.h"
#include "report/ErrorLog.h"

namespace {

// Fault codes of the quadtree module.
constexpr int kCodeChild1AlongEdge = 22;
// The codes are passed to ErrorLog::Report; each marks a different failed request, so that a
// logged fault shows where it came from.
constexpr int kCodeChild2AlongEdge = 23;
constexpr int kCodeEdgeVertex = 24;
constexpr int kCodeEdgeVertex1 = 25;
constexpr int kCodeNew = 130;

// Corner fields use negative indices for an absent attribute, so the sign is tested first; only
// then is the cast to size_t safe to compare with the array size.
bool ValidIndex(std::int32_t index, std::size_t size) {
    return index >= 0 && static_cast<std::size_t>(index) < size;
}

// Output polygon tables. Corner codes 0..3 are the leaf's corners p0..p3, 4..7 the
// midpoints m0..m3 of its edges (taken from the subdivided neighbours); -1 ends a triangle.
constexpr int P0 = 0, P1 = 1, P2 = 2, P3 = 3, M0 = 4, M1 = 5, M2 = 6, M3 = 7, NO = -1;

// Up to five output polygons per edge mask, each listed as four corner codes; a triangle ends with
// NO in its fourth slot.
struct PolygonSet {
    int count;
    int corners[5][4];
};

// Quads: mask bit 8 is edge 0, 4 edge 1, 2 edge 2, 1 edge 3.
constexpr PolygonSet kQuadPolygons[16] = {
    {1, {{P1, P2, P3, P0}}},
    {3, {{P1, M3, P0, NO}, {P1, P2, M3, NO}, {P2, P3, M3, NO}}},
    {3, {{P0, M2, P3, NO}, {P0, P1, M2, NO}, {P1, P2, M2, NO}}},
    {4, {{P1, M2, M3, NO}, {P1, P2, M2, NO}, {P1, M3, P0, NO}, {M2, P3, M3, NO}}},
    {3, {{P3, M1, P2, NO}, {P3, P0, M1, NO}, {P0, P1, M1, NO}}},
    {2, {{P1, M1, M3, P0}, {M1, P2, P3, M3}}},
    {4, {{P0, M1, M2, NO}, {P0, P1, M1, NO}, {P0, M2, P3, NO}, {M1, P2, M2, NO}}},
    {4, {{P1, M1, M3, P0}, {M1, M2, M3, NO}, {M1, P2, M2, NO}, {M2, P3, M3, NO}}},
    {3, {{P2, M0, P1, NO}, {P2, P3, M0, NO}, {P3, P0, M0, NO}}},
    {4, {{P2, M3, M0, NO}, {P2, P3, M3, NO}, {P2, M0, P1, NO}, {M3, P0, M0, NO}}},
    {2, {{P2, M2, M0, P1}, {M2, P3, P0, M0}}},
    {4, {{P2, M2, M0, P1}, {M2, M3, M0, NO}, {M2, P3, M3, NO}, {M3, P0, M0, NO}}},
    {4, {{P3, M0, M1, NO}, {P3, P0, M0, NO}, {P3, M1, P2, NO}, {M0, P1, M1, NO}}},
    {4, {{P3, M3, M1, P2}, {M3, M0, M1, NO}, {M3, P0, M0, NO}, {M0, P1, M1, NO}}},
    {4, {{P0, M0, M2, P3}, {M0, M1, M2, NO}, {M0, P1, M1, NO}, {M1, P2, M2, NO}}},
    {5, {{P1, M1, M0, NO}, {M0, M3, P0, NO}, {M1, P2, M2, NO}, {M2, P3, M3, NO}, {M0, M1, M2, M3}}},
};

// Triangles: mask bit 4 is edge 0, 2 edge 1, 1 edge 2.
constexpr PolygonSet kTrianglePolygons[8] = {
    {1, {{P0, P1, P2, NO}}},
    {2, {{P0, P1, M2, NO}, {P1, P2, M2, NO}}},
    {2, {{P0, P1, M1, NO}, {M1, P2, P0, NO}}},
    {2, {{P0, P1, M1, M2}, {M1, P2, M2, NO}}},
    {2, {{P0, M0, P2, NO}, {M0, P1, P2, NO}}},
    {2, {{P0, M0, M2, NO}, {M0, P1, P2, M2}}},
    {2, {{M0, P1, M1, NO}, {P0, M0, M1, P2}}},
    {4, {{P0, M0, M2, NO}, {M0, P1, M1, NO}, {M2, M1, P2, NO}, {M0, M1, M2, NO}}},
};

}  // namespace

// Only the base data, level and path code are copied; child stays empty and parent null, so a copy
// starts as a detached leaf.
HierElem::HierElem(const HierElem& o) : NbRadElem(o), level(o.level), pathCode(o.pathCode) {}

HierElem::~HierElem() { DeleteChildren(); }

// After this, child[0] is null, so HasChildren is false and the element counts as a leaf again.
void HierElem::DeleteChildren() {
    // Each child's destructor deletes its own subtree and clears the neighbours that
    // point at it, so nothing is left pointing into the deleted part of the tree.
    for (auto& c : child) c.reset();
}

// Subclasses override New, so Subdivide and FinalPolygons build elements of the caller's own
// class; an allocation failure is logged, then rethrown to the caller.
std::unique_ptr<HierElem> HierElem::New() const {
    try {
        return std::make_unique<HierElem>();
    } catch (const std::bad_alloc&) {
        ErrorLog::Report(kCodeNew);
        throw;
    }
}

// The corners must already be set, as Subdivide does, because the geometry is recomputed from
// them. The area is a quarter because midpoint splitting gives four children of equal area; a
// parent at level 2 gives children at level 3.
void HierElem::InitFromParent(HierElem& p) {
    color = p.color;
    reflectance = p.reflectance;
    mesh = p.mesh;
    objectIndex = p.objectIndex;
    oppositeSide = p.oppositeSide;
    parent = &p;
    level = p.level + 1;
    area = p.area * 0.25;
    ComputeGeometry();
}

void HierElem::CollectElement(std::vector<HierElem*>& list) { list.push_back(this); }

// A fixed amount per element plus the estimates of every existing child, summed over the whole
// subtree.
double HierElem::MemoryUsage() const {
    double usage = 224.0;
    for (const auto& c : child) {
        if (c) usage += c->MemoryUsage();
    }
    return usage;
}

// --- point location ---

const RadElem* HierElem::FindLeaf(double s, double t) const {
    // For a quad, s and t are doubled and any whole part taken off: bit 1 of q is the upper half
    // in s, bit 2 the upper half in t. For example s = 0.7, t = 0.2 gives s = 0.4, q = 1, t = 0.4,
    // so child kQuadChild[1] = 2. Exactly 0.5 falls in the upper half.
    static constexpr int kQuadChild[4] = {1, 2, 0, 3};
    const HierElem* e = this;
    while (e->HasChildren()) {
        if (!e->IsTriangle()) {
            s *= 2.0;
            t *= 2.0;
            int q = 0;
            if (s >= 1.0) {
                q += 1;
                s -= 1.0;
            }
            if (t >= 1.0) {
                q += 2;
                t -= 1.0;
            }
            e = e->Child(kQuadChild[q]);
        } else if (s + t < 0.5) {
            e = e->Child(1);
            s *= 2.0;
            t *= 2.0;
        } else if (t > 0.5) {
            e = e->Child(0);
            s = 2.0 * s;
            t = 2.0 * t - 1.0;
        } else if (s > 0.5) {
            e = e->Child(2);
            s = 2.0 * s - 1.0;
            t = 2.0 * t;
        } else {
            e = e->Child(3);
            s = 1.0 - 2.0 * s;
            t = 1.0 - 2.0 * t;
        }
    }
    // The leaf found; s and t have been rescaled into its own parameter space on the way down.
    return e;
}

// --- edges and children ---

HierElem* HierElem::Child1AlongEdge(int edge) const {
    // Child e holds corner e of the parent, so it covers the first half of edge e (corner e
    // towards corner e + 1).
    if (edge < 0 || edge >= CornerCount() || !HasChildren()) {
        ErrorLog::Report(kCodeChild1AlongEdge);
        return nullptr;
    }
    return Child(edge);
}

// Wraps at the last edge: quad edge 3 gives child 0, triangle edge 2 gives child 0.
HierElem* HierElem::Child2AlongEdge(int edge) const {
    if (edge < 0 || edge >= CornerCount() || !HasChildren()) {
        ErrorLog::Report(kCodeChild2AlongEdge);
        return nullptr;
    }
    return Child((edge + 1) % CornerCount());
}

// Quad edge 0 reads child 0 corner 1, the midpoint m0; triangle edge 2 reads child 2 corner 0, the
// midpoint m2.
Corner HierElem::EdgeVertex(int edge) const {
    if (edge < 0 || edge >= CornerCount() || !HasChildren()) {
        ErrorLog::Report(kCodeEdgeVertex);
        return {};
    }
    return Child(edge)->GetCorner((edge + 1) % CornerCount());
}

// A neighbour that is not a quadtree element has no AsHierElem and is treated like one without
// children.
HierElem* HierElem::SubdividedNeighbor(int edge) const {
    NbRadElem* n = neighbor[edge];
    if (n == nullptr) return nullptr;
    HierElem* h = n->AsHierElem();
    return h != nullptr && h->HasChildren() ? h : nullptr;
}

// A null mesh or array set is reported and returns a corner of defaults without appending
// anything.
Corner HierElem::NewEdgeVertex(const Corner& a, const Corner& b, double w) {
    Corner r;
    if (mesh == nullptr || mesh->arrays == nullptr) {
        ErrorLog::Report(kCodeEdgeVertex);
        return r;
    }
    MeshArrays& arrays = *mesh->arrays;
    // a (1 - w) + b w; at w = 0.5 exactly the midpoint (a + b) / 2.
    const double wa = 1.0 - w;
    const float fa = static_cast<float>(wa);
    const float fb = static_cast<float>(w);

    // Without two valid positions, r.vertex keeps its default, which SharedEdgeVertex and
    // FinalPolygons check for.
    if (ValidIndex(a.vertex, arrays.positions.size()) && ValidIndex(b.vertex, arrays.positions.size())) {
        const Vec3d p = arrays.positions[static_cast<std::size_t>(a.vertex)] * wa +
                        arrays.positions[static_cast<std::size_t>(b.vertex)] * w;
        r.vertex = static_cast<std::int32_t>(arrays.positions.size());
        arrays.positions.push_back(p);
    } else {
        ErrorLog::Report(kCodeEdgeVertex);
    }

    // Every new vertex gets a colour entry; corners without a valid one contribute black.
    Color c;
    if (ValidIndex(a.color, arrays.colors.size()) && ValidIndex(b.color, arrays.colors.size())) {
        c = arrays.colors[static_cast<std::size_t>(a.color)] * fa + arrays.colors[static_cast<std::size_t>(b.color)] * fb;
    }
    r.color = static_cast<std::int32_t>(arrays.colors.size());
    arrays.colors.push_back(c);

    // Normals and texture coordinates are appended only when both ends have them; otherwise the
    // new corner keeps the default index.
    if (ValidIndex(a.normal, arrays.normals.size()) && ValidIndex(b.normal, arrays.normals.size())) {
        const Vec3d n = arrays.normals[static_cast<std::size_t>(a.normal)] * wa +
                        arrays.normals[static_cast<std::size_t>(b.normal)] * w;
        r.normal = static_cast<std::int32_t>(arrays.normals.size());
        arrays.normals.push_back(n);
    }

    if (ValidIndex(a.tex, arrays.texCoords.size()) && ValidIndex(b.tex, arrays.texCoords.size())) {
        const auto& ta = arrays.texCoords[static_cast<std::size_t>(a.tex)];
        const auto& tb = arrays.texCoords[static_cast<std::size_t>(b.tex)];
        const std::array<double, 2> t{ta[0] * wa + tb[0] * w, ta[1] * wa + tb[1] * w};
        r.tex = static_cast<std::int32_t>(arrays.texCoords.size());
        arrays.texCoords.push_back(t);
    }
    return r;
}

// neighborEdge[i] is the neighbour's edge that faces edge i. Reusing the neighbour's midpoint,
// read the same way as EdgeVertex, means both sides index one vertex, so no crack opens along the
// shared edge.
Corner HierElem::SharedEdgeVertex(int i, bool& fromNeighbor) {
    fromNeighbor = false;
    if (HierElem* n = SubdividedNeighbor(i)) {
        const int k = neighborEdge[i];
        if (k >= n->CornerCount()) {
            ErrorLog::Report(kCodeChild1AlongEdge);
        } else {
            const Corner v = n->Child(k)->GetCorner((k + 1) % n->CornerCount());
            if (v.vertex < 0) {
                ErrorLog::Report(kCodeEdgeVertex1);
            } else {
                fromNeighbor = true;
                return v;
            }
        }
    }
    // Used when there is no subdivided neighbour, when the neighbour's edge index is out of range,
    // or when its midpoint has no valid position.
    return NewMidVertex(GetCorner(i), GetCorner(Next(i)));
}

// All four children must exist. Sibling edges follow the layouts in Subdivide: quad child 0's edge
// 1 (m0 to q) is child 1's edge 3 (q to m0). Each triangle corner child shares one edge with the
// middle child 3.
void HierElem::LinkChildren() {
    HierElem* c[4] = {Child(0), Child(1), Child(2), Child(3)};
    const int n = CornerCount();
    if (n == 4) {
        c[0]->LinkNeighbor(1, c[1], 3);
        c[0]->LinkNeighbor(2, c[3], 0);
        c[1]->LinkNeighbor(2, c[2], 0);
        c[2]->LinkNeighbor(3, c[3], 1);
    } else {
        c[0]->LinkNeighbor(1, c[3], 1);
        c[1]->LinkNeighbor(2, c[3], 2);
        c[2]->LinkNeighbor(0, c[3], 0);
    }
    // Across each edge whose neighbour is subdivided, the two children along the edge meet
    // the neighbour's two children along the shared edge, which runs the other way.
    for (int i = 0; i < n; ++i) {
        HierElem* nb = SubdividedNeighbor(i);
        if (nb == nullptr) continue;
        const int k = neighborEdge[i];
        const int nn = nb->CornerCount();
        if (k >= nn) {
            ErrorLog::Report(kCodeChild1AlongEdge);
            continue;
        }
        // The shared edge runs the other way on the neighbour, so this element's first child along
        // edge i meets the neighbour's second child along edge k, and the reverse.
        HierElem* e1 = c[i];
        HierElem* e2 = c[(i + 1) % n];
        HierElem* f1 = nb->Child(k);
        HierElem* f2 = nb->Child((k + 1) % nn);
        e1->LinkNeighbor(i, f2, k);
        e2->LinkNeighbor(i, f1, k);
    }
}

// --- subdivision ---

void HierElem::Subdivide() {
    // Calling this on a subdivided element deepens every leaf below it by one level.
    if (HasChildren()) {
        for (auto& c : child) c->Subdivide();
        return;
    }
    if (!HasValidCorners()) {
        ErrorLog::Report(kCodeEdgeVertex);
        return;
    }

    // All four children are allocated before any vertex is appended, so a rethrown allocation
    // failure leaves both the tree and the mesh arrays unchanged.
    std::unique_ptr<HierElem> made[4];
    for (auto& m : made) m = New();

    const int n = CornerCount();
    Corner p[4];
    for (int i = 0; i < n; ++i) p[i] = GetCorner(i);

    // A quad's centre vertex is the midpoint of its diagonal p0-p2.
    Corner q;
    if (n == 4) q = NewMidVertex(p[0], p[2]);
    Corner m[4];
    // m[i] is the midpoint of edge i, from corner i to corner i + 1; the flag is not used here.
    for (int i = 0; i < n; ++i) {
        bool shared = false;
        m[i] = SharedEdgeVertex(i, shared);
    }

    const Corner none;
    // Child c keeps parent corner c at its own index c, so FindLeaf and the AlongEdge helpers can
    // find children by corner. The triangle's child 3 is the middle triangle m1, m2, m0.
    if (n == 4) {
        const Corner layout[4][4] = {
            {p[0], m[0], q, m[3]},
            {m[0], p[1], m[1], q},
            {q, m[1], p[2], m[2]},
            {m[3], q, m[2], p[3]},
        };
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < 4; ++i) made[c]->SetCorner(i, layout[c][i]);
    } else {
        const Corner layout[4][4] = {
            {p[0], m[0], m[2], none},
            {m[0], p[1], m[1], none},
            {m[2], m[1], p[2], none},
            {m[1], m[2], m[0], none},
        };
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < 4; ++i) made[c]->SetCorner(i, layout[c][i]);
    }

    // The children must be installed before LinkChildren, which reads them through Child.
    for (int c = 0; c < 4; ++c) child[c] = std::move(made[c]);
    LinkChildren();

    for (int c = 0; c < 4; ++c) {
        HierElem* ch = Child(c);
        ch->InitFromParent(*this);
        // The path code gains one base-4 digit per level: a parent with code 6 gives child 2 the
        // code 26.
        ch->pathCode = pathCode * 4u + static_cast<std::uint32_t>(c);
        ch->objectIndex = objectIndex;
        ch->oppositeSide = oppositeSide;
    }

    // Runs last, once the children are linked, because it tests their neighbour pointers.
    Balance();
}

// An edge without a neighbour while the parent has one marks a coarser element across it.
// Splitting that element runs its own Balance, so the refinement can spread across the mesh.
void HierElem::Balance() {
    if (!RadControl::Instance().balancing || parent == nullptr) return;
    for (int i = 0; i < CornerCount(); ++i) {
        if (neighbor[i] != nullptr || parent->neighbor[i] == nullptr) continue;
        // The parent's neighbour is still a leaf while this element now has children:
        // split it so that neighbouring leaves stay within one level.
        HierElem* pn = parent->neighbor[i]->AsHierElem();
        if (pn != nullptr && !pn->HasChildren()) pn->Subdivide();
    }
}

// A parent that is not a quadtree element leaves parent null but still passes its mesh. The
// children are relinked before the recursion, so the whole subtree takes the new mesh, geometry
// and links.
void HierElem::SetParent(RadElem* p) {
    parent = p != nullptr ? dynamic_cast<HierElem*>(p) : nullptr;
    if (p != nullptr) mesh = p->mesh;
    ComputeGeometry();
    if (!HasChildren()) return;
    LinkChildren();
    for (auto& c : child) c->SetParent(this);
}

// --- initial meshing ---

void HierElem::Mesh(std::vector<HierElem*>& list) { MeshAt(list, RadControl::Instance().patchSubdivisions, 0); }

void HierElem::MeshToDensity(std::vector<HierElem*>& list, double density) { MeshAt(list, density, 0); }

// Every element visited is reset to level 0, so the elements returned form the roots for later
// refinement. For example, density 4 gives a threshold of 1/16; an element of area 0.1 splits into
// children of 0.025, which are appended. When Subdivide fails, the element appends itself.
void HierElem::MeshAt(std::vector<HierElem*>& list, double density, int depth) {
    level = 0;
    const double threshold = 1.0 / (density * density);
    if (area >= threshold && depth < kMaxMeshDepth) {
        if (!HasChildren()) Subdivide();
        if (HasChildren()) {
            for (auto& c : child) c->MeshAt(list, density, depth + 1);
            return;
        }
    }
    list.push_back(this);
}

// --- colours and output ---

void HierElem::AddColorToVertices(std::vector<float>& counts, const VertexFilter* keep) const {
    // The filter is applied only at leaves, so the base call gets null to avoid testing the same
    // leaf twice.
    if (HasChildren()) {
        for (const auto& c : child) c->AddColorToVertices(counts, keep);
        return;
    }
    if (keep != nullptr && !(*keep)(*this)) return;
    RadElem::AddColorToVertices(counts, nullptr);
    if (mesh == nullptr || mesh->arrays == nullptr) return;
    auto& colors = mesh->arrays->colors;
    // A subdivided neighbour put a vertex in the middle of the shared edge; this leaf's
    // colour reaches it too, weighted so that a large leaf counts for more than each of
    // the neighbour's small children.
    const float weight = IsTriangle() ? 3.0f : 2.0f;
    // counts gathers the total weight added to each colour entry, so every entry is a weighted sum
    // over all its contributions.
    for (int i = 0; i < CornerCount(); ++i) {
        const HierElem* nb = SubdividedNeighbor(i);
        if (nb == nullptr) continue;
        const int k = neighborEdge[i];
        if (k >= nb->CornerCount()) continue;
        const std::int32_t ci = nb->Child(k)->colorIndex[(k + 1) % nb->CornerCount()];
        // The index is checked against both arrays because the midpoint's colour entry can lie
        // beyond either of them.
        if (!ValidIndex(ci, colors.size()) || !ValidIndex(ci, counts.size())) continue;
        colors[static_cast<std::size_t>(ci)] += color * weight;
        counts[static_cast<std::size_t>(ci)] += weight;
    }
}

// For example, a quad whose neighbours across edges 0 and 2 are subdivided gives binary 1010 = 10;
// a triangle with only edge 1 gives 010 = 2.
int HierElem::EdgeMask() const {
    int mask = 0;
    for (int i = 0; i < CornerCount(); ++i) {
        mask <<= 1;
        if (SubdividedNeighbor(i) != nullptr) mask |= 1;
    }
    return mask;
}

// This builds the mask the same way as EdgeMask, except that a bit is set only when the
// neighbour's midpoint is usable. A faulty edge therefore falls back to the polygons without that
// midpoint.
std::vector<std::unique_ptr<HierElem>> HierElem::FinalPolygons() const {
    const int n = CornerCount();
    Corner corners[8];
    for (int i = 0; i < n; ++i) corners[i] = GetCorner(i);
    int mask = 0;
    for (int i = 0; i < n; ++i) {
        mask <<= 1;
        HierElem* nb = SubdividedNeighbor(i);
        if (nb == nullptr) continue;
        const int k = neighborEdge[i];
        if (k >= nb->CornerCount()) {
            ErrorLog::Report(kCodeChild1AlongEdge);
            continue;
        }
        const Corner v = nb->Child(k)->GetCorner((k + 1) % nb->CornerCount());
        if (v.vertex < 0) {
            ErrorLog::Report(kCodeEdgeVertex1);
            continue;
        }
        corners[4 + i] = v;
        mask |= 1;
    }

    // For example, quad mask 10 selects two quads, P2 M2 M0 P1 and M2 P3 P0 M0, which split the
    // leaf between the two midpoints.
    const PolygonSet& set = n == 4 ? kQuadPolygons[mask] : kTrianglePolygons[mask];
    std::vector<std::unique_ptr<HierElem>> out;
    out.reserve(static_cast<std::size_t>(set.count));
    for (int k = 0; k < set.count; ++k) {
        // The new polygons have no parent, children or links; the caller owns them through the
        // returned pointers.
        std::unique_ptr<HierElem> e = New();
        for (int i = 0; i < 4; ++i) {
            const int code = set.corners[k][i];
            e->SetCorner(i, code < 0 ? Corner{} : corners[code]);
        }
        e->mesh = mesh;
        e->color = color;
        e->reflectance = reflectance;
        e->objectIndex = objectIndex;
        e->oppositeSide = oppositeSide;
        e->level = level;
        e->ComputeGeometry();
        out.push_back(std::move(e));
    }
    return out;
}

// Depth first in child order, so leaves come out in path-code order within each level.
void HierElem::CollectLeaves(std::vector<HierElem*>& list) {
    if (!HasChildren()) {
        list.push_back(this);
        return;
    }
    for (auto& c : child) c->CollectLeaves(list);
}

// Pre-order: a child is coloured before its own children copy from it.
void HierElem::CopyColorToDescendants() {
    for (auto& c : child) {
        if (!c) continue;
        c->color = color;
        c->CopyColorToDescendants();
    }
}

// Only the leaves get the object index; the inner elements keep theirs.
void HierElem::CollectLeaves(std::vector<HierElem*>& list, std::int32_t object) {
    if (!HasChildren()) {
        objectIndex = object;
        list.push_back(this);
        return;
    }
    for (auto& c : child) c->CollectLeaves(list, object);
}
