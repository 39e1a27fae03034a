// RadMethod: building the shared mesh from a scene, the visibility structures, the time
// limit, vertex colouring and the hand-back of the final elements.
#include "rad/RadMethod.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <thread>
#include <unordered_map>
#include <vector>

#include "geom/RT_Grid.h"
#include "geom/RT_Object.h"
#include "geom/VisibilityEngine.h"
#include "geom/VertexJoin.h"
#include "rad/HierElem.h"
#include "rad/MeshJoin.h"
#include "rad/RadControl.h"
#include "report/ErrorLog.h"
#include "report/MemoryBudget.h"
#include "report/ProgressMonitor.h"
#include "scene/Scene.h"
#include "scene/SceneUtilities.h"
#include "scene/SolvedElement.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Vertex joining never merges corners further apart than this (in the unit scene box).
constexpr double kJoinTolerance = 0.00001;
// Normal components smaller than this are taken as exactly zero.
constexpr double kNormalFlush = 1e-10;
// Loops over elements advance the task bar once per this many items.
constexpr std::size_t kElementsPerStep = 21;

// The colour of a vertex that no element colours.
constexpr Color kUncoloredVertex{1.0f, 0.0f, 0.0f};

void FlushTiny(Vec3d& v) {
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(v[i]) < kNormalFlush) v[i] = 0.0;
    }
}

bool IsFiniteVec(const Vec3d& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The reflectance an element of polygon `index` starts with: the polygon's own when the
// object carries one per polygon, else the object's single one.
Color PolygonReflectance(const SceneObject& object, std::size_t index) {
    const auto& list = object.reflectances;
    if (list.empty()) return object.color * static_cast<float>(object.reflectance);
    if (list.size() == object.polygons.size() && index < list.size()) return list[index];
    return list.front();
}

template <class T>
bool InRange(std::int32_t index, const std::vector<T>& list) {
    return index >= 0 && static_cast<std::size_t>(index) < list.size();
}

}  // namespace

void SceneStats::Add(const RadElem& element) {
    const double area = element.area;
    const double emission = element.ObjectEmission().Average();
    if (count == 0) {
        minArea = maxArea = area;
        minEmission = maxEmission = emission;
    } else {
        minArea = std::min(minArea, area);
        maxArea = std::max(maxArea, area);
        minEmission = std::min(minEmission, emission);
        maxEmission = std::max(maxEmission, emission);
    }
    totalArea += area;
    totalEmission += emission * area;
    ++count;
}

RadMethod::RadMethod()
    : control(&RadControl::Instance()), boxMin(kInf, kInf, kInf), boxMax(-kInf, -kInf, -kInf) {
    control->currentMethod = this;
}

RadMethod::~RadMethod() {
    if (control->currentMethod == this) control->currentMethod = nullptr;
    // The engine refers to the ray-tracing object's triangles: it goes first.
    engine.reset();
    rtObject.reset();
    patches.clear();
    elements.clear();
}

bool RadMethod::QuitRequested() { return RadControl::QuitRequest(); }

bool RadMethod::WaitWhilePaused() {
    while (RadControl::PauseRequest()) std::this_thread::yield();
    return RadControl::QuitRequest();
}

