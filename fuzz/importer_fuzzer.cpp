// Fuzz harness of the model importer: the input's first byte picks the model format (the file
// extension assimp chooses its reader by), the rest is the model file; the importer then reads
// it and writes a whole scene folder, as `orvanth import` does. A successful import must leave a
// scene description that the run's parser loads.
#include <filesystem>
#include <string>

#include "convert/ModelImporter.h"
#include "fuzz/FuzzSupport.h"
#include "scene/RCNParser.h"
#include "scene/Scene.h"

// assimp (the system's library, which this project does not build) leaks a little on some
// malformed files it refuses; that is not a fault of the importer, and a process imports one
// model. Leaks inside our own code are still reported.
extern "C" const char* __lsan_default_suppressions() { return "leak:libassimp.so\n"; }

namespace fuzz {

int RunImporter(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    namespace fs = std::filesystem;
    // Text formats first: they are where mutations of the seeds make the most sense.
    static const char* const kExtensions[] = {".obj", ".ply", ".off", ".stl", ".gltf"};
    const char* extension = kExtensions[data[0] % (sizeof kExtensions / sizeof kExtensions[0])];
    const fs::path model = WorkFolder() / (std::string("model") + extension);
    const fs::path folder = WorkFolder() / "imported";
    std::error_code ec;
    fs::remove_all(folder, ec);
    WriteFile(model, data + 1, size - 1);

    ImportOptions options;
    options.addLight = true;
    ImportReport report;
    std::string error;
    ModelImporter importer;
    if (importer.Import(model.string(), folder.string(), options, report, error)) {
        if (!fs::exists(folder / "Orvanth.rcn")) Violated("an import that succeeded wrote no scene description");
        if (report.objects + report.lights == 0) Violated("an import that succeeded holds no object");
        ResetLogs();
        Scene scene;
        RCNParser parser((folder / "Orvanth.rcn").string());
        if (!parser.LoadScene(scene)) Violated("the parser refuses the scene description an import wrote");
        if (parser.WarningCount() != 0) Violated("the scene description an import wrote has warnings");
    } else if (error.empty()) {
        Violated("a refused import has no error text");
    } else if (fs::exists(folder)) {
        Violated("a refused import left its folder behind");
    }
    fs::remove_all(folder, ec);
    return 0;
}

}  // namespace fuzz

ORVANTH_FUZZ_ENTRY(fuzz::RunImporter)
