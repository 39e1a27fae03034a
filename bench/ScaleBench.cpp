// Growth of the clustered hierarchical solve with scene size: rooms furnished with 100 to
// 20,000 boxes (the largest 100,007 polygons), default settings. Each run is a child process
// so that its peak memory is its own. Prints one row per room: input polygons, solver leaves,
// final elements, links and links per leaf, links by the kinds of their ends (cluster-cluster,
// cluster-element, element-element) and those with visibility 0, clusters, rays, set-up and
// solve seconds, the solve's seconds in refinement and in gathering, peak resident memory,
// and the most elements one cluster holds directly.
//
//   ScaleBench                        the default table
//   ScaleBench 100 1000               the given box counts
//   ScaleBench --classic 100 1000     with the classic cluster rules
//   ScaleBench --scaled 100 1000      kFError x 100 / boxes (the same error per box everywhere)
//   ScaleBench --kferror 0.001 300    another kFError

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "rad/Cluster.h"
#include "rad/HRLink.h"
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
    long long rays = 0;
    double setUpSeconds = 0;
    double solveSeconds = 0;
    double refineSeconds = 0;
    double gatherSeconds = 0;
    // Links by the kinds of their ends (source-receiver): cluster-cluster, cluster-element
    // (either way), element-element; and links whose visibility is 0.
    long clusterClusterLinks = 0;
    long clusterElementLinks = 0;
    long elementElementLinks = 0;
    long hiddenLinks = 0;
    long largestCluster = 0;  // most members held directly by one cluster
    int solved = 0;
};

// Settings of the hierarchical runs, from the command line.
struct Options {
    bool classic = false;   // the classic link rules instead of the bounded ones
    bool scaled = false;    // kFError x 100 / boxes: the same light error per box in every room
    double kFError = 0.0;   // 0: the default
};
Options gOptions;

bool IsClusterElem(const HRElem* e) { return (e->flags & HRElem::kClusterFlag) != 0; }

// Counts the links gathered into e and everything below it by kind.
void LinkCensus(HRElem& e, Row& row) {
    for (const HRLink* link : e.links) {
        const int clusters = (IsClusterElem(link->from) ? 1 : 0) + (IsClusterElem(link->to) ? 1 : 0);
        if (clusters == 2) {
            ++row.clusterClusterLinks;
        } else if (clusters == 1) {
            ++row.clusterElementLinks;
        } else {
            ++row.elementElementLinks;
        }
        if (link->visibility <= 0.0) ++row.hiddenLinks;
    }
    if (IsClusterElem(&e)) {
        const long m = static_cast<long>(static_cast<Cluster&>(e).Members().size());
        if (m > row.largestCluster) row.largestCluster = m;
    }
    e.ForEachChildDo([&row](HRElem& c) { LinkCensus(c, row); });
}

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

enum class Method { Hierarchical, HierarchicalNoClusters };

const char* MethodName(Method m) { return m == Method::Hierarchical ? "hier" : "hier-nc"; }

// One whole hierarchical solve, as the run driver does it, in this process.
Row SolveRoom(int boxes, bool clustering) {
    Row row;
    RadControl control;
    control.clustering = clustering;
    if (gOptions.kFError > 0.0) control.kFError = gOptions.kFError;
    if (gOptions.scaled) control.kFError *= 100.0 / boxes;
    if (gOptions.classic) control.clusterRules = RadControl::kClusterRulesClassic;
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
    for (HRElem* root : method.WorkingSet()) {
        root->CountStats(counts);
        LinkCensus(*root, row);
    }
    row.refineSeconds = method.RefineSeconds();
    row.gatherSeconds = method.GatherSeconds();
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
        const Row row = SolveRoom(boxes, m == Method::Hierarchical);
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
    const double perLeaf = row.leaves > 0 ? static_cast<double>(row.links) / row.leaves : 0.0;
    std::printf("%6d  %-7s %9ld %9ld %9ld %10ld %7.1f %9ld %9ld %9ld %9ld %8ld %12lld %8.2f %8.2f %8.2f %8.2f %9.1f %8ld %s\n",
                boxes, MethodName(m), row.polygons, row.leaves, row.finals, row.links, perLeaf,
                row.clusterClusterLinks, row.clusterElementLinks, row.elementElementLinks, row.hiddenLinks,
                row.clusters, row.rays, row.setUpSeconds, row.solveSeconds, row.refineSeconds,
                row.gatherSeconds, usage.ru_maxrss / 1024.0, row.largestCluster, row.solved ? "" : "(stopped)");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::pair<int, Method>> runs;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--classic") {
            gOptions.classic = true;
        } else if (arg == "--scaled") {
            gOptions.scaled = true;
        } else if (arg == "--kferror" && i + 1 < argc) {
            gOptions.kFError = std::atof(argv[++i]);
        } else {
            runs.emplace_back(std::atoi(argv[i]), Method::Hierarchical);
        }
    }
    if (runs.empty()) {
        for (int boxes : {100, 300, 1000, 3000, 10000, 20000}) runs.emplace_back(boxes, Method::Hierarchical);
    }
    std::printf(" boxes  method   polygons    leaves    finals      links  l/leaf    cl-cl     cl-el     el-el    hidden clusters         rays  setup s  solve s refine s gather s   peak MB  largest\n");
    for (const auto& [boxes, m] : runs) RunRow(boxes, m);
    return 0;
}
