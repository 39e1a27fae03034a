// Links: refusals, visibility by mode through the real visibility grid, inheritance of
// visibility, the oracle's thresholds and split choices, refinement within the depth budget,
// gathering, light transported between two squares after refinement (against the closed
// form factors), refinement stopped by a scheduled step, and the final gather.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "LinkTestScene.h"
#include "rad/Cluster.h"
#include "rad/HRLink.h"

namespace {

class HRLinkTest : public LinkTestBase {};

enum class Plate { None, Full, Half, Centre };

// Floor [0,1]^2 at z = 0 facing up, ceiling at z = 1 facing down, and a plate at z = 0.5.
struct Room {
    PolygonMethod m;
    HaarElem* floor;
    HaarElem* ceiling;
    explicit Room(Plate plate, double height = 1.0) {
        floor = m.AddRect(2, 0.0, 0, 1, 0, 1, true, {0.5f, 0.5f, 0.5f}, {1, 1, 1});
        ceiling = m.AddRect(2, height, 0, 1, 0, 1, false, {1, 1, 1});
        const double z = height / 2;
        switch (plate) {
            case Plate::None: break;
            case Plate::Full: m.AddRect(2, z, -1, 2, -1, 2, true); break;
            case Plate::Half: m.AddRect(2, z, -1, 0.5, -1, 2, true); break;
            case Plate::Centre: m.AddRect(2, z, 0.4, 0.6, 0.4, 0.6, true); break;
        }
        m.BuildGrid();
    }
};

TEST_F(HRLinkTest, MakeLinkRefusals) {
    HaarElem* a = method->AddRect(2, 0.0, 0, 1, 0, 1, true);
    HaarElem* b = method->AddRect(2, 1.0, 0, 1, 0, 1, false);
    HaarElem* black = method->AddRect(2, 1.0, 0, 1, 0, 1, false, {0, 0, 0});
    struct Case {
        const char* what;
        HRElem* from;
        HRElem* to;
        bool made;
        bool reports27;
    };
    const Case cases[] = {
        {"no source", nullptr, b, false, true},
        {"no receiver", a, nullptr, false, true},
        {"a plane and itself", a, a, false, false},
        {"a receiver that reflects nothing", a, black, false, false},
        {"facing squares", a, b, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ErrorLog::ResetForTesting();
        for (int kind = 0; kind < 2; ++kind) {
            std::unique_ptr<HRLink> link = kind == 0 ? std::unique_ptr<HRLink>(new HaarLink) : std::make_unique<GenLink>();
            EXPECT_EQ(link->MakeLink(c.from, c.to, nullptr, false), c.made);
        }
        EXPECT_EQ(Reported(27), c.reports27);
        if (c.reports27) {
            EXPECT_STREQ(ErrorLog::LastMessage(), "A non-fatal linkage error has occurred. The solution may be flawed.");
        }
    }
}

// Visibility between the floor and the ceiling by mode and plate, with the rays cast.
TEST_F(HRLinkTest, MeshVisibilityByMode) {
    struct Case {
        Plate plate;
        int mode;
        double expected;
        double tolerance;
        int rays;
    };
    const Case cases[] = {
        {Plate::None, 0, 1.0, 0, 0},    {Plate::None, 1, 1.0, 0, 1},   {Plate::None, 2, 1.0, 0, 16},
        {Plate::None, 3, 1.0, 0, 16},   {Plate::Full, 0, 1.0, 0, 0},   {Plate::Full, 1, 0.0, 0, 1},
        {Plate::Full, 2, 0.0, 0, 16},   {Plate::Full, 3, 0.0, 0, 16},  {Plate::Centre, 1, 0.0, 0, 1},
        {Plate::Half, 2, 0.5, 0.13, 16}, {Plate::Half, 3, 0.5, 0.13, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "plate " << static_cast<int>(c.plate) << " mode " << c.mode);
        Room room(c.plate);
        control.visibilityMode = c.mode;
        const std::int64_t before = control.rayCounter;
        const double v = HaarLink::MeshVisibility(*room.floor, *room.ceiling);
        EXPECT_NEAR(v, c.expected, c.tolerance);
        EXPECT_EQ(control.rayCounter - before, c.rays);
    }
}

// Elements that do not face each other are invisible without casting a ray; the generic
// visibility (of GenLink) casts 16 paired rays in every mode but 0.
TEST_F(HRLinkTest, VisibilityShortCutsAndGenericVisibility) {
    Room room(Plate::None);
    HaarElem* below = room.m.AddRect(2, -1.0, 0, 1, 0, 1, true);  // under the floor, facing it
    for (int mode : {1, 2, 3}) {
        control.visibilityMode = mode;
        const std::int64_t before = control.rayCounter;
        EXPECT_EQ(HaarLink::MeshVisibility(*room.floor, *below), 0.0) << mode;
        EXPECT_EQ(control.rayCounter, before) << mode;
    }
    struct Case {
        Plate plate;
        int mode;
        double expected;
        double tolerance;
        int rays;
    };
    const Case cases[] = {
        {Plate::None, 0, 1.0, 0, 0},   {Plate::Full, 0, 1.0, 0, 0},   {Plate::None, 1, 1.0, 0, 16},
        {Plate::Full, 1, 0.0, 0, 16},  {Plate::Full, 3, 0.0, 0, 16},  {Plate::Half, 3, 0.5, 0.13, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "plate " << static_cast<int>(c.plate) << " mode " << c.mode);
        Room r(c.plate);
        control.visibilityMode = c.mode;
        const std::int64_t before = control.rayCounter;
        EXPECT_NEAR(r.ceiling->Visibility(r.floor), c.expected, c.tolerance);
        EXPECT_EQ(control.rayCounter - before, c.rays);
        EXPECT_EQ(r.ceiling->Visibility(r.ceiling), 1.0);
    }
}

// With the jittered sets rotating, the estimates behind a plate that hides half of every
// ray's length average to the hidden fraction.
TEST_F(HRLinkTest, PartialOccluderAveragesToTheBlockedFraction) {
    // Averaged over the sixteen jittered sets (each pair uses one; here every set in turn).
    Room room(Plate::Half);
    control.rotateJitterSets = false;
    for (int mode : {2, 3}) {
        control.visibilityMode = mode;
        double sum = 0.0;
        for (int k = 0; k < 16; ++k) {
            control.jitterSet = k;
            sum += HaarLink::MeshVisibility(*room.floor, *room.ceiling);
        }
        EXPECT_NEAR(sum / 16, 0.5, 0.06) << mode;
    }
    double sum = 0.0;
    for (int k = 0; k < 16; ++k) {
        control.jitterSet = k;
        sum += room.ceiling->Visibility(room.floor);
    }
    EXPECT_NEAR(sum / 16, 0.5, 0.06);
}

// A link with a parent recomputes its visibility or takes the parent's, and multiplies its
// transport by the result. The full plate makes a recomputed visibility 0; without a plate
// it is 1, so each case tells the two apart.
TEST_F(HRLinkTest, VisibilityInheritance) {
    struct Case {
        const char* what;
        bool haar;
        Plate plate;
        double parentVisibility;
        bool inherit;
        double minArea;  // the receiver's area is 1
        double expected;
    };
    const Case cases[] = {
        {"inherit flag", true, Plate::Full, 1.0, true, 0.5, 1.0},
        {"large receiver", true, Plate::Full, 1.0, false, 0.5, 0.0},
        {"small receiver, parent saw all", true, Plate::Full, 1.0, false, 2.0, 1.0},
        {"small receiver, parent saw nothing", true, Plate::None, 0.0, false, 2.0, 0.0},
        {"small receiver, parent saw part", true, Plate::Full, 0.5, false, 2.0, 0.0},
        {"receiver at the minimum (mesh link)", true, Plate::Full, 1.0, false, 1.0, 0.0},
        {"receiver at the minimum (generic link)", false, Plate::Full, 1.0, false, 1.0, 1.0},
        {"generic, large receiver", false, Plate::Full, 1.0, false, 0.5, 0.0},
        {"generic, small receiver, parent saw part", false, Plate::None, 0.25, false, 2.0, 1.0},
        {"generic, inherit flag", false, Plate::None, 0.0, true, 0.5, 0.0},
    };
    control.sampledTransport = false;  // a deterministic transport for the generic link
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Room room(c.plate);
        control.minVisibilityArea = c.minArea;
        HaarLink parent;
        parent.visibility = c.parentVisibility;
        std::unique_ptr<HRLink> link = c.haar ? std::unique_ptr<HRLink>(new HaarLink) : std::make_unique<GenLink>();
        ASSERT_TRUE(link->MakeLink(room.floor, room.ceiling, &parent, c.inherit));
        EXPECT_EQ(link->visibility, c.expected);
        const double unoccluded = c.haar ? HaarLink::ElementFormFactor(*room.floor, *room.ceiling)
                                         : room.floor->PointFormFactor(room.ceiling->center, room.ceiling->normal);
        EXPECT_DOUBLE_EQ(link->transport, unoccluded * c.expected);
    }
    // Without a parent the visibility is always measured; with skipping on, never.
    Room blocked(Plate::Full);
    HaarLink fresh;
    ASSERT_TRUE(fresh.MakeLink(blocked.floor, blocked.ceiling, nullptr, true));
    EXPECT_EQ(fresh.visibility, 0.0);
    control.skipVisibility = true;
    HaarLink skipped;
    const std::int64_t before = control.rayCounter;
    ASSERT_TRUE(skipped.MakeLink(blocked.floor, blocked.ceiling, nullptr, false));
    EXPECT_EQ(skipped.visibility, 1.0);
    EXPECT_EQ(control.rayCounter, before);
}

// The oracle: the threshold kFError x ((1 - visError) |1 - 2v| + visError), then the choice
// of the end to split by areas.
TEST_F(HRLinkTest, OracleThresholdsAndSplitChoice) {
    HaarElem* a = method->AddRect(2, 0.0, 0, 1, 0, 1, true);
    HaarElem* b = method->AddRect(2, 1.0, 0, 1, 0, 1, false);
    HaarElem* big = method->AddRect(2, 2.0, 0, 2, 0, 2, false);
    HaarElem* tiny = method->AddRect(2, 3.0, 0, 1e-4, 0, 1e-4, false);  // area 1e-8 < kAError
    HaarElem* tiny2 = method->AddRect(2, 4.0, 0, 1e-4, 0, 1e-4, false);
    struct Case {
        HRElem* from;
        HRElem* to;
        double visibility;
        double error;
        double areaRatio;
        int expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        // Thresholds (kFError 0.01, visError 0.1): 0.01 at v = 0 or 1, 0.001 at 0.5, 0.0055 at 0.25.
        {a, b, 1.0, 0.005, 1.0, 0},  {a, b, 0.0, 0.005, 1.0, 0},  {a, b, 0.5, 0.005, 1.0, 1},
        {a, b, 0.5, 0.0009, 1.0, 0}, {a, b, 0.25, 0.006, 1.0, 1}, {a, b, 0.25, 0.005, 1.0, 0},
        {a, b, 1.0, 0.02, 1.0, 1},   {a, b, 1.0, -1.0, 1.0, 0},   {a, b, 1.0, nan, 1.0, 0},
        // Which end: the smaller one is the receiver to split, else the source.
        {big, a, 1.0, 0.02, 1.0, 1}, {a, big, 1.0, 0.02, 1.0, 2}, {a, big, 1.0, 0.02, 0.1, 1},
        {tiny, big, 1.0, 0.02, 1.0, 2}, {big, tiny, 1.0, 0.02, 1.0, 1},
        {tiny, tiny2, 1.0, 0.02, 1.0, 0},  // too small to split either
        {a, a, 1.0, 0.02, 1.0, 3},         // a self link splits both
    };
    control.useRadiosityWeightedError = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "v=" << c.visibility << " e=" << c.error << " ratio=" << c.areaRatio);
        control.areaRatio = c.areaRatio;
        HaarLink link;
        link.from = c.from;
        link.to = c.to;
        link.visibility = c.visibility;
        link.error = c.error;
        EXPECT_EQ(link.Oracle(), c.expected);
    }
}

