// ModelImporter: assimp scene → scene objects → FACT geometry file and scene description.
#include "convert/ModelImporter.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "convert/FaceBuilder.h"
#include "convert/TextureColor.h"
#include "fact/FACTFileReader.h"
#include "fact/FACTWriter.h"
#include "report/ErrorLog.h"
#include "scene/RCNParser.h"

namespace fs = std::filesystem;

namespace {

// Each row holds a name, a time limit, an error and a kFError, written into the scene's
// solution_control. FindQualityPreset looks the rows up by name.
constexpr QualityPreset kPresets[] = {
    {"draft", 600, 0.05, 0.01},
    {"normal", 1800, 0.01, 0.003},
    {"high", 7200, 0.005, 0.001},
};

// One object of the scene to write: its geometry and surface.
struct ImportedObject {
    std::string name;
    std::vector<Vec3d> points, normals;
    std::vector<PolygonIndices> polygons;
    Color color;
    // A light is any object whose emission has a positive channel. A NaN channel is not positive.
    Color emission;  // zero for a plain surface
    bool doubleSided = false;
    bool IsLight() const { return emission.r > 0.0f || emission.g > 0.0f || emission.b > 0.0f; }
};

// What the scene description needs of a material.
struct MaterialInfo {
    // Surfaces whose material gives no colour are grey at 0.8.
    Color color{0.8f, 0.8f, 0.8f};
    Color emission;
    bool doubleSided = false;
};

bool Finite(const Vec3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A text that the scene description can hold: no double quotes (its quoted texts have no
// escape), no braces (the parser's counting pass skips blocks by counting braces, quoted or
// not), no control characters, at most `limit` bytes without splitting a UTF-8 character.
std::string CleanText(const std::string& text, std::size_t limit) {
    // Braces become parentheses; double quotes, control bytes and DEL become underscores. For
    // example, a"b{c} becomes a_b(c).
    std::string out;
    for (char c : text) {
        if (c == '{') out += '(';
        else if (c == '}') out += ')';
        else out += (c == '"' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '_' : c;
    }
    // The cut moves back over UTF-8 continuation bytes, so no character is split. For example,
    // "abcdé" with a limit of 5 looks at byte 5, which continues é, cuts at 4 and gives "abcd".
    if (out.size() > limit) {
        std::size_t cut = limit;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Longest PLY header read (a header is a few lines of text).
constexpr std::size_t kMaxPlyHeader = 64 * 1024;

// assimp's PLY reader never ends on a header without its "end_header" line, so such a file is
// refused before assimp sees it. A file is taken as PLY by its first word, whatever its name,
// since assimp also picks its reader by content. True when the file is not PLY or its header
// is complete.
bool CheckPlyHeader(const std::string& model, std::string& error) {
    std::ifstream in(model, std::ios::binary);
    std::string head(kMaxPlyHeader, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // The buffer shrinks to what was read, so a short file or a file that failed to open leaves
    // only its actual bytes.
    head.resize(static_cast<std::size_t>(in.gcount()));
    std::size_t start = head.find_first_not_of(" \t\r\n");
    // Leading whitespace is skipped. A file with fewer than three bytes after it cannot be PLY and
    // is left to assimp.
    if (start == std::string::npos || head.size() - start < 3) return true;
    std::string magic = head.substr(start, 3);
    for (char& c : magic) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (magic != "ply") return true;
    // "end_header" as a word of its own at the start of a line.
    for (std::size_t at = head.find("end_header"); at != std::string::npos; at = head.find("end_header", at + 1)) {
        const bool lineStart = at == 0 || head[at - 1] == '\n' || head[at - 1] == '\r';
        // The value 10 is the length of "end_header". A match at the very end of the bytes read
        // also counts as the end of a word.
        const std::size_t after = at + 10;
        const bool wordEnd = after == head.size() || std::isspace(static_cast<unsigned char>(head[after]));
        if (lineStart && wordEnd) return true;
    }
    error = "cannot read " + model + ": its PLY header has no \"end_header\" line" +
            (head.size() == kMaxPlyHeader ? " in its first 64 KiB" : "");
    return false;
}

// Longest a trial read may take before the file is refused.
constexpr int kTrialReadSeconds = 120;

// The steps assimp runs on a model, in the parent and in the trial read alike.
constexpr unsigned kPostProcessing =
    aiProcess_JoinIdenticalVertices | aiProcess_GenNormals | aiProcess_SortByPType | aiProcess_ValidateDataStructure;

void ConfigureImporter(Assimp::Importer& importer) {
    // Together with aiProcess_SortByPType, this removes point and line primitives from the meshes,
    // leaving faces only.
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
}

// assimp (the system's library, not built here) crashes or never returns on some damaged files
// (an OFF face naming more corners than its line holds, for one). The model is therefore read
// once in a child process, with the same steps; only a file that the child reads to the end
// within the time limit is read by this process. True when the child finished (or no child
// could be started, in which case the file is read directly).
bool TrialRead(const std::string& model, std::string& error) {
    // Stdio buffers are flushed before the fork, so output pending in the parent is not also held
    // by the child.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    // When fork fails, no trial is possible and the parent reads the file itself.
    if (pid < 0) return true;
    if (pid == 0) {
        // A fault ends the child plainly, whatever handlers this process installed (the
        // sanitizers' and a fuzzer's among them).
        for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(sig, SIG_DFL);
        Assimp::Importer importer;
        ConfigureImporter(importer);
        // The child runs the same read and post-processing as the parent, so a crash or hang there
        // predicts one in the parent.
        if (importer.ReadFile(model, 0)) importer.ApplyPostProcessing(kPostProcessing);
        ::_exit(0);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTrialReadSeconds);
    pid_t done = 0;
    // The parent polls every 5 ms without blocking, until the child ends or the 120-second
    // deadline passes.
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            error = "cannot read " + model + ": the model library took more than " +
                    std::to_string(kTrialReadSeconds) + " seconds to read it without finishing";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Only a child that was reaped and ended by a signal or a non-zero status is refused. A
    // waitpid error falls through to true.
    if (done == pid && WIFSIGNALED(status)) {
        error = "cannot read " + model + ": the model library crashed reading it (signal " +
                std::to_string(WTERMSIG(status)) + "); the file is damaged or in a form it cannot read";
        return false;
    }
    if (done == pid && WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        error = "cannot read " + model + ": the model library failed reading it (status " +
                std::to_string(WEXITSTATUS(status)) + "); the file is damaged or in a form it cannot read";
        return false;
    }
    return true;
}

// Names cut to the limit and made unique by a number (" 2", " 3", ...).
class NameSet {
public:
    // The first free name wins. On a clash, " 2", " 3" and so on are appended, and the base is
    // shortened so the whole still fits the limit. For example, two meshes named "Chair" become
    // "Chair" and "Chair 2".
    std::string Unique(const std::string& wanted) {
        std::string name = CleanText(wanted, ModelImporter::kMaxNameLength);
        if (name.empty()) name = "mesh";
        for (int n = 2; used_.count(name); ++n) {
            const std::string suffix = " " + std::to_string(n);
            name = CleanText(wanted.empty() ? "mesh" : wanted, ModelImporter::kMaxNameLength - suffix.size()) + suffix;
        }
        used_.insert(name);
        return name;
    }

private:
    std::set<std::string> used_;
};

std::string Number(double value) {
    char text[64];
    // Ten significant digits are used for times, errors, intensities and light corners in the
    // scene description.
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}
std::string Triple(const Color& c) {
    char text[96];
    // Six significant digits per channel are written, inside the braces the scene description uses
    // for triples.
    std::snprintf(text, sizeof text, "{ %.6g %.6g %.6g }", double(c.r), double(c.g), double(c.b));
    return text;
}
std::string PathBlock(const std::string& name) { return "{ total { 1 } name { \"" + name + "\" } }"; }

// NaN and infinities become 0; every other value is clamped to [0, 1].
float Clamp01(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

// The bytes of a texture: embedded in the model, or a file beside it.
bool TextureBytes(const aiScene& scene, const std::string& path, const fs::path& modelFolder,
                  std::vector<std::uint8_t>& bytes, std::string& why) {
    if (const aiTexture* embedded = scene.GetEmbeddedTexture(path.c_str())) {
        // A height of zero marks an embedded texture stored compressed in its file format, whose
        // byte count is mWidth. Raw pixel arrays are refused.
        if (embedded->mHeight != 0) {
            why = "an uncompressed embedded texture";
            return false;
        }
        const auto* data = reinterpret_cast<const std::uint8_t*>(embedded->pcData);
        bytes.assign(data, data + embedded->mWidth);
        return true;
    }
    std::string relative = path;
    // Windows separators are turned into forward slashes, and the path is taken relative to the
    // model's folder.
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const fs::path file = modelFolder / relative;
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec) {
        why = "cannot open " + file.string();
        return false;
    }
    // 1 << 28 bytes is the 256 MiB cap.
    if (size > (std::uintmax_t(1) << 28)) {
        why = file.string() + " is larger than 256 MiB";
        return false;
    }
    bytes.resize(std::size_t(size));
    std::ifstream in(file, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size))) {
        why = "cannot read " + file.string();
        return false;
    }
    return true;
}

MaterialInfo ReadMaterial(const aiScene& scene, const aiMaterial& material, const fs::path& modelFolder,
                          double emissionScale, std::vector<std::string>& warnings) {
    MaterialInfo info;
    aiString name;
    material.Get(AI_MATKEY_NAME, name);
    aiColor4D base;
    aiColor3D diffuse;
    // A base colour, as used by PBR materials, takes precedence over a diffuse colour. Each
    // channel is clamped to [0, 1].
    if (material.Get(AI_MATKEY_BASE_COLOR, base) == AI_SUCCESS)
        info.color = Color(Clamp01(base.r), Clamp01(base.g), Clamp01(base.b));
    else if (material.Get(AI_MATKEY_COLOR_DIFFUSE, diffuse) == AI_SUCCESS)
        info.color = Color(Clamp01(diffuse.r), Clamp01(diffuse.g), Clamp01(diffuse.b));
    // A colour texture tints the colour factor; the solver has one colour per object, so the
    // texture's mean colour stands for it.
    aiString texture;
    if (material.GetTexture(aiTextureType_BASE_COLOR, 0, &texture) == AI_SUCCESS ||
        material.GetTexture(aiTextureType_DIFFUSE, 0, &texture) == AI_SUCCESS) {
        const std::string what = "material \"" + std::string(name.C_Str()) + "\" has a colour texture (" + texture.C_Str() + ")";
        std::vector<std::uint8_t> bytes;
        std::string why;
        Color mean;
        if (TextureBytes(scene, texture.C_Str(), modelFolder, bytes, why) &&
            TextureMeanColor(bytes.data(), bytes.size(), mean, why)) {
            // The clamped factor is multiplied channel by channel with the texture's mean, so a
            // white factor takes the texture's mean unchanged.
            info.color = info.color * mean;
            warnings.push_back(what + "; the colour factor times the texture's mean colour is used");
        } else {
            warnings.push_back(what + " that cannot be read (" + why + "); its colour factor is used instead");
        }
    }
    aiColor3D emissive;
    if (material.Get(AI_MATKEY_COLOR_EMISSIVE, emissive) == AI_SUCCESS) {
        float strength = 1.0f;
        // A missing, negative or NaN intensity counts as 1.
        if (material.Get(AI_MATKEY_EMISSIVE_INTENSITY, strength) != AI_SUCCESS || !(strength >= 0.0f)) strength = 1.0f;
        const double k = double(strength) * emissionScale;
        // Each channel is scaled by the intensity times the emission scale and capped at 1e30;
        // negative or NaN channels become 0. An emissive 0.5 with intensity 2 and scale 10 gives
        // 10.
        auto channel = [k](float c) { return std::isfinite(c) && c > 0.0f ? float(std::min(double(c) * k, 1e30)) : 0.0f; };
        info.emission = Color(channel(emissive.r), channel(emissive.g), channel(emissive.b));
    }
    int twoSided = 0;
    // Two-sidedness comes only from the material; a missing key leaves the surface one-sided.
    if (material.Get(AI_MATKEY_TWOSIDED, twoSided) == AI_SUCCESS) info.doubleSided = twoSided != 0;
    return info;
}

class SceneBuilder {
public:
    SceneBuilder(const aiScene& scene, const std::string& model, const ImportOptions& options, ImportReport& report)
        : scene_(scene), model_(model), report_(report) {
        const fs::path folder = fs::path(model).parent_path();
        // Materials are read once, in the scene's order, so a mesh's mMaterialIndex indexes
        // materials_ directly.
        for (unsigned i = 0; i < scene.mNumMaterials; ++i)
            materials_.push_back(ReadMaterial(scene, *scene.mMaterials[i], folder, options.emissionScale, report.warnings));
    }

    bool Build(std::vector<ImportedObject>& objects, std::string& error) {
        objects_ = &objects;
        error_ = &error;
        // The output pointers are stored for Walk and AddMesh. The walk starts from the identity
        // matrix at the root.
        return Walk(*scene_.mRootNode, aiMatrix4x4());
    }

private:
    bool Walk(const aiNode& node, const aiMatrix4x4& parent) {
        // The parent's transform is applied after the node's own, so a vertex passes through every
        // ancestor up to the root.
        const aiMatrix4x4 transform = parent * node.mTransformation;
        for (unsigned i = 0; i < node.mNumMeshes; ++i) {
            // Mesh indices beyond the scene's mesh count are skipped.
            if (node.mMeshes[i] >= scene_.mNumMeshes) continue;
            const aiMesh& mesh = *scene_.mMeshes[node.mMeshes[i]];
            std::string name = node.mName.C_Str();
            // A node with one mesh takes the node's name. An unnamed node takes the mesh's name. A
            // node with several meshes adds each mesh's name, or its 1-based number, so a node
            // "Table" with two unnamed meshes gives "Table 1" and "Table 2".
            if (name.empty() || node.mNumMeshes > 1) {
                const std::string meshName = mesh.mName.C_Str();
                name = name.empty() ? meshName : meshName.empty() ? name + " " + std::to_string(i + 1) : name + " " + meshName;
            }
            if (!AddMesh(mesh, transform, name)) return false;
        }
        for (unsigned i = 0; i < node.mNumChildren; ++i)
            if (!Walk(*node.mChildren[i], transform)) return false;
        return true;
    }

    bool AddMesh(const aiMesh& mesh, const aiMatrix4x4& transform, const std::string& name) {
        ImportedObject o;
        const std::string label = "mesh \"" + (name.empty() ? std::string(mesh.mName.C_Str()) : name) + "\"";
        aiMatrix3x3 linear(transform);
        // A negative determinant of the linear part means the transform mirrors the mesh, which
        // would reverse the winding of its faces.
        const bool mirrored = linear.Determinant() < 0.0f;
        aiMatrix3x3 normalMatrix = linear;
        // Normals go through the inverse transpose, which keeps them perpendicular to the surface
        // under non-uniform scaling.
        normalMatrix.Inverse().Transpose();
        o.points.reserve(mesh.mNumVertices);
        for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
            // The raw coordinates were checked on reading; a transform can still overflow them.
            const aiVector3D p = transform * mesh.mVertices[v];
            const Vec3d point(p.x, p.y, p.z);
            if (!Finite(point) || std::max({std::fabs(point.x), std::fabs(point.y), std::fabs(point.z)}) > ModelImporter::kMaxCoordinate) {
                *error_ = model_ + ": " + label + " has a vertex (number " + std::to_string(v) +
                          ") beyond 1e9 units from the origin; the model's size is absurd (check its units and transforms)";
                return false;
            }
            o.points.push_back(point);
            Vec3d normal;
            if (mesh.mNormals) {
                const aiVector3D n = normalMatrix * mesh.mNormals[v];
                normal = Vec3d(n.x, n.y, n.z);
                const double length = normal.Length();
                // A normal of zero or non-finite length is left as zero, and is replaced from the
                // polygons below.
                normal = (std::isfinite(length) && length > 0.0) ? normal / length : Vec3d();
            }
            o.normals.push_back(normal);
        }
        FaceBuilder faces(o.points, o.polygons, report_);
        for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
            const aiFace& face = mesh.mFaces[f];
            // Faces with fewer than three corners are skipped without being counted as degenerate.
            if (face.mNumIndices < 3) continue;  // points and lines have no surface
            if (face.mNumIndices > ModelImporter::kMaxFaceCorners) {
                *error_ = model_ + ": " + label + " has a face of " + std::to_string(face.mNumIndices) +
                          " corners; faces of more than " + std::to_string(ModelImporter::kMaxFaceCorners) +
                          " corners are refused, since splitting them into triangles takes too long";
                return false;
            }
            std::vector<std::int32_t> corners;
            bool valid = true;
            for (unsigned k = 0; k < face.mNumIndices; ++k) {
                // Once any index falls outside the mesh, the face stays invalid, even though the
                // remaining corners are still collected.
                valid = valid && face.mIndices[k] < mesh.mNumVertices;
                corners.push_back(std::int32_t(face.mIndices[k]));
            }
            if (!valid) {
                ++report_.degenerateFaces;
                continue;
            }
            // Reversing a mirrored face's corners restores the winding the unmirrored mesh had.
            if (mirrored) std::reverse(corners.begin(), corners.end());
            faces.Add(std::move(corners));
            // This counts faces handed to FaceBuilder across every mesh of the scene, not the
            // triangles it emits.
            polygonCount_ += 1;
            if (polygonCount_ > ModelImporter::kMaxPolygons) {
                *error_ = model_ + ": more than " + std::to_string(ModelImporter::kMaxPolygons) +
                          " polygons; the model's size is absurd for a radiosity solution";
                return false;
            }
        }
        if (o.polygons.empty()) {
            report_.warnings.push_back(label + " has no faces with area and is left out");
            return true;
        }
        // Normals the file did not give (or that were zero) come from the polygons at the point.
        std::vector<Vec3d> sums(o.points.size());
        // Each corner gets its polygon's area vector added, so larger faces weigh more in the
        // normal at a shared point.
        for (const PolygonIndices& p : o.polygons) {
            std::vector<Vec3d> corners;
            for (int k = 0; k < (p[3] < 0 ? 3 : 4); ++k) corners.push_back(o.points[std::size_t(p[k])]);
            const Vec3d a = FaceBuilder::AreaVector(corners);
            for (int k = 0; k < (p[3] < 0 ? 3 : 4); ++k) sums[std::size_t(p[k])] += a;
        }
        for (std::size_t i = 0; i < o.points.size(); ++i)
            if (!(o.normals[i].Length() > 0.0)) {
                const double length = sums[i].Length();
                // A point with no usable sum, such as one used by no polygon, gets +y.
                o.normals[i] = length > 0.0 ? sums[i] / length : Vec3d(0.0, 1.0, 0.0);
            }
        // A mesh whose material index is out of range gets the default material: grey, not
        // emitting and one-sided.
        const MaterialInfo material = mesh.mMaterialIndex < materials_.size() ? materials_[mesh.mMaterialIndex] : MaterialInfo();
        o.color = material.color;
        o.emission = material.emission;
        o.doubleSided = material.doubleSided;
        // Names are unique across every object of the scene, since the NameSet is shared by all
        // meshes.
        o.name = names_.Unique(name.empty() ? "mesh" : name);
        report_.points += o.points.size();
        objects_->push_back(std::move(o));
        return true;
    }

    const aiScene& scene_;
    const std::string& model_;
    ImportReport& report_;
    std::vector<MaterialInfo> materials_;
    NameSet names_;
    std::vector<ImportedObject>* objects_ = nullptr;
    std::string* error_ = nullptr;
    std::size_t polygonCount_ = 0;
};

// A file name made of safe characters only.
std::string SafeFileName(const std::string& stem, const std::string& extension) {
    std::string out;
    // Characters other than letters, digits, '-', '_' and '.' become underscores. An empty stem,
    // or one starting with a dot, gets "model" in front. The stem is cut to 100 characters, so "my
    // chair" gives "my_chair" plus the extension.
    for (char c : stem) out += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.') ? c : '_';
    if (out.empty() || out[0] == '.') out = "model" + out;
    return out.substr(0, 100) + extension;
}

bool EmptyOrMissing(const fs::path& folder) {
    std::error_code ec;
    // A path that exists but is not a directory counts as neither empty nor missing, so it is
    // refused.
    if (!fs::exists(folder, ec)) return true;
    return fs::is_directory(folder, ec) && fs::is_empty(folder, ec);
}

// Writes the FACT geometry file and returns each group's byte offset, in object order.
bool WriteGeometry(const fs::path& file, const std::vector<ImportedObject>& objects, std::vector<std::uint64_t>& offsets,
                   std::string& error) {
    Scene scene;
    // Each imported object becomes one solved surface, with every vertex coloured by its emission
    // if it is a light and by its surface colour otherwise.
    scene.version = 1000;
    scene.solutionId = 1;
    scene.solutionFile = file.string();
    for (const ImportedObject& o : objects) {
        SceneObject& object = scene.AddObject(ObjectKind::Surface);
        object.name = o.name;
        object.solve = true;  // the writer writes solved surfaces only
        object.points = o.points;
        object.normals = o.normals;
        object.polygons = o.polygons;
        object.vertexColors.assign(o.points.size(), o.IsLight() ? o.emission : o.color);
    }
    FACTWriter writer;
    if (!writer.WriteFile(scene, false, 0.0)) {
        error = "cannot write the geometry file " + file.string() + ": " + ErrorLog::LastMessage();
        return false;
    }
    // The file is read back to learn each group's byte offset. Group i pairs with object i, so the
    // counts must agree.
    FACTFileContents contents;
    FACTFileReader reader;
    if (!reader.Read(file.string(), contents)) {
        error = "cannot read back the geometry file: " + reader.Error();
        return false;
    }
    if (contents.groups.size() != objects.size()) {
        error = "the geometry file holds " + std::to_string(contents.groups.size()) + " groups, expected " +
                std::to_string(objects.size());
        return false;
    }
    for (const FACTGroup& g : contents.groups) offsets.push_back(g.offset);
    return true;
}

std::string SceneText(const std::string& model, const ImportOptions& options, const QualityPreset& preset,
                      const std::string& sceneName, const std::string& solutionFile, const std::string& geometryFile,
                      const std::vector<ImportedObject>& objects, const std::vector<std::uint64_t>& offsets,
                      const std::vector<Vec3d>& ceilingLight) {
    std::ostringstream s;
    // A comment line is read up to 255 characters, so the file name is kept short here.
    s << "// Imported from \"" << CleanText(fs::path(model).filename().string(), 120) << "\" by orvanth import (quality "
      << preset.name << ").\n"
      << "scene {\n  name { \"" << sceneName << "\" }\n  version { 1000 }\n  solution_id { 1 }\n"
      << "  solution_control {\n    method { "
      << (options.method == SolutionControl::kHierarchical ? "hierarchical" : "progressive") << " }\n"
      << "    limit_time { " << preset.limitTime << " }\n    error { " << Number(preset.error) << " }\n"
      << "    kFError { " << Number(preset.kFError) << " }\n  }\n"
      << "  file " << PathBlock(solutionFile) << "\n";
    // The added light is one quadrilateral of four corners, with the emission scale as its
    // intensity.
    if (!ceilingLight.empty()) {
        s << "  light {\n    name { \"ceiling light\" }\n    color { 1 1 1 }\n    lux { 1 }\n    intensity { "
          << Number(options.emissionScale) << " }\n    geometry {\n      vertex_size { 4 }\n      vertex {\n";
        for (const Vec3d& p : ceilingLight) s << "        " << Number(p.x) << " " << Number(p.y) << " " << Number(p.z) << "\n";
        s << "      }\n      polygon_size { 1 }\n      polygon {\n        4 0 1 2 3\n      }\n    }\n  }\n";
    }
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const ImportedObject& o = objects[i];
        // Each object's geometry names the geometry file and the byte offset of its own group in
        // it.
        const std::string geometry = "    geometry_file { file " + PathBlock(geometryFile) + " index { " +
                                     std::to_string(offsets[i]) + " } }\n";
        if (o.IsLight()) {
            // The light's colour is the emission's hue; its strength goes into the intensity.
            const float peak = std::max({o.emission.r, o.emission.g, o.emission.b});
            s << "  light {\n    name { \"" << o.name << "\" }\n    color " << Triple(o.emission / peak) << "\n"
              << "    lux { 1 }\n    intensity { " << Number(peak) << " }\n" << geometry << "  }\n";
        } else {
            // Surfaces carry their material colour with reflectance 1. Double-sided materials add
            // the double_sided surface setting.
            s << "  object {\n    name { \"" << o.name << "\" }\n    color " << Triple(o.color) << "\n"
              << "    reflectance { 1 }\n    solution_control { cast { true } solve { tesselate }"
              << (o.doubleSided ? " surface { double_sided }" : "") << " }\n" << geometry << "  }\n";
        }
    }
    s << "}\n";
    return s.str();
}

}  // namespace

const QualityPreset* FindQualityPreset(const std::string& name) {
    for (const QualityPreset& p : kPresets)
        if (name == p.name) return &p;
    return nullptr;
}

bool ModelImporter::Import(const std::string& model, const std::string& folder, const ImportOptions& options,
                           ImportReport& report, std::string& error) {
    // The report is reset first, so counts and warnings from an earlier import do not carry over.
    report = ImportReport();
    const QualityPreset* preset = FindQualityPreset(options.quality);
    if (!preset) {
        error = "unknown quality \"" + options.quality + "\" (draft, normal or high)";
        return false;
    }
    // The negated test also refuses a NaN scale.
    if (!(options.emissionScale > 0.0) || !std::isfinite(options.emissionScale)) {
        error = "the emission scale must be a positive number";
        return false;
    }
    fs::path target = fs::absolute(fs::path(folder)).lexically_normal();
    // A trailing separator leaves an empty last component after normalising, so the parent path
    // names the folder itself.
    if (!target.has_filename()) target = target.parent_path();  // "scene/" names "scene"
    if (!EmptyOrMissing(target)) {
        error = folder + " already exists and is not an empty folder; choose a new folder";
        return false;
    }
    std::error_code ec;
    if (!fs::is_regular_file(model, ec)) {
        error = "cannot open " + model + ": " + (fs::exists(model, ec) ? "it is not a file" : "no such file");
        return false;
    }

    // The checks run in this order: the PLY header, then the trial read in a child process, and
    // only then the read in this process.
    if (!CheckPlyHeader(model, error)) return false;
    if (!TrialRead(model, error)) return false;

    Assimp::Importer importer;
    ConfigureImporter(importer);
    // Read without post-processing first: the steps that join vertices and build normals
    // would quietly drop points that are not numbers, which must be reported instead.
    const aiScene* scene = importer.ReadFile(model, 0);
    if (!scene || !scene->mRootNode) {
        error = "cannot read " + model + ": " + importer.GetErrorString();
        return false;
    }
    // Every raw vertex is checked before post-processing, so a non-finite coordinate is reported
    // by mesh and vertex number.
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh& mesh = *scene->mMeshes[m];
        for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
            const aiVector3D& p = mesh.mVertices[v];
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
                error = model + ": mesh \"" + std::string(mesh.mName.C_Str()) + "\" has a vertex (number " +
                        std::to_string(v) + ") whose coordinates are not finite numbers (NaN or infinity)";
                return false;
            }
        }
    }
    scene = importer.ApplyPostProcessing(kPostProcessing);
    if (!scene || !scene->mRootNode) {
        error = "cannot read " + model + ": " + importer.GetErrorString();
        return false;
    }
    // A scene flagged as incomplete is refused even though post-processing returned it.
    if (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) {
        error = "cannot read " + model + ": the file holds no complete scene";
        return false;
    }

    std::vector<ImportedObject> objects;
    SceneBuilder builder(*scene, model, options, report);
    if (!builder.Build(objects, error)) return false;
    if (objects.empty()) {
        error = model + " holds no polygons with area: the scene is empty";
        return false;
    }
    Vec3d lo(INFINITY, INFINITY, INFINITY), hi = -lo;
    for (const ImportedObject& o : objects)
        for (const Vec3d& p : o.points)
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], p[k]);
                hi[k] = std::max(hi[k], p[k]);
            }
    const Vec3d extent = hi - lo;
    const double largest = std::max({extent.x, extent.y, extent.z});
    // The extent is judged against the coordinates' magnitude, with 1e-300 as a floor. Points near
    // 1000 spread over only 1e-7 fall below 1e-6 and are refused.
    if (!(largest > 1e-9 * std::max({std::fabs(lo.x), std::fabs(lo.y), std::fabs(lo.z), std::fabs(hi.x),
                                     std::fabs(hi.y), std::fabs(hi.z), 1e-300}))) {
        error = model + ": the model has no extent (all points at one place); its size is absurd";
        return false;
    }

    std::vector<Vec3d> ceilingLight;
    const bool hasEmitter = std::any_of(objects.begin(), objects.end(), [](const ImportedObject& o) { return o.IsLight(); });
    if (!hasEmitter) {
        if (!options.addLight) {
            error = model + " has no emitting material (no emissive colour), so nothing would light the scene; "
                    "give a material an emissive colour, or pass --add-light to place a light under the ceiling";
            return false;
        }
        // A panel a sixth of the box wide and deep, just under the top of the box (+y is up),
        // facing down.
        const double y = hi.y - 1e-3 * largest;
        const double cx = 0.5 * (lo.x + hi.x), cz = 0.5 * (lo.z + hi.z);
        const double hx = std::max(extent.x, 1e-3 * largest) / 6.0, hz = std::max(extent.z, 1e-3 * largest) / 6.0;
        ceilingLight = {{cx - hx, y, cz - hz}, {cx + hx, y, cz - hz}, {cx + hx, y, cz + hz}, {cx - hx, y, cz + hz}};
        report.addedLight = true;
        report.warnings.push_back("the model has no emitting material; added a ceiling light (--add-light)");
    }

    const std::string stem = fs::path(model).stem().string();
    const std::string sceneName = CleanText(options.sceneName.empty() ? stem : options.sceneName, kMaxSceneText);
    std::string solutionFile = options.solutionFile.empty() ? SafeFileName(stem, "_solution.fact") : options.solutionFile;
    // A solution file name must come through CleanText unchanged, since it is written as it stands
    // inside quotes.
    if (CleanText(solutionFile, kMaxSceneText) != solutionFile || solutionFile.empty()) {
        error = "the solution file name \"" + options.solutionFile +
                "\" cannot be written into a scene description (double quotes, control characters or more than 255 "
                "characters)";
        return false;
    }
    report.geometryFile = SafeFileName(stem, ".fact");
    // The geometry file takes another name when it would collide with the solution file.
    if (report.geometryFile == solutionFile) report.geometryFile = SafeFileName(stem, "_geometry.fact");
    report.sceneCopy = SafeFileName(stem, ".rcn");
    // The copy takes another name when it would collide with the scene file the run reads.
    if (report.sceneCopy == RCNParser::kSceneFileName) report.sceneCopy = SafeFileName(stem, "_copy.rcn");

    // Build the folder under a temporary name beside the target, then rename it.
    const fs::path temporary =
        target.parent_path() / ("." + target.filename().string() + ".orvanth-import-" + std::to_string(::getpid()));
    // A leftover folder from an earlier attempt with the same process id is removed first.
    // create_directories also returns false when the folder already exists.
    fs::remove_all(temporary, ec);
    if (!fs::create_directories(temporary, ec)) {
        error = "cannot create a folder beside " + folder + ": " + ec.message();
        return false;
    }
    // Each failure from here on removes the temporary folder, so nothing half-built is left
    // behind.
    auto fail = [&](const std::string& message) {
        std::error_code ignored;
        fs::remove_all(temporary, ignored);
        error = message;
        return false;
    };
    std::vector<std::uint64_t> offsets;
    std::string writeError;
    if (!WriteGeometry(temporary / report.geometryFile, objects, offsets, writeError)) return fail(writeError);
    // Each offset must fit in 32 bits; a larger one refuses the import.
    for (std::uint64_t offset : offsets)
        if (offset > 0xFFFFFFFFu) return fail(model + " is too large: its geometry file passes 4 GiB");
    // The run reads "Orvanth.rcn" and deletes it after a clean run; the copy named after the
    // model stays for `export --scene`.
    const std::string text =
        SceneText(model, options, *preset, sceneName, solutionFile, report.geometryFile, objects, offsets, ceilingLight);
    for (const std::string& name : {std::string(RCNParser::kSceneFileName), report.sceneCopy}) {
        std::ofstream rcn(temporary / name, std::ios::binary | std::ios::trunc);
        rcn << text;
        rcn.close();
        if (!rcn) return fail("cannot write the scene description in " + folder);
    }
    // The target is checked again just before the rename. An empty folder that exists is removed,
    // so the rename can take its name.
    if (!EmptyOrMissing(target)) return fail(folder + " appeared while importing and is not empty; nothing was written");
    if (fs::exists(target, ec)) fs::remove(target, ec);
    fs::rename(temporary, target, ec);
    if (ec) return fail("cannot create " + folder + ": " + ec.message());

    // The counts are set only after success, each object counting as a light or as a surface.
    for (const ImportedObject& o : objects) (o.IsLight() ? report.lights : report.objects) += 1;
    return true;
}
