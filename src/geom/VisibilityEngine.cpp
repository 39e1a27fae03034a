// VisibilityEngine: choosing and building an engine; the grid engine.
#include "geom/VisibilityEngine.h"

// The object, bounds and budget are all given to the grid before PrepareGrid runs, and its result
// is not checked.
GridEngine::GridEngine(RT_Object& object, const Vec3d& boxMin, const Vec3d& boxMax, std::size_t budget) {
    grid_.AddObject(&object);
    grid_.SetBounds(boxMin, boxMax);
    grid_.SetMemoryBudget(budget);
    grid_.PrepareGrid();  // a failure here is not fatal: the grid answers without nesting
}

// The answer is fixed at compile time by ORVANTH_HAVE_EMBREE.
bool VisibilityEngine::EmbreeBuiltIn() {
#ifdef ORVANTH_HAVE_EMBREE
    return true;
#else
    return false;
#endif
}

VisibilityEngineKind VisibilityEngine::DefaultKind() {
    return EmbreeBuiltIn() ? VisibilityEngineKind::Embree : VisibilityEngineKind::Grid;
}

std::unique_ptr<VisibilityEngine> VisibilityEngine::Create(VisibilityEngineKind kind, RT_Object& object,
                                                           const Vec3d& boxMin, const Vec3d& boxMax,
                                                           std::size_t gridBudget) {
    // An Embree request falls back to the grid whenever MakeEmbreeEngine returns null, and a Grid
    // request never tries Embree.
    if (kind == VisibilityEngineKind::Embree) {
        if (std::unique_ptr<VisibilityEngine> engine = MakeEmbreeEngine(object)) return engine;
    }
    return std::make_unique<GridEngine>(object, boxMin, boxMax, gridBudget);
}

#ifndef ORVANTH_HAVE_EMBREE
// Without Embree in the build this stub always returns null, so Create(Embree, ...) yields a
// GridEngine.
std::unique_ptr<VisibilityEngine> MakeEmbreeEngine(RT_Object&) { return nullptr; }
#endif
