// RadMain: the run driver, and the default phases that reach the scene, solver and file
// layers.
#include "run/RadMain.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>

#include "fact/FACTParser.h"
#include "fact/FACTWriter.h"
#include "rad/HProgRad.h"
#include "rad/HierRad.h"
#include "rad/RadControl.h"
#include "rad/RadMethod.h"
#include "report/Diagnostics.h"
#include "report/ErrorLog.h"
#include "report/MemoryBudget.h"
#include "report/ProgressMonitor.h"
#include "report/RunRequests.h"
#include "report/StatusView.h"
#include "scene/RCNParser.h"
#include "scene/Scene.h"
#include "scene/SceneUtilities.h"

namespace {

// Strict loading, set by the front end before the run.
std::atomic<bool> gStrict{false};
std::atomic<int> gEngine{0};
std::atomic<int> gThreads{0};

// The phases as the program runs them. A phase whose layer is not built yet fails with no
// code of its own, so the driver records its code for that phase and the run ends there.
class DefaultPhases : public RunPhases {
public:
    bool LoadDescription(Scene& scene) override {
        // A parser for this load only.
        RCNParser parser;
        parser.SetStrict(gStrict.load());
        return parser.LoadScene(scene);
    }
    bool SetOptions(RadControl& preferences, const SolutionControl& options) override {
        return preferences.SetOptions(options);
    }
    bool ValidateScene(Scene& scene) override { return SceneUtilities::ValidateScene(scene); }
    bool ProcessObjects(Scene& scene) override {
        return SceneUtilities::ProcessObjects(scene, &FACTParser::ReadObjectGeometry);
    }
    bool ValidateSceneGeometry(Scene& scene) override {
        return SceneUtilities::ValidateSceneGeometry(scene);
    }
    void CountTotals(Scene& scene) override { SceneUtilities::CountTotals(scene); }
    void CountOutputTotals(Scene& scene) override { SceneUtilities::CountOutputTotals(scene); }
    bool HasMethod() const override { return method_ != nullptr; }
    void CreateMethod(int selector) override {
        // Any selector other than the hierarchical one names the progressive method.
        if (selector == RadControl::kMethodHierarchical) {
            method_ = std::make_unique<HierRad>();
        } else {
            method_ = std::make_unique<HProgRad>();
        }
    }
    void ReleaseMethod() override { method_.reset(); }
    bool SetScene(Scene& scene) override { return method_ && method_->SetScene(scene); }
    void Solve() override {
        // Its result is not looked at: a solve cut short by a quit or the time limit still
        // goes on to write its solution.
        if (method_) method_->Solve();
    }
    void AssembleGeometry(Scene& scene) override {
        if (method_) method_->AssembleGeometry(scene);
    }
    bool PostProcessObjects(Scene& scene) override {
        return SceneUtilities::PostProcessObjects(scene);
    }
    bool WriteFile(Scene& scene, bool aborted) override {
        FACTWriter writer;
        return writer.WriteFile(scene, aborted);
    }
    bool CheckSolutionTarget(const Scene& scene) override {
        return FACTWriter::CheckTarget(scene.solutionFile);
    }

private:
    std::unique_ptr<RadMethod> method_;
};

struct DriverState {
    StatusView* view = nullptr;
    std::unique_ptr<RadControl> preferences;
    std::unique_ptr<Scene> scene;
    bool abortLatch = false;
    std::atomic<bool> errorShown{false};
    std::atomic<RadMain::Outcome> outcome{RadMain::Outcome::NotRun};
    RunPhases* phases = nullptr;
    std::string summary;       // the solution's summary, once the file is written
    std::string solutionFile;  // where it was written
};

DriverState& Driver() {
    static DriverState state;
    return state;
}

RunPhases& Phases() {
    // Made after the driver's state, so that it is destroyed first: its method refers to the
    // scene the state owns.
    DriverState& d = Driver();
    static DefaultPhases defaults;
    return d.phases ? *d.phases : defaults;
}

RadControl& Prefs() {
    DriverState& d = Driver();
    return d.preferences ? *d.preferences : RadControl::Instance();
}

// The quit check between phases: a quit request sets the abort latch, which never clears.
bool Aborted() {
    DriverState& d = Driver();
    if (RunRequests::quit.load()) d.abortLatch = true;
    return d.abortLatch;
}

// Scene totals are unsigned; the display takes 32-bit signed counts.
int DisplayCount(std::uint32_t value) {
    return value > static_cast<std::uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(value);
}

void ShowSourceCounts(const Scene& scene) {
    ProgressMonitor::SetSourceCounts(DisplayCount(scene.totalObjects),
                                     DisplayCount(scene.totalPolygons),
                                     DisplayCount(scene.totalPoints));
}

// Tells the console when the written solution is black everywhere, the one result that is
// surely not what the user wanted, and why that may be.
void DescribeSolution(const Scene& scene, bool aborted) {
    bool anyVertex = false;
    for (const auto& owned : scene.objects) {
        const SceneObject& object = *owned;
        if (object.kind != ObjectKind::Surface || !object.solve) continue;
        for (const Color& c : object.vertexColors) {
            anyVertex = true;
            if (c.r != 0.0f || c.g != 0.0f || c.b != 0.0f) {
                if (aborted)
                    Diagnostics::Note("the solution is partial: the run was stopped before the solve converged");
                return;
            }
        }
    }
    if (!anyVertex) return;
    if (aborted) {
        Diagnostics::Warning("the partial solution is black everywhere: the run was stopped before the "
                             "solve completed its first iteration");
    } else {
        Diagnostics::Warning("every vertex of the solution is black: check that the lights have an "
                             "intensity and lux above 0, a colour that is not black, and that their "
                             "front sides face the surfaces");
    }
}

// Method first: it may refer to the scene.
void ReleaseMethodAndScene() {
    Phases().ReleaseMethod();
    Driver().scene.reset();
}

void EndRun(RadMain::Outcome outcome) {
    DriverState& d = Driver();
    d.outcome.store(outcome);
    if (d.view) d.view->SetFinished();
}

// An error ending: the report is written and the last user message shown before the run
// is marked finished.
void FailureEnding() {
    DriverState& d = Driver();
    d.errorShown.store(true);
    ErrorLog::WriteReport();
    if (d.view) d.view->ShowErrorMessage(ErrorLog::LastMessage());
    EndRun(RadMain::Outcome::Failed);
}

// Out of memory escaping a phase, or any other failure that was thrown instead of
// returned: what was built is released and the run ends in an error.
void ThrownEnding(int code) {
    try {
        ReleaseMethodAndScene();
        // A refusal by the memory limit says which limit, and how to raise it.
        if (MemoryBudget::Refused())
            Diagnostics::Error("the run stopped: " + MemoryBudget::LimitText(0));
        ErrorLog::Report(code);
        FailureEnding();
    } catch (...) {
        // Even the ending ran out of memory: still end the run, so the front end closes.
        Driver().errorShown.store(true);
        EndRun(RadMain::Outcome::Failed);
    }
}

}  // namespace

