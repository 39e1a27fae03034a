// The link rules of the clustered hierarchical solve on furnished rooms: how the cluster tree
// holds its elements, how links grow with the room, what the link limit says, and the
// accuracy of a default solve against a tightly refined one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "rad/Cluster.h"
#include "rad/HRLink.h"
#include "rad/PhysicsScenes.h"
#include "rad/SolverFixture.h"
#include "report/Diagnostics.h"

namespace {

using physics::RoomWithBoxes;

struct TreeFacts {
    std::size_t largestMembers = 0;  // most elements one cluster holds directly
    std::size_t elements = 0;        // elements reached through the tree
    double memberArea = 0.0;         // their total area
};

void Walk(const Cluster& c, TreeFacts& facts) {
    facts.largestMembers = std::max(facts.largestMembers, c.Members().size());
    for (const HRElem* m : c.Members()) {
        ++facts.elements;
        facts.memberArea += m->Area();
    }
    for (int i = 0; i < 8; ++i) {
        if (const Cluster* child = c.Child(i)) Walk(*child, facts);
    }
}

// Links gathered into e and below, and the solver leaves below e.
void CountLinksAndLeaves(HRElem& e, long& links, long& leaves) {
    links += e.LinkCount();
    if ((e.flags & HRElem::kClusterFlag) == 0 && e.IsLeaf()) ++leaves;
    e.ForEachChildDo([&](HRElem& c) { CountLinksAndLeaves(c, links, leaves); });
}

struct Growth {
    long links = 0;
    long leaves = 0;
    double PerLeaf() const { return leaves > 0 ? static_cast<double>(links) / leaves : 0.0; }
};

class ClusterRulesTest : public SolverFixture<> {
protected:
    // Solves the room of `boxes` blocks with the rules and kFError given; fills the tree facts
    // of the root cluster and the link counts.
    bool SolveRoom(int boxes, std::int32_t rules, double kFError, TreeFacts* facts, Growth* growth) {
        control.clusterRules = rules;
        control.kFError = kFError;
        Scene scene;
        physics::BuildScene(RoomWithBoxes(boxes), scene);
        if (!SceneUtilities::ProcessObjects(scene) || !SceneUtilities::ValidateSceneGeometry(scene)) return false;
        HierRad method;
        if (!method.SetScene(scene) || !method.Solve()) return false;
        if (method.RootCluster() == nullptr) return false;
        if (facts != nullptr) Walk(*method.RootCluster(), *facts);
        if (growth != nullptr) CountLinksAndLeaves(*method.RootCluster(), growth->links, growth->leaves);
        elementCount = method.TopElements().size();
        elementArea = 0.0;
        for (const HRElem* e : method.TopElements()) elementArea += e->Area();
        return true;
    }
    std::size_t elementCount = 0;
    double elementArea = 0.0;
};

// A furnished room is a flat box: halving its height as well left every block face taller
// than half the room's height in the upper clusters, 640 of them in one cluster at 1,000
// blocks. Under the bounded rules no cluster holds more than a few elements directly, and
// the tree still holds every element once.
TEST_F(ClusterRulesTest, FlatClustersHoldFewElementsDirectlyAndEveryElementOnce) {
    TreeFacts bounded;
    ASSERT_TRUE(SolveRoom(300, RadControl::kClusterRulesBounded, 0.01, &bounded, nullptr));
    EXPECT_EQ(bounded.elements, elementCount);
    EXPECT_NEAR(bounded.memberArea, elementArea, 1e-9 * elementArea);
    // The six room faces and the lamp are too large for any octant of the root; the blocks'
    // faces go down to clusters of at most kMaxMembers.
    EXPECT_LE(bounded.largestMembers, static_cast<std::size_t>(Cluster::kMaxMembers) + 7);

    TreeFacts classic;
    ASSERT_TRUE(SolveRoom(300, RadControl::kClusterRulesClassic, 0.01, &classic, nullptr));
    EXPECT_EQ(classic.elements, elementCount);
    EXPECT_GT(classic.largestMembers, 100u) << "the classic rules no longer reproduce the crowded clusters";
}

// With the light error per block held the same (kFError scaled with the room), the bounded
// rules keep links per leaf about constant as the room grows; the classic rules' grow with
// the room, which made links grow with the square of the scene.
TEST_F(ClusterRulesTest, LinksPerLeafStayAboutConstantAsTheRoomGrows) {
    struct Case {
        int boxes;
        std::int32_t rules;
    };
    const Case cases[] = {{100, RadControl::kClusterRulesBounded},
                          {300, RadControl::kClusterRulesBounded},
                          {1000, RadControl::kClusterRulesBounded},
                          {100, RadControl::kClusterRulesClassic},
                          {300, RadControl::kClusterRulesClassic}};
    std::vector<Growth> growth;
    for (const Case& c : cases) {
        Growth g;
        ASSERT_TRUE(SolveRoom(c.boxes, c.rules, 0.01 * 100.0 / c.boxes, nullptr, &g)) << c.boxes;
        growth.push_back(g);
    }
    const double bounded100 = growth[0].PerLeaf();
    ASSERT_GT(bounded100, 0.0);
    EXPECT_LT(growth[1].PerLeaf(), 1.3 * bounded100);
    EXPECT_LT(growth[2].PerLeaf(), 1.3 * bounded100);
    // The same check fails for the classic rules (26 against 12 links per leaf measured).
    EXPECT_GT(growth[4].PerLeaf(), 1.8 * growth[3].PerLeaf());
}

// Reaching the link limit stops refinement and says so; the solve still ends with a solution.
TEST_F(ClusterRulesTest, ReachingTheLinkLimitIsSaid) {
    Diagnostics::ResetForTesting();
    HRLink::SetLinkLimitForTesting(200);
    Growth g;
    const bool solved = SolveRoom(100, RadControl::kClusterRulesBounded, 0.0001, nullptr, &g);
    HRLink::SetLinkLimitForTesting(0);
    ASSERT_TRUE(solved);
    EXPECT_TRUE(HRLink::LinkLimitReached());
    bool said = false;
    for (const Diagnostics::Entry& e : Diagnostics::Entries()) {
        if (e.severity == Diagnostics::Severity::Warning && e.text.find("limit of 200 links") != std::string::npos) {
            said = true;
        }
    }
    EXPECT_TRUE(said);
    Diagnostics::ResetForTesting();
}

// The room of 300 blocks (in fifteen objects, by rows) at default settings against a tightly
// refined solution of the same scene: per-object mean radiosity (mean of the channels) of a
// bounded-rules solve at kFError 1e-6, computed once with
//   bench/ClusteringAccuracy 300 0.01 1e-6
// At the default kFError both rule sets are coarse on this room (walls lit through clusters
// come out too bright, blocks in the middle rows too dark). The check holds the new rules to
// be at least as accurate as the classic ones, and both to the same stated tolerance.
TEST_F(ClusterRulesTest, DefaultSolveOfAFurnishedRoomIsAtLeastAsAccurateAsTheClassicRules) {
    const physics::SceneSpec spec = RoomWithBoxes(300, 16);
    const std::vector<std::pair<std::string, double>> reference = {
        {"wall x0", 0.0371109}, {"wall x1", 0.0376526}, {"floor", 0.212849}, {"ceiling", 0.127984},
        {"wall z0", 0.0492873}, {"wall z1", 0.0512207}, {"boxes 1", 0.0335694}, {"boxes 2", 0.0517813},
        {"boxes 3", 0.0744437}, {"boxes 4", 0.153089}, {"boxes 5", 0.286184}, {"boxes 6", 0.457635},
        {"boxes 7", 0.722163}, {"boxes 8", 0.822599}, {"boxes 9", 0.74818}, {"boxes 10", 0.449447},
        {"boxes 11", 0.26052}, {"boxes 12", 0.141106}, {"boxes 13", 0.0788208}, {"boxes 14", 0.0557278},
        {"boxes 15", 0.0439163},
    };
    // Measured: bounded 26.0 % on average over the objects, worst 53 % (a side wall lit through
    // clusters); classic 28.6 %, worst 62 % (a middle row of blocks).
    constexpr double kPerObject = 0.75;
    constexpr double kMean = 0.35;
    double meanError[2] = {0.0, 0.0};
    for (const std::int32_t rules : {RadControl::kClusterRulesBounded, RadControl::kClusterRulesClassic}) {
        control.clusterRules = rules;
        control.kFError = 0.01;
        const physics::SolveResult r = physics::SolveSpec(spec, false);
        ASSERT_TRUE(r.solved);
        double sum = 0.0;
        for (const auto& [name, value] : reference) {
            std::size_t i = 0;
            while (i < spec.surfaces.size() && spec.surfaces[i].name != name) ++i;
            ASSERT_LT(i, spec.surfaces.size()) << name;
            const Color& c = r.mean[i];
            const double got = (static_cast<double>(c.r) + c.g + c.b) / 3.0;
            const double error = std::fabs(got - value) / value;
            EXPECT_LT(error, kPerObject) << name << " with rules " << rules << ": " << got << " against " << value;
            sum += error;
        }
        meanError[rules] = sum / static_cast<double>(reference.size());
        EXPECT_LT(meanError[rules], kMean) << "rules " << rules;
    }
    EXPECT_LE(meanError[RadControl::kClusterRulesBounded], meanError[RadControl::kClusterRulesClassic]);
}

}  // namespace
