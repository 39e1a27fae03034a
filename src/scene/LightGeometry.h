// Generated light geometry: the geodesic sphere of a local light, the unit square of a parallel
// light, and the process-wide cache of geodesic levels they are built from. (The spot light's
// cup adds an object to the scene and lives with the other object operations.)
#pragma once

#include <cstdint>

#include "math/Vec3d.h"

class SceneObject;

// The deepest geodesic level the cache builds. Level n has 20 * 4^n faces, so this bounds the
// memory a careless caller can ask for (level 6: 81,920 faces).
inline constexpr int kMaxGeodesicLevel = 6;

// Makes `level` the current level and builds every level up to `deepest` (and at least up to
// `level`) that the cache does not hold yet. Level 0 is the icosahedron; each further level
// splits every triangle of the one before into four, sharing the midpoint of every edge.
// Levels above kMaxGeodesicLevel are clamped to it. Out of memory: reports 126 (level 0) or
// 127 (a subdivided level), drops the partial level and rethrows std::bad_alloc.
void CreateGeodesic(int level, int deepest);

// The current level: its counts, unit-length vertices and triangular faces. Out-of-range
// requests (or an empty cache) give zero counts, a zero vertex and corner -1.
int GeodesicCurrentLevel();
int GeodesicLevelCount();
std::uint32_t GeodesicVertexCount();
std::uint32_t GeodesicFaceCount();
std::uint32_t GeodesicEdgeCount();
Vec3d GeodesicVertex(std::uint32_t index);
std::int32_t GeodesicFaceCorner(std::uint32_t face, int corner);

// Frees every level; the cache is empty again.
void ReleaseGeodesic();

// Empties every geometry list of the object and the flags that generated geometry sets:
// not double-sided, casts shadows, not solved, no file geometry. `keepTransform` false also
// drops the transform flag, so the geometry stays where it is generated.
void ClearForGeneratedGeometry(SceneObject& object, bool keepTransform);

// A local light becomes a level-1 geodesic sphere of the object's radius around the origin:
// 42 points and 80 triangles, wound so that every triangle faces away from the centre (the
// light shines into the scene, not into itself). False when the object is not a LocalLight
// or its radius is not a positive finite number.
bool CreateSphereLight(SceneObject& object);

// A parallel light becomes the unit square in the plane y = 0 centred on the origin, facing
// +y, whatever transform it was given. False when the object is not a ParallelLight.
bool CreateParallelLight(SceneObject& object);