void RadMain::RunRadiosity(StatusView* statusView) {
    DriverState& d = Driver();
    d.view = statusView;
    d.outcome.store(Outcome::Running);
    ProgressMonitor::SetView(statusView);
    ProgressMonitor::SetStartTime();
    // The folder's report, if any, is to belong to this run.
    ErrorLog::RemoveStaleReport();
    try {
        if (!SetPreferences()) {
            ErrorLog::Report(30);
            return FailureEnding();
        }
        if (Aborted()) return EndRun(Outcome::Aborted);

        // The task bar holds the run's phases until the first loop takes it over.
        if (d.view) {
            bool hierarchical = Prefs().methodSelector == RadControl::kMethodHierarchical;
            d.view->SetBarRange(StatusView::Bar::Task, 0, hierarchical ? 8 : 7);
            d.view->SetBarStep(StatusView::Bar::Task, 1);
        }

        if (!LoadScene()) {
            ErrorLog::Report(31);
            return FailureEnding();
        }
        if (Aborted()) return EndRun(Outcome::Aborted);

        if (!PerformRadiosity()) {
            ErrorLog::Report(33);
            return FailureEnding();
        }
        if (Aborted()) return EndRun(Outcome::Aborted);

        if (!d.errorShown.load()) std::remove("Orvanth.rcn");
        EndRun(Outcome::Clean);
    } catch (const std::bad_alloc&) {
        ThrownEnding(152);
    } catch (...) {
        // Only running out of memory is meant to travel as an exception; anything else is
        // a fault, ended as an unknown error instead of taking the process down.
        ThrownEnding(0);
    }
}

