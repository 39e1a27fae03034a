// HierRad: linking, the refinement and gathering passes of the three schedules, the final
// gather and the output of the leaves.
#include "rad/HierRad.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <new>
#include <utility>

#include "rad/Cluster.h"
#include "rad/HRLink.h"
#include "rad/HaarElem.h"
#include "rad/Parallel.h"
#include "rad/RadControl.h"
#include "report/Diagnostics.h"
#include "report/ErrorLog.h"
#include "report/ProgressMonitor.h"
#include "scene/Scene.h"

namespace {

// Progress message shown when the solver meets a configuration it cannot run.
constexpr int kTaskInternalError = 37;
// Code recorded for such an internal error.
constexpr int kInternalErrorCode = 0;

// Tests all three channels for exact zero; CreateLink uses it to skip making a link into an
// element whose reflectance is zero in every channel.
bool IsBlack(const Color& c) { return c.r == 0.0f && c.g == 0.0f && c.b == 0.0f; }

// Adds the seconds since `start` to `total` when it goes out of scope.
class PhaseTimer {
public:
    // Uses the steady clock, which only moves forward, so a change of the system clock during a
    // phase cannot make its time negative.
    explicit PhaseTimer(double& total) : total_(total), start_(std::chrono::steady_clock::now()) {}
    // The time is added even when the scope is left by an early return, so a pass that stops
    // halfway still counts the time it spent.
    ~PhaseTimer() { total_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }
    PhaseTimer(const PhaseTimer&) = delete;
    PhaseTimer& operator=(const PhaseTimer&) = delete;

private:
    double& total_;
    std::chrono::steady_clock::time_point start_;
};

// Gives every quadtree descendant of a solver leaf that leaf's colour; above the solver
// leaves, descends into the children.
void CopyColorDown(HierElem& element) {
    // Elements that are not solver elements, and solver leaves, end the descent: from there the
    // colour is copied down the rest of the quadtree.
    const HRMeshElem* solver = element.AsSolverElem();
    if (solver == nullptr || solver->IsLeaf()) {
        element.CopyColorToDescendants();
        return;
    }
    // A quadtree node has up to four children; missing ones are null and skipped.
    for (int i = 0; i < 4; ++i) {
        if (HierElem* child = element.Child(i)) CopyColorDown(*child);
    }
}

}  // namespace

HierRad::HierRad() = default;

std::int32_t HierRad::LinkCounter() { return HRLink::LinkCounter(); }

HierRad::~HierRad() {
    // The cached leaves may point at output polygons owned here, so they go first.
    DropLeavesCache();
    // The root's links and clusters go before the elements they refer to.
    working.clear();
    root.reset();
    topElements.clear();
}

void HierRad::DropLeavesCache() {
    leavesCache.reset();
    cachePolygons.clear();
}

std::vector<HRElem*> HierRad::SolverRoots() const {
    // With a root cluster it alone is returned, since it holds every top element; otherwise a copy
    // of the top elements.
    if (root) return {root.get()};
    return topElements;
}

bool HierRad::SetScene(Scene& scene) {
    // On failure it returns whatever ErrorLog::Report gives back for code 26; the statistics are
    // then left as they were.
    if (!RadMethod::SetScene(scene)) return ErrorLog::Report(26);
    // The statistics are rebuilt from scratch on every call, so a second scene does not add to the
    // first.
    sceneStats.Reset();
    for (const auto& element : elements) sceneStats.Add(*element);
    return true;
}

std::unique_ptr<HierElem> HierRad::NewMesh() {
    // Only the Haar basis has an element here; any other basis sets the internal-error task,
    // records the error and returns null, which callers must check.
    if (control->basis != RadControl::kBasisHaar) {
        ProgressMonitor::SetTask(kTaskInternalError);
        ErrorLog::Report(kInternalErrorCode);
        return nullptr;
    }
    try {
        return std::make_unique<HaarElem>();
    } catch (const std::bad_alloc&) {
        ErrorLog::Report(135);
        throw;
    }
}