bool RadMethod::SetScene(Scene& scene) {
    // 1. Totals, records and the shared arrays.
    SceneUtilities::CountTotals(scene);
    engine.reset();
    rtObject.reset();
    triangleCount = 0;
    patches.clear();
    elements.clear();
    try {
        records.assign(scene.objects.size(), MeshRecord{});
        control->polygonTotal = static_cast<std::int32_t>(
            std::min<std::uint32_t>(scene.totalPolygons, std::numeric_limits<std::int32_t>::max()));
        ReleaseAttributes();
        attributes.positions.reserve(scene.totalPoints);
        attributes.normals.reserve(scene.totalNormals);
        if (scene.totalTextureVertices > 0) attributes.texCoords.reserve(scene.totalTextureVertices);
        elements.reserve(scene.totalPolygons);
    } catch (const std::bad_alloc&) {
        records.clear();
        elements.clear();
        ReleaseAttributes();
        ErrorLog::Report(160);
        throw;
    }

    // 2.
    if (ProgressMonitor::CheckAbort()) return true;

    // 3. One element per polygon, object by object.
    const int objectCount = static_cast<int>(scene.objects.size());
    ProgressMonitor::BeginSteps(0, objectCount, 1);
    const bool sceneHasTexture = scene.totalTextureVertices > 0;
    for (int k = 0; k < objectCount; ++k) {
        ProgressMonitor::Step();
        if (ProgressMonitor::CheckAbort()) return true;
        const SceneObject& object = *scene.objects[static_cast<std::size_t>(k)];
        MeshRecord& record = records[static_cast<std::size_t>(k)];
        record.baseColor = PolygonReflectance(object, 0);
        record.emission = object.emission;
        record.arrays = &attributes;
        record.objectIndex = k;

        const auto pointOffset = static_cast<std::int32_t>(attributes.positions.size());
        const auto texOffset = static_cast<std::int32_t>(attributes.texCoords.size());
        const auto pointCount = static_cast<std::int32_t>(object.points.size());
        const auto texCount = static_cast<std::int32_t>(object.textureVertices.size());
        attributes.positions.insert(attributes.positions.end(), object.points.begin(),
                                    object.points.end());
        attributes.normals.insert(attributes.normals.end(), object.normals.begin(),
                                  object.normals.end());
        if (sceneHasTexture) {
            for (const TexCoord& uv : object.textureVertices) {
                attributes.texCoords.push_back({uv.u, uv.v});
            }
        }

        // Only surfaces get generated back sides, as the second half of their polygons.
        const bool hasBackSides = object.doubleSided && object.kind == ObjectKind::Surface;
        const std::size_t firstBackSide = object.polygons.size() / 2;
        for (std::size_t i = 0; i < object.polygons.size(); ++i) {
            const PolygonIndices& poly = object.polygons[i];
            const int corners = poly[3] < 0 ? 3 : 4;
            for (int c = 0; c < corners; ++c) {
                if (poly[static_cast<std::size_t>(c)] < 0 || poly[static_cast<std::size_t>(c)] >= pointCount) {
                    // A polygon that refers past its object's points cannot be meshed.
                    return false;
                }
            }
            std::unique_ptr<HierElem> element = NewMesh();
            if (!element) return false;
            element->mesh = &record;
            element->objectIndex = k;
            const Color start = PolygonReflectance(object, i);
            element->color = start;
            element->reflectance = start;
            for (int c = 0; c < 4; ++c) {
                const std::int32_t p = c < corners ? poly[static_cast<std::size_t>(c)] : -1;
                element->vertex[c] = p < 0 ? -1 : p + pointOffset;
                element->normalIndex[c] = element->vertex[c];
                element->colorIndex[c] = element->vertex[c];
                element->texIndex[c] =
                    (p < 0 || texCount == 0 || p >= texCount) ? -1 : p + texOffset;
            }
            element->ComputeGeometry();
            // The plane normal is the object's own polygon normal, made unit length; a
            // missing or unusable one keeps the normal of the corners.
            if (i < object.polygonNormals.size()) {
                const Vec3d n = object.polygonNormals[i];
                if (IsFiniteVec(n) && n.LengthSquared() > 0.0) element->normal = n.Normalized();
            }
            element->oppositeSide = (hasBackSides && i >= firstBackSide) ? 1 : 0;
            elements.push_back(std::move(element));
        }
    }

    // 4.
    const auto elementCount = static_cast<int>(elements.size());
    ProgressMonitor::SetSourceCounts(objectCount, elementCount,
                                     static_cast<int>(attributes.positions.size()));

    // 5.
    control->sceneScale = (std::isfinite(scene.maxExtent) && scene.maxExtent > 0.0) ? scene.maxExtent : 1.0;
    if (!SetUpMesh()) return false;

    // 6.
    ProgressMonitor::SetSourceCounts(objectCount, static_cast<int>(elements.size()),
                                     static_cast<int>(attributes.positions.size()));
    return true;
}

bool RadMethod::SetUpMesh() {
    if (ProgressMonitor::CheckAbort()) return true;
    ProgressMonitor::SetTask(15);

    ComputeBoundingBox();
    if (ProgressMonitor::CheckAbort()) return true;

    ProgressMonitor::SetTask(16);
    JoinVertices();
    if (ProgressMonitor::CheckAbort()) return true;

    ProgressMonitor::SetTask(17);
    JoinMesh();

    ProgressMonitor::SetTask(45);
    if (ProgressMonitor::CheckAbort()) return true;
    ProgressMonitor::BeginSteps(0, 3, 1);
    AttachRecords();
    ProgressMonitor::Step();
    // From here on there is one normal per shared vertex.
    for (auto& element : elements) {
        for (int c = 0; c < 4; ++c) element->normalIndex[c] = element->vertex[c];
    }
    ProgressMonitor::Step();
    AttachRecords();
    ProgressMonitor::Step();

    if (ProgressMonitor::CheckAbort()) return true;
    if (!AssignNormals()) return false;

    if (ProgressMonitor::CheckAbort()) return true;
    if (!CreateRTGrid()) return false;

    if (ProgressMonitor::CheckAbort()) return true;
    return CreateElements();
}

