// ConvertCommands: command lines, help texts and messages of import, export and inspect.
#include "app/ConvertCommands.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "convert/ExportMesh.h"
#include "convert/FACTInspector.h"
#include "convert/GltfWriter.h"
#include "convert/ModelImporter.h"
#include "convert/PlyWriter.h"
#include "convert/ToneMap.h"
#include "fact/FACTFileReader.h"
#include "report/MemoryBudget.h"

namespace {

// These values match CommandLine's kExitError and kExitUsage, so the convert commands use the same
// statuses as a run.
constexpr int kExitFailed = 1, kExitUsage = 2;

// Printed as it stands by --help. The quality values listed here are text only; the presets the
// import uses come from FindQualityPreset.
constexpr const char* kImportHelp =
    R"(usage: orvanth import MODEL DIR [options]

Reads a model file (anything assimp reads: OBJ with MTL, glTF 2.0 .gltf/.glb, PLY, FBX,
Collada, ...) and writes the scene folder DIR, ready to solve with `orvanth` in DIR:
"Orvanth.rcn", one FACT geometry file holding every mesh as a group, and a copy of the scene
description named after the model (a clean run deletes "Orvanth.rcn"; `export --scene DIR`
reads the copy). DIR must not exist yet or be empty; nothing is left behind when the import
fails.

Every mesh of every node becomes one object named after its node (or mesh), cut to 31
characters and made unique. Node transforms are applied; triangles and planar convex
quadrilaterals are kept, larger or bent polygons are triangulated, faces without area are
dropped and counted. A material's base colour becomes the object's colour; a material with
an emissive colour (glTF emissiveFactor, MTL Ke) makes its mesh a light. A colour texture
(PNG or JPEG) tints the colour factor by its mean colour, with a warning.

options:
  --name TEXT          scene name (default: the model file's name)
  --solution FILE      solution file the run writes (default: <model>_solution.fact)
  --method M           hierarchical (default) or progressive
  --quality Q          solver settings written into the scene description:
                         draft    error 0.05,  kFError 0.01,  limit_time 600   fastest
                         normal   error 0.01,  kFError 0.003, limit_time 1800  (default)
                         high     error 0.005, kFError 0.001, limit_time 7200  finest mesh
                       kFError is the link refinement threshold: a smaller value refines
                       more links and elements and follows shadows more closely, at a
                       solution time that grows roughly in proportion to the links made
  --emission-scale S   multiplies every emission (default 1)
  --add-light          when the model has no emitting material, add a light panel under the
                       ceiling (+y up) instead of failing
  --help               this text

exit status: 0 written, 1 the model could not be imported, 2 bad command line
)";

// The tone-curve formulas and the exposure rule described here belong to ToneMap; this file only
// parses --tone and --exposure and passes them on.
constexpr const char* kExportHelp =
    R"(usage: orvanth export SOLUTION.fact OUT.glb|OUT.ply [--scene DIR] [options]

Writes a solution file as binary glTF 2.0 (.glb) or binary PLY (.ply), one mesh per solved
group with its name.

glTF: POSITION, NORMAL, COLOR_0 and _RADIOSITY per vertex (float triples). COLOR_0 is the
display colour: exposure times the radiosity, through the tone curve, linear and within
[0, 1] as glTF vertex colours are (viewers encode it to sRGB for the screen); the material is
unlit, so viewers show the baked light as it is. _RADIOSITY is the unclamped linear
radiosity, for engines that do their own tone mapping. The asset's extras record the
exposure and the curve.
PLY: x y z, nx ny nz, red green blue (the display colour, sRGB-encoded 8 bits) and
radiosity_r radiosity_g radiosity_b (linear floats); faces keep triangles and quadrilaterals.

options:
  --scene DIR|FILE     also export the emitting lights of a scene description (with emissive
                       materials in glTF), so the exported scene is complete: FILE, or in DIR
                       Orvanth.rcn, or else DIR's only .rcn file (the copy import keeps)
  --exposure E         multiplies the radiosity before the tone curve (default: automatic, the
                       98th percentile of the vertex colours' largest channel becomes 1)
  --tone CURVE         clamp (default): min(x, 1), exact up to white;
                       reinhard: x (1 + x/4) / (1 + x), white at x = 2, softer highlights
  --help               this text

exit status: 0 written, 1 the solution could not be read or written, 2 bad command line
)";

constexpr const char* kInspectHelp =
    R"(usage: orvanth inspect FILE.fact [--json]

Lists the groups of a FACT file: byte offset (the index a scene description's geometry_file
needs), name, counts of points, polygons (triangles, quadrilaterals) and texture vertices,
and bounding box; the file's solution id and run summary when it has them; and per-group
statistics of the vertex colours (mean, maximum, black points), which for a solution file
are the solved radiosity.

options:
  --json    the same as JSON, for scripts
  --help    this text

exit status: 0 done, 1 the file could not be read, 2 bad command line
)";