std::unique_ptr<HRLink> HierRad::NewLink() {
    // With clustering any basis gets a GenLink; without it only Haar is allowed.
    if (!control->clustering && control->basis != RadControl::kBasisHaar) {
        ProgressMonitor::SetTask(kTaskInternalError);
        ErrorLog::Report(kInternalErrorCode);
        return nullptr;
    }
    if (control->clustering) return std::make_unique<GenLink>();
    return std::make_unique<HaarLink>();
}

bool HierRad::CreateElements() {
    ProgressMonitor::SetTask(41);
    control->finalGatherStage = false;
    // The first call collects the top elements; later calls keep them and clear the hierarchies
    // built under them and under the root cluster.
    if (firstCreate) {
        firstCreate = false;
        root.reset();
        // A basis past Haar turns clustering off in the settings themselves, so later solves see
        // it off too.
        if (control->basis > RadControl::kBasisHaar) control->clustering = false;
        topElements.clear();
        topElements.reserve(elements.size());
        for (const auto& element : elements) {
            // Only elements that expose a solver element become top elements; the rest take no
            // part in linking.
            if (HRMeshElem* solver = element->AsSolverElem()) topElements.push_back(solver);
        }
    } else {
        for (auto it = topElements.rbegin(); it != topElements.rend(); ++it) (*it)->ClearHierarchy();
        if (root) root->ClearHierarchy();
    }
    // The working set, the cached leaves and the final-gather flag all refer to the hierarchy just
    // cleared, so they are reset before colouring.
    working.clear();
    DropLeavesCache();
    finalGatherDone = false;
    for (const auto& element : elements) {
        // Before any solve an element shows its reflectance plus its object's emission.
        element->color = element->reflectance + element->ObjectEmission();
    }
    ColorSolution();
    return true;
}

int HierRad::SetStage(int stage) {
    // The time limit is checked before the stage is recorded, so a stop leaves the previous stage
    // in place.
    if (TimeLimitExceeded()) return kStop;
    control->currentStage = stage;
    // Stage 2 starts a solve: the iteration count, convergence and final-gather flag are reset.
    if (stage == 2) {
        iteration = 0;
        convergence = 0.0;
        control->finalGatherStage = false;
    } else if (stage == 13) {
        // Stage 13 turns on the final gather, builds the output leaves through GetElements (which
        // colours them), and records stage 14 as the current one.
        control->finalGatherStage = true;
        GetElements();
        control->currentStage = stage + 1;
    }
    UpdateCounters();
    if (QuitRequested()) return kStop;
    return WaitWhilePaused() ? kStop : kGoOn;
}

void HierRad::UpdateCounters() {
    // Counting walks the whole hierarchy; the refinement asks every 500 links, which on a large
    // scene would make the walk a good part of the solve. Within the refinement the counters
    // are refreshed at most every quarter second (the display cannot show more).
    const auto now = std::chrono::steady_clock::now();
    // Only stage 7 is throttled: a second call 100 ms after the last one returns at once, while
    // every other stage always recounts.
    if (control->currentStage == 7 && counterUpdate && now - *counterUpdate < std::chrono::milliseconds(250)) return;
    counterUpdate = now;
    // CountStats fills five slots; only slots 2 and 0 are shown.
    int counts[5] = {0, 0, 0, 0, 0};
    for (HRElem* e : SolverRoots()) e->CountStats(counts);
    ProgressMonitor::SetCounters(control->RaysForDisplay(), counts[2], iteration, counts[0]);
}

bool HierRad::Solve() {
    bool result = false;
    // The body runs inside the thread arena; its result leaves the lambda through the captured
    // flag.
    parallel::RunWithThreads(control->threads, [this, &result] { result = SolveOnThreads(); });
    return result;
}

