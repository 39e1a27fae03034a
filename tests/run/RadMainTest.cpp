// Tests of the run driver with stand-in phases: the order of the phases and progress
// messages, the codes and message of every phase failure, and the clean, quit, error and
// out-of-memory endings with the files each leaves behind.
#include "run/RadMain.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "report/RecordingView.h"
#include "rad/RadControl.h"
#include "report/Diagnostics.h"
#include "report/ErrorLog.h"
#include "report/ProgressMonitor.h"
#include "report/RunRequests.h"
#include "scene/Scene.h"

namespace {

// Stand-in phases: each records its name; a phase can be made to fail (after reporting a code
// of its own, as real phases do), to request a quit, or to run out of memory.
class FakePhases : public RunPhases {
public:
    // Succeed returns true. Fail reports the phase's own code if one is set, then returns false.
    // Quit sets the quit request but still returns true, so the driver must notice it through its
    // own check. The last two throw, either std::bad_alloc or a std::runtime_error.
    enum class Act { Succeed, Fail, Quit, OutOfMemory, Throw };
    std::map<std::string, Act> acts;
    std::map<std::string, int> ownCodes;  // code a failing phase reports first
    // Phase names in call order. CheckSolutionTarget, HasMethod and ReleaseMethod are not
    // recorded.
    std::vector<std::string> calls;
    bool method = false;
    // Stays at -1 until CreateMethod runs.
    int createdSelector = -1;
    // Counts only releases of a method that exists, so a repeated release does not count twice.
    int releases = 0;
    bool writtenAborted = false;
    // Copied into the scene when the description is loaded, so the driver takes its method from
    // the scene.
    std::uint8_t sceneMethod = SolutionControl::kHierarchical;

    // The scene is filled before the act runs, so a failing or quitting load still leaves these
    // values behind.
    bool LoadDescription(Scene& scene) override {
        scene.solutionControl.method = sceneMethod;
        scene.totalObjects = 3;  // what a parser would leave; CountTotals recounts
        return Do("LoadDescription");
    }
    bool SetOptions(RadControl&, const SolutionControl&) override { return Do("SetOptions"); }
    bool ValidateScene(Scene&) override { return Do("ValidateScene"); }
    bool ProcessObjects(Scene&) override { return Do("ProcessObjects"); }
    bool ValidateSceneGeometry(Scene&) override { return Do("ValidateSceneGeometry"); }
    // These totals are what the display must show after the run: 4, "1,234" and "5,678".
    void CountTotals(Scene& scene) override {
        calls.push_back("CountTotals");
        scene.totalObjects = 4;
        scene.totalPolygons = 1234;
        scene.totalPoints = 5678;
    }
    void CountOutputTotals(Scene&) override { calls.push_back("CountOutputTotals"); }
    bool HasMethod() const override { return method; }
    // The name is recorded here because Do skips it, and the result of Do is ignored. Only a throw
    // or a quit has any effect, and a throw leaves method false because the flag is set only after
    // Do returns.
    void CreateMethod(int selector) override {
        calls.push_back("CreateMethod");
        createdSelector = selector;
        Do("CreateMethod");
        method = true;
    }
    void ReleaseMethod() override {
        if (method) ++releases;
        method = false;
    }
    bool SetScene(Scene&) override { return Do("SetScene"); }
    void Solve() override { Do("Solve"); }
    // Runs the act first. Only when a colour is set is a solved object with three vertices of that
    // colour added for the driver to inspect.
    void AssembleGeometry(Scene& scene) override {
        Do("AssembleGeometry");
        if (solvedColor) {
            auto object = std::make_unique<SceneObject>(scene);
            object->solve = true;
            object->vertexColors.assign(3, *solvedColor);
            scene.objects.push_back(std::move(object));
        }
    }
    bool CheckSolutionTarget(const Scene&) override {
        // When the target is writable, no error is reported. Otherwise code 84 is recorded with
        // the path, and the result is whatever ErrorLog::Report returns.
        return targetWritable || ErrorLog::Report(84, "out/solution.fac");
    }
    bool targetWritable = true;
    // When set, a solved object with three vertices of this colour is handed back.
    std::optional<Color> solvedColor;
    bool PostProcessObjects(Scene&) override { return Do("PostProcessObjects"); }
    bool WriteFile(Scene&, bool aborted) override {
        // The aborted flag is stored before the act, so it is kept even when the write fails. The
        // file goes to the current directory, which the fixture points at a fresh temporary
        // directory.
        writtenAborted = aborted;
        if (!Do("WriteFile")) return false;
        std::ofstream("solution.fac") << (aborted ? "partial" : "full");
        return true;
    }

private:
    // Acts default to Succeed for phases the test did not name. A failing phase reports its own
    // code with 999 as detail, which appears as "(999)" in the chain. The count check avoids
    // inserting an entry for a phase that has no code.
    bool Do(const std::string& name) {
        if (name != "CreateMethod") calls.push_back(name);
        auto it = acts.find(name);
        Act act = it == acts.end() ? Act::Succeed : it->second;
        switch (act) {
            case Act::Succeed: return true;
            case Act::Fail:
                if (ownCodes.count(name)) ErrorLog::Report(ownCodes[name], 999);
                return false;
            case Act::Quit: RunRequests::quit = true; return true;
            case Act::OutOfMemory: throw std::bad_alloc();
            case Act::Throw: throw std::runtime_error("fault");
        }
        // Reached only by a value outside the enum.
        return true;
    }
};

// Each test works in its own new temporary directory, made current so that relative file names
// land there, and holding a fresh description file. The static state of the four modules is reset,
// and new phases and a new view are made.
class RadMainTest : public ::testing::Test {
protected:
    void SetUp() override {
        old_ = std::filesystem::current_path();
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/orvanth-radmain-XXXXXX";
        dir_ = mkdtemp(pattern);
        std::filesystem::current_path(dir_);
        std::ofstream("Orvanth.rcn") << "scene\n";
        ErrorLog::ResetForTesting();
        ProgressMonitor::ResetForTesting();
        RunRequests::ResetForTesting();
        RadMain::ResetForTesting();
        phasesOwned = std::make_unique<FakePhases>();
        viewOwned = std::make_unique<RecordingView>();
        RadMain::SetPhases(phasesOwned.get());
    }
    // The working directory is restored before the temporary one is removed, so the directory
    // being deleted is not the current one.
    void TearDown() override {
        RadMain::ResetForTesting();
        RadMain::SetPhases(nullptr);
        ProgressMonitor::ResetForTesting();
        RunRequests::ResetForTesting();
        ErrorLog::ResetForTesting();
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }

