// RCNParser: the two passes over the scene description, the section readers and the lexical
// helpers. Every read checks the stream, so a truncated or malformed file ends the load with a
// reported code instead of looping on a failed stream.
#include "scene/RCNParser.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <system_error>

#include "report/ErrorLog.h"
#include "report/ProgressMonitor.h"

namespace {

bool StartsComment(const std::string& token) {
    return token.size() >= 2 && token[0] == '/' && token[1] == '/';
}

std::string ToLower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Appends to a scene text without letting it grow past the length the scene keeps.
void AppendCut(std::string& text, const std::string& more) {
    if (text.size() >= kMaxSceneText) return;
    text.append(more, 0, kMaxSceneText - text.size());
}

// Fewest characters one list entry can take in the file, separator included: "0 0 0 " for a
// point, "3 0 1 2 " for a polygon, "0 3 0 1 2 " for a coloured polygon.
constexpr std::size_t kMinTripleBytes = 6;
constexpr std::size_t kMinPolygonBytes = 8;
constexpr std::size_t kMinColorPolygonBytes = 10;

}  // namespace

// ---------------------------------------------------------------------------------------------
// File handling

bool RCNParser::Open() {
    Close();
    streamFailed_ = false;
    errorReported_ = false;
    std::error_code ec;
    const auto size = std::filesystem::file_size(fileName_, ec);
    fileSize_ = ec ? 0 : size;
    stream_.open(fileName_, std::ios::in | std::ios::binary);
    return stream_.is_open();
}

void RCNParser::Close() {
    if (stream_.is_open()) stream_.close();
    stream_.clear();
}

void RCNParser::StreamFailed() { streamFailed_ = true; }

std::size_t RCNParser::EntriesLeft(std::size_t minBytes) {
    const std::streamoff pos = stream_.tellg();
    if (pos < 0 || static_cast<std::uintmax_t>(pos) >= fileSize_) return 0;
    return static_cast<std::size_t>((fileSize_ - static_cast<std::uintmax_t>(pos)) / minBytes + 1);
}

// ---------------------------------------------------------------------------------------------
// Lexical helpers

bool RCNParser::ReadRawToken(std::string& token) {
    token.clear();
    if (Failed()) return false;
    if (!(stream_ >> token)) {
        token.clear();
        StreamFailed();
        return false;
    }
    return true;
}

