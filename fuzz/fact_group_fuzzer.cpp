// Fuzz harness of the run's FACT geometry reader. The input is loaded twice as a run loads an
// object's geometry: once as the group at its own first byte (behind a 12-byte file header, so
// that the index is not 0), and once from the first "FORM" whose type is "GRUP" inside it, the
// way a scene description names a group of a whole file. Loaded geometry is then checked and
// processed as a run processes file geometry.
#include <cstring>
#include <vector>

#include "fact/FACTParser.h"
#include "fuzz/FuzzSupport.h"
#include "scene/ObjectUtilities.h"
#include "scene/Scene.h"
#include "scene/SceneUtilities.h"

namespace fuzz {

namespace {

void LoadAt(const std::filesystem::path& file, std::uint32_t index) {
    ResetLogs();
    Scene scene;
    scene.version = 1000;
    SceneObject& object = scene.AddObject(ObjectKind::Surface);
    object.name = "fuzzed";
    object.castShadows = true;
    object.solve = true;
    object.geometryFile = file.string();
    object.geometryIndex = index;
    FACTParser parser;
    const bool loaded = parser.LoadFACTGeometry(object);
    if (!loaded) {
        if (ErrorLog::ReportText().empty()) Violated("a failed group load recorded no error code");
        return;
    }
    for (const PolygonIndices& polygon : object.polygons)
        for (int k = 0; k < 4; ++k)
            if (polygon[std::size_t(k)] >= static_cast<std::int64_t>(object.points.size()))
                Violated("a loaded polygon names a point past the group's points");
    // The run's next steps on file geometry: the soundness check inside ProcessObject, then the
    // processing itself, and the scene's normalisation and final validation.
    if (SceneUtilities::ProcessObject(object)) {
        SceneUtilities::NormalizeScene(scene);
        SceneUtilities::ValidateSceneGeometry(scene);
    }
}

}  // namespace

int RunFactGroup(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path file = WorkFolder() / "group.fact";
    // The group at the input's first byte, behind a file header.
    std::vector<std::uint8_t> bytes = {'F', 'O', 'R', 'M', 0, 0, 0, 0, '3', 'D', 'F', 'L'};
    const std::uint32_t formSize = static_cast<std::uint32_t>(size + 4);
    for (int i = 0; i < 4; ++i) bytes[std::size_t(4 + i)] = std::uint8_t(formSize >> (8 * (3 - i)));
    bytes.insert(bytes.end(), data, data + size);
    WriteFile(file, bytes.data(), bytes.size());
    LoadAt(file, 12);

    // The first group form of the input itself, as a scene description would name it.
    for (std::size_t at = 1; at + 12 <= size; ++at) {
        if (std::memcmp(data + at, "FORM", 4) == 0 && std::memcmp(data + at + 8, "GRUP", 4) == 0) {
            WriteFile(file, data, size);
            LoadAt(file, static_cast<std::uint32_t>(at));
            break;
        }
    }
    return 0;
}

}  // namespace fuzz

ORVANTH_FUZZ_ENTRY(fuzz::RunFactGroup)
