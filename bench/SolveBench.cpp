// Growth of a whole solve with scene size, and its speed-up on several threads: rooms furnished
// with 10, 100, 300 and 1,000 boxes and the Cornell example solved by the hierarchical method
// (default settings, clustering on; the smaller rooms also without clustering), each at one
// thread and at every core, with the visibility engine named; and the rooms of 10, 100 and 300
// boxes by the progressive method. Each run is a child process so that its peak memory is its
// own. Prints one table row per run: input polygons, solver leaves (the progressive method's
// receivers), final elements, links, clusters, shots (progressive iterations), rays, set-up and
// solve seconds, the child's CPU seconds (all threads), peak resident memory; then the speed-up
// table (wall-clock solve seconds; on a machine busy with other work the speed-up is low).
//
//   SolveBench                 the default tables
//   SolveBench 10 50 200       the given box counts only (hierarchical, 1 thread and all)
//   SolveBench --engine grid   the same with the grid as visibility engine
//   SolveBench --classic 1000  with the classic cluster rules (a heavier solve: ~400,000 links)
//   SolveBench --kferror 0.0001 1000

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "fact/FACTParser.h"
#include "geom/VisibilityEngine.h"
#include "rad/Parallel.h"
#include "rad/PhysicsScenes.h"
#include "rad/RadControl.h"
#include "scene/Scene.h"
#include "scene/RCNParser.h"
#include "scene/SceneUtilities.h"

