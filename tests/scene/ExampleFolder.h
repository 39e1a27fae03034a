// A bundled example scene copied into a fresh temporary folder, which becomes the current
// folder (the scene description is always read from there), and its loading and processing
// as a run does before solving. Shared by the example tests and the solver's comparisons.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fact/FACTParser.h"
#include "report/ErrorLog.h"
#include "report/ProgressMonitor.h"
#include "scene/RCNParser.h"
#include "scene/Scene.h"
#include "scene/SceneUtilities.h"

namespace examples {

namespace fs = std::filesystem;

inline const fs::path kExamples = fs::path(ORVANTH_SOURCE_DIR) / "examples";

inline std::vector<std::string> ExampleFolders() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(kExamples, ec))
        if (fs::exists(entry.path() / "Orvanth.rcn")) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Copies one example into a fresh temporary folder and works there, since the scene
// description is always read from the current folder.
class ExampleFolder {
public:
    explicit ExampleFolder(const std::string& name) : previous_(fs::current_path()) {
        std::string pattern = (fs::temp_directory_path() / "orvanth-example-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return;
        folder_ = pattern;
        fs::copy(kExamples / name, folder_, fs::copy_options::recursive);
        fs::current_path(folder_);
    }
    ~ExampleFolder() {
        fs::current_path(previous_);
        std::error_code ec;
        if (!folder_.empty()) fs::remove_all(folder_, ec);
    }
    bool Ok() const { return !folder_.empty(); }

private:
    fs::path previous_;
    fs::path folder_;
};

// Loads and prepares the scene of the current folder as the run does before solving.
inline bool LoadAndProcess(Scene& scene) {
    ErrorLog::ResetForTesting();
    ProgressMonitor::ResetForTesting();
    RCNParser parser;
    return parser.LoadScene(scene) && SceneUtilities::ValidateScene(scene) && SceneUtilities::ProcessObjects(scene, &FACTParser::ReadObjectGeometry) &&
           SceneUtilities::ValidateSceneGeometry(scene);
}

}  // namespace examples