void RadMethod::ComputeBoundingBox() {
    boxMin = Vec3d(kInf, kInf, kInf);
    boxMax = Vec3d(-kInf, -kInf, -kInf);
    for (const Vec3d& p : attributes.positions) {
        for (int i = 0; i < 3; ++i) {
            boxMin[i] = std::min(boxMin[i], p[i]);
            boxMax[i] = std::max(boxMax[i], p[i]);
        }
    }
}

void RadMethod::AttachRecords() {
    for (MeshRecord& record : records) record.arrays = &attributes;
}

void RadMethod::JoinVertices() {
    double tolerance = VertexJoin::Tolerance(control->oppositeOffset, control->sceneScale);
    // An offset of 0 would keep even exactly equal corners apart.
    if (!(tolerance > 0.0)) tolerance = kJoinTolerance;

    VertexJoin joiner;
    joiner.Init(boxMin, boxMax, static_cast<int>(attributes.positions.size()), tolerance);
    ProgressMonitor::BeginSteps(0, static_cast<int>(elements.size() / 20 + 1), 1);
    const auto& positions = attributes.positions;
    for (std::size_t e = 0; e < elements.size(); ++e) {
        HierElem& element = *elements[e];
        const int corners = element.CornerCount();
        for (int c = 0; c < corners; ++c) {
            const std::int32_t joined = joiner.AddVertex(
                positions[static_cast<std::size_t>(element.vertex[c])], element.oppositeSide);
            element.vertex[c] = joined;
            element.colorIndex[c] = joined;
        }
        if ((e + 1) % kElementsPerStep == 0) ProgressMonitor::Step();
    }
    ProgressMonitor::Step();
    attributes.positions = joiner.Release();
    // Centres and areas follow the joined corners; the plane normals stay the objects' own.
    for (auto& element : elements) {
        const Vec3d planeNormal = element->normal;
        element->ComputeGeometry();
        element->normal = planeNormal;
    }
}

void RadMethod::JoinMesh() {
    const auto vertexCount = static_cast<int>(attributes.positions.size());
    MeshJoin joiner;
    joiner.Init(vertexCount);
    joiner.Clear();
    ProgressMonitor::BeginSteps(0, static_cast<int>(elements.size() / 20 + 1), 1);
    for (std::size_t e = 0; e < elements.size(); ++e) {
        joiner.JoinElement(*elements[e]);
        if ((e + 1) % kElementsPerStep == 0) ProgressMonitor::Step();
    }
    ProgressMonitor::Step();
    joiner.Finish();
    const int colorCount = std::max(joiner.Release(), vertexCount);
    attributes.colors.resize(static_cast<std::size_t>(colorCount));
    attributes.normals.resize(static_cast<std::size_t>(colorCount));
}

bool RadMethod::AssignNormals() {
    std::vector<int> counts;
    try {
        counts.assign(attributes.normals.size(), 0);
    } catch (const std::bad_alloc&) {
        ErrorLog::Report(158);
        throw;
    }
    ProgressMonitor::SetTask(18);
    ProgressMonitor::BeginSteps(0, 5, 1);

    auto& normals = attributes.normals;
    std::fill(normals.begin(), normals.end(), Vec3d{});
    ProgressMonitor::Step();

    for (const auto& element : elements) {
        const int corners = element->vertex[3] < 0 ? 3 : 4;
        for (int c = 0; c < corners; ++c) {
            const std::int32_t n = element->normalIndex[c];
            if (!InRange(n, normals)) continue;
            normals[static_cast<std::size_t>(n)] += element->normal;
            ++counts[static_cast<std::size_t>(n)];
        }
    }
    ProgressMonitor::Step();

    for (std::size_t i = 0; i < normals.size(); ++i) {
        normals[i] = counts[i] > 0 ? normals[i] / static_cast<double>(counts[i]) : Vec3d{};
    }
    ProgressMonitor::Step();

    for (Vec3d& n : normals) FlushTiny(n);
    ProgressMonitor::Step();

    for (auto& element : elements) FlushTiny(element->normal);
    ProgressMonitor::Step();
    return true;
}