namespace {

struct Row {
    long polygons = 0;
    long leaves = 0;
    long finals = 0;
    long links = 0;
    long clusters = 0;
    long shots = 0;
    long long rays = 0;
    double setUpSeconds = 0;
    double solveSeconds = 0;
    int solved = 0;
    int engine = 0;  // 1 grid, 2 Embree
};

int gEngine = RadControl::kEngineDefault;
bool gClassic = false;      // the classic cluster rules (the 1,000-box room then needs ~400,000 links)
double gKFError = 0.0;      // 0: the default

// Builds and processes the room of `boxes` boxes, or the Cornell example for boxes < 0.
bool LoadScene(int boxes, Scene& scene) {
    if (boxes >= 0) {
        physics::BuildScene(physics::RoomWithBoxes(boxes), scene);
        return SceneUtilities::ProcessObjects(scene) && SceneUtilities::ValidateSceneGeometry(scene);
    }
    const std::filesystem::path previous = std::filesystem::current_path();
    std::error_code ec;
    std::filesystem::current_path(std::filesystem::path(ORVANTH_SOURCE_DIR) / "examples" / "cornell", ec);
    if (ec) return false;
    RCNParser parser;
    const bool ok = parser.LoadScene(scene) && SceneUtilities::ValidateScene(scene) &&
                    SceneUtilities::ProcessObjects(scene, &FACTParser::ReadObjectGeometry) &&
                    SceneUtilities::ValidateSceneGeometry(scene);
    std::filesystem::current_path(previous, ec);
    return ok;
}

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

enum class Method { Hierarchical, HierarchicalNoClusters, Progressive };

const char* MethodName(Method m) {
    switch (m) {
        case Method::Hierarchical: return "hier";
        case Method::HierarchicalNoClusters: return "hier-nc";
        default: return "prog";
    }
}

// One whole progressive solve, as the run driver does it, in this process.
Row SolveRoomProgressive(int boxes) {
    Row row;
    RadControl control;
    control.methodSelector = RadControl::kMethodProgressive;
    control.visibilityEngine = gEngine;
    RadControl::SetInstance(&control);
    Scene scene;
    auto start = std::chrono::steady_clock::now();
    if (!LoadScene(boxes, scene)) return row;
    HProgRad method;
    if (!method.SetScene(scene)) return row;
    row.setUpSeconds = Seconds(start);
    row.polygons = static_cast<long>(method.Elements().size());
    start = std::chrono::steady_clock::now();
    row.solved = method.Solve() ? 1 : 0;
    row.solveSeconds = Seconds(start);
    row.leaves = static_cast<long>(method.Receivers().size());
    row.shots = method.Iteration();
    row.rays = control.rayCounter;
    row.finals = static_cast<long>(method.GetFinalElements().size());
    row.engine = method.Engine() ? static_cast<int>(method.Engine()->Kind()) + 1 : 0;
    RadControl::SetInstance(nullptr);
    return row;
}

// One whole hierarchical solve, as the run driver does it, in this process.
Row SolveRoom(int boxes, bool clustering, int threads) {
    Row row;
    RadControl control;
    control.clustering = clustering;
    control.threads = threads;
    control.visibilityEngine = gEngine;
    if (gClassic) control.clusterRules = RadControl::kClusterRulesClassic;
    if (gKFError > 0.0) control.kFError = gKFError;
    RadControl::SetInstance(&control);
    Scene scene;
    auto start = std::chrono::steady_clock::now();
    if (!LoadScene(boxes, scene)) return row;
    if (boxes < 0) {
        control.SetOptions(scene.solutionControl);
        control.threads = threads;
        control.visibilityEngine = gEngine;
        if (gClassic) control.clusterRules = RadControl::kClusterRulesClassic;
        if (gKFError > 0.0) control.kFError = gKFError;
    }
    HierRad method;
    if (!method.SetScene(scene)) return row;
    row.setUpSeconds = Seconds(start);
    row.polygons = static_cast<long>(method.Elements().size());
    start = std::chrono::steady_clock::now();
    row.solved = method.Solve() ? 1 : 0;
    row.solveSeconds = Seconds(start);
    for (const auto& element : method.Elements()) {
        std::vector<HierElem*> leaves;
        element->CollectLeaves(leaves);
        row.leaves += static_cast<long>(leaves.size());
    }
    int counts[5] = {0, 0, 0, 0, 0};
    for (HRElem* root : method.WorkingSet()) root->CountStats(counts);
    row.links = counts[0];
    row.clusters = counts[2];
    row.rays = control.rayCounter;
    row.finals = static_cast<long>(method.GetFinalElements().size());
    row.engine = method.Engine() ? static_cast<int>(method.Engine()->Kind()) + 1 : 0;
    RadControl::SetInstance(nullptr);
    return row;
}

const char* EngineName(int engine) { return engine == 2 ? "embree" : engine == 1 ? "grid" : "none"; }

std::string SceneName(int boxes) { return boxes < 0 ? std::string("cornell") : std::to_string(boxes); }

// Runs one solve in a child process; prints its row with the child's peak memory and returns
// the row (solved = 0 when it failed).
Row RunRow(int boxes, Method m, int threads) {
    int fd[2];
    if (pipe(fd) != 0) return {};
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fd[0]);
        const Row row = m == Method::Progressive ? SolveRoomProgressive(boxes)
                                                 : SolveRoom(boxes, m == Method::Hierarchical, threads);
        const ssize_t written = write(fd[1], &row, sizeof row);
        _exit(written == static_cast<ssize_t>(sizeof row) ? 0 : 1);
    }
    close(fd[1]);
    Row row;
    const ssize_t got = read(fd[0], &row, sizeof row);
    close(fd[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (got != static_cast<ssize_t>(sizeof row) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::printf("%7s  %-7s  the solve failed or crashed\n", SceneName(boxes).c_str(), MethodName(m));
        return {};
    }
    const double cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1e-6 * (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    std::printf("%7s  %-7s %3d %-6s %9ld %9ld %9ld %10ld %8ld %7ld %12lld %8.2f %8.2f %8.2f %9.1f  %s\n",
                SceneName(boxes).c_str(), MethodName(m), m == Method::Progressive ? 1 : threads,
                EngineName(row.engine), row.polygons, row.leaves, row.finals, row.links, row.clusters, row.shots,
                row.rays, row.setUpSeconds, row.solveSeconds, cpu, usage.ru_maxrss / 1024.0, row.solved ? "" : "(stopped)");
    std::fflush(stdout);
    return row;
}

struct Speedup {
    int boxes;
    const char* method;
    int engine;
    double one, all;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> boxCounts;
    bool custom = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--engine") == 0 && i + 1 < argc) {
            ++i;
            gEngine = std::strcmp(argv[i], "grid") == 0 ? RadControl::kEngineGrid : RadControl::kEngineEmbree;
            continue;
        }
        if (std::strcmp(argv[i], "--classic") == 0) {
            gClassic = true;
            continue;
        }
        if (std::strcmp(argv[i], "--kferror") == 0 && i + 1 < argc) {
            gKFError = std::atof(argv[++i]);
            continue;
        }
        custom = true;
        boxCounts.push_back(std::atoi(argv[i]));
    }
    const int all = parallel::ThreadCount(0);
    std::vector<std::pair<int, Method>> runs;
    if (custom) {
        for (int b : boxCounts) runs.emplace_back(b, Method::Hierarchical);
    } else {
        runs = {{10, Method::HierarchicalNoClusters}, {100, Method::HierarchicalNoClusters},
                {10, Method::Hierarchical},           {100, Method::Hierarchical},
                {300, Method::Hierarchical},          {1000, Method::Hierarchical},
                {-1, Method::Hierarchical},           {10, Method::Progressive},
                {100, Method::Progressive},           {300, Method::Progressive}};
    }
    std::printf("  scene  method  thr engine  polygons    leaves    finals      links clusters   shots         rays  setup s  solve s    cpu s   peak MB\n");
    std::vector<Speedup> speedups;
    for (const auto& [boxes, m] : runs) {
        if (m == Method::Progressive) {
            RunRow(boxes, m, 1);
            continue;
        }
        const Row one = RunRow(boxes, m, 1);
        const Row many = all > 1 ? RunRow(boxes, m, all) : one;
        if (one.solveSeconds > 0 && many.solveSeconds > 0)
            speedups.push_back({boxes, MethodName(m), one.engine, one.solveSeconds, many.solveSeconds});
    }
    std::printf("\n  scene  method  engine  1 thread s  %d threads s  speed-up\n", all);
    for (const Speedup& s : speedups)
        std::printf("%7s  %-7s %-6s  %10.2f  %11.2f  %8.2f\n", SceneName(s.boxes).c_str(), s.method, EngineName(s.engine),
                    s.one, s.all, s.one / s.all);
    return 0;
}