// The radiosity-weighted error: weights 1/3 x reflectance x source radiosity x error x
// receiver area; a generic link reads the source's radiosity as power / area.
TEST_F(HRLinkTest, RadiosityWeightedError) {
    HaarElem* s = method->AddRect(2, 0.0, 0, 2, 0, 1, true);
    HaarElem* r = method->AddRect(2, 1.0, 0, 2, 0, 2, false, {0.5f, 0.2f, 0.8f});
    s->B = {1, 2, 3};
    const double expected = (0.5 * 1 + 0.2 * 2 + 0.8 * 3) / 3.0 * 0.1 * 4.0;
    for (int kind = 0; kind < 2; ++kind) {
        std::unique_ptr<HRLink> link = kind == 0 ? std::unique_ptr<HRLink>(new HaarLink) : std::make_unique<GenLink>();
        link->from = s;
        link->to = r;
        link->error = 0.1;
        EXPECT_NEAR(link->BFError(), expected, 1e-6) << kind;
        EXPECT_EQ(link->FFError(), 0.1);
        // The oracle reads it when the radiosity-weighted error is on.
        control.useRadiosityWeightedError = true;
        control.kFError = expected * 1.01;
        EXPECT_EQ(link->Oracle(), HRLink::kKeep);
        control.kFError = expected * 0.99;
        EXPECT_NE(link->Oracle(), HRLink::kKeep);
    }
    // A cluster source of power B x area.
    Cluster c;
    c.area = 2.0;
    c.B = {3, 3, 3};
    GenLink g;
    g.from = &c;
    g.to = r;
    g.error = 0.1;
    EXPECT_NEAR(g.BFError(), (0.5 + 0.2 + 0.8) * 3 / 3.0 * 0.1 * 4.0, 1e-6);
}

