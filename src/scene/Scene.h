// Scene model: the in-memory form of one scene description — its header, solution options,
// bounding box and totals, and the lights and objects (in file order) with their geometry.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "math/Color.h"
#include "math/Mat4d.h"
#include "math/Vec3d.h"

class Scene;

// Texts that the scene carries (names, paths) hold at most this many characters.
inline constexpr std::size_t kMaxSceneText = 255;

// Cuts a text to the length the scene keeps.
inline std::string CutSceneText(std::string text) {
    if (text.size() > kMaxSceneText) text.resize(kMaxSceneText);
    return text;
}

// What kind of record a SceneObject is. Every kind other than Surface is a light; whether it
// actually emits follows from its emission once the scene is processed.
enum class ObjectKind : std::uint8_t {
    Surface = 0,        // ordinary object
    Light = 1,          // light of no specific type
    PolygonLight = 2,   // light whose polygons are given inline
    LocalLight = 3,     // generated sphere
    SpotLight = 4,      // generated cup
    ParallelLight = 5,  // parallel light
};

// One polygon: four 0-based indices into the object's points; the fourth is -1 for a triangle.
using PolygonIndices = std::array<std::int32_t, 4>;

// One texture coordinate per point.
struct TexCoord {
    double u = 0.0;
    double v = 0.0;
    constexpr bool operator==(const TexCoord& o) const = default;
};

// The solution options of the scene description, read by the solver settings (which clamp
// them). The hidden fields are never set from the description; the solver takes one over
// only when it is positive, so their zero defaults keep the solver's own values.
struct SolutionControl {
    static constexpr std::uint8_t kHierarchical = 0;
    static constexpr std::uint8_t kProgressive = 1;

    std::uint8_t method = kHierarchical;
    double oppositeOffset = 0.0001;
    double colorOpacity = 1.0;
    std::uint32_t limitTime = 7200;
    bool visibility = false;
    double visError = 0.1;
    std::uint32_t quadLevel = 1;
    double patchSubdivisions = 2.0;
    double error = 0.01;
    double kFError = 0.01;
    double kAError = 0.0;
    std::uint32_t scheduledIterations = 3;
    std::uint32_t bestLevels = 0;
    // The link rules of the hierarchical method: bounded (the default) or classic.
    static constexpr std::uint8_t kClusteringBounded = 0;
    static constexpr std::uint8_t kClusteringClassic = 1;
    std::uint8_t clustering = kClusteringBounded;
    std::uint32_t hiddenField1 = 0;
    double hiddenField2 = 0.0;
    double hiddenField3 = 0.0;
    std::uint32_t hiddenField4 = 0;
    double hiddenField5 = 0.0;
    double hiddenField6 = 0.0;
};

// The scene's view of one solved mesh element that the solver hands back to an object: the
// element's 3 or 4 corners with their position, colour and, when the element's mesh carries
// them, normal and texture coordinate, and the element's own normal. The solver's element
// classes implement it; the object owns the elements it is given and deletes them through the
// virtual destructor.
class SceneElement {
public:
    virtual ~SceneElement() = default;

    // 3 for a triangle, 4 for a quadrilateral.
    virtual int CornerCount() const = 0;
    virtual Vec3d CornerPosition(int corner) const = 0;
    virtual Color CornerColor(int corner) const = 0;
    // False (and `normal` untouched) when the element's mesh carries no per-point normals.
    virtual bool CornerNormal(int corner, Vec3d& normal) const = 0;
    // False (and `uv` untouched) when the element's mesh carries no texture coordinates.
    virtual bool CornerTexture(int corner, TexCoord& uv) const = 0;
    virtual Vec3d ElementNormal() const = 0;

protected:
    SceneElement() = default;
    SceneElement(const SceneElement&) = default;
    SceneElement& operator=(const SceneElement&) = default;
};

// One light or object of the scene with its surface properties and geometry.
class SceneObject {
public:
    explicit SceneObject(Scene& owner) : scene(owner) {}
    SceneObject(const SceneObject&) = delete;
    SceneObject& operator=(const SceneObject&) = delete;

    bool IsLight() const { return kind != ObjectKind::Surface; }
    // Empties every geometry list and the solved elements; properties stay as they are.
    void ClearGeometry();

    Scene& scene;                          // the owning scene, for its options
    ObjectKind kind = ObjectKind::Surface;
    std::string name;                      // at most kMaxSceneText characters
    Color color;                           // surface colour; a light's emitted colour too
    Mat4d transform = Mat4d::Identity();   // row-major, applied to row vectors (x, y, z, 1)
    bool reverseWinding = false;
    Color luminance;                       // light emitted by a Surface
    double intensity = 1.0;
    double reflectance = 0.65;
    double lux = 1.0;
    Color emission;                        // emitted colour used by the solver
    Vec3d boxMin{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                 std::numeric_limits<double>::infinity()};
    Vec3d boxMax{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                 -std::numeric_limits<double>::infinity()};
    bool doubleSided = false;
    bool hasTransform = false;             // transform differs from the identity
    bool castShadows = false;
    bool solve = false;                    // receives a solution and is written out
    std::string geometryFile;              // FACT file holding the geometry
    std::uint32_t geometryIndex = 0;       // byte offset of the group; 0 = no file geometry
    double radius = 1.0;                   // sphere or cup radius
    double outerAngle = 1.0;               // cup angles, degrees
    double innerAngle = 1.0;
    Color outerColor;
    Color innerColor;

    std::vector<Vec3d> points;
    std::vector<Vec3d> normals;            // one per point
    std::vector<Vec3d> polygonNormals;     // one per polygon
    std::vector<PolygonIndices> polygons;
    std::vector<Color> vertexColors;       // solved colour per point
    std::vector<std::uint32_t> polygonColorIndices;  // one per polygon when the table is used
    std::vector<Color> polygonColorTable;
    std::vector<Color> reflectances;       // one per polygon, or one for the whole object
    std::vector<TexCoord> textureVertices; // one per point
    std::vector<std::unique_ptr<SceneElement>> elements;  // solved elements, after solving
};

// The one scene of a run. It owns its objects; their order is the order of processing,
// solving and writing. Objects refer back to the scene, so a scene is neither copied nor moved.
class Scene {
public:
    Scene() = default;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Appends a new object of the given kind, owned by this scene, and returns it.
    SceneObject& AddObject(ObjectKind kind);

    std::string name;
    std::uint32_t version = 0;             // only 1000 is accepted by validation
    std::uint32_t solutionId = 0;
    SolutionControl solutionControl;
    std::string solutionFile;              // path of the solution file to write
    Vec3d boxMin{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                 std::numeric_limits<double>::infinity()};
    Vec3d boxMax{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                 -std::numeric_limits<double>::infinity()};
    double maxExtent = 1.0;                // the scale of normalised coordinates
    std::uint32_t totalPolygons = 0;
    std::uint32_t totalPoints = 0;
    std::uint32_t totalNormals = 0;
    std::uint32_t totalPolygonNormals = 0;
    std::uint32_t totalTextureVertices = 0;
    std::uint32_t totalFileObjects = 0;
    std::uint32_t totalObjects = 0;
    std::uint32_t totalSolvedSurfaces = 0;
    std::uint32_t totalSpotLights = 0;
    std::vector<std::unique_ptr<SceneObject>> objects;
};
