// Tests of the progressive method's bookkeeping: patches and receivers, the element kinds,
// the unshot light, the progress text, dark scenes, receivers that reflect nothing, and the
// refusal of meshes too fine for the memory.
#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <string>

#include "rad/HProgRad.h"
#include "rad/HierGrid.h"
#include "rad/PhysicsScenes.h"
#include "rad/RadControl.h"
#include "rad/SolverFixture.h"
#include "report/ErrorLog.h"
#include "report/ProgressMonitor.h"
#include "scene/Scene.h"
#include "scene/SceneUtilities.h"

namespace {

using physics::Rect;
using physics::SceneSpec;
using physics::Surface;

// The fixture supplies the `control` settings object; each test sets its fields before SetScene,
// because the method reads them while meshing and solving.
class HProgRadTest : public SolverFixture<> {};

// A lamp over a floor, inside nothing: light that leaves the pair is lost.
SceneSpec LampOverFloor(const Color& lampEmission, const Color& floorColor) {
    SceneSpec spec;
    Surface lamp;
    lamp.name = "lamp";
    // A 0.4 x 0.4 panel one unit above the middle of the unit floor; with this edge order it faces
    // the floor.
    lamp.quads = {Rect({0.3, 0.3, 1.0}, {0, 0.4, 0}, {0.4, 0, 0})};  // faces -z
    lamp.emission = lampEmission;
    Surface floor;
    floor.name = "floor";
    // A 2 x 2 split, so the floor starts as four quads. With reflectance 1.0, floorColor alone
    // sets how much it reflects, and a black colour makes it reflect nothing.
    floor.quads = physics::Split(Rect({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), 2, 2);  // faces +z
    floor.color = floorColor;
    floor.reflectance = 1.0;
    spec.surfaces = {lamp, floor};
    return spec;
}

// Tests ASSERT on the result, so a scene that fails processing or validation never reaches a
// method.
bool Prepare(const SceneSpec& spec, Scene& scene) {
    physics::BuildScene(spec, scene);
    return SceneUtilities::ProcessObjects(scene) && SceneUtilities::ValidateSceneGeometry(scene);
}

TEST_F(HProgRadTest, PatchesReceiversAndUnshotLightAddUp) {
    // Both element kinds run the same checks. hierElements false selects the grid elements, whose
    // TypeName is "hgrid".
    for (bool grids : {false, true}) {
        SCOPED_TRACE(grids ? "grid elements" : "quadtree elements");
        control.hierElements = !grids;
        // A small kFError, so Solve is expected to split the receivers against the nearby lamp.
        control.kFError = 1e-3;
        Scene scene;
        ASSERT_TRUE(Prepare(LampOverFloor({2, 2, 2}, {0.5f, 0.5f, 0.5f}), scene));
        HProgRad method;
        ASSERT_TRUE(method.SetScene(scene));
        for (const auto& e : method.Elements()) EXPECT_STREQ(e->TypeName(), grids ? "hgrid" : "hier");
        // The patches tile every element; each receiver lies in the patch the map names.
        double elementArea = 0.0, patchArea = 0.0, receiverArea = 0.0;
        for (const auto& e : method.Elements()) elementArea += e->area;
        for (const HierElem* p : method.Patches()) patchArea += p->area;
        for (const HierElem* r : method.Receivers()) receiverArea += r->area;
        EXPECT_NEAR(patchArea, elementArea, 1e-12);
        EXPECT_NEAR(receiverArea, elementArea, 1e-12);
        ASSERT_EQ(method.ReceiverPatches().size(), method.Receivers().size());
        const std::size_t initialReceivers = method.Receivers().size();

        EXPECT_TRUE(method.Solve());
        EXPECT_GT(method.Receivers().size(), initialReceivers);  // refined against the lamp
        receiverArea = 0.0;
        for (const HierElem* r : method.Receivers()) receiverArea += r->area;
        // The tolerance is looser than the 1e-12 before the solve because the refined receivers
        // sum many more small areas.
        EXPECT_NEAR(receiverArea, elementArea, 1e-9);
        // The unshot light of each patch is what its receivers gathered and it has not shot
        // yet: a patch that never shot holds exactly the area mean of its receivers' light.
        const auto& patches = method.Patches();
        // Area-weighted green radiosity of the receivers, summed into the patch that
        // ReceiverPatches names for each one.
        std::vector<double> gathered(patches.size(), 0.0);
        for (std::size_t i = 0; i < method.Receivers().size(); ++i) {
            const auto p = static_cast<std::size_t>(method.ReceiverPatches()[i]);
            gathered[p] += method.ReceiverRadiosity()[i].g * method.Receivers()[i]->area;
        }
        for (std::size_t p = 0; p < patches.size(); ++p) {
            const double u = method.UnshotRadiosity()[p].g;
            EXPECT_GE(u, -1e-6);
            // What a patch has not shot yet came from its receivers' light.
            if (patches[p]->ObjectEmission().g == 0.0f) {
                EXPECT_LE(u * patches[p]->area, gathered[p] * (1.0 + 1e-5) + 1e-12);
            }
        }
        // Converged: the largest unshot energy is below the error fraction of the first, and
        // the progress says so.
        double largest = 0.0;
        // Convergence is measured against the first iteration's largest energy, scaled by
        // control.error, not against an absolute level.
        for (std::size_t p = 0; p < patches.size(); ++p) largest = std::max(largest, method.Energy(p));
        EXPECT_LE(largest, control.error * method.FirstMaxEnergy());
        EXPECT_EQ(ProgressMonitor::FieldText(ProgressMonitor::Field::CurrentTask), "Solved: 100.00%");
        // A progressive solve keeps no link count, so the Links field shows a dash.
        EXPECT_EQ(ProgressMonitor::FieldText(ProgressMonitor::Field::Links), "-");
        EXPECT_EQ(ProgressMonitor::TaskBar().position, 100);
        EXPECT_STREQ(ErrorLog::LastMessage(), "");
    }
}

// A lamp that emits nothing gives nothing to shoot, so the test expects Solve to stop after one
// iteration with no rays cast and every final colour exactly zero, with or without the ambient
// term.
TEST_F(HProgRadTest, ScenesWhoseLightsAreDarkEndCleanly) {
    for (bool ambient : {false, true}) {
        control.ambient = ambient;
        Scene scene;
        ASSERT_TRUE(Prepare(LampOverFloor({0, 0, 0}, {0.5f, 0.5f, 0.5f}), scene));
        HProgRad method;
        ASSERT_TRUE(method.SetScene(scene));
        EXPECT_TRUE(method.Solve());
        EXPECT_EQ(method.Iteration(), 1);
        EXPECT_EQ(method.Control().rayCounter, 0);
        EXPECT_EQ(ProgressMonitor::FieldText(ProgressMonitor::Field::CurrentTask), "Solved: 100.00%");
        const auto finals = method.GetFinalElements();
        ASSERT_FALSE(finals.empty());
        for (const auto& f : finals) {
            for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(f->color[ch], 0.0f);
        }
        EXPECT_STREQ(ErrorLog::LastMessage(), "");
    }
}

// The floor is the second surface, object index 1. With a black colour its receivers must hold
// exactly zero, not merely a small value.
TEST_F(HProgRadTest, AReceiverThatReflectsNothingGetsNoLight) {
    Scene scene;
    ASSERT_TRUE(Prepare(LampOverFloor({2, 2, 2}, {0.0f, 0.0f, 0.0f}), scene));
    HProgRad method;
    ASSERT_TRUE(method.SetScene(scene));
    EXPECT_TRUE(method.Solve());
    for (std::size_t i = 0; i < method.Receivers().size(); ++i) {
        if (method.Receivers()[i]->objectIndex != 1) continue;
        EXPECT_EQ(method.ReceiverRadiosity()[i], Color{});
    }
}

TEST_F(HProgRadTest, TheAmbientTermIsZeroUnlessAskedFor) {
    for (bool ambient : {false, true}) {
        control.ambient = ambient;
        // Capping at two iterations stops the solve early, so unshot light remains for the ambient
        // term to reflect.
        control.iterationCap = 2;
        Scene scene;
        ASSERT_TRUE(Prepare(LampOverFloor({2, 2, 2}, {0.5f, 0.5f, 0.5f}), scene));
        HProgRad method;
        ASSERT_TRUE(method.SetScene(scene));
        EXPECT_TRUE(method.Solve());
        EXPECT_EQ(method.Iteration(), 2);
        if (ambient) {
            EXPECT_GT(method.Ambient().g, 0.0f);
        } else {
            EXPECT_EQ(method.Ambient(), Color{});
        }
    }
}

TEST_F(HProgRadTest, ElementsForMoreReceiversThanTheMemoryHoldsAreRefused) {
    for (bool grids : {false, true}) {
        SCOPED_TRACE(grids ? "grid elements" : "quadtree elements");
        // Clearing the log first means the search below can only find a message from this
        // SetScene.
        ErrorLog::ResetForTesting();
        control.hierElements = !grids;
        // Subdivision counts of 5000 ask for more receivers than memory holds. SetScene must throw
        // bad_alloc and leave no patches behind. The logged routine differs by element kind.
        control.patchSubdivisions = 5000.0;
        control.elementSubdivisions = 5000.0;
        Scene scene;
        ASSERT_TRUE(Prepare(LampOverFloor({2, 2, 2}, {0.5f, 0.5f, 0.5f}), scene));
        HProgRad method;
        EXPECT_THROW(method.SetScene(scene), std::bad_alloc);
        EXPECT_TRUE(method.Patches().empty());
        EXPECT_NE(ErrorLog::ReportText().find(grids ? "[153] GridBase::Mesh" : "[139] HProgRad::NewMesh"),
                  std::string::npos);
    }
}

TEST_F(HProgRadTest, DisplayElementsAreTheReceiversOrTheirOutputPolygons) {
    Scene scene;
    ASSERT_TRUE(Prepare(LampOverFloor({2, 2, 2}, {0.5f, 0.5f, 0.5f}), scene));
    HProgRad method;
    ASSERT_TRUE(method.SetScene(scene));
    EXPECT_TRUE(method.Solve());
    // With expand off, the displayed elements are the receivers themselves. With it on, there is
    // one output polygon per final element, and together they cover the same area as the
    // receivers.
    control.expand = false;
    EXPECT_EQ(*method.GetElements(), method.Receivers());
    control.expand = true;
    const std::vector<HierElem*> shown = *method.GetElements();
    EXPECT_EQ(shown.size(), method.GetFinalElements().size());
    double area = 0.0, total = 0.0;
    for (const HierElem* e : shown) area += e->area;
    for (const HierElem* r : method.Receivers()) total += r->area;
    EXPECT_NEAR(area, total, 1e-9);
}

}  // namespace