// A cluster holding emitters and non-emitters is opened as a source whatever the error;
// a cluster of emitters only goes through the ordinary rule.
TEST_F(HRLinkTest, GenericOracleOpensMixedClusters) {
    HaarElem* r = method->AddRect(2, 1.0, 0, 1, 0, 1, false);
    Cluster mixed;
    mixed.flags |= HRElem::kEmittingFlag | HRElem::kNonEmittingFlag;
    mixed.area = 1.0;
    Cluster lit;
    lit.flags |= HRElem::kEmittingFlag;
    lit.area = 1.0;
    struct Case {
        HRElem* from;
        HRElem* to;
        int expected;
    };
    const Case cases[] = {{&mixed, r, 1}, {&mixed, &mixed, 3}, {&lit, r, 0}, {&lit, &lit, 0}};
    for (const Case& c : cases) {
        GenLink link;
        link.from = c.from;
        link.to = c.to;
        link.error = 0.0;
        EXPECT_EQ(link.Oracle(), c.expected);
    }
}

// RefineLink keeps a link at the front of the list with no budget left, when the oracle
// keeps it, or when a quit is requested; a split replaces it by links to the children.
TEST_F(HRLinkTest, RefineLinkWithinTheDepthBudget) {
    HaarElem* s = method->AddRect(2, 0.0, 0, 1, 0, 1, true, {0.5f, 0.5f, 0.5f}, {1, 1, 1});
    HaarElem* r = method->AddRect(2, 1.0, 0, 1, 0, 1, false);
    HaarElem* big = method->AddRect(2, 1.0, 0, 2, 0, 2, false);
    control.useRadiosityWeightedError = false;
    control.kFError = 1e-3;  // the facing squares' error 0.24 is far above it
    EXPECT_FALSE(r->RefineLink(nullptr, 4));

    auto makeLink = [&](HRElem* from, HRElem* to) {
        auto link = std::make_unique<HaarLink>();
        EXPECT_TRUE(link->MakeLink(from, to, nullptr, false));
        return link.release();
    };
    // Depth 0, a keep decision and a quit: the link goes back to the front.
    HRLink* other = makeLink(s, r);
    r->AddLinkFront(other);
    HRLink* held = makeLink(s, r);
    EXPECT_FALSE(r->RefineLink(held, 0));
    EXPECT_EQ(r->links.front(), held);
    r->links.pop_front();
    control.kFError = 1.0;
    EXPECT_FALSE(r->RefineLink(held, 4));
    EXPECT_EQ(r->links.front(), held);
    r->links.pop_front();
    control.kFError = 1e-3;
    RunRequests::quit = true;
    EXPECT_FALSE(r->RefineLink(held, 4));
    EXPECT_EQ(r->links.front(), held);
    RunRequests::quit = false;
    EXPECT_EQ(r->LinkCount(), 2);
    EXPECT_TRUE(r->IsLeaf());

    // Equal areas: the source is split, and the receiver gets one link from each child.
    r->links.pop_front();
    EXPECT_TRUE(r->RefineLink(held, 1));
    EXPECT_FALSE(s->IsLeaf());
    EXPECT_TRUE(r->IsLeaf());
    ASSERT_EQ(r->LinkCount(), 5);
    int fromChildren = 0;
    for (HRLink* l : r->links) {
        for (int i = 0; i < 4; ++i) fromChildren += l->from == s->SolverChild(i) ? 1 : 0;
    }
    EXPECT_EQ(fromChildren, 4);
    // Their radiosity came down from the parent.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s->SolverChild(i)->Radiosity(), s->Radiosity());

    // A larger receiver is split instead; the children keep the link (budget 1 used up).
    HRLink* toBig = makeLink(s, big);
    EXPECT_TRUE(big->RefineLink(toBig, 1));
    EXPECT_FALSE(big->IsLeaf());
    EXPECT_EQ(big->LinkCount(), 0);
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(big->SolverChild(i)->LinkCount(), 1);
        EXPECT_EQ(big->SolverChild(i)->links.front()->from, s);
    }
}