// Thrown by any parsing step. RunConvertCommand catches it, prints the message with a pointer to
// the command's --help and returns exit status 2.
struct Usage {
    std::string message;
};

// A command line walked option by option.
class Arguments {
public:
    // argv[0] and the command word are skipped, so the first argument walked is argv[2]. This
    // needs argc >= 2, which IsConvertCommand ensures.
    Arguments(int argc, char** argv) : args_(argv + 2, argv + argc) {}
    bool Done() const { return at_ >= args_.size(); }
    std::string Next() { return args_[at_++]; }
    // The next argument is taken whatever it looks like, so "--name --help" takes "--help" as the
    // scene name.
    std::string Value(const std::string& option) {
        if (Done()) throw Usage{option + " needs a value"};
        return Next();
    }
    double Number(const std::string& option) {
        const std::string text = Value(option);
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        // The whole text must parse, be finite and be above zero. "2" passes; "2x", "0", "-1" and
        // "inf" are refused. The negated comparison also refuses NaN.
        if (end == text.c_str() || *end != '\0' || !std::isfinite(value) || !(value > 0.0))
            throw Usage{option + " needs a positive number, not \"" + text + "\""};
        return value;
    }

private:
    std::vector<std::string> args_;
    std::size_t at_ = 0;
};

void PrintWarnings(const std::vector<std::string>& warnings) {
    // Warnings go to the error stream, one "Warning: " line each.
    for (const std::string& w : warnings) std::cerr << "Warning: " << w << "\n";
}

// Options and positional arguments may come in any order, and a later repeat of an option
// overrides an earlier one. A lone "-" counts as positional because of the size check.
int Import(int argc, char** argv) {
    Arguments args(argc, argv);
    ImportOptions options;
    std::vector<std::string> positional;
    while (!args.Done()) {
        const std::string a = args.Next();
        if (a == "--help") {
            std::cout << kImportHelp;
            return 0;
        } else if (a == "--name") options.sceneName = args.Value(a);
        else if (a == "--solution") options.solutionFile = args.Value(a);
        else if (a == "--method") {
            const std::string m = args.Value(a);
            if (m != "hierarchical" && m != "progressive") throw Usage{"--method is hierarchical or progressive, not \"" + m + "\""};
            // The name has already been checked to be one of the two, so anything other than
            // "hierarchical" maps to progressive.
            options.method = m == "hierarchical" ? SolutionControl::kHierarchical : SolutionControl::kProgressive;
        } else if (a == "--quality") {
            options.quality = args.Value(a);
            if (!FindQualityPreset(options.quality))
                throw Usage{"--quality is draft, normal or high, not \"" + options.quality + "\""};
        } else if (a == "--emission-scale") options.emissionScale = args.Number(a);
        else if (a == "--add-light") options.addLight = true;
        else if (a.starts_with("-") && a.size() > 1) throw Usage{"unknown option " + a};
        else positional.push_back(a);
    }
    // The count is checked only after every option was read, so an unknown option is reported
    // before a missing argument.
    if (positional.size() != 2) throw Usage{"import needs a model file and a folder to write"};
    ModelImporter importer;
    ImportReport report;
    std::string error;
    const bool ok = importer.Import(positional[0], positional[1], options, report, error);
    // Warnings are printed before the outcome is known, so they also appear ahead of an error.
    PrintWarnings(report.warnings);
    if (!ok) {
        std::cerr << "Error: " << error << "\n";
        return kExitFailed;
    }
    // The added light panel is counted on top of the model's own lights and named as added.
    std::cout << "Imported " << positional[0] << " into " << positional[1] << ": " << report.objects << " objects, "
              << report.lights + (report.addedLight ? 1 : 0) << " lights" << (report.addedLight ? " (one added)" : "")
              << ", " << report.points << " points, " << report.triangles << " triangles, " << report.quads
              << " quadrilaterals";
    if (report.splitPolygons) std::cout << " (" << report.splitPolygons << " larger or bent polygons triangulated)";
    std::cout << "; " << report.degenerateFaces << " degenerate faces dropped.\n"
              << "Geometry: " << report.geometryFile << "; scene description: Orvanth.rcn (kept copy: "
              << report.sceneCopy << "). Solve with: cd " << positional[1] << " && orvanth\n";
    return 0;
}