bool HierRad::SolveOnThreads() {
    // Every schedule except two-stage weights the error by radiosity.
    control->useRadiosityWeightedError = control->schedule != RadControl::kScheduleTwoStage;
    HRLink::ResetLinkCounters();
    // Balancing and T-junction-free output are only kept for the Haar basis.
    if (control->basis != RadControl::kBasisHaar) {
        control->balancing = false;
        control->tJunctionFree = false;
    }
    ResetStatistics();
    refineSeconds = 0.0;
    gatherSeconds = 0.0;
    if (SetStage(1) != kGoOn) return false;
    ProgressMonitor::SetTask(1);

    if (!(control->clustering ? CreateClusterLink() : CreateLink())) return false;

    ProgressMonitor::SetTask(2);
    for (HRElem* e : working) e->InitRadiosity();
    if (SetStage(4) != kGoOn) return false;

    ProgressMonitor::SetTask(38);
    // The passes divide kFError; the scene's value is put back after the loop.
    const double savedFError = control->kFError;
    iteration = 0;
    // Two steps per iteration and one at the end, counted wide: the iteration count may be
    // as large as an int holds.
    ProgressMonitor::BeginSteps(
        0, static_cast<int>(std::min<std::int64_t>(2 * std::int64_t(control->scheduledIterations) + 1, INT_MAX)), 1);
    bool result = true;
    // A do-while, so one pass runs even when the scheduled iteration count is 0. For 3 iterations
    // the progress bar has 7 steps: two per pass and the one after the loop.
    do {
        if (!SolvePass()) {
            result = false;
            break;
        }
        ++iteration;
        // Only a positive finite divisor tightens the threshold: with kFError 0.1 and divisor 2
        // the passes use 0.1, 0.05 and 0.025.
        if (control->errorDivisor > 0.0 && std::isfinite(control->errorDivisor)) {
            control->kFError /= control->errorDivisor;
        }
    } while (iteration < control->scheduledIterations && !QuitRequested());
    if (result) ProgressMonitor::Step();
    // The warning is given whether or not the passes succeeded.
    if (HRLink::LinkLimitReached()) {
        Diagnostics::Warning("the solve reached its limit of " + ProgressMonitor::FormatCount(HRLink::LinkLimit()) +
                             " links and stopped refining there: parts of the solution are coarser than "
                             "kFError asks (a larger kFError keeps the solve under the limit)");
    }
    // The threshold the passes tightened is the scene's setting again, however they ended.
    control->kFError = savedFError;

    // If the final stage says stop, the solve reports false even when every pass succeeded.
    if (SetStage(13) != kGoOn) return false;
    return result;
}