    // The driver takes the view by pointer for the whole run.
    void Run() { RadMain::RunRadiosity(&View()); }
    FakePhases& Phases() { return *phasesOwned; }
    RecordingView& View() { return *viewOwned; }
    static bool Exists(const char* name) { return std::filesystem::exists(name); }
    static std::string Read(const char* name) {
        // Binary mode keeps the report's "\r" separators byte for byte.
        std::ifstream in(name, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    // Made anew for every case, also between the cases of one table.
    std::unique_ptr<FakePhases> phasesOwned;
    std::unique_ptr<RecordingView> viewOwned;
    std::filesystem::path old_, dir_;
};

// A clean run deletes the description and writes the full solution. It leaves no report file and
// no error text.
TEST_F(RadMainTest, CleanRunWalksThePhasesInOrderAndDeletesTheDescription) {
    Run();
    EXPECT_EQ(RadMain::LastOutcome(), RadMain::Outcome::Clean);
    EXPECT_TRUE(View().IsFinished());
    EXPECT_FALSE(RadMain::ErrorShown());
    EXPECT_TRUE(View().errors.empty());
    EXPECT_FALSE(Exists("Orvanth.rcn"));
    EXPECT_FALSE(Exists("Orvanth Error Report.txt"));
    EXPECT_EQ(Read("solution.fac"), "full");
    EXPECT_EQ(ErrorLog::ReportText(), "");

    // CountTotals runs twice, once after the load and again after the geometry is checked.
    // CheckSolutionTarget does not appear because it records nothing.
    const std::vector<std::string> order = {
        "LoadDescription", "CountTotals", "SetOptions", "ValidateScene", "ProcessObjects",
        "ValidateSceneGeometry", "CountTotals", "CreateMethod", "SetScene", "Solve",
        "AssembleGeometry", "PostProcessObjects", "CountOutputTotals", "WriteFile"};
    EXPECT_EQ(Phases().calls, order);
    EXPECT_EQ(Phases().createdSelector, RadControl::kMethodHierarchical);
    EXPECT_FALSE(Phases().writtenAborted);

    const std::vector<std::string> tasks = {
        "Loading the scene...", "Pre-processing scene...", "Setting up the scene...",
        "Preparing to write the solution file...", "Writing the solution file...", "Done."};
    EXPECT_EQ(View().tasks, tasks);
    EXPECT_EQ(View().Text(StatusView::kMethodText), "Hierarchical");
    EXPECT_EQ(View().Text(StatusView::kGroupsText), "4");
    EXPECT_EQ(View().Text(StatusView::kPolygonsText), "1,234");
    EXPECT_EQ(View().Text(StatusView::kPointsText), "5,678");
    // Milestones of the hierarchical method among the tasks above: 12, 31 and 13; the one of
    // "Loading the scene..." comes before the method is known, which resets the bar.
    EXPECT_EQ(View().overall.position, 3);
    EXPECT_EQ(View().overall.high, 7);
    // The preferences the driver exposes are the RadControl singleton itself.
    EXPECT_NE(RadMain::Preferences(), nullptr);
    EXPECT_EQ(&RadControl::Instance(), RadMain::Preferences());
}

TEST_F(RadMainTest, ProgressiveSceneShowsItsMethod) {
    Phases().sceneMethod = SolutionControl::kProgressive;
    Run();
    EXPECT_EQ(View().Text(StatusView::kMethodText), "Progressive");
    EXPECT_EQ(RadMain::LastOutcome(), RadMain::Outcome::Clean);
}

// Every phase failure: the phase's own code, then the driver's code for the phase, then the
// driver's code for the whole phase group; the box shows the last one's message.
TEST_F(RadMainTest, PhaseFailuresRecordTheirChainAndShowTheLastMessage) {
    // An ownCode of -1 means the phase reports nothing, so the chain starts at the driver's code.
    // Load phases end with code 31 and the load message, and solve-side phases end with code 33
    // and the solve message. Each report entry begins with "\r".
    struct Case {
        const char* phase;
        int ownCode;
        const char* chain;
        const char* message;
    };
    const char* kLoad = "A fatal error has occurred while loading the scene description.";
    const char* kSolve = "A fatal error has occurred while calculating the radiosity solution.";
    const Case cases[] = {
        {"LoadDescription", 44,
         "\r[44] RCNParser::LoadScene (999)\r[34] RadMain::LoadScene (RCNParser::LoadScene failed)"
         "\r[31] RadMain::RunRadiosity (LoadScene failed)", kLoad},
        {"SetOptions", -1,
         "\r[35] RadMain::LoadScene (RadControl::SetOptions failed)"
         "\r[31] RadMain::RunRadiosity (LoadScene failed)", kLoad},
        {"ValidateScene", 66,
         "\r[66] SceneUtilities::ValidateScene (999)"
         "\r[36] RadMain::LoadScene (SceneUtilities::ValidateScene failed)"
         "\r[31] RadMain::RunRadiosity (LoadScene failed)", kLoad},
        {"ProcessObjects", 72,
         "\r[72] FACTParser::LoadFACTGeometry (999)"
         "\r[37] RadMain::LoadScene (SceneUtilities::ProcessObjects failed)"
         "\r[31] RadMain::RunRadiosity (LoadScene failed)", kLoad},
        {"ValidateSceneGeometry", 70,
         "\r[70] SceneUtilities::ValidateSceneGeometry (999)"
         "\r[38] RadMain::LoadScene (SceneUtilities::ValidateSceneGeometry failed)"
         "\r[31] RadMain::RunRadiosity (LoadScene failed)", kLoad},
        {"SetScene", 26,
         "\r[26] HierRad::SetScene\r[39] RadMain::PerformRadiosity (RadMethod::SetScene failed)"
         "\r[33] RadMain::RunRadiosity (PerformRadiosity failed)", kSolve},
        {"PostProcessObjects", -1,
         "\r[40] RadMain::PerformRadiosity (SceneUtilities::PostProcessObjects failed)"
         "\r[33] RadMain::RunRadiosity (PerformRadiosity failed)", kSolve},
        {"WriteFile", 89,
         "\r[89] FACTWriter::WriteFile (999)"
         "\r[41] RadMain::PerformRadiosity (FACTWriter::WriteFile failed)"
         "\r[33] RadMain::RunRadiosity (PerformRadiosity failed)", kSolve},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        // TearDown then SetUp gives every case a new directory, new phases and reset modules. On
        // the first pass this undoes the framework's own SetUp, and the framework's final TearDown
        // cleans up the last case.
        TearDown();
        SetUp();
        Phases().acts[c.phase] = FakePhases::Act::Fail;
        if (c.ownCode >= 0) Phases().ownCodes[c.phase] = c.ownCode;
        Run();
        EXPECT_EQ(RadMain::LastOutcome(), RadMain::Outcome::Failed);
        EXPECT_TRUE(View().IsFinished());
        EXPECT_TRUE(RadMain::ErrorShown());
        EXPECT_EQ(Read("Orvanth Error Report.txt"), c.chain);
        ASSERT_EQ(View().errors.size(), 1u);
        EXPECT_EQ(View().errors[0], c.message);
        EXPECT_TRUE(Exists("Orvanth.rcn"));
        // A failure keeps the description and writes no solution.
        EXPECT_FALSE(Exists("solution.fac"));
        // No phase runs after the failing one.
        EXPECT_EQ(Phases().calls.back(), c.phase);
    }
}

// A quit during loading ends without an error box, a report or a solution file. The description is
// kept.
TEST_F(RadMainTest, QuitWhileLoadingEndsSilentlyWithoutSolution) {
    for (const char* phase : {"LoadDescription", "ProcessObjects"}) {
        SCOPED_TRACE(phase);
        TearDown();
        SetUp();
        Phases().acts[phase] = FakePhases::Act::Quit;
        Run();
        EXPECT_EQ(RadMain::LastOutcome(), RadMain::Outcome::Aborted);
        EXPECT_TRUE(View().IsFinished());
        EXPECT_FALSE(RadMain::ErrorShown());
        EXPECT_TRUE(View().errors.empty());
        EXPECT_EQ(ErrorLog::ReportText(), "");
        EXPECT_FALSE(Exists("Orvanth Error Report.txt"));
        EXPECT_FALSE(Exists("solution.fac"));
        EXPECT_TRUE(Exists("Orvanth.rcn"));
        EXPECT_EQ(Phases().calls.back(), phase);
        EXPECT_EQ(RadMain::CurrentScene(), nullptr);  // the scene is released at once
    }
}

TEST_F(RadMainTest, QuitWhileSettingUpReleasesSceneAndMethod) {
    Phases().acts["SetScene"] = FakePhases::Act::Quit;
    Run();
    EXPECT_EQ(RadMain::LastOutcome(), RadMain::Outcome::Aborted);
    EXPECT_EQ(Phases().calls.back(), "SetScene");
    // A quit after the method exists must release it exactly once, along with the scene.
    EXPECT_EQ(Phases().releases, 1);
    EXPECT_EQ(RadMain::CurrentScene(), nullptr);
    EXPECT_FALSE(Exists("solution.fac"));
    EXPECT_TRUE(Exists("Orvanth.rcn"));
}

// A quit during the solve still assembles and writes what was solved, marked as aborted. It ends
// with "Done." and shows no error.
TEST_F(RadMainTest, QuitWhileSolvingStillWritesAPartialSolution) {
    Phases().acts["Solve"] = FakePhases::Act::Quit;
    Run();
    EXPECT_EQ(RadMain::LastOutcome(), RadMain::Outcome::Aborted);
    EXPECT_TRUE(Phases().writtenAborted);
    EXPECT_EQ(Read("solution.fac"), "partial");
    EXPECT_TRUE(Exists("Orvanth.rcn"));
    EXPECT_FALSE(Exists("Orvanth Error Report.txt"));
    EXPECT_TRUE(View().errors.empty());
    EXPECT_EQ(View().tasks.back(), "Done.");
}

// The quit flag is already set, so the driver stops before calling any phase, yet it still
// finishes the view.
TEST_F(RadMainTest, QuitBeforeTheRunEndsItAtTheFirstCheck) {
    RunRequests::quit = true;
    Run();
    EXPECT_EQ(RadMain::LastOutcome(), RadMain::Outcome::Aborted);
    EXPECT_TRUE(Phases().calls.empty());
    EXPECT_TRUE(View().IsFinished());
    EXPECT_TRUE(Exists("Orvanth.rcn"));
}

// An out-of-memory throw in any phase replaces the phase's chain with the single code 152 and
// shows the setup message. The scene and any method are released. When CreateMethod throws, no
// method was set, so releases stays 0. Otherwise it is 1.
TEST_F(RadMainTest, OutOfMemoryInAnyPhaseEndsWithCode152) {
    for (const char* phase : {"LoadDescription", "ProcessObjects", "CreateMethod", "SetScene",
                              "Solve", "WriteFile"}) {
        SCOPED_TRACE(phase);
        TearDown();
        SetUp();
        Phases().acts[phase] = FakePhases::Act::OutOfMemory;
        Run();
        EXPECT_EQ(RadMain::LastOutcome(), RadMain::Outcome::Failed);
        EXPECT_TRUE(View().IsFinished());
        EXPECT_TRUE(RadMain::ErrorShown());
        EXPECT_EQ(Read("Orvanth Error Report.txt"), "\r[152] RadMain::PerformRadiosity");
        ASSERT_EQ(View().errors.size(), 1u);
        EXPECT_EQ(View().errors[0], "Out of memory while setting up the system.");
        EXPECT_TRUE(Exists("Orvanth.rcn"));
        EXPECT_EQ(RadMain::CurrentScene(), nullptr);
        EXPECT_FALSE(Phases().HasMethod());
        EXPECT_LE(Phases().releases, 1);
    }
}

// Any exception other than std::bad_alloc ends with code 0 and the unknown-error message.
TEST_F(RadMainTest, AnyOtherThrownFailureEndsAsAnUnknownError) {
    Phases().acts["Solve"] = FakePhases::Act::Throw;
    Run();
    EXPECT_EQ(RadMain::LastOutcome(), RadMain::Outcome::Failed);
    EXPECT_TRUE(View().IsFinished());
    EXPECT_EQ(Read("Orvanth Error Report.txt"), "\r[0] Unknown Error");
    ASSERT_EQ(View().errors.size(), 1u);
    EXPECT_EQ(View().errors[0], "An unknown error has occurred.");
    EXPECT_TRUE(Exists("Orvanth.rcn"));
}

TEST_F(RadMainTest, TaskBarHoldsThePhasesBeforeTheFirstLoop) {
    // A load failure stops the run before any loop re-ranges the task bar, so the bar still holds
    // the range set at the start.
    Phases().acts["LoadDescription"] = FakePhases::Act::Fail;
    Run();
    EXPECT_EQ(View().task.low, 0);
    EXPECT_EQ(View().task.high, 8);
    EXPECT_EQ(View().task.step, 1);
}

// An unwritable solution target is found before the solve, with the chain of a failed write.
TEST_F(RadMainTest, UnwritableTargetFailsBeforeTheSolve) {
    // The target is checked after CreateMethod and before SetScene. The failure reuses the write
    // failure's driver codes 41 and 33.
    Phases().targetWritable = false;
    Run();
    EXPECT_EQ(RadMain::LastOutcome(), RadMain::Outcome::Failed);
    EXPECT_EQ(ErrorLog::ReportText(),
              "\r[84] FACTWriter::WriteFile (out/solution.fac)"
              "\r[41] RadMain::PerformRadiosity (FACTWriter::WriteFile failed)"
              "\r[33] RadMain::RunRadiosity (PerformRadiosity failed)");
    const std::vector<std::string> order = {
        "LoadDescription", "CountTotals", "SetOptions", "ValidateScene", "ProcessObjects",
        "ValidateSceneGeometry", "CountTotals", "CreateMethod"};
    EXPECT_EQ(Phases().calls, order);
    EXPECT_TRUE(Exists("Orvanth Error Report.txt"));
}

// A run that starts removes the report an earlier run left.
TEST_F(RadMainTest, StaleReportIsRemovedAtTheStart) {
    // The file holds a report from an earlier run, and a clean run must remove it.
    std::ofstream("Orvanth Error Report.txt") << "\r[43] RCNParser::LoadScene";
    Run();
    EXPECT_EQ(RadMain::LastOutcome(), RadMain::Outcome::Clean);
    EXPECT_FALSE(Exists("Orvanth Error Report.txt"));
}

// The console is told when the written solution is black everywhere, and why that may be.
TEST_F(RadMainTest, BlackAndPartialSolutionsAreSaidSo) {
    // Each case hands back one solved object of the given colour, optionally after a quit during
    // the solve.
    struct Case {
        Color color;
        bool quit;
        const char* said;  // the diagnostic's start; empty for none
    };
    // A black solution and a black partial one each get their own diagnostic, and a partial one
    // that is not black gets another. A non-black full solution gets none.
    const Case cases[] = {
        {Color{0, 0, 0}, false, "every vertex of the solution is black"},
        {Color{0, 0, 0}, true, "the partial solution is black everywhere"},
        {Color{0.5f, 0, 0}, true, "the solution is partial"},
        {Color{0.5f, 0.5f, 0.5f}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        TearDown();
        SetUp();
        // Diagnostics is not reset by the fixture, so each case clears it here.
        Diagnostics::ResetForTesting();
        Phases().solvedColor = c.color;
        if (c.quit) Phases().acts["Solve"] = FakePhases::Act::Quit;
        Run();
        const auto entries = Diagnostics::Entries();
        if (c.said[0] == '\0') {
            EXPECT_TRUE(entries.empty());
        } else {
            ASSERT_EQ(entries.size(), 1u);
            // rfind with position 0 returns 0 only when the entry starts with the expected text.
            EXPECT_EQ(entries[0].text.rfind(c.said, 0), 0u) << entries[0].text;
        }
    }
    // Cleared again so later tests do not see this test's entries.
    Diagnostics::ResetForTesting();
}

}  // namespace
