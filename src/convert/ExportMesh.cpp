// ExportMesh: meshes from solution groups and from the lights of a scene description.
#include "convert/ExportMesh.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "fact/FACTFileReader.h"
#include "fact/FACTParser.h"
#include "report/ErrorLog.h"
#include "scene/RCNParser.h"
#include "scene/SceneUtilities.h"

namespace {
// Used both to reject solution points and to discard polygon sums or normals that contain NaN or
// infinity.
bool Finite(const Vec3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Runs in another folder and comes back when it goes out of scope: the scene description and
// the geometry paths in it are read relative to the scene's folder.
class FolderChange {
public:
    // The error_code overloads never throw. The previous folder is restored only when entering the
    // new one succeeded.
    explicit FolderChange(const std::string& folder) {
        std::error_code ec;
        previous_ = std::filesystem::current_path(ec);
        std::filesystem::current_path(folder, ec);
        ok_ = !ec;
    }
    ~FolderChange() {
        std::error_code ec;
        if (ok_) std::filesystem::current_path(previous_, ec);
    }
    FolderChange(const FolderChange&) = delete;
    FolderChange& operator=(const FolderChange&) = delete;
    bool Ok() const { return ok_; }

private:
    std::filesystem::path previous_;
    bool ok_ = false;
};
}  // namespace

void ExportMesh::CompleteNormals() {
    std::vector<Vec3d> fromPolygons(points.size());
    for (const PolygonIndices& p : polygons) {
        // A negative fourth index marks a triangle: {0,1,2,-1} uses 3 points.
        const int n = p[3] < 0 ? 3 : 4;
        // Newell's sum: twice the area-weighted normal, also for a slightly bent quadrilateral.
        Vec3d sum;
        // For the triangle (0,0,0),(1,0,0),(0,1,0) only the middle cross product is non-zero,
        // giving (0,0,1). Its length, 1, is twice the area of 0.5.
        for (int k = 0; k < n; ++k) sum += Cross(points[std::size_t(p[k])], points[std::size_t(p[(k + 1) % n])]);
        // A non-finite sum is skipped so that one degenerate polygon does not poison the normals
        // of its neighbours.
        if (!Finite(sum)) continue;
        // Adding the unnormalised sums weights each polygon by its area.
        for (int k = 0; k < n; ++k) fromPolygons[std::size_t(p[k])] += sum;
    }
    // Stored normals keep their index. A normals vector longer than points is cut to
    // points.size().
    normals.resize(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        Vec3d n = normals[i];
        // The negated comparison also catches a NaN length, so that stored normal is replaced as
        // well.
        if (!Finite(n) || !(n.Length() > 0.0)) n = fromPolygons[i];
        const double length = n.Length();
        // This falls back to +y when even the polygon sum is zero or non-finite, for example for a
        // point that no polygon uses.
        normals[i] = (std::isfinite(length) && length > 0.0) ? n / length : Vec3d(0.0, 1.0, 0.0);
    }
}

bool MeshesFromSolution(const FACTFileContents& solution, std::vector<ExportMesh>& meshes,
                        std::vector<std::string>& warnings, std::string& error) {
    for (const FACTGroup& g : solution.groups) {
        if (g.polygons.empty()) {
            warnings.push_back("group \"" + g.name + "\" has no polygons and is left out");
            continue;
        }
        // One bad point fails the whole export, but meshes already pushed for earlier groups stay
        // in `meshes`.
        for (const Vec3d& p : g.points)
            if (!Finite(p)) {
                error = "group \"" + g.name + "\" has a point that is not a finite number";
                return false;
            }
        ExportMesh m;
        m.name = g.name;
        m.points = g.points;
        // Stored normals are taken only when there is one per point. Otherwise CompleteNormals
        // derives every normal.
        if (g.normals.size() == g.points.size()) m.normals = g.normals;
        m.radiosity = g.hasColors ? g.colors : std::vector<Color>(g.points.size());
        if (!g.hasColors) warnings.push_back("group \"" + g.name + "\" has no vertex colours; exported black");
        m.polygons = g.polygons;
        m.CompleteNormals();
        meshes.push_back(std::move(m));
    }
    return true;
}

bool FindSceneDescription(const std::string& scene, std::string& folder, std::string& file, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::is_regular_file(scene, ec)) {
        // The path is made absolute so that a bare "scene.rcn" still gives a non-empty folder.
        const fs::path path = fs::absolute(scene, ec);
        folder = path.parent_path().string();
        file = path.filename().string();
        return true;
    }
    if (!fs::is_directory(scene, ec)) {
        error = "cannot open the scene " + scene + ": no such folder or file";
        return false;
    }
    folder = scene;
    // The fixed name wins even when the folder holds other ".rcn" files.
    if (fs::exists(fs::path(scene) / RCNParser::kSceneFileName, ec)) {
        file = RCNParser::kSceneFileName;
        return true;
    }
    std::vector<std::string> found;
    // If the listing fails, ec stops the iteration and the folder is treated as having no
    // description.
    for (const auto& entry : fs::directory_iterator(scene, ec))
        if (entry.path().extension() == ".rcn") found.push_back(entry.path().filename().string());
    if (found.size() == 1) {
        file = found.front();
        return true;
    }
    // The suggested name is the first one in directory order, which is not sorted.
    error = found.empty() ? "no scene description in " + scene + " (a clean run deletes " +
                                RCNParser::kSceneFileName + "; import keeps a copy named after the model)"
                          : "several scene descriptions in " + scene + " and no " + RCNParser::kSceneFileName +
                                "; name one: --scene " + (fs::path(scene) / found.front()).string();
    return false;
}

