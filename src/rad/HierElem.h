// HierElem: a mesh element that refines into a quadtree — a quad into four quads around its
// centre, a triangle into three corner triangles and a middle one — with children of
// neighbouring elements sharing their edge vertices, and crack-free output polygons.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "rad/NbRadElem.h"

class HRMeshElem;

class HierElem : public NbRadElem {
public:
    // Levels below which initial meshing never goes, whatever the areas say: a guard
    // against elements whose area is not a finite number.
    static constexpr int kMaxMeshDepth = 24;

    HierElem() = default;
    // A copy takes the element's own data (corners, mesh, geometry, colour, reflectance,
    // object) but neither its children, parent nor neighbours.
    HierElem(const HierElem& o);
    HierElem& operator=(const HierElem&) = delete;
    // Deletes the children (and their subtrees).
    ~HierElem() override;

    HierElem* AsHierElem() override { return this; }
    const HierElem* AsHierElem() const override { return this; }
    // The element as a solver element, or null for a plain quadtree element.
    virtual HRMeshElem* AsSolverElem() { return nullptr; }
    virtual const HRMeshElem* AsSolverElem() const { return nullptr; }

    // --- element family operations ---
    const RadElem* FindLeaf(double s, double t) const override;
    using RadElem::AddColorToVertices;
    void AddColorToVertices(std::vector<float>& counts, const VertexFilter* keep) const override;
    void Mesh(std::vector<HierElem*>& list) override;
    void SetParent(RadElem* parent) override;
    const char* TypeName() const override { return "hier"; }
    double MemoryUsage() const override;
    // A new element of this element's class, with default fields.
    virtual std::unique_ptr<HierElem> New() const;
    // Takes colour, reflectance, mesh, object and side from the parent, links to it, sets
    // the level and recomputes the geometry from its own corners.
    virtual void InitFromParent(HierElem& parent);
    virtual void CollectElement(std::vector<HierElem*>& list);

    // --- quadtree ---
    bool HasChildren() const { return child[0] != nullptr; }
    HierElem* Child(int i) const { return child[i].get(); }

    // Splits a leaf into four children (sharing the midpoints of subdivided neighbours,
    // linking the children to their siblings and to the neighbours' children, and with
    // balancing on, splitting the parent's leaf neighbours so that no two neighbours end
    // more than one level apart). An element that already has children subdivides each.
    void Subdivide();
    // Deletes the children and their subtrees, clearing every neighbour that pointed in.
    void DeleteChildren();

    // The first and second child along an edge (child e and child e + 1); null and a
    // reported fault for an edge beyond the corner count or an element without children.
    HierElem* Child1AlongEdge(int edge) const;
    HierElem* Child2AlongEdge(int edge) const;
    // The midpoint vertex of an edge of a subdivided element: corner edge + 1 of child edge.
    // An invalid request is reported and gives a corner of all -1.
    Corner EdgeVertex(int edge) const;
    // The quadtree neighbour across an edge when it exists and has children, else null.
    HierElem* SubdividedNeighbor(int edge) const;

    // The edge mask of a leaf: edges visited in order, the mask shifted left each time
    // and its low bit set when the neighbour across that edge has children (edge 0 ends
    // up in the highest bit).
    int EdgeMask() const;
    // The output polygons of a leaf: polygons without T-junctions against subdivided
    // neighbours. Each is a new element of this class with its corners, geometry, colour,
    // reflectance, mesh and object of this leaf.
    std::vector<std::unique_ptr<HierElem>> FinalPolygons() const;

    // Appends every leaf below (or this element when it is a leaf), depth first in child
    // order. The second form also stores the given object index in each leaf.
    void CollectLeaves(std::vector<HierElem*>& list);
    void CollectLeaves(std::vector<HierElem*>& list, std::int32_t object);
    // Gives every element below this one this element's colour.
    void CopyColorToDescendants();
    // Initial meshing to a density of its own: subdivides while the area is at least
    // 1 / density^2 and appends the elements below that size (Mesh uses the patch size).
    void MeshToDensity(std::vector<HierElem*>& list, double density);

    // --- fields ---
    std::unique_ptr<HierElem> child[4];
    HierElem* parent = nullptr;
    std::int32_t level = 0;
    std::uint32_t pathCode = 0;

protected:
    // Initial meshing of this element as part of a tree meshed from depth levels above.
    virtual void MeshAt(std::vector<HierElem*>& list, double density, int depth);
    // A new vertex at a + (b - a) w between two corners, appended to every array they use
    // (position, colour, and normal and texture coordinate when both corners have them).
    Corner NewEdgeVertex(const Corner& a, const Corner& b, double w);

private:
    // A new vertex halfway between two corners.
    Corner NewMidVertex(const Corner& a, const Corner& b) { return NewEdgeVertex(a, b, 0.5); }
    // The vertex in the middle of edge i: the subdivided neighbour's one when it has it.
    Corner SharedEdgeVertex(int i, bool& fromNeighbor);
    // Links the children with each other and with the children of subdivided neighbours.
    void LinkChildren();
    void Balance();
};