bool HierRad::SolvePass() {
    const int schedule = control->schedule;
    convergence = 1.0;
    // The depth budget is reset to 32 at the start of every pass.
    control->depthBudget = 32;
    double reference = 1.0;
    // Only the scheduled schedule keeps the count across passes; the others restart it, and
    // two-stage counts gather rounds within the pass.
    if (schedule != RadControl::kScheduleScheduled) iteration = 0;

    if (SetStage(5) != kGoOn) return false;
    ProgressMonitor::Step();
    if (SetStage(6) != kGoOn) return false;

    {
        // The timer covers refinement only; gathering is timed separately below.
        PhaseTimer refining(refineSeconds);
        for (std::size_t i = 0; i < working.size(); ++i) {
            // Published so that the counters and CurrentElement show which working element is
            // being processed.
            currentElement = static_cast<std::int32_t>(i);
            if (SetStage(7) != kGoOn) return false;
            bool changed = false;
            working[i]->RefineLinks(changed);
        }
    }
    // With reinitialisation on, each scheduled pass after the first starts its gather from freshly
    // initialised radiosity.
    if (control->reinitScheduledPasses && schedule == RadControl::kScheduleScheduled && iteration > 0) {
        for (HRElem* e : working) e->InitRadiosity();
    }
    ProgressMonitor::Step();

    do {
        // Each gather round gets its own timer, all adding to the same total.
        PhaseTimer gathering(gatherSeconds);
        double sum = 0.0;
        if (SetStage(5) != kGoOn) return false;
        if (SetStage(8) != kGoOn) return false;
        for (std::size_t i = 0; i < working.size(); ++i) {
            currentElement = static_cast<std::int32_t>(i);
            if (SetStage(9) != kGoOn) return false;
            working[i]->GatherTreeParallel();
        }
        if (SetStage(10) != kGoOn) return false;
        for (std::size_t i = 0; i < working.size(); ++i) {
            currentElement2 = static_cast<std::int32_t>(i);
            if (SetStage(11) != kGoOn) return false;
            // The radiosity is saved and cleared before the push-pull, and the change of each
            // working element is summed as an absolute value.
            working[i]->SaveAndClearRadiosity();
            working[i]->PushPullParallel();
            sum += std::fabs(working[i]->RadiosityChange());
        }
        // The first change that is not zero is the scale of all later ones.
        if (reference == 1.0 && sum > 0.0) reference = sum;
        // If the first non-zero sum is 4.0 and the next 0.5, convergence goes 1.0 then 0.125; if
        // every sum is zero, convergence is 0 and the loop ends.
        convergence = sum / reference;
        if (schedule == RadControl::kScheduleTwoStage) ++iteration;
        if (SetStage(12) != kGoOn) return false;
        // The scheduled schedule gathers once per pass and leaves convergence to the outer loop.
        if (schedule == RadControl::kScheduleScheduled) return true;
    } while (convergence > control->error);
    return true;
}

bool HierRad::CreateLink() {
    // Without clustering every top element is worked on directly.
    working = topElements;
    if (SetStage(2) != kGoOn) return false;
    const std::size_t n = topElements.size();
    for (std::size_t i = 0; i < n; ++i) {
        currentElement = static_cast<std::int32_t>(i);
        if (SetStage(3) != kGoOn) return false;
        HRElem* ei = topElements[i];
        // Each unordered pair is visited once; a link is made in each direction the reflectance
        // allows.
        for (std::size_t j = i + 1; j < n; ++j) {
            HRElem* ej = topElements[j];
            HRLink* forward = nullptr;
            // The first element gets a link only when it reflects some light.
            if (!IsBlack(ei->Reflectance())) {
                std::unique_ptr<HRLink> link;
                try {
                    link = NewLink();
                } catch (const std::bad_alloc&) {
                    ErrorLog::Report(131);
                    throw;
                }
                // A null link means an internal error from NewLink and ends linking.
                if (!link) return false;
                // When the first link cannot be made the pair is skipped entirely, the reverse
                // included, and the unused link is freed.
                if (!link->MakeLink(ej, ei, nullptr, false)) continue;
                forward = link.get();
                // The element takes ownership of the link.
                ei->AddLinkFront(link.release());
            }
            if (!IsBlack(ej->Reflectance())) {
                std::unique_ptr<HRLink> link;
                try {
                    link = NewLink();
                } catch (const std::bad_alloc&) {
                    ErrorLog::Report(132);
                    throw;
                }
                if (!link) return false;
                // The reverse link takes the visibility of the forward one.
                if (link->MakeLink(ei, ej, forward, true)) ej->AddLinkFront(link.release());
            }
        }
    }
    return true;
}

bool HierRad::CreateClusterLink() {
    if (SetStage(2) != kGoOn) return false;
    // The root cluster is built once and reused by later solves.
    if (!root) {
        try {
            root = std::make_unique<Cluster>();
        } catch (const std::bad_alloc&) {
            ErrorLog::Report(133);
            throw;
        }
        root->CreateRoot(topElements);
    }
    // With clustering a pass works on the root cluster alone.
    working.assign(1, root.get());
    if (SetStage(3) != kGoOn) return false;
    std::unique_ptr<HRLink> self;
    try {
        self = std::make_unique<GenLink>();
    } catch (const std::bad_alloc&) {
        ErrorLog::Report(134);
        throw;
    }
    // If the self link cannot be made it is freed and the solve goes on without it.
    if (self->MakeLink(root.get(), root.get(), nullptr, false)) root->AddLinkFront(self.release());
    return true;
}