bool RadMain::SetPreferences() {
    DriverState& d = Driver();
    RadControl::SetInstance(nullptr);
    d.preferences.reset();
    d.preferences = std::make_unique<RadControl>();
    RadControl::SetInstance(d.preferences.get());
    return d.preferences != nullptr;
}

bool RadMain::LoadScene() {
    DriverState& d = Driver();
    RunPhases& phases = Phases();
    ProgressMonitor::SetTask(6);
    if (!d.scene) d.scene = std::make_unique<Scene>();
    Scene& scene = *d.scene;

    if (!phases.LoadDescription(scene)) return ErrorLog::Report(34);
    if (Aborted()) {
        d.scene.reset();
        return true;
    }

    ProgressMonitor::SetMethod(scene.solutionControl.method == SolutionControl::kHierarchical);
    phases.CountTotals(scene);
    ShowSourceCounts(scene);

    if (!phases.SetOptions(Prefs(), scene.solutionControl)) return ErrorLog::Report(35);
    Prefs().visibilityEngine = gEngine.load();
    Prefs().threads = gThreads.load();
    if (!phases.ValidateScene(scene)) return ErrorLog::Report(36);

    ProgressMonitor::SetTask(8);
    if (!phases.ProcessObjects(scene)) return ErrorLog::Report(37);
    if (Aborted()) {
        d.scene.reset();
        return true;
    }
    if (!phases.ValidateSceneGeometry(scene)) return ErrorLog::Report(38);

    phases.CountTotals(scene);
    ShowSourceCounts(scene);
    return true;
}

bool RadMain::PerformRadiosity() {
    DriverState& d = Driver();
    RunPhases& phases = Phases();
    if (!phases.HasMethod()) phases.CreateMethod(Prefs().methodSelector);

    ProgressMonitor::SetTask(35);
    if (!d.scene) return ErrorLog::Report(39);  // nothing loaded: there is nothing to set up
    Scene& scene = *d.scene;
    // A solution that could not be written would be lost after the whole solve: the write's
    // own failure (its code, then 41) is found before the solve instead.
    if (!phases.CheckSolutionTarget(scene)) return ErrorLog::Report(41);
    if (!phases.SetScene(scene)) return ErrorLog::Report(39);
    if (Aborted()) {
        ReleaseMethodAndScene();
        return true;
    }

    // The method checks for quit and pause itself and returns early on a quit; the run goes
    // on either way, so that a quit while solving still writes the partial solution.
    phases.Solve();

    ProgressMonitor::SetTask(12);
    phases.AssembleGeometry(scene);
    if (!phases.PostProcessObjects(scene)) return ErrorLog::Report(40);
    phases.CountOutputTotals(scene);

    ProgressMonitor::SetTask(31);
    bool aborted = RunRequests::quit.load();
    if (!phases.WriteFile(scene, aborted)) return ErrorLog::Report(41);
    // The same summary the file carries, for the front end to show at the end of the run.
    Driver().summary = FACTWriter::BuildSummary(ErrorLog::LastMessage(), aborted, scene.totalPoints,
                                                scene.totalPolygons, ProgressMonitor::Elapsed());
    Driver().solutionFile = scene.solutionFile;
    DescribeSolution(scene, aborted);

    ProgressMonitor::SetTask(13);
    return true;
}

RadMain::Outcome RadMain::LastOutcome() { return Driver().outcome.load(); }

const std::string& RadMain::LastSummary() { return Driver().summary; }

const std::string& RadMain::LastSolutionFile() { return Driver().solutionFile; }

bool RadMain::ErrorShown() { return Driver().errorShown.load(); }

RadControl* RadMain::Preferences() { return Driver().preferences.get(); }

Scene* RadMain::CurrentScene() { return Driver().scene.get(); }

void RadMain::SetPhases(RunPhases* phases) { Driver().phases = phases; }

void RadMain::SetStrict(bool strict) { gStrict.store(strict); }

void RadMain::SetSolverOptions(int engine, int threads) {
    gEngine.store(engine);
    gThreads.store(threads);
}

void RadMain::ResetForTesting() {
    DriverState& d = Driver();
    ReleaseMethodAndScene();
    RadControl::SetInstance(nullptr);
    d.preferences.reset();
    d.view = nullptr;
    d.abortLatch = false;
    d.errorShown.store(false);
    d.outcome.store(Outcome::NotRun);
    d.summary.clear();
    d.solutionFile.clear();
}
