// A small mesh owner for element tests: shared arrays, one object record, elements made from
// index lists, vertex and mesh joining as the method framework runs them, a neighbour
// linking by topology alone, and a few closed solids.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "geom/VertexJoin.h"
#include "math/Vec3d.h"
#include "rad/HierElem.h"
#include "rad/MeshJoin.h"
#include "rad/RadControl.h"

template <class Elem = HierElem>
struct ElemTestMesh {
    MeshArrays arrays;
    MeshRecord record;
    std::vector<std::unique_ptr<Elem>> elems;

    ElemTestMesh() { record.arrays = &arrays; }
    ElemTestMesh(const ElemTestMesh&) = delete;
    ElemTestMesh& operator=(const ElemTestMesh&) = delete;
    // Elements go before the arrays they point into.
    ~ElemTestMesh() { elems.clear(); }

    int AddPoint(const Vec3d& p) {
        arrays.positions.push_back(p);
        arrays.colors.push_back(Color{});
        return static_cast<int>(arrays.positions.size()) - 1;
    }

    // An element over existing points (fourth index -1 for a triangle); colour indices
    // equal the vertex indices.
    Elem* Add(int a, int b, int c, int d = -1, Color refl = {0.5f, 0.5f, 0.5f}) {
        auto e = std::make_unique<Elem>();
        const int idx[4] = {a, b, c, d};
        for (int i = 0; i < 4; ++i) {
            e->vertex[i] = idx[i];
            e->colorIndex[i] = idx[i];
        }
        e->mesh = &record;
        e->reflectance = refl;
        e->objectIndex = static_cast<std::int32_t>(elems.size());
        e->ComputeGeometry();
        elems.push_back(std::move(e));
        return elems.back().get();
    }

    // An element with its own new corner points.
    Elem* AddPolygon(const std::vector<Vec3d>& corners, Color refl = {0.5f, 0.5f, 0.5f}) {
        int idx[4] = {-1, -1, -1, -1};
        for (std::size_t i = 0; i < corners.size() && i < 4; ++i) idx[i] = AddPoint(corners[i]);
        return Add(idx[0], idx[1], idx[2], idx[3], refl);
    }

    // Vertex joining over all elements, as the mesh set-up does it.
    void JoinVertices(double tolerance = 0.00001) {
        Vec3d lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
        for (const auto& p : arrays.positions) {
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::fmin(lo[a], p[a]);
                hi[a] = std::fmax(hi[a], p[a]);
            }
        }
        VertexJoin join;
        join.Init(lo, hi, static_cast<std::int32_t>(arrays.positions.size()), tolerance);
        for (auto& e : elems) {
            for (int i = 0; i < e->CornerCount(); ++i) {
                const std::int32_t v = join.AddVertex(arrays.positions[static_cast<std::size_t>(e->vertex[i])],
                                                      e->oppositeSide);
                e->vertex[i] = v;
                e->colorIndex[i] = v;
            }
        }
        arrays.positions = join.Release();
        arrays.colors.assign(arrays.positions.size(), Color{});
    }

    // Mesh joining over all elements; the colour array grows to the returned count.
    std::int32_t JoinMesh() {
        MeshJoin join;
        join.Init(static_cast<std::int32_t>(arrays.positions.size()));
        join.Clear();
        for (auto& e : elems) join.JoinElement(*e);
        join.Finish();
        const std::int32_t count = join.Release();
        arrays.colors.resize(static_cast<std::size_t>(count));
        return count;
    }

    // Links every pair of opposite edges that share their two vertices, whatever the angle
    // between the elements: the neighbour relation of a closed solid by topology alone.
    void LinkByTopology() {
        std::map<std::pair<int, int>, std::pair<Elem*, int>> open;
        for (auto& e : elems) {
            for (int i = 0; i < e->CornerCount(); ++i) {
                const int a = e->vertex[i], b = e->vertex[e->Next(i)];
                auto it = open.find({b, a});
                if (it != open.end()) {
                    e->LinkNeighbor(i, it->second.first, it->second.second);
                    open.erase(it);
                } else {
                    open[{a, b}] = {e.get(), i};
                }
            }
        }
    }

    // Every leaf of every element's tree.
    std::vector<HierElem*> Leaves() {
        std::vector<HierElem*> out;
        for (auto& e : elems) e->CollectLeaves(out);
        return out;
    }

    // --- solids (outward normals) ---

    // Axis box [0, sx] x [0, sy] x [0, sz], one quad per face, corners not yet joined.
    void AddBox(double sx, double sy, double sz) {
        const Vec3d v[8] = {{0, 0, 0}, {sx, 0, 0}, {sx, sy, 0}, {0, sy, 0},
                            {0, 0, sz}, {sx, 0, sz}, {sx, sy, sz}, {0, sy, sz}};
        const int f[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                             {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
        for (const auto& q : f) AddPolygon({v[q[0]], v[q[1]], v[q[2]], v[q[3]]});
    }

    void AddOctahedron(double r) {
        const Vec3d v[6] = {{r, 0, 0}, {-r, 0, 0}, {0, r, 0}, {0, -r, 0}, {0, 0, r}, {0, 0, -r}};
        const int f[8][3] = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4},
                             {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
        for (const auto& t : f) AddPolygon({v[t[0]], v[t[1]], v[t[2]]});
    }

    void AddTetrahedron() {
        const Vec3d v[4] = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
        const int f[4][3] = {{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2}};
        for (const auto& t : f) AddPolygon({v[t[0]], v[t[1]], v[t[2]]});
    }
};

// Restores the settings object's fields that a test changes.
struct ElemControlGuard {
    RadControl saved_;
    ElemControlGuard() { Copy(RadControl::Instance(), saved_); }
    ~ElemControlGuard() { Copy(saved_, RadControl::Instance()); }
    static void Copy(const RadControl& from, RadControl& to) {
        to.balancing = from.balancing;
        to.interpolateColors = from.interpolateColors;
        to.patchSubdivisions = from.patchSubdivisions;
        to.formFactorMode = from.formFactorMode;
        to.exactFormFactorThreshold = from.exactFormFactorThreshold;
        to.sampledTransport = from.sampledTransport;
        to.cornerSampling = from.cornerSampling;
        to.rotateJitterSets = from.rotateJitterSets;
        to.jitterSet = from.jitterSet;
    }
};
