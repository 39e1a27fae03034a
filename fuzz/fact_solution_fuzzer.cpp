// Fuzz harness of the whole-file FACT reader that the inspect and export tools share: the input
// is read as a solution file, then described as text and JSON (inspect) and turned into meshes
// with an automatic exposure (export), as those commands do. A file the reader accepts must hold
// polygons that name only their group's points.
#include <string>
#include <vector>

#include "convert/ExportMesh.h"
#include "convert/FACTInspector.h"
#include "convert/ToneMap.h"
#include "fact/FACTFileReader.h"
#include "fuzz/FuzzSupport.h"

namespace fuzz {

int RunFactSolution(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path file = WorkFolder() / "solution.fact";
    WriteFile(file, data, size);
    FACTFileContents contents;
    FACTFileReader reader;
    if (!reader.Read(file.string(), contents)) {
        if (reader.Error().empty()) Violated("a refused file has no error text");
        return 0;
    }
    for (const FACTGroup& group : contents.groups) {
        for (const PolygonIndices& polygon : group.polygons) {
            const int corners = polygon[3] < 0 ? 3 : 4;
            for (int k = 0; k < corners; ++k)
                if (polygon[std::size_t(k)] < 0 || std::size_t(polygon[std::size_t(k)]) >= group.points.size())
                    Violated("an accepted polygon names a point outside its group");
        }
        if (group.hasColors && group.colors.size() != group.points.size())
            Violated("vertex colours are not one per point");
        Vec3d lo, hi;
        group.Bounds(lo, hi);
        (void)ColorStatistics(group);
    }
    (void)FACTInspector::Text(file.string(), contents);
    (void)FACTInspector::Json(file.string(), contents);

    std::vector<ExportMesh> meshes;
    std::vector<std::string> warnings;
    std::string error;
    if (MeshesFromSolution(contents, meshes, warnings, error)) {
        for (const ExportMesh& mesh : meshes)
            if (mesh.normals.size() != mesh.points.size() || mesh.radiosity.size() != mesh.points.size())
                Violated("an export mesh's lists are not one per point");
        (void)ToneMap::AutomaticExposure(contents.groups);
    } else if (error.empty()) {
        Violated("a refused export has no error text");
    }
    return 0;
}

}  // namespace fuzz

ORVANTH_FUZZ_ENTRY(fuzz::RunFactSolution)
