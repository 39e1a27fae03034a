// RadMain: the run driver. It carries one run, from the solver settings to the written
// solution file, on the worker thread: it walks the phases in order, checks for a quit
// between them and turns every phase failure into its own error code, the user's message
// and the error report.
#pragma once

#include <string>

class RadControl;
class Scene;
class StatusView;
struct SolutionControl;

// The phase operations the driver calls, one virtual each, so that the driver's order, codes
// and endings can be checked with stand-ins. The driver's defaults reach the scene, solver
// and file layers.
class RunPhases {
public:
    virtual ~RunPhases() = default;

    // Reads "Orvanth.rcn" from the current folder into the scene.
    virtual bool LoadDescription(Scene& scene) = 0;
    virtual bool SetOptions(RadControl& preferences, const SolutionControl& options) = 0;
    virtual bool ValidateScene(Scene& scene) = 0;
    virtual bool ProcessObjects(Scene& scene) = 0;
    virtual bool ValidateSceneGeometry(Scene& scene) = 0;
    virtual void CountTotals(Scene& scene) = 0;
    virtual void CountOutputTotals(Scene& scene) = 0;

    // The radiosity method: created from the preferences' selector (0 hierarchical, any other
    // value progressive) when none exists, and released on a quit or out of memory.
    virtual bool HasMethod() const = 0;
    virtual void CreateMethod(int selector) = 0;
    virtual void ReleaseMethod() = 0;
    virtual bool SetScene(Scene& scene) = 0;
    virtual void Solve() = 0;
    virtual void AssembleGeometry(Scene& scene) = 0;

    virtual bool PostProcessObjects(Scene& scene) = 0;
    virtual bool WriteFile(Scene& scene, bool aborted) = 0;

    // Before the solve: whether the solution file can be written where the scene names it,
    // so that a missing or unwritable folder fails at once and not after a long solve. False
    // after recording the code the writer would record. Stand-ins accept every target.
    virtual bool CheckSolutionTarget(const Scene& scene) { return true; }
};

class RadMain {
public:
    enum class Outcome {
        NotRun,   // no run has started
        Running,
        Clean,    // finished normally (also when the time limit cut the solve short)
        Aborted,  // the user quit
        Failed,   // ended in an error: message shown, report written
    };

    // The worker thread's body: one whole run. The outcome is told through the view's
    // finished flag, the error message, the files written and LastOutcome().
    static void RunRadiosity(StatusView* statusView);

    // The three phases; each returns false only after recording an error code. A quit found
    // inside a phase releases what the phase built and returns true.
    static bool SetPreferences();
    static bool LoadScene();
    static bool PerformRadiosity();

    static Outcome LastOutcome();
    // The summary written into the solution file (lines separated by carriage returns) and
    // the file's path; both empty until a solution file has been written.
    static const std::string& LastSummary();
    static const std::string& LastSolutionFile();
    // Set just before an error message is shown; read by the front end's thread.
    static bool ErrorShown();

    // The process-wide objects of the run (nullptr when not created or released).
    static RadControl* Preferences();
    static Scene* CurrentScene();

    // The phases the driver calls: the defaults unless tests install their own
    // (nullptr restores the defaults).
    static void SetPhases(RunPhases* phases);

    // Strict: a scene description with warnings fails to load (set before the run starts).
    static void SetStrict(bool strict);
    // The visibility engine (RadControl::kEngine...) and the solver's thread count (0 every
    // core) of the runs that follow; set before the run starts.
    static void SetSolverOptions(int engine, int threads);

    // Tests only: release the run's objects and clear its flags.
    static void ResetForTesting();
};
