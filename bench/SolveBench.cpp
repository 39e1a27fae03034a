// Growth of a whole solve with scene size: rooms furnished with 10, 100, 300 and 1,000 boxes
// solved by the hierarchical method (default settings, clustering on; the smaller rooms also
// without clustering), and the rooms of 10, 100 and 300 boxes by the progressive method
// (default settings), side by side. Each run is a child process so that its peak memory is
// its own. Prints one table row per run: input polygons, solver leaves (the progressive
// method's receivers), final elements, links, clusters, shots (progressive iterations),
// rays, set-up and solve seconds, and peak resident memory.
//
//   SolveBench                 the default table
//   SolveBench 10 50 200       the given box counts only, both methods (clustering on)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "rad/PhysicsScenes.h"
#include "rad/RadControl.h"
#include "scene/Scene.h"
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
};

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
    RadControl::SetInstance(&control);
    Scene scene;
    physics::BuildScene(physics::RoomWithBoxes(boxes), scene);
    auto start = std::chrono::steady_clock::now();
    if (!SceneUtilities::ProcessObjects(scene) || !SceneUtilities::ValidateSceneGeometry(scene)) return row;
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
    RadControl::SetInstance(nullptr);
    return row;
}

// One whole hierarchical solve, as the run driver does it, in this process.
Row SolveRoom(int boxes, bool clustering) {
    Row row;
    RadControl control;
    control.clustering = clustering;
    RadControl::SetInstance(&control);
    Scene scene;
    physics::BuildScene(physics::RoomWithBoxes(boxes), scene);
    auto start = std::chrono::steady_clock::now();
    if (!SceneUtilities::ProcessObjects(scene) || !SceneUtilities::ValidateSceneGeometry(scene)) return row;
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
    RadControl::SetInstance(nullptr);
    return row;
}

// Runs one solve in a child process; prints its row with the child's peak memory.
void RunRow(int boxes, Method m) {
    int fd[2];
    if (pipe(fd) != 0) return;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fd[0]);
        const Row row = m == Method::Progressive ? SolveRoomProgressive(boxes)
                                                 : SolveRoom(boxes, m == Method::Hierarchical);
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
        std::printf("%6d  %-7s  the solve failed or crashed\n", boxes, MethodName(m));
        return;
    }
    std::printf("%6d  %-7s %9ld %9ld %9ld %10ld %8ld %7ld %12lld %8.2f %8.2f %9.1f  %s\n", boxes, MethodName(m),
                row.polygons, row.leaves, row.finals, row.links, row.clusters, row.shots, row.rays,
                row.setUpSeconds, row.solveSeconds, usage.ru_maxrss / 1024.0, row.solved ? "" : "(stopped)");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::pair<int, Method>> runs;
    for (int i = 1; i < argc; ++i) {
        runs.emplace_back(std::atoi(argv[i]), Method::Hierarchical);
        runs.emplace_back(std::atoi(argv[i]), Method::Progressive);
    }
    if (runs.empty()) {
        runs = {{10, Method::HierarchicalNoClusters}, {100, Method::HierarchicalNoClusters},
                {10, Method::Hierarchical},           {10, Method::Progressive},
                {100, Method::Hierarchical},          {100, Method::Progressive},
                {300, Method::Hierarchical},          {300, Method::Progressive},
                {1000, Method::Hierarchical}};
    }
    std::printf(" boxes  method   polygons    leaves    finals      links clusters   shots         rays  setup s  solve s   peak MB\n");
    for (const auto& [boxes, m] : runs) RunRow(boxes, m);
    return 0;
}