// The nested grids only speed up the ray queries, so they get a share of the memory, and the
// grid answers the same (more slowly) where nesting stops: a quarter of the memory limit, and
// within that 1 KiB per element above a floor of 64 MiB, since a crowded scene (thousands of
// small lights packed together) would otherwise nest for minutes into gigabytes for little gain.
std::size_t RadMethod::GridBudget(std::size_t elementCount) {
    const std::uint64_t share = MemoryBudget::Limit() / 4;
    const std::uint64_t scaled = std::max<std::uint64_t>(std::uint64_t(64) << 20, std::uint64_t(elementCount) * 1024);
    return static_cast<std::size_t>(std::min(share, scaled));
}

bool RadMethod::CreateRTGrid() {
    ProgressMonitor::SetTask(19);
    engine.reset();
    if (!control->useGrid) return true;
    if (!CreateRTObjects()) return false;
    VisibilityEngineKind kind = VisibilityEngine::DefaultKind();
    if (control->visibilityEngine == RadControl::kEngineGrid) kind = VisibilityEngineKind::Grid;
    if (control->visibilityEngine == RadControl::kEngineEmbree) kind = VisibilityEngineKind::Embree;
    try {
        engine = VisibilityEngine::Create(kind, *rtObject, boxMin, boxMax, GridBudget(elements.size()));
    } catch (const std::bad_alloc&) {
        ErrorLog::Report(156);
        throw;
    }
    return true;
}

RT_Grid* RadMethod::Grid() const {
    auto* g = dynamic_cast<GridEngine*>(engine.get());
    return g != nullptr ? &g->Grid() : nullptr;
}

bool RadMethod::CreateRTObjects() {
    int count = 0;
    for (const auto& element : elements) count += element->vertex[3] < 0 ? 1 : 2;

    // The engine refers to the old object's triangles.
    engine.reset();
    rtObject.reset();
    try {
        rtObject = std::make_unique<RT_Object>();
    } catch (const std::bad_alloc&) {
        ErrorLog::Report(154);
        throw;
    }
    try {
        if (!rtObject->Init(count)) return ErrorLog::Report(155);
    } catch (const std::bad_alloc&) {
        ErrorLog::Report(155);
        throw;
    }
    rtObject->SetVertices(attributes.positions);
    triangleCount = 0;
    for (const auto& element : elements) {
        const std::int32_t* v = element->vertex;
        rtObject->SetTriangle(triangleCount, v[0], v[1], v[2]);
        rtObject->Triangle(triangleCount).flags |= kTriTwoSidedOccl;
        ++triangleCount;
        if (v[3] >= 0) {
            rtObject->SetTriangle(triangleCount, v[2], v[3], v[0]);
            rtObject->Triangle(triangleCount).flags |= kTriTwoSidedOccl;
            ++triangleCount;
        }
    }
    rtObject->Finish();
    return true;
}

bool RadMethod::CastRay(const Vec3d& origin, const Vec3d& direction, Vec3d& hit) {
    control->CountRay();
    if (!engine) return false;
    RT_Hit found;
    if (engine->FirstHit(origin, direction, found)) hit = origin + direction * found.distance;
    return false;
}

int RadMethod::SegmentsBlocked(const Vec3d* a, const Vec3d* b, int count) const {
    if (count <= 0) return 0;
    control->rayCounter.fetch_add(count, std::memory_order_relaxed);
    if (!engine) return 0;
    int blocked = 0;
    for (int k = 0; k < count; ++k) blocked += engine->Occluded(a[k], b[k]) ? 1 : 0;
    return blocked;
}

bool RadMethod::SegmentBlocked(const Vec3d& a, const Vec3d& b) const {
    control->CountRay();
    if (!engine) return false;
    return engine->Occluded(a, b);
}