bool AppendSceneLights(const std::string& sceneArgument, std::vector<ExportMesh>& meshes, std::string& error) {
    std::string folder, file;
    if (!FindSceneDescription(sceneArgument, folder, file, error)) return false;
    // The full path is built before the folder change, so error messages name the description as
    // the user would find it.
    const std::string description = (std::filesystem::path(folder) / file).string();
    // The change lasts until this function returns, so parsing and geometry loading both resolve
    // paths from the scene's folder.
    FolderChange change(folder);
    if (!change.Ok()) {
        error = "cannot enter the scene folder " + folder;
        return false;
    }
    Scene scene;
    RCNParser parser(file);
    // The log's last message is appended only when it is non-empty.
    auto failed = [&](const std::string& what) {
        const char* message = ErrorLog::LastMessage();
        error = what + (message && *message ? std::string(": ") + message : std::string());
        return false;
    };
    if (!parser.LoadScene(scene)) return failed("cannot read " + description);
    // The geometry of every light, placed as a run places it (generated spheres and cups,
    // transforms, winding), but left in scene units.
    for (std::size_t i = 0; i < scene.objects.size(); ++i) {
        SceneObject& object = *scene.objects[i];
        if (!object.IsLight()) continue;
        // Only lights with a non-zero geometryIndex load geometry through FACTParser; the others
        // go straight to ProcessObject.
        if (object.geometryIndex != 0) {
            FACTParser factParser;
            if (!factParser.LoadFACTGeometry(object)) return failed("cannot load the geometry of light \"" + object.name + "\"");
        }
        if (!SceneUtilities::ProcessObject(object)) return failed("cannot place light \"" + object.name + "\"");
    }
    // Meshes are built only after every light has been placed, so a failure above leaves `meshes`
    // unchanged.
    for (const auto& owned : scene.objects) {
        const SceneObject& object = *owned;
        const Color& e = object.emission;
        // Lights without polygons are dropped, as are lights with no channel above zero; the
        // negated test also drops NaN emissions.
        if (!object.IsLight() || object.polygons.empty() || !(e.r > 0.0f || e.g > 0.0f || e.b > 0.0f)) continue;
        ExportMesh m;
        m.name = object.name;
        m.points = object.points;
        m.normals = object.normals;
        m.radiosity.assign(object.points.size(), e);
        m.polygons = object.polygons;
        m.light = true;
        m.CompleteNormals();
        meshes.push_back(std::move(m));
    }
    return true;
}
