// RadElem: one planar triangle or quad of the shared mesh — its corner indices, geometry
// (centre, unit normal, area), colour, reflectance and the object it came from.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "math/Color.h"
#include "math/Vec3d.h"
#include "rad/Mesh.h"

class HierElem;

// The four index sets of one corner, which always move together.
struct Corner {
    std::int32_t vertex = -1;
    std::int32_t color = -1;
    std::int32_t normal = -1;
    std::int32_t tex = -1;
    constexpr bool operator==(const Corner& o) const = default;
};

class RadElem {
public:
    RadElem() = default;
    RadElem(const RadElem&) = default;
    RadElem& operator=(const RadElem&) = default;
    virtual ~RadElem() = default;

    // --- virtual operations of the element family ---

    // Colour at the parametric point (s, t): the leaf that holds it, then its LeafColor;
    // black when no leaf holds the point.
    virtual void ColorAt(Color& out, double s, double t) const;
    // The element of the tree that holds (s, t); a plain element is its own leaf.
    virtual const RadElem* FindLeaf(double s, double t) const;
    // The element's colour, or with colour interpolation switched on the corner colours
    // of the mesh interpolated at (s, t): bilinear for a quad, barycentric for a triangle.
    virtual void LeafColor(Color& out, double s, double t) const;
    // Decides whether a leaf's colour reaches its corners in a vertex-colouring pass.
    using VertexFilter = std::function<bool(const RadElem&)>;
    // Adds the colour to each corner's entry of the mesh's colour array and 1 to that
    // entry's count (counts are indexed like the colour array; corners whose colour index
    // lies outside either array are skipped).
    void AddColorToVertices(std::vector<float>& counts) const { AddColorToVertices(counts, nullptr); }
    // The same for the leaves that `keep` accepts (every leaf when it is null).
    virtual void AddColorToVertices(std::vector<float>& counts, const VertexFilter* keep) const;
    // Initial meshing into patches; a plain element adds nothing.
    virtual void Mesh(std::vector<HierElem*>& list);
    // Takes over the mesh of the given element.
    virtual void SetParent(RadElem* parent);
    virtual const char* TypeName() const { return "rad"; }
    virtual double MemoryUsage() const { return 192.0; }

    // --- geometry ---

    // 3 for a triangle (fourth vertex index -1), 4 for a quad.
    int CornerCount() const { return vertex[3] < 0 ? 3 : 4; }
    bool IsTriangle() const { return vertex[3] < 0; }
    // Corner i after i, wrapping over the corner count.
    int Next(int i) const { return (i + 1) % CornerCount(); }

    Corner GetCorner(int i) const { return {vertex[i], colorIndex[i], normalIndex[i], texIndex[i]}; }
    void SetCorner(int i, const Corner& c);
    // Position of corner i; the origin when the element has no mesh or the index is invalid.
    Vec3d Position(int i) const;
    // True when the element has a mesh and every corner's position index is inside it.
    bool HasValidCorners() const;
    // The point p1 + (p2 - p1) s + (p0 - p1) t of the element's parametrisation.
    Vec3d PointAt(double s, double t) const;

    // Recomputes centre, unit normal and area from the corners: the normal is the Newell
    // normal of corners 0, 1, 2; the area is its length, halved for a triangle (so a
    // quad's area is that of the parallelogram spanned by its first three corners).
    void ComputeGeometry();

    // --- form factors from this element's polygon ---

    // Point form factor from this element to a point p with unit normal n. The vectors are
    // not normalised, so the cosines carry the distance; close to the polygon (where the
    // disc estimate exceeds the exact threshold of the settings) the exact polygon form
    // factor replaces the approximation, unless the form-factor mode is 0.
    double PointFormFactor(const Vec3d& p, const Vec3d& n) const;
    // Exact form factor from this polygon to the differential area at p with normal n, by
    // the contour integral over the polygon's edges; a non-positive sum gives 0.
    double ExactFormFactor(const Vec3d& p, const Vec3d& n) const;

    // The emission of the element's object; black without a mesh record.
    Color ObjectEmission() const { return mesh != nullptr ? mesh->emission : Color{}; }

    // --- fields ---
    std::int32_t vertex[4] = {-1, -1, -1, -1};
    std::int32_t colorIndex[4] = {-1, -1, -1, -1};
    std::int32_t normalIndex[4] = {-1, -1, -1, -1};
    std::int32_t texIndex[4] = {-1, -1, -1, -1};
    MeshRecord* mesh = nullptr;
    Vec3d center;
    Vec3d normal;
    Color color{1.0f, 0.0f, 1.0f};
    double area = 0.0;
    Color reflectance;
    std::int32_t objectIndex = 0;
    std::int32_t oppositeSide = 0;
};
