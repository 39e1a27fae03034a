// HierRad: the hierarchical radiosity method. Its elements are HaarElems (one constant
// radiosity per channel); light moves along links that an error oracle refines, and each
// pass gathers along the links and pushes and pulls radiosity through the quadtrees. With
// clustering (the default) every top element sits under one root cluster that starts with
// a single self link; without it every pair of top elements is linked.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "rad/RadMethod.h"

class Cluster;
class HRElem;
class HRLink;

class HierRad : public RadMethod {
public:
    // Stop values of SetStage.
    static constexpr int kGoOn = 0;
    static constexpr int kStop = 1;

    HierRad();
    ~HierRad() override;

    // --- the method interface ---
    bool SetScene(Scene& scene) override;
    bool CreateElements() override;
    // Links, then passes of refinement and gathering by the schedule of the settings, then
    // the final step. False when a step said stop (quit, time limit) or a phase failed;
    // the elements keep their last state either way.
    // Runs the solve in an arena of the settings' thread count.
    bool Solve() override;
    // A new HaarElem; a basis other than Haar is an internal error (null).
    std::unique_ptr<HierElem> NewMesh() override;
    // The output leaves (after the final gather when it is due), built once and cached.
    const std::vector<HierElem*>* GetElements() override;
    // The T-junction-free output polygons of every leaf, each with its object's index.
    std::vector<std::unique_ptr<HierElem>> GetFinalElements() override;
    // Time limit, stage bookkeeping, counters, then quit and pause. Non-zero means stop.
    int SetStage(int stage) override;
    void UpdateCounters() override;
    void ColorSolution() override;
    // A new link for the current configuration: GenLink with clustering, HaarLink without
    // (null, with an internal error recorded, for a basis other than Haar).
    virtual std::unique_ptr<HRLink> NewLink();

    // --- phases ---
    // Links every pair of top elements (no clustering).
    bool CreateLink();
    // Builds the root cluster over the top elements (once) and gives it its self link.
    bool CreateClusterLink();
    // One pass: refine every working element's links, then gather (once for the
    // "scheduled" schedule, else until the change falls below the error setting).
    bool SolvePass();
    // The body of Solve, on the arena's threads.
    bool SolveOnThreads();

    // --- state ---
    const std::vector<HRElem*>& TopElements() const { return topElements; }
    Cluster* RootCluster() const { return root.get(); }
    // The elements a pass works on: the top elements, or the root cluster alone.
    const std::vector<HRElem*>& WorkingSet() const { return working; }
    std::int32_t Iteration() const { return iteration; }
    double Convergence() const { return convergence; }
    std::int32_t CurrentElement() const { return currentElement; }

    // Links created by refinement since the solve began.
    static std::int32_t LinkCounter();
    // Wall-clock seconds the last solve spent refining links and gathering (with push-pull).
    double RefineSeconds() const { return refineSeconds; }
    double GatherSeconds() const { return gatherSeconds; }

private:
    // When the counters were last shown (none yet: empty).
    std::optional<std::chrono::steady_clock::time_point> counterUpdate;
    // The roots of everything the solver holds: the root cluster when there is one, else
    // the top elements.
    std::vector<HRElem*> SolverRoots() const;
    void DropLeavesCache();

    std::vector<HRElem*> topElements;
    std::unique_ptr<Cluster> root;
    std::vector<HRElem*> working;
    // The leaves returned by GetElements; the output polygons it made are owned here.
    std::unique_ptr<std::vector<HierElem*>> leavesCache;
    std::vector<std::unique_ptr<HierElem>> cachePolygons;
    std::int32_t iteration = 0;
    std::int32_t currentElement = 0;
    std::int32_t currentElement2 = 0;
    double convergence = 1.0;
    double refineSeconds = 0.0;
    double gatherSeconds = 0.0;
    // The final gather refines the leaves; it runs once per solution.
    bool finalGatherDone = false;
    bool firstCreate = true;
};