void RCNParser::ReadToken(std::string& token) {
    while (ReadRawToken(token) && StartsComment(token)) {
        // A comment runs to the end of its line, however long the line is.
        stream_.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
}

template <typename T>
bool RCNParser::ReadNumber(T& value) {
    if (Failed()) return false;
    T read{};
    if (!(stream_ >> read)) {
        StreamFailed();
        return false;
    }
    value = read;
    return true;
}

void RCNParser::SkipBracket() {
    std::string token;
    if (!ReadRawToken(token)) return;
    if (token != "{" && token != "}") {
        errorReported_ = true;
        ErrorLog::Report(60);
    }
}

// Skips the block that follows an unknown keyword. Tokens are read until a "{" or "}" token; a
// "{" starts a character scan in which nested blocks are counted, and the scan returns to tokens
// at the next "}" character. Nesting is tracked by a counter, so no file can exhaust the stack.
void RCNParser::SkipBlock() {
    std::size_t depth = 1;
    bool scanning = false;
    std::string token;
    ReadToken(token);
    while (!Failed()) {
        if (!scanning) {
            if (token == "}") {
                if (--depth == 0) return;
                scanning = true;  // the enclosing level goes on scanning characters
            } else if (token == "{") {
                scanning = true;
            } else {
                ReadToken(token);
            }
            continue;
        }
        const int c = stream_.peek();
        if (c == std::char_traits<char>::eof()) {
            StreamFailed();
        } else if (c == '}') {
            ReadToken(token);
            scanning = false;
        } else if (c == '{') {
            ++depth;  // a nested block: it starts with the token at this brace
            ReadToken(token);
            scanning = false;
        } else {
            stream_.get();
        }
    }
}

void RCNParser::ReadQuotedString(std::string& text) {
    SkipBracket();
    if (Failed()) return;
    std::string read;
    // Everything up to the first double quote is dropped; the text runs to the next one.
    char c = 0;
    while (stream_.get(c) && c != '"') {
    }
    if (!stream_) return StreamFailed();
    while (stream_.get(c) && c != '"') {
        if (read.size() < kMaxSceneText) read.push_back(c);
    }
    if (!stream_) return StreamFailed();
    SkipBracket();
    if (Failed()) return;
    text = std::move(read);
}

void RCNParser::ReadWord(std::string& word) {
    SkipBracket();
    std::string read;
    ReadRawToken(read);
    SkipBracket();
    if (!Failed()) word = std::move(read);
}

void RCNParser::ReadBool(bool& value) {
    std::string word;
    ReadWord(word);
    if (!Failed()) value = ToLower(word) == "true";
}

void RCNParser::ReadReal(double& value) {
    SkipBracket();
    double read = 0.0;
    ReadNumber(read);
    SkipBracket();
    if (!Failed()) value = read;
}

void RCNParser::ReadCount(std::uint32_t& value) {
    SkipBracket();
    std::uint32_t read = 0;
    ReadNumber(read);
    SkipBracket();
    if (!Failed()) value = read;
}

void RCNParser::ReadTriple(Color& value) {
    SkipBracket();
    Color read;
    for (int i = 0; i < 3; ++i) ReadNumber(read[i]);
    SkipBracket();
    if (!Failed()) value = read;
}

void RCNParser::ReadMatrix(Mat4d& value) {
    SkipBracket();
    Mat4d read;
    for (int i = 0; i < 16; ++i) ReadNumber(read[i]);
    SkipBracket();
    if (!Failed()) value = read;
}

// A path block: "total" sets how many names follow; each "name" is appended, followed by "/"
// while names remain by that count (the count is unsigned, so a missing total leaves a trailing
// "/"). Other tokens are dropped one by one.
void RCNParser::ReadPath(std::string& path) {
    std::string token;
    ReadToken(token);  // opening bracket, not checked
    std::string built;
    std::uint32_t remaining = 0;
    for (ReadToken(token); !Failed() && token != "}"; ReadToken(token)) {
        if (token == "total") {
            ReadCount(remaining);
        } else if (token == "name") {
            std::string name;
            ReadQuotedString(name);
            if (Failed()) break;
            --remaining;
            AppendCut(built, name);
            if (remaining != 0) AppendCut(built, "/");
        }
    }
    if (!Failed()) path = std::move(built);
}

// ---------------------------------------------------------------------------------------------
// Lists of the "geometry" block

template <typename List, typename ReadOne>
bool RCNParser::ReadList(List& list, std::uint32_t count, std::size_t minBytes, ReadOne readOne) {
    SkipBracket();
    if (Failed()) return false;
    list.clear();
    // A declared count is not trusted for memory: reserve no more than the rest of the file
    // could hold, and let a short list end in a failed read.
    list.reserve(std::min<std::size_t>(count, EntriesLeft(minBytes)));
    for (std::uint32_t i = 0; i < count; ++i) {
        typename List::value_type entry{};
        if (!readOne(entry)) return false;
        list.push_back(entry);
    }
    SkipBracket();
    return !Failed();
}

bool RCNParser::ReadPolygon(PolygonIndices& polygon) {
    std::int32_t n = 0;
    if (!ReadNumber(n)) return false;
    const int corners = n == 3 ? 3 : 4;
    polygon = {0, 0, 0, -1};
    for (int i = 0; i < corners; ++i)
        if (!ReadNumber(polygon[static_cast<std::size_t>(i)])) return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Section readers

bool RCNParser::GetGeometry(SceneObject& object, bool& hadPolygons) {
    std::uint32_t vertexCount = 0;
    std::uint32_t colorCount = 0;
    std::uint32_t polygonCount = 0;
    auto readVec = [this](Vec3d& v) { return ReadNumber(v.x) && ReadNumber(v.y) && ReadNumber(v.z); };

    std::string token;
    ReadToken(token);  // opening bracket, not checked
    for (ReadToken(token); !Failed() && token != "}"; ReadToken(token)) {
        if (token == "vertex_size") {
            ReadCount(vertexCount);
        } else if (token == "vertex") {
            ReadList(object.points, vertexCount, kMinTripleBytes, readVec);
        } else if (token == "normal") {
            ReadList(object.normals, vertexCount, kMinTripleBytes, readVec);
        } else if (token == "texture") {
            // Each entry is written as (u, v, w); the first two are the coordinates.
            ReadList(object.textureVertices, vertexCount, kMinTripleBytes, [this](TexCoord& t) {
                double w = 0.0;
                return ReadNumber(t.u) && ReadNumber(t.v) && ReadNumber(w);
            });
        } else if (token == "polycolor_size") {
            ReadCount(colorCount);
        } else if (token == "polycolor") {
            ReadList(object.polygonColorTable, colorCount, kMinTripleBytes, [this](Color& c) {
                return ReadNumber(c.r) && ReadNumber(c.g) && ReadNumber(c.b);
            });
        } else if (token == "polygon_size") {
            ReadCount(polygonCount);
        } else if (token == "polygon") {
            hadPolygons = true;
            ReadList(object.polygons, polygonCount, kMinPolygonBytes,
                     [this](PolygonIndices& p) { return ReadPolygon(p); });
        } else if (token == "cpolygon") {
            hadPolygons = true;
            std::vector<std::uint32_t> colorIndices;
            std::vector<PolygonIndices> polygons;
            colorIndices.reserve(std::min<std::size_t>(polygonCount, EntriesLeft(kMinColorPolygonBytes)));
            const bool ok = ReadList(polygons, polygonCount, kMinColorPolygonBytes,
                                     [this, &colorIndices](PolygonIndices& p) {
                                         std::uint32_t colorIndex = 0;
                                         if (!ReadNumber(colorIndex)) return false;
                                         colorIndices.push_back(colorIndex);
                                         return ReadPolygon(p);
                                     });
            if (ok) {
                object.polygons = std::move(polygons);
                object.polygonColorIndices = std::move(colorIndices);
            }
        } else {
            SkipBlock();
        }
    }
    return !Failed();
}

bool RCNParser::GetGeometryFileInfo(std::string& path, std::uint32_t& index) {
    std::string token;
    ReadToken(token);  // opening bracket, not checked
    for (ReadToken(token); !Failed() && token != "}"; ReadToken(token)) {
        if (token == "file") {
            ReadPath(path);
        } else if (token == "index") {
            ReadCount(index);
        } else {
            SkipBlock();
        }
    }
    if (Failed()) return false;
    if (index == 0) {
        errorReported_ = true;
        return ErrorLog::Report(55);
    }
    return true;
}

bool RCNParser::GetGroupOptions(bool& castShadows, bool& solve, bool& doubleSided,
                                bool& reverseWinding) {
    std::string token;
    std::string word;
    ReadToken(token);  // opening bracket, not checked
    for (ReadToken(token); !Failed() && token != "}"; ReadToken(token)) {
        if (token == "cast") {
            ReadBool(castShadows);
        } else if (token == "solve") {
            ReadWord(word);
            if (!Failed()) solve = word == "tesselate";
        } else if (token == "surface") {
            ReadWord(word);
            if (!Failed()) doubleSided = word == "double_sided";
        } else if (token == "winding") {
            ReadWord(word);
            if (!Failed()) reverseWinding = word == "reverse";
        } else {
            SkipBlock();
        }
    }
    if (Failed()) return false;
    if (!castShadows && !solve) {
        errorReported_ = true;
        return ErrorLog::Report(56);
    }
    return true;
}

bool RCNParser::GetLightGeometryOptions(bool& doubleSided, bool& reverseWinding) {
    std::string token;
    std::string word;
    ReadToken(token);  // opening bracket, not checked
    for (ReadToken(token); !Failed() && token != "}"; ReadToken(token)) {
        if (token == "surface") {
            ReadWord(word);
            if (!Failed()) doubleSided = word == "double_sided";
        } else if (token == "winding") {
            ReadWord(word);
            if (!Failed()) reverseWinding = word == "reverse";
        } else {
            SkipBlock();
        }
    }
    return !Failed();
}

bool RCNParser::GetSphereInfo(double& radius) {
    std::string token;
    ReadToken(token);  // opening bracket, not checked
    for (ReadToken(token); !Failed() && token != "}"; ReadToken(token)) {
        if (token == "radius") {
            ReadReal(radius);
        } else {
            SkipBlock();
        }
    }
    if (Failed()) return false;
    if (radius == 0.0) radius = 1.0;
    if (!(radius > 0.0)) {
        errorReported_ = true;
        return ErrorLog::Report(57);
    }
    return true;
}

bool RCNParser::GetCupInfo(double& radius, double& outerAngle, double& innerAngle,
                           Color& outerColor, Color& innerColor) {
    std::string token;
    ReadToken(token);  // opening bracket, not checked
    for (ReadToken(token); !Failed() && token != "}"; ReadToken(token)) {
        if (token == "inner_angle") {
            ReadReal(innerAngle);
        } else if (token == "outer_angle") {
            ReadReal(outerAngle);
        } else if (token == "inner_color") {
            ReadTriple(innerColor);
        } else if (token == "outer_color") {
            ReadTriple(outerColor);
        } else if (token == "radius") {
            ReadReal(radius);
        } else {
            SkipBlock();
        }
    }
    if (Failed()) return false;
    if (innerAngle == 0.0) innerAngle = 0.01;
    if (outerAngle == 0.0) outerAngle = 0.01;
    if (radius == 0.0) radius = 1.0;
    if (!(outerAngle > 0.0)) {
        errorReported_ = true;
        return ErrorLog::Report(58, outerAngle);
    }
    return true;
}

bool RCNParser::GetLightType(ObjectKind& kind) {
    std::string word;
    ReadWord(word);
    if (Failed()) return false;
    if (word == "local") {
        kind = ObjectKind::LocalLight;
    } else if (word == "parallel") {
        kind = ObjectKind::ParallelLight;
    } else if (word == "spot") {
        kind = ObjectKind::SpotLight;
    } else {
        kind = ObjectKind::Light;
    }
    return true;
}

bool RCNParser::GetSceneOptions(Scene& scene) {
    SolutionControl& options = scene.solutionControl;
    std::string token;
    std::string word;
    ReadToken(token);  // opening bracket, not checked
    for (ReadToken(token); !Failed() && token != "}"; ReadToken(token)) {
        if (token == "method") {
            ReadWord(word);
            if (!Failed())
                options.method = word == "hierarchical" ? SolutionControl::kHierarchical
                                                        : SolutionControl::kProgressive;
        } else if (token == "opposite_offset") {
            ReadReal(options.oppositeOffset);
        } else if (token == "color_opacity") {
            ReadReal(options.colorOpacity);
        } else if (token == "limit_time") {
            ReadCount(options.limitTime);
        } else if (token == "visibility") {
            ReadWord(word);  // accepted and ignored: visibility is always estimated the same way
        } else if (token == "visError") {
            ReadReal(options.visError);
        } else if (token == "quad_level") {
            ReadCount(options.quadLevel);
        } else if (token == "patch_subdivisions") {
            ReadReal(options.patchSubdivisions);
        } else if (token == "error") {
            ReadReal(options.error);
        } else if (token == "kFError") {
            ReadReal(options.kFError);
        } else if (token == "kAError") {
            ReadReal(options.kAError);
        } else if (token == "scheduled_iterations") {
            ReadCount(options.scheduledIterations);
        } else if (token == "best_levels") {
            ReadCount(options.bestLevels);
        } else {
            SkipBlock();
        }
    }
    return !Failed();
}

bool RCNParser::GetObject(SceneObject& object) {
    bool hadPolygons = false;
    std::string token;
    std::string word;
    ReadToken(token);  // opening bracket, not checked
    for (ReadToken(token); !Failed() && token != "}"; ReadToken(token)) {
        if (token == "name") {
            ReadQuotedString(object.name);
        } else if (token == "color") {
            ReadTriple(object.color);
        } else if (token == "luminance") {
            ReadTriple(object.luminance);
        } else if (token == "intensity") {
            ReadReal(object.intensity);
        } else if (token == "lux") {
            ReadReal(object.lux);
        } else if (token == "reflectance") {
            ReadReal(object.reflectance);
        } else if (token == "transform") {
            ReadMatrix(object.transform);
            object.hasTransform = !(object.transform == Mat4d::Identity());
        } else if (token == "lightgeometry_control") {
            GetLightGeometryOptions(object.doubleSided, object.reverseWinding);
        } else if (token == "type") {
            GetLightType(object.kind);
        } else if (token == "emit") {
            ReadWord(word);
            if (!Failed()) object.doubleSided = word == "two_sided";
        } else if (token == "solution_control") {
            if (object.kind == ObjectKind::Surface)
                GetGroupOptions(object.castShadows, object.solve, object.doubleSided,
                                object.reverseWinding);
            else
                SkipBlock();
        } else if (token == "color_control") {
            ReadWord(word);  // polygon colours follow from the colour table alone
        } else if (token == "geometry_file") {
            GetGeometryFileInfo(object.geometryFile, object.geometryIndex);
        } else if (token == "geometry") {
            if (object.kind != ObjectKind::Surface) object.kind = ObjectKind::PolygonLight;
            GetGeometry(object, hadPolygons);
        } else if (token == "geometry_sphere") {
            object.kind = ObjectKind::LocalLight;
            GetSphereInfo(object.radius);
        } else if (token == "geometry_cup") {
            object.kind = ObjectKind::SpotLight;
            GetCupInfo(object.radius, object.outerAngle, object.innerAngle, object.outerColor,
                       object.innerColor);
        } else {
            SkipBlock();
        }
    }
    if (Failed()) return false;
    // A light's inline polygons are taken in the winding they are written in.
    if (object.kind != ObjectKind::Surface && object.reverseWinding && hadPolygons)
        object.reverseWinding = false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// The two passes

bool RCNParser::GetObjectTotal(std::uint32_t& total) {
    total = 0;
    if (!Open()) {
        Close();
        return ErrorLog::Report(49);
    }
    std::string token;
    ReadToken(token);
    if (token != "scene") {
        Close();
        return ErrorLog::Report(50);
    }
    ReadToken(token);  // opening bracket, not checked
    std::uint32_t counted = 0;
    for (ReadToken(token); !Failed(); ReadToken(token)) {
        if (token == "}") {
            Close();
            total = counted;
            return true;
        }
        if (token == "light" || token == "object") ++counted;
        SkipBlock();
    }
    // The file ended inside the scene block.
    Close();
    return false;
}

bool RCNParser::LoadScene(Scene& scene) {
    std::uint32_t total = 0;
    GetObjectTotal(total);
    if (total == 0) {
        Close();
        return ErrorLog::Report(42);
    }
    if (!Open()) {
        Close();
        return ErrorLog::Report(43);
    }
    std::string token;
    ReadToken(token);
    if (token != "scene") {
        Close();
        return ErrorLog::Report(44, token);
    }
    SkipBracket();
    if (Failed()) {
        const bool reported = errorReported_;
        Close();
        return reported ? false : ErrorLog::Report(42);
    }

    ProgressMonitor::BeginSteps(0, static_cast<int>(std::min<std::uint32_t>(total, INT32_MAX)), 1);
    std::uint32_t read = 0;
    for (ReadToken(token); !Failed(); ReadToken(token)) {
        if (token == "}") {
            Close();
            if (read == total) return true;
            return ErrorLog::Report(48, static_cast<int>(total), static_cast<int>(total),
                                    static_cast<int>(read));
        }
        if (token == "name") {
            ReadQuotedString(scene.name);
        } else if (token == "solution_id") {
            ReadCount(scene.solutionId);
        } else if (token == "version") {
            ReadCount(scene.version);
        } else if (token == "solution_control") {
            GetSceneOptions(scene);
        } else if (token == "file") {
            ReadPath(scene.solutionFile);
        } else if (token == "light" || token == "object") {
            const bool isLight = token == "light";
            std::unique_ptr<SceneObject> object;
            try {
                object = std::make_unique<SceneObject>(scene);
            } catch (const std::bad_alloc&) {
                Close();
                ErrorLog::Report(isLight ? 161 : 162);
                throw;
            }
            ++read;
            object->kind = isLight ? ObjectKind::Light : ObjectKind::Surface;
            if (!GetObject(*object)) {
                Close();
                return ErrorLog::Report(isLight ? 46 : 47);
            }
            scene.objects.push_back(std::move(object));
            ProgressMonitor::Step();
        } else {
            SkipBlock();
        }
    }
    // The scene block ended early, or a value could not be read; a reported error says why.
    const bool reported = errorReported_;
    Close();
    return reported ? false : ErrorLog::Report(42);
}
