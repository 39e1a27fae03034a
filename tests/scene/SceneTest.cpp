// Tests of the scene model: the defaults of the scene, its objects and its solution options,
// object ownership and order, and the text length limit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>

#include "scene/Scene.h"

namespace {

// Checks the scene model's starting state and ownership rules: the defaults of Scene,
// SolutionControl and SceneObject, the numeric values of ObjectKind and which kinds count as
// lights, and the order and back-reference of objects made by AddObject. It also checks that
// objects and their elements are destroyed through the owning scene, and that CutSceneText caps
// text at 255 characters. CountedElement is a minimal SceneElement that bumps a counter owned by
// the test each time one is destroyed, which makes deletions countable. Every test builds its own
// Scene, so the tests share no state. kInf describes the inverted empty bounding box: min at
// +infinity, max at -infinity.
constexpr double kInf = std::numeric_limits<double>::infinity();

// A solved element that counts its destructions, to see who deletes it.
class CountedElement : public SceneElement {
public:
    // Holds a pointer to a counter owned by the test, so that counter must outlive every element
    // made with it.
    explicit CountedElement(int* destroyed) : destroyed_(destroyed) {}
    // The only behaviour the tests look at: each destruction adds one to the counter.
    ~CountedElement() override { ++*destroyed_; }
    // The geometry overrides return fixed answers that satisfy the abstract interface; none of
    // them are checked here.
    int CornerCount() const override { return 3; }
    Vec3d CornerPosition(int corner) const override { return {double(corner), 0.0, 0.0}; }
    Color CornerColor(int) const override { return {}; }
    bool CornerNormal(int, Vec3d&) const override { return false; }
    bool CornerTexture(int, TexCoord&) const override { return false; }
    Vec3d ElementNormal() const override { return {0.0, 0.0, 1.0}; }

private:
    int* destroyed_;
};

TEST(SceneTest, SceneDefaults) {
    Scene scene;
    EXPECT_EQ(scene.name, "");
    EXPECT_EQ(scene.version, 0u);
    EXPECT_EQ(scene.solutionId, 0u);
    EXPECT_EQ(scene.solutionFile, "");
    // An empty scene box is inverted, with min at +infinity and max at -infinity.
    EXPECT_EQ(scene.boxMin, Vec3d(kInf, kInf, kInf));
    EXPECT_EQ(scene.boxMax, Vec3d(-kInf, -kInf, -kInf));
    EXPECT_EQ(scene.maxExtent, 1.0);
    // Gathers every counter so that one loop can check they all start at zero.
    const std::uint32_t totals[] = {scene.totalPolygons,       scene.totalPoints,
                                    scene.totalNormals,        scene.totalPolygonNormals,
                                    scene.totalTextureVertices, scene.totalFileObjects,
                                    scene.totalObjects,        scene.totalSolvedSurfaces,
                                    scene.totalSpotLights};
    for (std::uint32_t total : totals) EXPECT_EQ(total, 0u);
    EXPECT_TRUE(scene.objects.empty());
}

TEST(SceneTest, SolutionControlDefaults) {
    const SolutionControl c;
    struct Case {
        const char* field;
        double actual;
        double expected;
    };
    // Each field is converted to double so that one table can hold integer, flag and
    // floating-point defaults. The field name labels any failure.
    const Case cases[] = {
        {"method", double(c.method), 0.0},
        {"oppositeOffset", c.oppositeOffset, 0.0001},
        {"colorOpacity", c.colorOpacity, 1.0},
        {"limitTime", double(c.limitTime), 7200.0},
        {"visibility", double(c.visibility), 0.0},
        {"visError", c.visError, 0.1},
        {"quadLevel", double(c.quadLevel), 1.0},
        {"patchSubdivisions", c.patchSubdivisions, 2.0},
        {"error", c.error, 0.01},
        {"kFError", c.kFError, 0.01},
        {"kAError", c.kAError, 0.0},
        {"scheduledIterations", double(c.scheduledIterations), 3.0},
        {"bestLevels", double(c.bestLevels), 0.0},
        {"hiddenField1", double(c.hiddenField1), 0.0},
        {"hiddenField2", c.hiddenField2, 0.0},
        {"hiddenField3", c.hiddenField3, 0.0},
        {"hiddenField4", double(c.hiddenField4), 0.0},
        {"hiddenField5", c.hiddenField5, 0.0},
        {"hiddenField6", c.hiddenField6, 0.0},
    };
    for (const Case& k : cases) EXPECT_EQ(k.actual, k.expected) << k.field;
    // The default method of 0 is therefore kHierarchical.
    EXPECT_EQ(SolutionControl::kHierarchical, 0);
    EXPECT_EQ(SolutionControl::kProgressive, 1);
}

TEST(SceneTest, ObjectDefaults) {
    Scene scene;
    const SceneObject o(scene);
    // An object keeps a reference to the scene it was made for.
    EXPECT_EQ(&o.scene, &scene);
    EXPECT_EQ(o.kind, ObjectKind::Surface);
    EXPECT_FALSE(o.IsLight());
    EXPECT_EQ(o.name, "");
    for (const Color& c : {o.color, o.luminance, o.emission, o.outerColor, o.innerColor})
        EXPECT_EQ(c, Color(0, 0, 0));
    // transform defaults to the 4 x 4 identity.
    for (int r = 0; r < 4; ++r)
        for (int col = 0; col < 4; ++col) EXPECT_EQ(o.transform(r, col), r == col ? 1.0 : 0.0);
    struct Case {
        const char* field;
        double actual;
        double expected;
    };
    const Case cases[] = {
        {"intensity", o.intensity, 1.0},     {"reflectance", o.reflectance, 0.65},
        {"lux", o.lux, 1.0},                 {"radius", o.radius, 1.0},
        {"outerAngle", o.outerAngle, 1.0},   {"innerAngle", o.innerAngle, 1.0},
        {"geometryIndex", double(o.geometryIndex), 0.0},
        {"reverseWinding", double(o.reverseWinding), 0.0},
        {"doubleSided", double(o.doubleSided), 0.0},
        {"hasTransform", double(o.hasTransform), 0.0},
        {"castShadows", double(o.castShadows), 0.0},
        {"solve", double(o.solve), 0.0},
    };
    for (const Case& k : cases) EXPECT_EQ(k.actual, k.expected) << k.field;
    EXPECT_EQ(o.boxMin, Vec3d(kInf, kInf, kInf));
    EXPECT_EQ(o.boxMax, Vec3d(-kInf, -kInf, -kInf));
    EXPECT_EQ(o.geometryFile, "");
    EXPECT_TRUE(o.points.empty() && o.normals.empty() && o.polygonNormals.empty() &&
                o.polygons.empty() && o.vertexColors.empty() && o.polygonColorIndices.empty() &&
                o.polygonColorTable.empty() && o.reflectances.empty() &&
                o.textureVertices.empty() && o.elements.empty());
}

TEST(SceneTest, ObjectKindValues) {
    const std::pair<ObjectKind, int> kinds[] = {
        {ObjectKind::Surface, 0},    {ObjectKind::Light, 1},     {ObjectKind::PolygonLight, 2},
        {ObjectKind::LocalLight, 3}, {ObjectKind::SpotLight, 4}, {ObjectKind::ParallelLight, 5}};
    // Every kind other than Surface (value 0) counts as a light.
    for (auto [kind, value] : kinds) {
        EXPECT_EQ(static_cast<int>(kind), value);
        Scene scene;
        SceneObject o(scene);
        o.kind = kind;
        EXPECT_EQ(o.IsLight(), value != 0) << value;
    }
    // ObjectKind is checked at compile time to occupy one byte.
    static_assert(sizeof(ObjectKind) == 1);
}

TEST(SceneTest, AddObjectKeepsOrderAndOwner) {
    Scene scene;
    const ObjectKind kinds[] = {ObjectKind::Light, ObjectKind::Surface, ObjectKind::SpotLight};
    // Each name is the kind's numeric value (Light 1, Surface 0, SpotLight 4), so the loop below
    // can check order by name as well as by kind.
    for (ObjectKind k : kinds) scene.AddObject(k).name = std::to_string(int(k));
    ASSERT_EQ(scene.objects.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(scene.objects[i]->kind, kinds[i]);
        EXPECT_EQ(scene.objects[i]->name, std::to_string(int(kinds[i])));
        EXPECT_EQ(&scene.objects[i]->scene, &scene);
    }
}

TEST(SceneTest, DestroyingTheSceneDestroysObjectsAndTheirElements) {
    int destroyed = 0;
    {
        Scene scene;
        // Object i receives i + 1 elements, so 1 + 2 + 3 = 6 elements in all.
        for (int i = 0; i < 3; ++i) {
            SceneObject& o = scene.AddObject(ObjectKind::Surface);
            for (int e = 0; e <= i; ++e) o.elements.push_back(std::make_unique<CountedElement>(&destroyed));
        }
        EXPECT_EQ(destroyed, 0);
        scene.objects[1]->elements.clear();  // an object can drop its elements early
        // Object 1 held two elements, and clear destroyed both.
        EXPECT_EQ(destroyed, 2);
    }
    // Leaving the scope destroys the remaining 1 + 3 elements, bringing the total to 6.
    EXPECT_EQ(destroyed, 6);
    // Scene can be neither copied nor moved, and SceneObject cannot be copy-constructed. Both are
    // checked at compile time.
    static_assert(!std::is_copy_constructible_v<Scene> && !std::is_move_constructible_v<Scene>);
    static_assert(!std::is_copy_constructible_v<SceneObject>);
}

TEST(SceneTest, CutSceneTextKeepsAtMost255Characters) {
    const struct {
        std::size_t length;
        std::size_t kept;
    } cases[] = {{0, 0}, {1, 1}, {254, 254}, {255, 255}, {256, 255}, {10000, 255}};
    // Lengths around the cap: 254 and 255 are kept whole, 256 and 10000 are cut to 255, and empty
    // stays empty.
    for (auto c : cases) {
        std::string text;
        // The text cycles through a to z, so comparing with the prefix would catch a slice taken
        // from anywhere else.
        for (std::size_t i = 0; i < c.length; ++i) text.push_back(char('a' + i % 26));
        const std::string cut = CutSceneText(text);
        EXPECT_EQ(cut.size(), c.kept) << c.length;
        EXPECT_EQ(cut, text.substr(0, c.kept));
    }
}

}  // namespace
