// RadMethod: what the two radiosity methods share — one shared mesh built from the scene
// (one element per polygon, joined vertices, neighbours, averaged normals), the visibility
// grid and its two queries, the time-limit check, vertex colouring, and handing the final
// elements back to the scene objects.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "math/Color.h"
#include "math/Vec3d.h"
#include "rad/Mesh.h"
#include "rad/RadAttributes.h"

class HierElem;
class RadControl;
class RadElem;
class RT_Grid;
class RT_Object;
class VisibilityEngine;
class Scene;

// Extremes and totals of element area and emission (emission reduced to the mean of its
// three channels), gathered over the elements or patches of a scene.
struct SceneStats {
    std::int32_t count = 0;
    double minArea = 0.0;
    double maxArea = 0.0;
    double totalArea = 0.0;
    double minEmission = 0.0;
    double maxEmission = 0.0;
    double totalEmission = 0.0;   // sum of mean emission x area

    void Reset() { *this = SceneStats{}; }
    void Add(const RadElem& element);
};

class RadMethod : public RadAttributes {
public:
    // Registers itself as the current method of the installed settings.
    RadMethod();
    RadMethod(const RadMethod&) = delete;
    RadMethod& operator=(const RadMethod&) = delete;
    // Releases the grid, the ray-tracing object, the elements and the object records.
    virtual ~RadMethod();

    // --- the method interface ---

    // Builds the shared mesh from a processed scene and ends with CreateElements. False
    // only when a phase failed; true also when a quit request stopped it early.
    virtual bool SetScene(Scene& scene);
    // The method's own initialisation once the mesh is ready.
    virtual bool CreateElements() = 0;
    virtual bool Solve() = 0;
    // The element factory: a new element for one scene polygon; null after a reported
    // failure.
    virtual std::unique_ptr<HierElem> NewMesh() = 0;
    // The method's element list for display.
    virtual const std::vector<HierElem*>* GetElements() = 0;
    // The leaf elements to output, each a new element owned by the caller.
    virtual std::vector<std::unique_ptr<HierElem>> GetFinalElements() = 0;
    // One scheduled step of the solve; non-zero means stop.
    virtual int SetStage(int step) = 0;
    // The user's quit request.
    virtual bool QuitRequested();
    // Waits while the user's pause request is set, then returns the quit request.
    virtual bool WaitWhilePaused();
    virtual void UpdateCounters() = 0;
    // Builds the ray-tracing object from the triangles of every element (two per quad).
    virtual bool CreateRTObjects();
    // First hit along the ray through the visibility engine: on a hit, hit := origin +
    // direction x distance; otherwise hit is left alone. Always false, so that callers
    // read only the point. Counts one ray.
    virtual bool CastRay(const Vec3d& origin, const Vec3d& direction, Vec3d& hit);
    // Turns the solution into element colours (and vertex colours).
    virtual void ColorSolution() = 0;

    // --- common phases ---

    // Builds the visibility engine over every element when the settings ask for one (the
    // engine the settings name: Embree by default when built in, else the grid); without an
    // engine, nothing is ever blocked.
    bool CreateRTGrid();
    // Bytes the visibility grid's nesting may take for a mesh of `elementCount` elements.
    static std::size_t GridBudget(std::size_t elementCount);
    // True when scene geometry blocks the open segment between a and b (false without an
    // engine). Counts one ray. Safe from any thread.
    bool SegmentBlocked(const Vec3d& a, const Vec3d& b) const;
    // How many of the segments a[k]-b[k] (k < count) are blocked; counts count rays at once,
    // so that threads casting many rays do not meet at the counter for each one.
    int SegmentsBlocked(const Vec3d* a, const Vec3d* b, int count) const;
    // Averages the element colours into the vertex colours; a vertex that no element
    // colours ends red, so that it stands out.
    bool ColorVertices();
    // One normal per shared vertex: the mean of the plane normals of the elements around
    // it (not rescaled); tiny components are flushed to zero.
    bool AssignNormals();
    // Hands the final elements to the objects whose solution is wanted.
    void AssembleGeometry(Scene& scene);
    // True when the run has used up its time limit (which also marks the final gather as
    // due); advances the checkpoint time otherwise. The first form reads the elapsed time
    // of the progress display.
    bool TimeLimitExceeded();
    bool TimeLimitExceeded(double elapsedSeconds);
    // Clears the ray counter and the solve statistics.
    void ResetStatistics();
    // Empties the patch list, lets every element append its cells to it, and gathers the
    // scene statistics over the patches.
    void FillPatchList();
    // Every patch's colour := reflectance + its object's emission.
    void SetStartColors();
    // The crack-free output polygons of the given leaves ("Building final polygons..."):
    // each leaf's first polygon takes the leaf's place, the others follow all of them.
    static std::vector<std::unique_ptr<HierElem>> FinalPolygonsOf(const std::vector<HierElem*>& leaves);

    // --- access ---
    RadControl& Control() const { return *control; }
    const std::vector<std::unique_ptr<HierElem>>& Elements() const { return elements; }
    const std::vector<MeshRecord>& ObjectRecords() const { return records; }
    const std::vector<HierElem*>& Patches() const { return patches; }
    const Vec3d& BoxMin() const { return boxMin; }
    const Vec3d& BoxMax() const { return boxMax; }
    const SceneStats& Stats() const { return sceneStats; }
    // The visibility engine (null without one), and its grid when the engine is the grid.
    const VisibilityEngine* Engine() const { return engine.get(); }
    RT_Grid* Grid() const;
    RT_Object* RTObject() const { return rtObject.get(); }
    std::int32_t TriangleCount() const { return triangleCount; }
    double LastCheckpoint() const { return lastCheckpoint; }

protected:
    // The mesh set-up after the elements exist: bounding box, vertex and mesh joining,
    // normal indices, normals, visibility grid, and the method's own initialisation.
    bool SetUpMesh();
    // Joins coincident corners of elements on the same side.
    void JoinVertices();
    // Links neighbouring elements and splits colour indices between separate fans.
    void JoinMesh();
    // Every record points at the current arrays.
    void AttachRecords();
    void ComputeBoundingBox();

    RadControl* control;
    std::vector<std::unique_ptr<HierElem>> elements;   // one per scene polygon, in order
    std::vector<MeshRecord> records;                    // one per scene object
    Vec3d boxMin;
    Vec3d boxMax;
    std::vector<HierElem*> patches;
    SceneStats sceneStats;
    std::int32_t statCounter = 0;
    double statValue = 0.0;
    double lastCheckpoint = 0.0;
    std::unique_ptr<VisibilityEngine> engine;
    std::unique_ptr<RT_Object> rtObject;
    std::int32_t triangleCount = 0;
};