void HierRad::ColorSolution() {
    const std::vector<HRElem*> roots = SolverRoots();
    // The final gather needs both the final-gather stage and the setting; otherwise every call
    // sets the final colours again.
    if (control->finalGatherStage && control->finalGather) {
        // The gather subdivides the leaves it colours, so it runs once per solution; later
        // calls keep its colours.
        if (!finalGatherDone) {
            // The walk subdivides where the gather needs more levels (which changes the mesh,
            // so it runs on this thread); the colours are then gathered on all threads.
            std::vector<HRElem::GatherJob> jobs;
            for (HRElem* e : roots) {
                HRElem::GatherStack stack;
                stack.jobs = &jobs;
                e->FinalGather(stack);
            }
            parallel::RunWithThreads(control->threads, [&jobs] {
                // Jobs are split across threads in chunks of 16.
                parallel::For(jobs.size(), 16, [&jobs](std::size_t i) { jobs[i].element->GatherColor(jobs[i].lists); });
            });
            finalGatherDone = true;
        }
    } else {
        for (HRElem* e : roots) e->SetFinalColor();
    }
    // Solver leaves pass their colour down to the quadtree levels below them before the vertices
    // are coloured.
    for (const auto& element : elements) CopyColorDown(*element);
    ColorVertices();
}

const std::vector<HierElem*>* HierRad::GetElements() {
    // Once built, the same list is returned without colouring again until the cache is dropped.
    if (leavesCache) return leavesCache.get();
    ColorSolution();
    try {
        auto leaves = std::make_unique<std::vector<HierElem*>>();
        for (const auto& element : elements) element->CollectLeaves(*leaves);
        if (control->tJunctionFree) {
            const std::size_t count = leaves->size();
            // The count is fixed beforehand, so appended polygons are not split again: a leaf
            // split into three keeps its slot for the first, and two are appended.
            for (std::size_t i = 0; i < count; ++i) {
                std::vector<std::unique_ptr<HierElem>> polygons = (*leaves)[i]->FinalPolygons();
                if (polygons.empty()) continue;
                (*leaves)[i] = polygons.front().get();
                for (std::size_t k = 1; k < polygons.size(); ++k) leaves->push_back(polygons[k].get());
                // The polygons are owned here; moving the owning pointers keeps the stored raw
                // pointers valid.
                for (auto& p : polygons) cachePolygons.push_back(std::move(p));
            }
        }
        leavesCache = std::move(leaves);
    } catch (const std::bad_alloc&) {
        // On failure the polygons made so far are freed along with the unfinished list.
        cachePolygons.clear();
        ErrorLog::Report(136);
        throw;
    }
    return leavesCache.get();
}

std::vector<std::unique_ptr<HierElem>> HierRad::GetFinalElements() {
    // Unlike GetElements nothing is cached: each call colours again and builds new polygons owned
    // by the caller.
    ColorSolution();
    std::vector<std::unique_ptr<HierElem>> finals;
    try {
        std::vector<HierElem*> leaves;
        // The progress bar has one step per scene element.
        ProgressMonitor::BeginSteps(0, static_cast<int>(elements.size()), 1);
        for (const auto& element : elements) {
            element->CollectLeaves(leaves, element->objectIndex);
            ProgressMonitor::Step();
        }
        finals = FinalPolygonsOf(leaves);
    } catch (const std::bad_alloc&) {
        finals.clear();
        ErrorLog::Report(137);
        throw;
    }
    return finals;
}
