// Fuzz harness of the scene description: the input is written as "Orvanth.rcn" into a folder
// that also holds the example FACT files, and loaded by the run driver's own LoadScene, which
// reads it, sets the solver options, validates the scene and processes every object (FACT
// geometry, generated lights, transforms, back sides, normals, normalisation) exactly as a run
// does before it builds the mesh. A load that succeeds must leave geometry the solver can index;
// one that fails must have recorded an error code.
#include <cmath>
#include <filesystem>
#include <new>

#include "fuzz/FuzzSupport.h"
#include "run/RadMain.h"
#include "scene/Scene.h"

namespace fuzz {

namespace {

// The geometry files the seed scenes name, beside the scene description as in the examples.
void CopyExampleGeometry() {
    static bool copied = false;
    if (copied) return;
    copied = true;
    namespace fs = std::filesystem;
    const fs::path examples = fs::path(ORVANTH_SOURCE_DIR) / "examples";
    for (const char* file : {"cornell/cornell.fact", "room/room.fact"}) {
        std::error_code ec;
        fs::copy_file(examples / file, WorkFolder() / fs::path(file).filename(),
                      fs::copy_options::overwrite_existing, ec);
    }
}

bool Finite(const Vec3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// What the solver relies on in a processed scene.
void CheckProcessed(const Scene& scene) {
    for (const auto& owned : scene.objects) {
        const SceneObject& object = *owned;
        if (object.points.empty() || object.polygons.empty()) Violated("an accepted object has no geometry");
        if (object.normals.size() != object.points.size()) Violated("normals are not one per point");
        if (object.polygonNormals.size() != object.polygons.size())
            Violated("polygon normals are not one per polygon");
        for (const Vec3d& p : object.points)
            if (!Finite(p)) Violated("an accepted point is not finite");
        for (const PolygonIndices& polygon : object.polygons) {
            const int corners = polygon[3] < 0 ? 3 : 4;
            for (int k = 0; k < corners; ++k)
                if (polygon[std::size_t(k)] < 0 || std::size_t(polygon[std::size_t(k)]) >= object.points.size())
                    Violated("an accepted polygon names a point outside its object");
        }
        if (object.reflectances.empty()) Violated("an accepted object has no reflectance");
        if (object.reflectances.size() != 1 && object.reflectances.size() != object.polygons.size())
            Violated("reflectances are neither one per object nor one per polygon");
    }
}

}  // namespace

int RunRcn(const std::uint8_t* data, std::size_t size) {
    ResetLogs();
    CopyExampleGeometry();
    InWorkFolder([&] {
        WriteFile("Orvanth.rcn", data, size);
        RadMain::ResetForTesting();
        RadMain::SetPreferences();
        bool loaded = false;
        try {
            loaded = RadMain::LoadScene();
        } catch (const std::bad_alloc&) {
            // The run driver's ending for a scene beyond the memory limit (an input this small
            // never is one).
            ErrorLog::Report(152);
        }
        if (!loaded && ErrorLog::ReportText().empty()) Violated("a failed load recorded no error code");
        if (loaded && RadMain::CurrentScene()) CheckProcessed(*RadMain::CurrentScene());
        RadMain::ResetForTesting();
    });
    return 0;
}

}  // namespace fuzz

ORVANTH_FUZZ_ENTRY(fuzz::RunRcn)