// Light from an emitting square into a white square, after refining the link and one
// gather with push-pull: the receiver's area-weighted radiosity is its form factor to the
// emitter, by the closed forms of the opposed and the perpendicular pair.
TEST_F(HRLinkTest, RefinedLinksCarryTheClosedFormFactor) {
    struct Case {
        bool haar;
        int mode;
        bool perpendicular;
        double expected;
    };
    const Case cases[] = {
        {true, 1, false, 0.19982},  {true, 3, false, 0.19982}, {true, 4, false, 0.19982},
        {false, 1, false, 0.19982}, {true, 1, true, 0.20004},  {false, 1, true, 0.20004},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.haar ? "HaarLink" : "GenLink") << " mode " << c.mode
                                        << (c.perpendicular ? " perpendicular" : " opposed"));
        PolygonMethod m;
        HaarElem* s = m.AddRect(2, 0.0, 0, 1, 0, 1, true, {0, 0, 0}, {1, 1, 1});
        HaarElem* r = c.perpendicular ? m.AddRect(0, 0.0, 0, 1, 0, 1, true, {1, 1, 1})
                                      : m.AddRect(2, 1.0, 0, 1, 0, 1, false, {1, 1, 1});
        control.formFactorMode = c.mode;
        control.kFError = 1e-3;
        control.depthBudget = 6;
        std::unique_ptr<HRLink> link = c.haar ? std::unique_ptr<HRLink>(new HaarLink) : std::make_unique<GenLink>();
        ASSERT_TRUE(link->MakeLink(s, r, nullptr, false));
        r->AddLinkFront(link.release());
        s->InitRadiosity();
        r->InitRadiosity();
        bool changed = false;
        r->RefineLinks(changed);
        EXPECT_TRUE(changed);
        EXPECT_GT(LinksBelow(*r), 16);
        r->GatherTree();
        r->SaveAndClearRadiosity();
        r->PushPull();
        EXPECT_NEAR(MeanLeafRadiosity(*r), c.expected, 0.02 * c.expected);
        // The emitter keeps its emission: nothing links into it.
        EXPECT_EQ(s->Radiosity(), (Color{1, 1, 1}));
    }
}