int Export(int argc, char** argv) {
    Arguments args(argc, argv);
    std::string sceneFolder;
    ToneMap tone;
    // The exposure is chosen from the solution unless --exposure was given; --tone alone keeps it
    // automatic.
    bool automatic = true;
    std::vector<std::string> positional;
    while (!args.Done()) {
        const std::string a = args.Next();
        if (a == "--help") {
            std::cout << kExportHelp;
            return 0;
        } else if (a == "--scene") sceneFolder = args.Value(a);
        else if (a == "--exposure") {
            tone.exposure = args.Number(a);
            automatic = false;
        } else if (a == "--tone") {
            const std::string name = args.Value(a);
            const auto curve = ToneMap::CurveByName(name);
            if (!curve) throw Usage{"--tone is clamp or reinhard, not \"" + name + "\""};
            tone.curve = *curve;
        } else if (a.starts_with("-") && a.size() > 1) throw Usage{"unknown option " + a};
        else positional.push_back(a);
    }
    if (positional.size() != 2) throw Usage{"export needs a solution file and an output file"};
    const std::string& input = positional[0];
    const std::string& output = positional[1];
    const std::string extension = std::filesystem::path(output).extension().string();
    // The comparison is case-sensitive, so "OUT.GLB" is refused as a usage error.
    if (extension != ".glb" && extension != ".ply") throw Usage{"the output file must end in .glb or .ply: " + output};

    // The solution is read only after every command-line check, so a usage error never touches a
    // file.
    FACTFileContents solution;
    FACTFileReader reader;
    if (!reader.Read(input, solution)) {
        std::cerr << "Error: " << reader.Error() << "\n";
        return kExitFailed;
    }
    std::vector<ExportMesh> meshes;
    std::vector<std::string> warnings;
    std::string error;
    if (!MeshesFromSolution(solution, meshes, warnings, error)) {
        std::cerr << "Error: " << input << ": " << error << "\n";
        return kExitFailed;
    }
    PrintWarnings(warnings);
    // The automatic exposure comes from the solved groups alone, before any scene lights are
    // added.
    if (automatic) tone.exposure = ToneMap::AutomaticExposure(solution.groups);
    // The solved count is taken before the lights are appended, so the summary can split them: 5
    // groups plus 2 lights reads "5 solved groups and 2 lights".
    const std::size_t solved = meshes.size();
    if (!sceneFolder.empty() && !AppendSceneLights(sceneFolder, meshes, error)) {
        std::cerr << "Error: " << error << "\n";
        return kExitFailed;
    }
    // This check comes after the scene's lights were appended, so lights alone are enough to pass
    // it.
    if (meshes.empty()) {
        std::cerr << "Error: " << input << " holds no group with polygons; nothing to export\n";
        return kExitFailed;
    }
    // The glTF scene is named after the input's stem: "room_solution.fact" gives "room_solution".
    // The PLY writer takes no name.
    const std::string sceneName = std::filesystem::path(input).stem().string();
    const bool written = extension == ".glb" ? GltfWriter::Write(output, meshes, tone, sceneName, error)
                                             : PlyWriter::Write(output, meshes, tone, error);
    if (!written) {
        std::cerr << "Error: " << error << "\n";
        return kExitFailed;
    }
    std::cout << "Exported " << solved << " solved groups" << (meshes.size() > solved ? " and " : "")
              << (meshes.size() > solved ? std::to_string(meshes.size() - solved) + " lights" : "") << " to " << output
              << " (exposure " << tone.exposure << ", tone curve " << ToneMap::CurveName(tone.curve) << ").\n";
    return 0;
}

int Inspect(int argc, char** argv) {
    Arguments args(argc, argv);
    bool json = false;
    std::vector<std::string> positional;
    while (!args.Done()) {
        const std::string a = args.Next();
        if (a == "--help") {
            std::cout << kInspectHelp;
            return 0;
        } else if (a == "--json") json = true;
        else if (a.starts_with("-") && a.size() > 1) throw Usage{"unknown option " + a};
        else positional.push_back(a);
    }
    // Exactly one file; --json may come before or after it.
    if (positional.size() != 1) throw Usage{"inspect needs one FACT file"};
    FACTFileContents contents;
    FACTFileReader reader;
    if (!reader.Read(positional[0], contents)) {
        std::cerr << "Error: " << reader.Error() << "\n";
        return kExitFailed;
    }
    // Text and JSON are both built whole by FACTInspector and written in one go.
    std::cout << (json ? FACTInspector::Json(positional[0], contents) : FACTInspector::Text(positional[0], contents));
    return 0;
}

}  // namespace

bool IsConvertCommand(int argc, char** argv) {
    if (argc < 2) return false;
    // Only the first argument decides whether this is a convert command; every other command line
    // goes to the run.
    const std::string_view command = argv[1];
    return command == "import" || command == "export" || command == "inspect";
}

// Expects IsConvertCommand to have returned true: any command other than import and export is
// handled as inspect.
int RunConvertCommand(int argc, char** argv) {
    const std::string_view command = argv[1];
    try {
        if (command == "import") return Import(argc, argv);
        if (command == "export") return Export(argc, argv);
        return Inspect(argc, argv);
    } catch (const Usage& usage) {
        std::cerr << "Error: " << usage.message << "\nTry: orvanth " << command << " --help\n";
        return kExitUsage;
    } catch (const std::bad_alloc&) {
        if (MemoryBudget::Refused())
            std::cerr << "Error: out of memory: " << MemoryBudget::LimitText(0) << "\n";
        else
            std::cerr << "Error: out of memory\n";
        return kExitFailed;
    }
}
