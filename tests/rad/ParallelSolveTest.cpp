// The solve on several threads, and solves after one another in one process: the solution of a
// scene is the same to the bit at any thread count and whatever was solved before it in the
// process (checked against a solve in a fresh child process).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "geom/VisibilityEngine.h"
#include "rad/PhysicsScenes.h"
#include "rad/RadControl.h"
#include "rad/SolverFixture.h"
#include "report/ErrorLog.h"
#include "report/ProgressMonitor.h"

namespace {

using Configure = std::function<void(RadControl&)>;

// Every output polygon's corners and colour, in output order; empty when the solve failed.
std::vector<double> SolveToNumbers(const physics::SceneSpec& spec, int threads, const Configure& configure) {
    // The settings live on this stack frame and are installed as the global instance only for this
    // solve; the instance is cleared again before they go out of scope.
    RadControl settings;
    settings.threads = threads;
    // The case's configure runs after the thread count is set, so its changes are layered on top
    // of these defaults.
    if (configure) configure(settings);
    RadControl::SetInstance(&settings);
    ProgressMonitor::ResetForTesting();
    std::vector<double> out;
    {
        Scene scene;
        physics::BuildScene(spec, scene);
        // If processing or validation fails, `out` stays empty, and the callers' size checks then
        // fail.
        if (SceneUtilities::ProcessObjects(scene) && SceneUtilities::ValidateSceneGeometry(scene)) {
            HierRad method;
            if (method.SetScene(scene) && method.Solve()) {
                for (const auto& f : method.GetFinalElements()) {
                    for (int c = 0; c < f->CornerCount(); ++c) {
                        const Vec3d p = f->Position(c);
                        // Each polygon adds three numbers per corner and then three for its
                        // colour, so a quad adds 12 + 3 = 15 numbers. Differing corner counts
                        // therefore also change the vector's length.
                        out.insert(out.end(), {p.x, p.y, p.z});
                    }
                    out.insert(out.end(), {f->color.r, f->color.g, f->color.b});
                }
            }
        }
    }
    RadControl::SetInstance(nullptr);
    return out;
}

// The same in a child process, which has solved nothing before.
std::vector<double> SolveInFreshProcess(const physics::SceneSpec& spec, const Configure& configure) {
    int fd[2];
    if (pipe(fd) != 0) return {};
    // The child solves with one thread and sends a size_t count followed by the raw doubles. The
    // parent reads that pair of messages back.
    const pid_t pid = fork();
    if (pid == 0) {
        close(fd[0]);
        const std::vector<double> v = SolveToNumbers(spec, 1, configure);
        const std::size_t n = v.size();
        bool ok = write(fd[1], &n, sizeof n) == static_cast<ssize_t>(sizeof n);
        const char* bytes = reinterpret_cast<const char*>(v.data());
        std::size_t left = n * sizeof(double);
        // write may accept only part of the buffer, so the loop advances by what was written until
        // nothing is left or a write fails.
        while (ok && left > 0) {
            const ssize_t w = write(fd[1], bytes, left);
            ok = w > 0;
            if (ok) {
                bytes += w;
                left -= static_cast<std::size_t>(w);
            }
        }
        // The child reports success through its exit status, which the parent checks after
        // waitpid.
        _exit(ok ? 0 : 1);
    }
    close(fd[1]);
    std::size_t n = 0;
    std::vector<double> v;
    // A count of 1 << 26 (67,108,864 doubles) or more is rejected before resizing, which bounds
    // the allocation.
    if (read(fd[0], &n, sizeof n) == static_cast<ssize_t>(sizeof n) && n < (1u << 26)) {
        v.resize(n);
        char* bytes = reinterpret_cast<char*>(v.data());
        std::size_t left = n * sizeof(double);
        while (left > 0) {
            const ssize_t r = read(fd[0], bytes, left);
            if (r <= 0) break;
            bytes += r;
            left -= static_cast<std::size_t>(r);
        }
        // A short read leaves a partial vector, which is dropped rather than compared.
        if (left > 0) v.clear();
    }
    close(fd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // An abnormal or nonzero child exit also yields an empty result.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) v.clear();
    return v;
}

class ParallelSolveTest : public SolverFixture<> {};

TEST_F(ParallelSolveTest, SolutionIsTheSameToTheBitAtOneTwoAndFourThreads) {
    struct Case {
        const char* name;
        int boxes;
        Configure configure;
    };
    std::vector<int> engines{RadControl::kEngineGrid};
    // The grid engine is always tested, and Embree is tested only when it is built in.
    if (VisibilityEngine::EmbreeBuiltIn()) engines.push_back(RadControl::kEngineEmbree);
    for (int engine : engines) {
        const Case cases[] = {
            {"clustering", 9, [engine](RadControl& s) { s.visibilityEngine = engine; }},
            {"no clustering", 4,
             [engine](RadControl& s) {
                 s.visibilityEngine = engine;
                 s.clustering = false;
             }},
            {"final gather below the leaves", 4,
             [engine](RadControl& s) {
                 s.visibilityEngine = engine;
                 s.bestLevels = 1;
             }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (engine == RadControl::kEngineGrid ? " (grid)" : " (embree)"));
            const physics::SceneSpec spec = physics::RoomWithBoxes(c.boxes);
            const std::vector<double> one = SolveToNumbers(spec, 1, c.configure);
            // Requiring over 1000 numbers keeps two failed, empty solves from comparing equal.
            ASSERT_GT(one.size(), 1000u);
            // vector equality compares every double with ==, so any difference in value or in
            // order fails.
            EXPECT_EQ(SolveToNumbers(spec, 2, c.configure), one);
            EXPECT_EQ(SolveToNumbers(spec, 4, c.configure), one);
        }
    }
}

TEST_F(ParallelSolveTest, TwoScenesSolvedInOneProcessMatchSolvesInFreshProcesses) {
    const physics::SceneSpec a = physics::RoomWithBoxes(4);
    const physics::SceneSpec b = physics::RoomWithBoxes(9);
    const Configure none;
    // The fresh-process references are taken before this process has solved anything.
    const std::vector<double> freshA = SolveInFreshProcess(a, none);
    const std::vector<double> freshB = SolveInFreshProcess(b, none);
    ASSERT_GT(freshA.size(), 1000u);
    ASSERT_GT(freshB.size(), 1000u);
    // A then B, then B then A.
    EXPECT_EQ(SolveToNumbers(a, 1, none), freshA);
    EXPECT_EQ(SolveToNumbers(b, 1, none), freshB);
    EXPECT_EQ(SolveToNumbers(b, 1, none), freshB);
    EXPECT_EQ(SolveToNumbers(a, 1, none), freshA);
}

}  // namespace