namespace {

// True when the ray from `origin` along `direction` meets the back of some polygon before the
// first polygon it sees from the front (or before leaving the scene): the origin lies inside
// or under other geometry in that direction.
bool MeetsBackFirst(const VisibilityEngine& engine, const Vec3d& origin, const Vec3d& direction, double reach) {
    double front = reach;
    RT_Hit hit;
    if (engine.FirstHit(origin, direction, hit) && hit.triangle != nullptr) front = std::min(front, hit.distance);
    return engine.Occluded(origin, origin + direction * (front * (1.0 - 1e-9)));
}

// True when a leaf lies buried under or inside other geometry: from a point just in front
// of its centre, every one of five directions over its front half-space (the normal and four
// tilted 60 degrees towards its edges) first meets the back of a polygon. A floor element
// under a block standing on it is such a leaf; a shadowed but open one is not.
bool IsBuried(const VisibilityEngine& engine, const RadElem& leaf, double reach, RadControl& control) {
    if (!(leaf.area > 0.0) || leaf.normal.LengthSquared() == 0.0) return false;
    const Vec3d n = leaf.normal;
    Vec3d u = leaf.Position(2) - leaf.Position(1);
    u -= n * Dot(u, n);
    if (!(u.LengthSquared() > 0.0)) return false;
    u = u.Normalized();
    const Vec3d v = Cross(n, u);
    const Vec3d origin = leaf.center + n * (1e-6 * std::sqrt(leaf.area));
    const double c = 0.5;                  // cos 60 degrees
    const double s = std::sqrt(3.0) / 2.0; // sin 60 degrees
    const Vec3d directions[5] = {n, n * c + u * s, n * c - u * s, n * c + v * s, n * c - v * s};
    for (const Vec3d& d : directions) {
        control.CountRay();
        control.CountRay();
        if (!MeetsBackFirst(engine, origin, d, reach)) return false;
    }
    return true;
}

}  // namespace

bool RadMethod::ColorVertices() {
    auto& colors = attributes.colors;
    std::vector<float> counts;
    try {
        counts.assign(colors.size(), 0.0f);
    } catch (const std::bad_alloc&) {
        ErrorLog::Report(159);
        throw;
    }
    std::fill(colors.begin(), colors.end(), Color{});
    if (!engine) {
        for (const auto& element : elements) element->AddColorToVertices(counts);
        for (std::size_t i = 0; i < colors.size(); ++i) {
            colors[i] = counts[i] > 0.0f ? colors[i] / counts[i] : kUncoloredVertex;
        }
        return true;
    }
    // A leaf buried under or inside other geometry (a floor element under a block) holds
    // light that no one can see; averaged into a vertex it shares with visible leaves it
    // would darken or lighten the visible surface along the contact line. Its colour reaches
    // only the vertices that no visible leaf colours.
    const double reach = 2.0 * (boxMax - boxMin).Length() + 1.0;
    std::unordered_map<const RadElem*, bool> buried;
    const RadElem::VertexFilter isBuried = [&](const RadElem& leaf) {
        const auto [it, added] = buried.try_emplace(&leaf, false);
        if (added) it->second = IsBuried(*engine, leaf, reach, *control);
        return it->second;
    };
    const RadElem::VertexFilter isVisible = [&](const RadElem& leaf) { return !isBuried(leaf); };
    for (const auto& element : elements) element->AddColorToVertices(counts, &isVisible);
    std::vector<Color> visible;
    std::vector<float> visibleCounts;
    try {
        visible = colors;
        visibleCounts = counts;
    } catch (const std::bad_alloc&) {
        ErrorLog::Report(159);
        throw;
    }
    std::fill(colors.begin(), colors.end(), Color{});
    std::fill(counts.begin(), counts.end(), 0.0f);
    for (const auto& element : elements) element->AddColorToVertices(counts, &isBuried);
    for (std::size_t i = 0; i < colors.size(); ++i) {
        if (visibleCounts[i] > 0.0f) {
            colors[i] = visible[i] / visibleCounts[i];
        } else {
            colors[i] = counts[i] > 0.0f ? colors[i] / counts[i] : kUncoloredVertex;
        }
    }
    return true;
}

bool RadMethod::TimeLimitExceeded() { return TimeLimitExceeded(ProgressMonitor::Elapsed()); }

bool RadMethod::TimeLimitExceeded(double elapsedSeconds) {
    if (elapsedSeconds > control->timeLimit) {
        control->finalGatherStage = true;
        return true;
    }
    // Advance the checkpoint by whole intervals, as many as have passed.
    const double interval = control->checkInterval;
    if (interval > 0.0 && elapsedSeconds - lastCheckpoint >= interval) {
        lastCheckpoint += std::floor((elapsedSeconds - lastCheckpoint) / interval) * interval;
    }
    return false;
}

