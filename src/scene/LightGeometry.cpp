// Generated light geometry: geodesic level cache, sphere and parallel-light generators.
#include "scene/LightGeometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <new>
#include <vector>

#include "report/ErrorLog.h"
#include "scene/Scene.h"

namespace {

struct GeodesicLevel {
    std::uint32_t vertexCount = 0;
    std::uint32_t faceCount = 0;
    std::uint32_t edgeCount = 0;
    std::vector<Vec3d> vertices;                     // unit length
    std::vector<std::array<std::int32_t, 4>> faces;  // first three corners used
};

// The cache is used by the run's worker thread only.
std::vector<GeodesicLevel> gLevels;
int gCurrentLevel = 0;

// Icosahedron coordinates: X and Z are the two distinct coordinate magnitudes of a unit
// icosahedron whose vertices lie on the three coordinate rectangles.
const double kX = std::sqrt(2.0 / (5.0 + std::sqrt(5.0)));
const double kZ = std::sqrt(2.0 / (5.0 - std::sqrt(5.0)));

constexpr std::int32_t kIcosahedronFaces[20][3] = {
    {0, 4, 1},  {0, 9, 4},  {9, 5, 4},  {4, 5, 8},  {4, 8, 1},  {8, 10, 1}, {8, 3, 10},
    {5, 3, 8},  {5, 2, 3},  {2, 7, 3},  {7, 10, 3}, {7, 6, 10}, {7, 11, 6}, {11, 0, 6},
    {0, 1, 6},  {6, 1, 10}, {9, 0, 11}, {9, 11, 2}, {9, 2, 5},  {7, 2, 11}};

GeodesicLevel MakeIcosahedron() {
    GeodesicLevel level;
    level.vertices = {{-kX, 0.0, kZ}, {kX, 0.0, kZ},   {-kX, 0.0, -kZ}, {kX, 0.0, -kZ},
                      {0.0, kZ, kX},  {0.0, kZ, -kX},  {0.0, -kZ, kX},  {0.0, -kZ, -kX},
                      {kZ, kX, 0.0},  {-kZ, kX, 0.0},  {kZ, -kX, 0.0},  {-kZ, -kX, 0.0}};
    level.faces.reserve(20);
    for (const auto& f : kIcosahedronFaces) level.faces.push_back({f[0], f[1], f[2], -1});
    level.vertexCount = 12;
    level.faceCount = 20;
    level.edgeCount = 30;
    return level;
}

// The midpoint of a and b pushed out onto the unit sphere, rounded as single precision:
// the sum and its length are rounded to float before the division.
Vec3d SphereMidpoint(const Vec3d& a, const Vec3d& b) {
    const float x = static_cast<float>(a.x + b.x);
    const float y = static_cast<float>(a.y + b.y);
    const float z = static_cast<float>(a.z + b.z);
    const double dx = x, dy = y, dz = z;
    const float length = static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
    return {static_cast<double>(x / length), static_cast<double>(y / length),
            static_cast<double>(z / length)};
}

GeodesicLevel Subdivide(const GeodesicLevel& from) {
    GeodesicLevel next;
    next.vertices.reserve(std::size_t(from.vertexCount) + from.edgeCount);
    next.faces.reserve(std::size_t(from.faceCount) * 4);
    next.vertices = from.vertices;

    // Each edge gets one midpoint, whichever direction it is met in.
    std::map<std::int32_t, std::map<std::int32_t, std::int32_t>> midpoints;
    auto midpoint = [&](std::int32_t a, std::int32_t b) {
        auto& row = midpoints[a];
        auto found = row.find(b);
        if (found != row.end()) return found->second;
        const auto index = static_cast<std::int32_t>(next.vertices.size());
        next.vertices.push_back(SphereMidpoint(from.vertices[std::size_t(a)], from.vertices[std::size_t(b)]));
        row[b] = index;
        midpoints[b][a] = index;
        return index;
    };

    for (const auto& f : from.faces) {
        const std::int32_t a = f[0], b = f[1], c = f[2];
        const std::int32_t ab = midpoint(a, b);
        const std::int32_t bc = midpoint(b, c);
        const std::int32_t ca = midpoint(c, a);
        next.faces.push_back({ab, bc, ca, -1});
        next.faces.push_back({a, ab, ca, -1});
        next.faces.push_back({b, bc, ab, -1});
        next.faces.push_back({c, ca, bc, -1});
    }
    next.vertexCount = from.vertexCount + from.edgeCount;
    next.faceCount = from.faceCount * 4;
    next.edgeCount = from.faceCount * 3 + from.edgeCount * 2;
    return next;
}

const GeodesicLevel* Current() {
    if (gCurrentLevel < 0 || gCurrentLevel >= static_cast<int>(gLevels.size())) return nullptr;
    return &gLevels[std::size_t(gCurrentLevel)];
}

}  // namespace