// Every 500 new links the running method gets a scheduled step; when it asks to stop, or
// when the solve reaches its link limit, the split in progress is completed and no further
// link is split, so the light carried stays complete, if coarser: between the refined value
// and that of the single unrefined link (the exact factor at the receiver's centre). A lost
// link would fall far below.
TEST_F(HRLinkTest, AStopDuringRefinementKeepsEveryLink) {
    struct Case {
        const char* what;
        int stopValue;
        std::int32_t limit;  // 0: the default
        int stageCalls;
        std::int32_t stopsAt;
    };
    const Case cases[] = {
        {"a scheduled step says stop", 1, 0, 1, HRLink::kLinksPerUpdate + 1},
        {"the link limit", 0, 300, 0, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HRLink::ResetLinkCounters();
        HRLink::SetLinkLimitForTesting(c.limit);
        PolygonMethod m;
        HaarElem* s = m.AddRect(2, 0.0, 0, 1, 0, 1, true, {0, 0, 0}, {1, 1, 1});
        HaarElem* r = m.AddRect(2, 1.0, 0, 1, 0, 1, false, {1, 1, 1});
        control.kFError = 1e-6;
        control.depthBudget = 8;
        m.stopValue = c.stopValue;
        auto link = std::make_unique<HaarLink>();
        ASSERT_TRUE(link->MakeLink(s, r, nullptr, false));
        r->AddLinkFront(link.release());
        s->InitRadiosity();
        r->InitRadiosity();
        bool changed = false;
        r->RefineLinks(changed);
        EXPECT_EQ(m.stageCalls, c.stageCalls);
        EXPECT_GE(HRLink::LinkCounter(), c.stopsAt);
        EXPECT_LT(HRLink::LinkCounter(), c.stopsAt + 64);
        EXPECT_TRUE(HRLink::RefinementStopped());
        r->GatherTree();
        r->SaveAndClearRadiosity();
        r->PushPull();
        const double mean = MeanLeafRadiosity(*r);
        EXPECT_GT(mean, 0.98 * 0.19982);
        EXPECT_LT(mean, 1.01 * analytic::PointToRectCenter(1, 1, 1));
    }
    HRLink::SetLinkLimitForTesting(0);
    HRLink::ResetLinkCounters();
    EXPECT_FALSE(HRLink::RefinementStopped());
    EXPECT_EQ(HRLink::LinkCounter(), 0);
}

// A method that goes on gets a step every 500 links.
TEST_F(HRLinkTest, ScheduledStepEveryFiveHundredLinks) {
    HaarElem* s = method->AddRect(2, 0.0, 0, 1, 0, 1, true, {0, 0, 0}, {1, 1, 1});
    HaarElem* r = method->AddRect(2, 1.0, 0, 1, 0, 1, false, {1, 1, 1});
    HaarLink parent;
    ASSERT_TRUE(parent.MakeLink(s, r, nullptr, false));
    for (int k = 0; k < 1502; ++k) delete parent.CreateChildLink(s, r);
    EXPECT_EQ(HRLink::LinkCounter(), 1502);
    EXPECT_EQ(method->stageCalls, 2);  // at links 501 and 1002
    EXPECT_FALSE(HRLink::RefinementStopped());
    // A refused child link is null.
    EXPECT_EQ(parent.CreateChildLink(s, s), nullptr);
}

TEST_F(HRLinkTest, Gathering) {
    HaarElem* s = method->AddRect(2, 0.0, 0, 1, 0, 1, true);
    HaarElem* r = method->AddRect(2, 1.0, 0, 1, 0, 1, false);
    s->B = {1, 2, 3};
    for (int kind = 0; kind < 2; ++kind) {
        std::unique_ptr<HRLink> link = kind == 0 ? std::unique_ptr<HRLink>(new HaarLink) : std::make_unique<GenLink>();
        link->from = s;
        link->to = r;
        link->transport = 0.25;
        r->gathered = {};
        link->Gather();
        link->Gather();
        EXPECT_EQ(r->gathered, (Color{0.5f, 1.0f, 1.5f})) << kind;
    }
    // A value that is not finite is reported per channel and dropped.
    ErrorLog::ResetForTesting();
    s->B = {std::numeric_limits<float>::infinity(), 2, std::numeric_limits<float>::quiet_NaN()};
    GenLink g;
    g.from = s;
    g.to = r;
    g.transport = 0.5;
    r->gathered = {};
    g.Gather();
    EXPECT_EQ(r->gathered, (Color{0, 1, 0}));
    EXPECT_TRUE(Reported(18));
    EXPECT_FALSE(Reported(19));
    EXPECT_TRUE(Reported(20));
}

// GatherTree clears what an element gathered before and gathers its links and its
// children's.
TEST_F(HRLinkTest, GatherTreeStartsFromZero) {
    HaarElem* s = method->AddRect(2, 0.0, 0, 1, 0, 1, true, {0.5f, 0.5f, 0.5f}, {1, 1, 1});
    HaarElem* r = method->AddRect(2, 1.0, 0, 1, 0, 1, false, {1, 1, 1});
    auto link = std::make_unique<HaarLink>();
    ASSERT_TRUE(link->MakeLink(s, r, nullptr, false));
    const double t = link->transport;
    r->AddLinkFront(link.release());
    s->InitRadiosity();
    r->gathered = {5, 5, 5};
    r->GatherTree();
    r->GatherTree();
    EXPECT_FLOAT_EQ(r->gathered.r, static_cast<float>(t));
}

// Final gather below the solver's leaves: best_levels 2 gives each leaf 16 gather leaves,
// each lit by the source as a point of its projected area (close to the exact point factor
// this far away); a hidden link gives nothing, a partly visible one casts a ray per leaf.
TEST_F(HRLinkTest, FinalGatherBelowTheLeaves) {
    control.bestLevels = 2;
    struct Case {
        const char* what;
        bool plate;
        double visibility;
        bool finalGatherSwitch;
    };
    const Case cases[] = {
        {"visible", false, 1.0, true},
        {"hidden", false, 0.0, true},
        {"half visible, switch off", false, 0.5, false},
        {"half visible, one ray per leaf", true, 0.5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PolygonMethod m;
        const double h = 10.0;
        HaarElem* s = m.AddRect(2, 0.0, 0, 1, 0, 1, true, {0, 0, 0}, {1, 1, 1});
        HaarElem* r = m.AddRect(2, h, 0, 1, 0, 1, false, {0.5f, 0.5f, 0.5f}, {0.1f, 0.1f, 0.1f});
        if (c.plate) m.AddRect(2, h / 2, -1, 0.5, -1, 2, true);
        m.BuildGrid();
        control.finalGather = c.finalGatherSwitch;
        auto link = std::make_unique<HaarLink>();
        link->from = s;
        link->to = r;
        link->visibility = c.visibility;
        r->AddLinkFront(link.release());
        s->InitRadiosity();
        HRElem::GatherStack stack;
        const std::int64_t before = control.rayCounter;
        r->FinalGather(stack);
        EXPECT_TRUE(stack.lists.empty());
        std::vector<HRElem*> leaves;
        SolverLeaves(*r, leaves);
        ASSERT_EQ(leaves.size(), 16u);
        for (HRElem* l : leaves) {
            auto* e = static_cast<HaarElem*>(l);
            const Vec3d p = e->center;
            // Exact point factor of the source square at this leaf's centre.
            const double exact = analytic::PointToRectCorner(1 - p.x, 1 - p.y, h) + analytic::PointToRectCorner(p.x, 1 - p.y, h) +
                                 analytic::PointToRectCorner(1 - p.x, p.y, h) + analytic::PointToRectCorner(p.x, p.y, h);
            double factor = c.visibility;
            if (c.finalGatherSwitch && c.visibility > 0.0 && c.visibility < 1.0) factor = c.plate && p.x < 0.5 ? 0.0 : 1.0;
            EXPECT_NEAR(e->color.r, 0.1 + 0.5 * exact * factor, 0.02 * 0.5 * exact) << p.x << "," << p.y;
        }
        EXPECT_EQ(control.rayCounter - before, c.finalGatherSwitch && c.visibility == 0.5 ? 16 : 0);
    }
}

}  // namespace
