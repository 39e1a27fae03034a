// VertexJoin: merges positions that lie within a tolerance of each other and carry the same
// tag (the opposite-side flag of their element), through a 32 x 32 x 32 grid of cells over
// the mesh's bounding box. The first position to arrive stands for all later ones within
// the tolerance in its cell; positions in neighbouring cells are not compared.
//
// A cell may hold many vertices (a flat or very uneven mesh), so candidates are found
// in a crowded cell through a second, fine grid with cells twice as wide as the tolerance:
// only vertices in the 8 fine cells nearest to a position can be closer than the tolerance. Among those, the
// earliest vertex of the same coarse cell and tag wins, which is the one a walk of the
// cell's chain would find first.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "math/Vec3d.h"

class VertexJoin {
public:
    static constexpr int kCells = 32;

    // The joining tolerance for an opposite offset and scene scale: their product, divided
    // by 10 while it is above 0.00001. A product that is not a finite number gives 0.00001.
    static double Tolerance(double oppositeOffset, double sceneScale);

    // Sets the box and the tolerance, reserves room for maxVertices output positions and
    // empties every cell. Allocation failures record codes 186 (output list) and 187 (cell
    // heads) and pass the out-of-memory condition on.
    void Init(const Vec3d& minimum, const Vec3d& maximum, std::int32_t maxVertices, double tolerance);

    // The index of the joined vertex for position p with the given tag: an earlier vertex
    // of the same cell and tag closer than the tolerance, or else p as a new vertex.
    std::int32_t AddVertex(const Vec3d& p, std::int32_t tag);

    // Hands over the output positions and frees the cells, chains and tags.
    std::vector<Vec3d> Release();

    std::int32_t VertexCount() const { return static_cast<std::int32_t>(positions.size()); }
    // Cell index of a position: z * 32 * 32 + y * 32 + x. Each coordinate is
    // trunc(32 (p - min) / (max - min)) held to 0..31; an axis of zero extent (a flat
    // mesh) and a coordinate that is not a number fall into cell coordinate 0.
    int CellIndex(const Vec3d& p) const;

private:
    struct FineKey {
        std::int64_t x, y, z;
        bool operator==(const FineKey& o) const = default;
    };
    struct FineKeyHash {
        std::size_t operator()(const FineKey& k) const;
    };

    // The fine cell of p; false when p is not finite or too far out for the fine grid.
    // side (when given) receives per axis the direction of the other fine cell to search.
    bool FineKeyOf(const Vec3d& p, FineKey& key, int* side) const;
    // The joined vertex for p: the earliest of the cell's chain with the same tag closer
    // than the tolerance; -1 when there is none.
    std::int32_t Find(const Vec3d& p, std::int32_t tag, int cell) const;
    std::int32_t FindInChain(const Vec3d& p, std::int32_t tag, int cell) const;

    std::vector<std::int32_t> heads;     // first vertex of each cell, -1 when empty
    std::vector<std::int32_t> tails;     // last vertex of each cell, -1 when empty
    std::vector<std::int32_t> cellCount; // vertices in each cell
    Vec3d boxMin;
    Vec3d boxMax;
    int counts[3] = {kCells, kCells, kCells};
    std::vector<Vec3d> positions;        // the joined vertices
    std::vector<std::int32_t> chain;     // next vertex in the same cell, -1 at the end
    std::vector<std::int32_t> tags;
    std::vector<std::int32_t> cellOf;    // coarse cell of each vertex
    double tolerance = 0.0;

    std::unordered_map<FineKey, std::int32_t, FineKeyHash> fineHeads;  // first vertex per fine cell
    std::vector<std::int32_t> fineNext;  // next vertex in the same fine cell, -1 at the end
    bool allFine = true;                 // every vertex so far has a fine cell
};