void CreateGeodesic(int level, int deepest) {
    level = std::clamp(level, 0, kMaxGeodesicLevel);
    deepest = std::clamp(std::max(deepest, level), 0, kMaxGeodesicLevel);
    gCurrentLevel = level;

    if (gLevels.empty()) {
        try {
            gLevels.push_back(MakeIcosahedron());
        } catch (const std::bad_alloc&) {
            ErrorLog::Report(126);
            gLevels.clear();
            throw;
        }
    }
    while (static_cast<int>(gLevels.size()) < deepest + 1) {
        try {
            GeodesicLevel next = Subdivide(gLevels.back());
            gLevels.push_back(std::move(next));
        } catch (const std::bad_alloc&) {
            // The partial level lived in a local and is already gone.
            ErrorLog::Report(127);
            throw;
        }
    }
}

int GeodesicCurrentLevel() { return gCurrentLevel; }
int GeodesicLevelCount() { return static_cast<int>(gLevels.size()); }

std::uint32_t GeodesicVertexCount() {
    const GeodesicLevel* level = Current();
    return level ? level->vertexCount : 0;
}

std::uint32_t GeodesicFaceCount() {
    const GeodesicLevel* level = Current();
    return level ? level->faceCount : 0;
}

std::uint32_t GeodesicEdgeCount() {
    const GeodesicLevel* level = Current();
    return level ? level->edgeCount : 0;
}

Vec3d GeodesicVertex(std::uint32_t index) {
    const GeodesicLevel* level = Current();
    if (!level || index >= level->vertices.size()) return {};
    return level->vertices[index];
}

std::int32_t GeodesicFaceCorner(std::uint32_t face, int corner) {
    const GeodesicLevel* level = Current();
    if (!level || face >= level->faces.size() || corner < 0 || corner > 2) return -1;
    return level->faces[face][std::size_t(corner)];
}

void ReleaseGeodesic() {
    gLevels.clear();
    gLevels.shrink_to_fit();
    gCurrentLevel = 0;
}

void ClearForGeneratedGeometry(SceneObject& object, bool keepTransform) {
    object.ClearGeometry();
    object.doubleSided = false;
    object.castShadows = true;
    object.solve = false;
    object.geometryIndex = 0;
    if (!keepTransform) object.hasTransform = false;
}

bool CreateSphereLight(SceneObject& object) {
    if (object.kind != ObjectKind::LocalLight) return false;
    if (!(object.radius > 0.0) || !std::isfinite(object.radius)) return false;

    ClearForGeneratedGeometry(object, false);
    CreateGeodesic(1, 2);
    const std::uint32_t vertexCount = GeodesicVertexCount();
    const std::uint32_t faceCount = GeodesicFaceCount();
    object.points.reserve(vertexCount);
    for (std::uint32_t i = 0; i < vertexCount; ++i) object.points.push_back(GeodesicVertex(i) * object.radius);
    // The geodesic faces are wound so that (b - a) x (c - a) points at the centre; a light
    // built from them would shine only into its own inside, so each face is reversed.
    object.polygons.reserve(faceCount);
    for (std::uint32_t f = 0; f < faceCount; ++f)
        object.polygons.push_back({GeodesicFaceCorner(f, 2), GeodesicFaceCorner(f, 1), GeodesicFaceCorner(f, 0), -1});
    ReleaseGeodesic();
    return true;
}

bool CreateParallelLight(SceneObject& object) {
    if (object.kind != ObjectKind::ParallelLight) return false;
    ClearForGeneratedGeometry(object, false);
    object.points = {{0.5, 0.0, 0.5}, {0.5, 0.0, -0.5}, {-0.5, 0.0, -0.5}, {-0.5, 0.0, 0.5}};
    object.polygons = {{0, 1, 2, 3}};
    return true;
}