void RadMethod::ResetStatistics() {
    control->rayCounter = 0;
    statCounter = 0;
    statValue = 0.0;
    lastCheckpoint = 0.0;
}

void RadMethod::FillPatchList() {
    patches.clear();
    sceneStats.Reset();
    for (auto& element : elements) element->Mesh(patches);
    for (const HierElem* patch : patches) sceneStats.Add(*patch);
}

void RadMethod::SetStartColors() {
    for (HierElem* patch : patches) patch->color = patch->reflectance + patch->ObjectEmission();
}

std::vector<std::unique_ptr<HierElem>> RadMethod::FinalPolygonsOf(const std::vector<HierElem*>& leaves) {
    ProgressMonitor::SetTask(34);
    ProgressMonitor::BeginSteps(0, static_cast<int>(leaves.size()), 1);
    std::vector<std::unique_ptr<HierElem>> finals(leaves.size());
    std::vector<std::unique_ptr<HierElem>> extra;
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        std::vector<std::unique_ptr<HierElem>> polygons = leaves[i]->FinalPolygons();
        for (std::size_t k = 0; k < polygons.size(); ++k) {
            if (k == 0) {
                finals[i] = std::move(polygons[k]);
            } else {
                extra.push_back(std::move(polygons[k]));
            }
        }
        ProgressMonitor::Step();
    }
    // A leaf without polygons leaves no gap.
    std::erase_if(finals, [](const std::unique_ptr<HierElem>& p) { return p == nullptr; });
    for (auto& p : extra) finals.push_back(std::move(p));
    return finals;
}

namespace {

// The scene's plain record of one final element: its corners with the averaged vertex
// colours, normals and texture coordinates of the shared mesh.
std::unique_ptr<SolvedElement> ToSolved(const HierElem& element, const MeshArrays& arrays) {
    auto solved = std::make_unique<SolvedElement>();
    solved->cornerCount = element.CornerCount();
    solved->normal = element.normal;
    for (int c = 0; c < solved->cornerCount; ++c) {
        SolvedCorner& corner = solved->corners[static_cast<std::size_t>(c)];
        const std::int32_t v = element.vertex[c];
        corner.position = InRange(v, arrays.positions) ? arrays.positions[static_cast<std::size_t>(v)] : Vec3d{};
        const std::int32_t col = element.colorIndex[c];
        corner.color = InRange(col, arrays.colors) ? arrays.colors[static_cast<std::size_t>(col)] : element.color;
        const std::int32_t n = element.normalIndex[c];
        if (InRange(n, arrays.normals)) {
            corner.normal = arrays.normals[static_cast<std::size_t>(n)];
            corner.hasNormal = true;
        }
        const std::int32_t t = element.texIndex[c];
        if (InRange(t, arrays.texCoords)) {
            const auto& uv = arrays.texCoords[static_cast<std::size_t>(t)];
            corner.texture = TexCoord{uv[0], uv[1]};
            corner.hasTexture = true;
        }
    }
    return solved;
}

}  // namespace

void RadMethod::AssembleGeometry(Scene& scene) {
    ProgressMonitor::SetTask(14);
    std::vector<std::unique_ptr<HierElem>> finals = GetFinalElements();

    const std::size_t objectCount = scene.objects.size();
    std::vector<std::size_t> perObject(objectCount, 0);
    for (const auto& element : finals) {
        if (element && element->objectIndex >= 0 &&
            static_cast<std::size_t>(element->objectIndex) < objectCount) {
            ++perObject[static_cast<std::size_t>(element->objectIndex)];
        }
    }
    SceneUtilities::ClearSolvedGeometry(scene);
    for (std::size_t k = 0; k < objectCount; ++k) {
        if (scene.objects[k]->solve) scene.objects[k]->elements.reserve(perObject[k]);
    }

    ProgressMonitor::BeginSteps(0, static_cast<int>(finals.size() / 20 + 1), 1);
    for (std::size_t i = 0; i < finals.size(); ++i) {
        const HierElem* element = finals[i].get();
        if (element && element->objectIndex >= 0 &&
            static_cast<std::size_t>(element->objectIndex) < objectCount) {
            SceneObject& object = *scene.objects[static_cast<std::size_t>(element->objectIndex)];
            if (object.solve) object.elements.push_back(ToSolved(*element, attributes));
        }
        if ((i + 1) % kElementsPerStep == 0) ProgressMonitor::Step();
    }
    ProgressMonitor::Step();
}
