// RT_Grid: a uniform grid of cubic cells over the triangles of one or more RT_Objects, with finer
// grids nested lazily inside crowded cells. Answers the two visibility questions of the solver:
// the first triangle hit along a ray (FindHit) and whether a segment is blocked (IsOccluded).
//
// Typical use (one top-level grid per visibility mesh):
//     RT_Grid grid;
//     grid.AddObject(&object);            // object already Finish()ed
//     grid.SetBounds(sceneMin, sceneMax); // optional: replace the box grown by AddObject
//     grid.PrepareGrid();                 // optional: otherwise the first query prepares it
//     if (const RT_Triangle* t = grid.FindHit(origin, dir)) hit = origin + dir * grid.HitDistance();
//     bool blocked = grid.IsOccluded(p, q);
//
// The grid copies what the queries need from the objects' triangles (planes, flags, projected
// vertices) when it is prepared; changing an object afterwards takes AddObject or SetBounds again
// (which rebuild the grid at the next preparation). Objects are not owned and must outlive the grid.
// The const queries (FirstHit, Occluded) return their results and may run on many threads at once;
// a nested grid is prepared by the first query that reaches it, under a lock. FindHit and
// IsOccluded keep their answer in the grid (HitTriangle, HitDistance) for one caller at a time.
// Changing the grid (AddObject, SetBounds, PrepareGrid) must not overlap any query.
#pragma once

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "geom/GridStore.h"
#include "geom/RTDefs.h"
#include "geom/RT_Object.h"
#include "math/Vec3d.h"

// Result of a const query: the triangle hit (null for none) and the ray parameter of the hit.
struct RT_Hit {
    const RT_Triangle* triangle = nullptr;
    double distance = 0.0;
    int slot = -1;  // the grid's own number of the triangle
};

class RT_Grid {
public:
    RT_Grid();
    ~RT_Grid();
    RT_Grid(const RT_Grid&) = delete;
    RT_Grid& operator=(const RT_Grid&) = delete;

    // Grows the box by every position of the object, queues the object and marks the grid dirty.
    // A null object records code 167 and returns false; running out of memory records 167 and
    // passes the condition on.
    bool AddObject(RT_Object* object);

    // Replaces the grid's box (before padding); the grid is rebuilt at the next preparation.
    void SetBounds(const Vec3d& boxMin, const Vec3d& boxMax);

    // Brings the grid up to date: lays out the cells, enters every triangle and creates the
    // nested grids (which prepare themselves when a query first reaches them). Nothing to do when
    // the grid is clean. A box that is not finite, or triangles that cannot be used, record code 29
    // (the grid then answers without them). A memory budget that is reached records code 29 and
    // skips nesting. Running out of memory records its code (164 to 171) and passes it on.
    bool PrepareGrid();

    // First triangle hit by origin + t * direction, t >= 1e-15 (direction need not be unit length);
    // null when none. On a hit HitDistance() holds t. Triangles are hit only from the front
    // (normal . direction < 0) unless they carry kTriTwoSidedHit. `exclude` is never hit.
    const RT_Triangle* FindHit(const Vec3d& origin, const Vec3d& direction,
                               const RT_Triangle* exclude = nullptr);

    // True when a triangle other than `exclude` crosses the open segment from `from` to `to`
    // (1e-15 < t < 1 - 1e-15 of to - from). Triangles with kTriTwoSidedOccl block from both sides.
    // A segment shorter than about 3.2e-8 is never blocked. On true HitTriangle/HitDistance tell
    // which triangle blocked it and where.
    bool IsOccluded(const Vec3d& from, const Vec3d& to, const RT_Triangle* exclude = nullptr);

    // The same two queries without touching the grid's hit fields: safe from several threads at
    // once. FirstHit fills hit (triangle null when nothing is hit) and returns whether there was
    // a hit; Occluded fills *hit when given.
    bool FirstHit(const Vec3d& origin, const Vec3d& direction, RT_Hit& hit,
                  const RT_Triangle* exclude = nullptr) const;
    bool Occluded(const Vec3d& from, const Vec3d& to, const RT_Triangle* exclude = nullptr,
                  RT_Hit* hit = nullptr) const;

    const RT_Triangle* HitTriangle() const { return hitTriangle_; }
    double HitDistance() const { return hitDistance_; }

    // Optional ceiling on the bytes used by this grid and its nested grids (0 = none). Nesting
    // stops where it is reached, also in the middle of filling a nested grid, and code 29 is
    // recorded once; the answers stay right, only slower.
    void SetMemoryBudget(std::size_t bytes);
    std::size_t BytesUsed() const;

