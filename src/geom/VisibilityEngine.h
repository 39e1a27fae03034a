// VisibilityEngine: the two ray queries the solver asks of the scene's triangles (is a segment
// blocked, which triangle does a ray hit first), behind one interface with two implementations:
// the nested grids (GridEngine) and Embree (when the build has it). Both are built over one
// finished RT_Object and answer from any number of threads at once.
//
// Both follow the same rules: a segment from a to b is blocked by a crossing strictly inside it
// (1e-15 < t < 1 - 1e-15 of b - a), triangles flagged kTriTwoSidedOccl block from both sides and
// others only from the front (normal . direction < 0); a first hit needs t >= 1e-15 and is taken
// from the front unless the triangle carries kTriTwoSidedHit; `exclude` is never hit; triangles
// flagged kTriIgnore, of a kind other than 0, or of an object whose mask lacks bit 1 are left out.
// The grid works in double precision, Embree in single: answers can differ for segments that
// pass within about 1e-7 (relative to the scene) of a triangle's edge or end on its plane.
#pragma once

#include <cstddef>
#include <memory>

#include "geom/RT_Grid.h"
#include "geom/RT_Object.h"
#include "math/Vec3d.h"

enum class VisibilityEngineKind { Grid, Embree };

class VisibilityEngine {
public:
    virtual ~VisibilityEngine() = default;
    virtual VisibilityEngineKind Kind() const = 0;
    const char* Name() const { return Kind() == VisibilityEngineKind::Embree ? "embree" : "grid"; }

    // True when a triangle other than `exclude` crosses the open segment from `from` to `to`.
    virtual bool Occluded(const Vec3d& from, const Vec3d& to, const RT_Triangle* exclude = nullptr) const = 0;
    // First triangle hit by origin + t * direction; hit.triangle is null when none.
    virtual bool FirstHit(const Vec3d& origin, const Vec3d& direction, RT_Hit& hit,
                          const RT_Triangle* exclude = nullptr) const = 0;

    // True when the build includes Embree.
    static bool EmbreeBuiltIn();
    // The engine used when nothing asks for one: Embree when built in, else the grid.
    static VisibilityEngineKind DefaultKind();

    // An engine of the given kind over a finished object (not owned; it must outlive the
    // engine and stay unchanged). The grid is laid out over boxMin..boxMax, and its nesting
    // takes at most gridBudget bytes (0: no limit). Embree asked for but not built in, or
    // failing to start, gives the grid. Running out of memory passes on.
    static std::unique_ptr<VisibilityEngine> Create(VisibilityEngineKind kind, RT_Object& object,
                                                    const Vec3d& boxMin, const Vec3d& boxMax,
                                                    std::size_t gridBudget = 0);
};

// The nested grids as an engine: the top grid is prepared when the engine is made, nested grids
// when a query first reaches them.
class GridEngine : public VisibilityEngine {
public:
    GridEngine(RT_Object& object, const Vec3d& boxMin, const Vec3d& boxMax, std::size_t budget = 0);
    VisibilityEngineKind Kind() const override { return VisibilityEngineKind::Grid; }
    bool Occluded(const Vec3d& from, const Vec3d& to, const RT_Triangle* exclude = nullptr) const override {
        return grid_.Occluded(from, to, exclude);
    }
    bool FirstHit(const Vec3d& origin, const Vec3d& direction, RT_Hit& hit,
                  const RT_Triangle* exclude = nullptr) const override {
        return grid_.FirstHit(origin, direction, hit, exclude);
    }
    RT_Grid& Grid() { return grid_; }
    const RT_Grid& Grid() const { return grid_; }

private:
    RT_Grid grid_;
};

// Embree over the same triangles; null when Embree is not built in or cannot start.
std::unique_ptr<VisibilityEngine> MakeEmbreeEngine(RT_Object& object);
