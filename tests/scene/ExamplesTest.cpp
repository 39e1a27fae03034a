// Tests of the bundled example scenes: every folder under examples/ loads, validates and
// processes cleanly from a copy in a fresh temporary folder, and the generated examples have
// the shape they claim (surfaces facing into free space, room walls facing in, lights down).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "report/ErrorLog.h"
#include "report/ProgressMonitor.h"
#include "scene/RCNParser.h"
#include "scene/Scene.h"
#include "scene/SceneUtilities.h"
#include "scene/ExampleFolder.h"

namespace fs = std::filesystem;

namespace {

using examples::ExampleFolder;
using examples::ExampleFolders;
using examples::LoadAndProcess;

const SceneObject* Find(const Scene& scene, const std::string& name) {
    for (const auto& o : scene.objects)
        if (o->name == name) return o.get();
    return nullptr;
}

Vec3d Centroid(const SceneObject& o, const PolygonIndices& p) {
    const int n = p[3] < 0 ? 3 : 4;
    Vec3d c;
    for (int k = 0; k < n; ++k) c += o.points[std::size_t(p[std::size_t(k)])];
    return c / n;
}

// Does the ray from `origin` along `dir` cross the triangle (a, b, c)? (Moeller-Trumbore.)
bool RayHitsTriangle(const Vec3d& origin, const Vec3d& dir, const Vec3d& a, const Vec3d& b, const Vec3d& c) {
    const Vec3d e1 = b - a, e2 = c - a;
    const Vec3d q = Cross(dir, e2);
    const double det = Dot(e1, q);
    if (std::abs(det) < 1e-18) return false;
    const Vec3d s = origin - a;
    const double u = Dot(s, q) / det;
    if (u < 0.0 || u > 1.0) return false;
    const Vec3d r = Cross(s, e1);
    const double v = Dot(dir, r) / det;
    if (v < 0.0 || u + v > 1.0) return false;
    return Dot(e2, r) / det > 0.0;
}

// Number of the object's polygons that a ray from `origin` along `dir` crosses: odd inside a
// closed solid, even outside it.
int Crossings(const SceneObject& o, const Vec3d& origin, const Vec3d& dir) {
    int count = 0;
    for (const auto& p : o.polygons) {
        const Vec3d& a = o.points[std::size_t(p[0])];
        count += RayHitsTriangle(origin, dir, a, o.points[std::size_t(p[1])], o.points[std::size_t(p[2])]);
        if (p[3] >= 0) count += RayHitsTriangle(origin, dir, a, o.points[std::size_t(p[2])], o.points[std::size_t(p[3])]);
    }
    return count;
}

TEST(ExamplesTest, EveryExampleLoadsValidatesAndProcessesCleanly) {
    const std::vector<std::string> names = ExampleFolders();
    ASSERT_GE(names.size(), 2u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ExampleFolder folder(name);
        ASSERT_TRUE(folder.Ok());
        Scene scene;
        ASSERT_TRUE(LoadAndProcess(scene)) << ErrorLog::ReportText();
        EXPECT_EQ(ErrorLog::ReportText(), "");
        ASSERT_FALSE(scene.objects.empty());
        EXPECT_GT(scene.maxExtent, 0.0);
        for (const auto& o : scene.objects) {
            SCOPED_TRACE(o->name);
            EXPECT_FALSE(o->polygons.empty());
            for (const Vec3d& p : o->points)
                for (int i = 0; i < 3; ++i) EXPECT_LE(std::abs(p[i]), 0.5 + 1e-9);
            for (const Vec3d& n : o->polygonNormals) EXPECT_NEAR(n.Length(), 1.0, 1e-9);
            for (const Vec3d& n : o->normals) EXPECT_TRUE(std::isfinite(n.Length()));
        }
    }
}

struct ExpectedExample {
    const char* folder;
    std::size_t objectCount;                 // after processing
    std::set<std::string> roomSurfaces;      // face the room's centre
    std::set<std::string> solids;            // face out of their own volume
    std::map<std::string, std::size_t> polygonCounts;
};

TEST(ExamplesTest, GeneratedExamplesHaveTheirShape) {
    const ExpectedExample cases[] = {
        {"cornell",
         8,
         {"floor", "ceiling", "back wall", "left wall", "right wall"},
         {"short block", "tall block"},
         {{"floor", 1}, {"left wall", 1}, {"short block", 5}, {"tall block", 5}, {"ceiling light", 1}}},
        {"room",
         12,  // the two spot lights each gain a cylinder
         {"floor", "ceiling", "walls"},
         {"table", "sofa", "cabinet"},
         {{"walls", 4}, {"table", 6 + 4 * 4}, {"sofa", 4 + 4 + 1}, {"cabinet", 5}, {"screen", 2}, {"rug", 4}}},
    };
    for (const ExpectedExample& c : cases) {
        SCOPED_TRACE(c.folder);
        ExampleFolder folder(c.folder);
        ASSERT_TRUE(folder.Ok());
        Scene scene;
        ASSERT_TRUE(LoadAndProcess(scene)) << ErrorLog::ReportText();
        EXPECT_EQ(scene.objects.size(), c.objectCount);
        SceneUtilities::CountTotals(scene);
        EXPECT_EQ(scene.totalFileObjects, c.roomSurfaces.size() + c.solids.size() + (c.folder == std::string("room")));

        for (const auto& [name, count] : c.polygonCounts) {
            const SceneObject* o = Find(scene, name);
            ASSERT_NE(o, nullptr) << name;
            EXPECT_EQ(o->polygons.size(), count) << name;
        }
        // Everything lies inside the room, so the room's centre is the normalised origin.
        for (const std::string& name : c.roomSurfaces) {
            const SceneObject* o = Find(scene, name);
            ASSERT_NE(o, nullptr) << name;
            for (std::size_t i = 0; i < o->polygons.size(); ++i)
                EXPECT_GT(Dot(o->polygonNormals[i], -Centroid(*o, o->polygons[i])), 0.0) << name << " polygon " << i;
        }
        // Just in front of each face of a solid is free space: a ray from there, leaving the
        // face (slightly tilted, to miss every edge), crosses the solid's own surface an even
        // number of times. A face turned inwards would start it inside: an odd number.
        for (const std::string& name : c.solids) {
            const SceneObject* o = Find(scene, name);
            ASSERT_NE(o, nullptr) << name;
            for (std::size_t i = 0; i < o->polygons.size(); ++i) {
                const Vec3d n = o->polygonNormals[i];
                const Vec3d front = Centroid(*o, o->polygons[i]) + n * 1e-4;
                const Vec3d dir = (n + Vec3d(0.0013, 0.0021, 0.0017)).Normalized();
                EXPECT_EQ(Crossings(*o, front, dir) % 2, 0) << name << " polygon " << i;
                // The same ray started just behind the face starts inside.
                EXPECT_EQ(Crossings(*o, front - n * 2e-4, dir) % 2, 1) << name << " polygon " << i;
            }
        }
    }
}

TEST(ExamplesTest, ExampleLightsShineDownIntoTheRoom) {
    {
        ExampleFolder folder("cornell");
        ASSERT_TRUE(folder.Ok());
        Scene scene;
        ASSERT_TRUE(LoadAndProcess(scene)) << ErrorLog::ReportText();
        const SceneObject* light = Find(scene, "ceiling light");
        ASSERT_NE(light, nullptr);
        EXPECT_EQ(light->kind, ObjectKind::PolygonLight);
        EXPECT_NEAR(light->polygonNormals[0].y, -1.0, 1e-12);
        EXPECT_GT(light->emission.r, 0.0f);
        // Red on the left (+x), green on the right.
        const SceneObject* left = Find(scene, "left wall");
        const SceneObject* right = Find(scene, "right wall");
        ASSERT_TRUE(left && right);
        EXPECT_GT(left->reflectances[0].r, 4 * left->reflectances[0].g);
        EXPECT_GT(right->reflectances[0].g, 2 * right->reflectances[0].r);
        EXPECT_GT(left->points[0].x, 0.4);
        EXPECT_LT(right->points[0].x, -0.4);
    }
    {
        ExampleFolder folder("room");
        ASSERT_TRUE(folder.Ok());
        Scene scene;
        ASSERT_TRUE(LoadAndProcess(scene)) << ErrorLog::ReportText();
        int bulbs = 0, cylinders = 0;
        for (const auto& o : scene.objects) {
            if (o->name == "cup_light_bulb") {
                ++bulbs;
                EXPECT_GT(o->emission.r, 0.0f);
                for (const Vec3d& n : o->polygonNormals) EXPECT_NEAR(n.y, -1.0, 1e-12);
                // Under the ceiling (y = 1.4 / 6 once normalised) and above the furniture.
                for (const Vec3d& p : o->points) EXPECT_LT(p.y, 1.4 / 6.0);
                EXPECT_GT(o->points[0].y, 0.15);
            }
            if (o->name == "cup_light_cylinder") {
                ++cylinders;
                EXPECT_EQ(o->emission, Color());
            }
        }
        EXPECT_EQ(bulbs, 2);
        EXPECT_EQ(cylinders, 2);
        // The cylinder follows its bulb: its upper rim is the bulb's rim.
        const SceneObject* bulb = Find(scene, "cup_light_bulb");
        const SceneObject* cylinder = Find(scene, "cup_light_cylinder");
        ASSERT_TRUE(bulb && cylinder);
        EXPECT_NEAR((cylinder->points[0] - bulb->points[1]).Length(), 0.0, 1e-12);
        // The rug keeps its two colours, one per polygon.
        const SceneObject* rug = Find(scene, "rug");
        ASSERT_NE(rug, nullptr);
        ASSERT_EQ(rug->reflectances.size(), 4u);
        EXPECT_EQ(rug->reflectances[0], rug->reflectances[3]);
        EXPECT_NE(rug->reflectances[0], rug->reflectances[1]);
    }
}

}  // namespace