    // Inspection (tests, statistics).
    // The laid-out grid: padded minimum corner, and minimum + n * cell size per axis.
    const Vec3d& Minimum() const { return min_; }
    const Vec3d& Maximum() const { return max_; }
    // The box the cells are laid out over, before padding.
    const Vec3d& BoxMinimum() const { return boxMin_; }
    const Vec3d& BoxMaximum() const { return boxMax_; }
    double CellSize() const { return cellSize_; }
    // Cells along the longest side: 40 for nested grids, more for a top grid of many triangles.
    int Resolution() const { return resolution_; }
    double LargeThreshold() const { return largeThreshold_; }
    int Nx() const { return nx_; }
    int Ny() const { return ny_; }
    int Nz() const { return nz_; }
    int CellTotal() const { return cellTotal_; }
    int CellIndex(int x, int y, int z) const { return x * xStride_ + y * yStride_ + z; }
    int TriangleCount() const { return triangleCount_; }
    int Level() const { return level_; }
    bool IsDirty() const { return dirty_.load(std::memory_order_acquire); }
    const RT_Grid* Parent() const { return parent_; }
    const GridStore& Cells() const { return cells_; }
    // Nested grids, newest first.
    int ChildCount() const { return static_cast<int>(children_.size()); }
    RT_Grid* Child(int i) { return children_[children_.size() - 1 - static_cast<std::size_t>(i)].get(); }
    // The parent's cells this nested grid took over.
    const std::vector<int>& TakenCells() const { return taken_; }
    // One entry of a cell list: a triangle, or (always last) a nested grid.
    struct CellItem {
        const RT_Triangle* triangle = nullptr;
        RT_Grid* nested = nullptr;
    };
    std::vector<CellItem> CellItems(int cell) const;

private:
    struct Shared;
    struct Walk;
    struct Memo;
    // One entry of a cell list. Once a grid is complete its lists are laid out one after another,
    // each entry carrying its triangle's plane, so that a walk reads every cell as one block.
    struct CellEntry {
        std::int32_t item;  // triangle slot, or child index for a nested-grid entry
        std::int32_t next;  // next entry, 0 at the end, kNestedMark for a nested-grid entry
        double n[3];        // the triangle's plane: n . x + offset = 0 (filled in by Compact)
        double offset;
    };
    static constexpr std::int32_t kNestedMark = -1;

    RT_Grid(RT_Grid* parent, Shared* shared);

    void Rebuild();
    void ReleaseCells();
    bool SetupCells(const Vec3d& boxMin, const Vec3d& boxMax);
    void AddTriangle(int slot);
    void CreateNestedGrids();
    void PushPrimitives(int childIndex);
    // True (and code 29 recorded once) when the budget is set and the bytes used, plus
    // `pending` bytes not yet accounted, reach it.
    bool OverBudget(std::size_t pending);
    void Compact();
    std::size_t OwnBytes() const;
    void Account();

    bool StartWalk(const Vec3d& origin, const Vec3d& dir, Walk& walk) const;
    void EnsurePrepared() const;
    void FindHitIn(const Vec3d& origin, const Vec3d& dir, int excludeSlot, Memo& memo, RT_Hit& out) const;
    bool IsOccludedIn(const Vec3d& from, const Vec3d& dir, int excludeSlot, Memo& memo, RT_Hit& out) const;
    int SlotOf(const RT_Triangle* triangle) const;

    // Result of the last FindHit or IsOccluded.
    const RT_Triangle* hitTriangle_ = nullptr;
    double hitDistance_ = 0.0;

    Vec3d boxMin_, boxMax_;
    Vec3d min_, max_;
    std::vector<RT_Object*> processed_;
    std::vector<RT_Object*> pending_;
    bool rebuild_ = false;
    bool nested_ = false;          // nested grids already created for the current cells
    std::size_t accounted_ = 0;    // bytes this grid has added to the shared count
    GridStore cells_;
    std::vector<CellEntry> entries_;
    std::vector<int> taken_;
    std::vector<std::unique_ptr<RT_Grid>> children_;  // creation order; the newest is last
    int resolution_ = kGridResolution;
    double cellSize_ = 0.0;
    double largeThreshold_ = 0.0;
    int nx_ = 0, ny_ = 0, nz_ = 0;
    int xStride_ = 0, yStride_ = 0, cellTotal_ = 0;
    int triangleCount_ = 0;
    std::atomic<bool> dirty_{false};
    int level_ = 0;
    RT_Grid* parent_ = nullptr;

    std::unique_ptr<Shared> ownShared_;  // top grid only
    Shared* shared_ = nullptr;
};
