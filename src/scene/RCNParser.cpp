// RCNParser: the two passes over the scene description, the section readers and the lexical
// helpers. Every read checks the stream, so a truncated or malformed file ends the load with a
// reported code instead of looping on a failed stream.
#include "scene/RCNParser.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <system_error>

#include "report/Diagnostics.h"
#include "report/ErrorLog.h"
#include "report/MemoryBudget.h"
#include "report/ProgressMonitor.h"

namespace {

// True for any token whose first two characters are "//", so "//" and "//note" both open a comment
// while a lone "/" does not; slashes later in a token, as in "a//b", do not.
bool StartsComment(const std::string& token) {
    return token.size() >= 2 && token[0] == '/' && token[1] == '/';
}

// Takes its copy by value and lowers it in place; each char goes through unsigned char because
// std::tolower on a negative char value is undefined.
std::string ToLower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Appends to a scene text without letting it grow past the length the scene keeps.
void AppendCut(std::string& text, const std::string& more) {
    // Once the text is at the limit nothing more is added; otherwise the count argument of append
    // copies at most the room left, so the text stops at exactly kMaxSceneText characters.
    if (text.size() >= kMaxSceneText) return;
    text.append(more, 0, kMaxSceneText - text.size());
}

// Fewest characters one list entry can take in the file, separator included: "0 0 0 " for a
// point, "3 0 1 2 " for a polygon, "0 3 0 1 2 " for a coloured polygon.
constexpr std::size_t kMinTripleBytes = 6;
// These sizes only bound how much ReadList reserves through EntriesLeft; they never limit how many
// entries are read.
constexpr std::size_t kMinPolygonBytes = 8;
constexpr std::size_t kMinColorPolygonBytes = 10;

using Block = RCNKeywords::Block;

// A word as it is quoted in a message: cut when long, so that a line of binary data read as
// one word cannot flood the console.
std::string Quoted(const std::string& word) {
    // A 50-character word is shown as its first 40 characters followed by "..." inside the quotes;
    // a word of 40 characters or fewer is shown whole.
    constexpr std::size_t kShown = 40;
    if (word.size() <= kShown) return "\"" + word + "\"";
    return "\"" + word.substr(0, kShown) + "...\"";
}

// The word values that mean something; any other word is taken as the entry's other meaning.
const std::vector<std::string_view> kMethodWords = {"hierarchical", "progressive"};
// Each list goes to CheckWord with the entry that reads it; a word found in its list, or not close
// to any word in it, raises no warning.
const std::vector<std::string_view> kClusteringWords = {"bounded", "classic"};
const std::vector<std::string_view> kLightTypeWords = {"local", "parallel", "spot"};
const std::vector<std::string_view> kEmitWords = {"two_sided", "one_sided"};
const std::vector<std::string_view> kSurfaceWords = {"double_sided", "single_sided"};
const std::vector<std::string_view> kWindingWords = {"reverse", "normal"};
const std::vector<std::string_view> kSolveWords = {"tesselate"};
const std::vector<std::string_view> kBoolWords = {"true", "false"};

}  // namespace

// ---------------------------------------------------------------------------------------------
// File handling

bool RCNParser::Open() {
    // Closing first lets the second pass reopen the same file and read it from the start; the
    // flags are reset for each open, so a failure of the counting pass does not carry into the
    // reading pass.
    Close();
    streamFailed_ = false;
    errorReported_ = false;
    std::error_code ec;
    const auto size = std::filesystem::file_size(fileName_, ec);
    // When the size cannot be read it is taken as 0, which makes EntriesLeft return 0 and ReadList
    // reserve nothing in advance.
    fileSize_ = ec ? 0 : size;
    // Clears the fail and end-of-file bits that the previous pass left on the stream.
    stream_.clear();
    return source_.Open(fileName_.c_str());
}

void RCNParser::Close() {
    source_.Close();
    stream_.clear();
}

void RCNParser::StreamFailed(const char* expected) {
    // Only the first failure of an open is recorded and described.
    if (streamFailed_) return;
    streamFailed_ = true;
    // During the counting pass (reading_ false), and after one failure has already been shown, the
    // failure is only recorded, not described.
    if (!reading_ || failureShown_) return;
    // Where reading stopped, and the word found there (the stream is failed anyway).
    stream_.clear();
    stream_ >> std::ws;
    const TextSource::Position where = source_.Where();
    // Enough of the word to show; a file of one endless word is not read into memory here.
    std::string found;
    // A width of 64 stops the extraction into a string after 64 characters; Quoted then shows at
    // most 40 of them.
    stream_.width(64);
    if (!(stream_ >> found)) found.clear();
    std::string text;
    // No word left means the end of the file was reached, so the text names the innermost open
    // block from blocks_, or the scene block when none is open.
    if (found.empty()) {
        text = "the file ends inside " + std::string(blocks_.empty() ? "the scene block"
                                                             : RCNKeywords::Describe(blocks_.back()));
        if (expected) text += std::string(", where ") + expected + " was expected";
    } else {
        text = std::string("expected ") + (expected ? expected : "a value") + ", found " + Quoted(found);
    }
    // The keyword being read is named only beside a found word; at the end of the file the block
    // description already places the failure.
    if (!found.empty() && !keyword_.empty()) text += " (reading \"" + keyword_ + "\")";
    ShowFailure(where, text + InObject());
}

void RCNParser::ShowFailure(const TextSource::Position& where, const std::string& text) {
    // At most one error is shown per load, and none during the counting pass, so the same fault
    // does not appear twice.
    if (!reading_ || failureShown_) return;
    failureShown_ = true;
    Diagnostics::Add({Diagnostics::Severity::Error, fileName_, where.line, where.column, text});
}

void RCNParser::Warn(const TextSource::Position& where, const std::string& text) {
    // Warnings are shown and counted only in the reading pass, so each is counted once; LoadScene
    // turns a non-zero count into an error in strict mode.
    if (!reading_) return;
    ++warnings_;
    Diagnostics::Add({Diagnostics::Severity::Warning, fileName_, where.line, where.column, text});
}

void RCNParser::SkipUnknown(const std::string& token) {
    // The innermost open block decides which keywords the "did you mean" text compares against;
    // outside any block the scene's keywords are used.
    const Block block = blocks_.empty() ? Block::Scene : blocks_.back();
    Warn(tokenStart_, RCNKeywords::UnknownKeywordText(token, block, Place(block)));
    SkipBlock();
}

std::string RCNParser::Place(RCNKeywords::Block block) const {
    if (!object_) return {};
    // " in light "lamp"" without its leading " in ".
    const std::string object = InObject().substr(4);
    // Other blocks read as "<block description> of light \"lamp\""; with no object being read the
    // text stays empty, and UnknownKeywordText uses the block's own description.
    if (block == Block::Object) return object;
    return std::string(RCNKeywords::Describe(block)) + " of " + object;
}

void RCNParser::CheckWord(const char* keyword, const std::string& word,
                          const std::vector<std::string_view>& known, const char* takenAs) {
    // After a failure the word may be stale or empty, so no value warning is made for it.
    if (Failed()) return;
    const std::string text = RCNKeywords::ValueWordText(keyword, word, known, takenAs, InObject());
    // wordStart_ is set by ReadWord, so the warning points at the value word rather than at the
    // keyword.
    if (!text.empty()) Warn(wordStart_, text);
}

std::string RCNParser::InObject() const {
    if (!object_) return {};
    std::string text = objectIsLight_ ? " in light " : " in object ";
    // An object is shown by its 1-based number in the scene until its "name" entry has been read,
    // since the name may come anywhere in the block.
    if (!object_->name.empty()) return text + Quoted(object_->name);
    return text + std::to_string(objectNumber_) + " (not named yet)";
}

std::size_t RCNParser::EntriesLeft(std::size_t minBytes) {
    const std::streamoff pos = stream_.tellg();
    // tellg gives -1 on a failed stream; that, or a position at or past the end, gives 0 entries.
    if (pos < 0 || static_cast<std::uintmax_t>(pos) >= fileSize_) return 0;
    // Example: a 100-byte file read up to byte 40 with 6 bytes per entry gives 60 / 6 + 1 = 11;
    // the added one rounds the quotient up.
    return static_cast<std::size_t>((fileSize_ - static_cast<std::uintmax_t>(pos)) / minBytes + 1);
}

// ---------------------------------------------------------------------------------------------
// Lexical helpers

bool RCNParser::ReadRawToken(std::string& token, const char* expected) {
    // The token is cleared first so a caller sees an empty token after a failed read.
    token.clear();
    if (Failed()) return false;
    // Whitespace is skipped before the position is taken, so tokenStart_ is the token's first
    // character and not the end of the previous one.
    stream_ >> std::ws;
    tokenStart_ = source_.Where();
    if (!(stream_ >> token)) {
        token.clear();
        StreamFailed(expected);
        return false;
    }
    return true;
}

void RCNParser::ReadToken(std::string& token) {
    // Any token opening a comment drops the rest of its line, and the next token is read in its
    // place; keyword_ keeps the last token read, which is empty after a failure.
    while (ReadRawToken(token) && StartsComment(token)) {
        // A comment runs to the end of its line, however long the line is.
        stream_.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    keyword_ = token;
}

template <typename T>
bool RCNParser::ReadNumber(T& value) {
    if (Failed()) return false;
    // Reading into a fresh value leaves the caller's value untouched when the number cannot be
    // parsed.
    T read{};
    if (!(stream_ >> read)) {
        StreamFailed("a number");
        return false;
    }
    value = read;
    return true;
}

void RCNParser::SkipBracket() {
    std::string token;
    if (!ReadRawToken(token, "\"{\" or \"}\"")) return;
    // Either brace is accepted in either place, so "{" and "}" are not matched against each other
    // here; any other token is error 60.
    if (token != "{" && token != "}") {
        // errorReported_ tells LoadScene that the failure already has its own code, so it does not
        // add the general code 42.
        errorReported_ = true;
        ShowFailure(tokenStart_, "expected \"{\" or \"}\" around the value" +
                                     (keyword_.empty() ? std::string() : " of \"" + keyword_ + "\"") +
                                     ", found " + Quoted(token) + InObject());
        ErrorLog::Report(60);
    }
}

// Skips the block that follows an unknown keyword. Tokens are read until a "{" or "}" token; a
// "{" starts a character scan in which nested blocks are counted, and the scan returns to tokens
// at the next "}" character. Nesting is tracked by a counter, so no file can exhaust the stack.
void RCNParser::SkipBlock() {
    // Depth 1 stands for the block that the unknown keyword opens. Example: for "x { a { b } c }"
    // the first "{" starts scanning, the "{" before b raises the depth to 2, the "}" after b
    // lowers it to 1, and the last "}" lowers it to 0, which returns.
    std::size_t depth = 1;
    bool scanning = false;
    std::string token;
    ReadToken(token);
    while (!Failed()) {
        if (!scanning) {
            // A "}" met while reading tokens before any "{" closes the level at once; tokens
            // before the first brace are dropped one by one.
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
        // Characters are scanned one at a time, so words inside the skipped block, however long,
        // are never read as tokens.
        const int c = stream_.peek();
        if (c == std::char_traits<char>::eof()) {
            StreamFailed("\"}\"");
        } else if (c == '}') {
            // Both braces are read back as tokens so that the token branch above counts them.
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
    // The first loop drops all characters up to the opening quote; the stream failing there means
    // the file ended without one.
    while (stream_.get(c) && c != '"') {
    }
    if (!stream_) return StreamFailed("a text in double quotes");
    while (stream_.get(c) && c != '"') {
        // Characters past kMaxSceneText are still read but dropped, so the stream reaches the
        // closing quote; a "//" inside the quotes is kept because get reads characters, not
        // tokens.
        if (read.size() < kMaxSceneText) read.push_back(c);
    }
    if (!stream_) return StreamFailed("the closing double quote");
    SkipBracket();
    if (Failed()) return;
    // The text is assigned only after the closing bracket, so a failed read leaves the caller's
    // text as it was.
    text = std::move(read);
}

void RCNParser::ReadWord(std::string& word) {
    SkipBracket();
    std::string read;
    ReadRawToken(read, "a word");
    // The word's position is kept apart from tokenStart_, which the closing bracket read next
    // would overwrite.
    wordStart_ = tokenStart_;
    SkipBracket();
    if (!Failed()) word = std::move(read);
}

void RCNParser::ReadBool(bool& value) {
    std::string word;
    ReadWord(word);
    if (Failed()) return;
    // Letter case is ignored: "TRUE" and "True" give true. Every other word gives false, and a
    // near miss such as "ture" gets a warning that it was taken as false.
    value = ToLower(word) == "true";
    CheckWord(keyword_.c_str(), ToLower(word), kBoolWords, value ? "true" : "false");
}

void RCNParser::ReadReal(double& value) {
    SkipBracket();
    double read = 0.0;
    ReadNumber(read);
    SkipBracket();
    // Each of these readers reads into a local value and assigns it only when no read failed, so a
    // truncated entry does not half-fill the field.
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
    // BlockScope puts Path on blocks_ for the length of this call, which sets the texts of
    // unknown-keyword and end-of-file messages.
    const BlockScope scope(*this, Block::Path);
    std::string token;
    ReadToken(token);  // opening bracket, not checked
    std::string built;
    std::uint32_t remaining = 0;
    // A "total" entry must come before the names it counts. Example: total {2} name {"a"} name
    // {"b"} builds "a/" and then "a/b".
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
        } else {
            // Dropped by itself, without its block.
            Warn(tokenStart_, RCNKeywords::UnknownKeywordText(token, Block::Path, Place(Block::Path)));
        }
    }
    // The path is replaced only when the whole block was read; a failure leaves the old value.
    if (!Failed()) path = std::move(built);
}

// ---------------------------------------------------------------------------------------------
// Lists of the "geometry" block

template <typename List, typename ReadOne>
bool RCNParser::ReadList(List& list, std::uint32_t count, std::size_t minBytes, ReadOne readOne) {
    SkipBracket();
    if (Failed()) return false;
    // The list is emptied before any entry is read, so after a failed read it holds only the
    // entries read so far.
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
    // A count of 3 reads three indices and leaves the fourth corner at -1; any other count reads
    // four. Example: "3 0 1 2" gives {0, 1, 2, -1}, and "4 0 1 2 3" gives {0, 1, 2, 3}.
    const int corners = n == 3 ? 3 : 4;
    polygon = {0, 0, 0, -1};
    for (int i = 0; i < corners; ++i)
        if (!ReadNumber(polygon[static_cast<std::size_t>(i)])) return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Section readers

bool RCNParser::GetGeometry(SceneObject& object, bool& hadPolygons) {
    const BlockScope scope(*this, Block::Geometry);
    // The counts stay 0 until their size entries are read, so each size entry must come before its
    // list: with a count of 0, ReadList reads no entry and then meets the list's first number
    // where it expects a bracket, which is error 60.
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
            // Points, normals and texture coordinates all use vertex_size as their count.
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
            // hadPolygons tells GetObject that this object has inline polygons, which decides a
            // light's winding there.
            hadPolygons = true;
            ReadList(object.polygons, polygonCount, kMinPolygonBytes,
                     [this](PolygonIndices& p) { return ReadPolygon(p); });
        } else if (token == "cpolygon") {
            hadPolygons = true;
            // Colour indices and polygons are kept in local vectors and moved into the object
            // together only when the whole list was read, so the two lists keep the same length.
            std::vector<std::uint32_t> colorIndices;
            std::vector<PolygonIndices> polygons;
            // The index vector is bounded by the rest of the file in the same way ReadList bounds
            // the polygons.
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
            SkipUnknown(token);
        }
    }
    return !Failed();
}

bool RCNParser::GetGeometryFileInfo(std::string& path, std::uint32_t& index) {
    const BlockScope scope(*this, Block::GeometryFile);
    std::string token;
    ReadToken(token);  // opening bracket, not checked
    for (ReadToken(token); !Failed() && token != "}"; ReadToken(token)) {
        if (token == "file") {
            ReadPath(path);
        } else if (token == "index") {
            ReadCount(index);
        } else {
            SkipUnknown(token);
        }
    }
    if (Failed()) return false;
    // When the block has no "index" entry, the index keeps the value the caller passed in, so a
    // zero there fails as well.
    if (index == 0) {
        errorReported_ = true;
        // tokenStart_ here is the closing "}" of the block, where the failure is placed.
        ShowFailure(tokenStart_, "a geometry_file block needs a non-zero \"index\" (the byte offset of "
                                 "the object's group in its FACT file)" + InObject());
        return ErrorLog::Report(55);
    }
    return true;
}

bool RCNParser::GetGroupOptions(bool& castShadows, bool& solve, bool& doubleSided,
                                bool& reverseWinding) {
    const BlockScope scope(*this, Block::GroupOptions);
    std::string token;
    std::string word;
    ReadToken(token);  // opening bracket, not checked
    for (ReadToken(token); !Failed() && token != "}"; ReadToken(token)) {
        if (token == "cast") {
            ReadBool(castShadows);
        } else if (token == "solve") {
            ReadWord(word);
            // Unlike ReadBool, these comparisons are case-sensitive: "Double_Sided" does not make
            // the surface double-sided.
            if (!Failed()) solve = word == "tesselate";
            CheckWord("solve", word, kSolveWords, "not solved");
        } else if (token == "surface") {
            ReadWord(word);
            if (!Failed()) doubleSided = word == "double_sided";
            CheckWord("surface", word, kSurfaceWords, "single-sided");
        } else if (token == "winding") {
            ReadWord(word);
            if (!Failed()) reverseWinding = word == "reverse";
            CheckWord("winding", word, kWindingWords, "the winding as written");
        } else {
            SkipUnknown(token);
        }
    }
    if (Failed()) return false;
    // The check uses the values after the block, so values the object held before it count as
    // well.
    if (!castShadows && !solve) {
        errorReported_ = true;
        ShowFailure(tokenStart_, "an object's solution_control block must say \"cast { true }\" or "
                                 "\"solve { tesselate }\" (or both)" + InObject());
        return ErrorLog::Report(56);
    }
    return true;
}

bool RCNParser::GetLightGeometryOptions(bool& doubleSided, bool& reverseWinding) {
    const BlockScope scope(*this, Block::LightGeometryOptions);
    std::string token;
    std::string word;
    ReadToken(token);  // opening bracket, not checked
    for (ReadToken(token); !Failed() && token != "}"; ReadToken(token)) {
        if (token == "surface") {
            ReadWord(word);
            if (!Failed()) doubleSided = word == "double_sided";
            CheckWord("surface", word, kSurfaceWords, "single-sided");
        } else if (token == "winding") {
            ReadWord(word);
            if (!Failed()) reverseWinding = word == "reverse";
            CheckWord("winding", word, kWindingWords, "the winding as written");
        } else {
            SkipUnknown(token);
        }
    }
    return !Failed();
}

bool RCNParser::GetSphereInfo(double& radius) {
    const BlockScope scope(*this, Block::Sphere);
    std::string token;
    ReadToken(token);  // opening bracket, not checked
    for (ReadToken(token); !Failed() && token != "}"; ReadToken(token)) {
        if (token == "radius") {
            ReadReal(radius);
        } else {
            SkipUnknown(token);
        }
    }
    if (Failed()) return false;
    // A missing or zero radius becomes 1; a negative radius, or NaN, for which radius > 0.0 is
    // false, is error 57.
    if (radius == 0.0) radius = 1.0;
    if (!(radius > 0.0)) {
        errorReported_ = true;
        ShowFailure(tokenStart_, "the sphere's \"radius\" must be greater than 0" + InObject());
        return ErrorLog::Report(57);
    }
    return true;
}

bool RCNParser::GetCupInfo(double& radius, double& outerAngle, double& innerAngle,
                           Color& outerColor, Color& innerColor) {
    const BlockScope scope(*this, Block::Cup);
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
            SkipUnknown(token);
        }
    }
    if (Failed()) return false;
    // Zero angles become 0.01 and a zero radius becomes 1 before the check; a negative or NaN
    // outer angle is error 58, which carries the value.
    if (innerAngle == 0.0) innerAngle = 0.01;
    if (outerAngle == 0.0) outerAngle = 0.01;
    if (radius == 0.0) radius = 1.0;
    if (!(outerAngle > 0.0)) {
        errorReported_ = true;
        ShowFailure(tokenStart_, "the cup's \"outer_angle\" must be greater than 0" + InObject());
        return ErrorLog::Report(58, outerAngle);
    }
    return true;
}

bool RCNParser::GetLightType(ObjectKind& kind) {
    std::string word;
    ReadWord(word);
    if (Failed()) return false;
    // The warning comes before the kind is set and does not change it: any word other than the
    // three gives a polygon light.
    CheckWord("type", word, kLightTypeWords, "a polygon light");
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
    const BlockScope scope(*this, Block::SolutionOptions);
    SolutionControl& options = scene.solutionControl;
    std::string token;
    std::string word;
    ReadToken(token);  // opening bracket, not checked
    for (ReadToken(token); !Failed() && token != "}"; ReadToken(token)) {
        if (token == "method") {
            ReadWord(word);
            // Any word but "hierarchical", including a misspelt one, gives the progressive method;
            // CheckWord only warns.
            if (!Failed())
                options.method = word == "hierarchical" ? SolutionControl::kHierarchical
                                                        : SolutionControl::kProgressive;
            CheckWord("method", word, kMethodWords, "the hierarchical progressive method");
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
        } else if (token == "clustering") {
            ReadWord(word);
            // Only "classic" selects the classic rules; any other word gives the bounded ones.
            if (!Failed())
                options.clustering = word == "classic" ? SolutionControl::kClusteringClassic
                                                       : SolutionControl::kClusteringBounded;
            CheckWord("clustering", word, kClusteringWords, "the bounded rules");
        } else {
            SkipUnknown(token);
        }
    }
    return !Failed();
}

bool RCNParser::GetObject(SceneObject& object) {
    // Entries are handled in file order, and several of them change object.kind, so later entries
    // see the kind that earlier ones set.
    const BlockScope scope(*this, Block::Object);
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
            // A transform equal to the identity is recorded as no transform.
            object.hasTransform = !(object.transform == Mat4d::Identity());
        } else if (token == "lightgeometry_control") {
            GetLightGeometryOptions(object.doubleSided, object.reverseWinding);
        } else if (token == "type") {
            GetLightType(object.kind);
        } else if (token == "emit") {
            ReadWord(word);
            if (!Failed()) object.doubleSided = word == "two_sided";
            CheckWord("emit", word, kEmitWords, "emitting from the front side only");
        } else if (token == "solution_control") {
            // Only an object still of kind Surface reads an object's solution_control; for a light
            // the block is skipped with no warning.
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
            // Inline geometry turns a light of any type into a polygon light, overriding a "type"
            // read before it; objects stay surfaces.
            if (object.kind != ObjectKind::Surface) object.kind = ObjectKind::PolygonLight;
            GetGeometry(object, hadPolygons);
        } else if (token == "geometry_sphere") {
            // A sphere or cup sets the kind whatever "type" said, also in an "object" block.
            object.kind = ObjectKind::LocalLight;
            GetSphereInfo(object.radius);
        } else if (token == "geometry_cup") {
            object.kind = ObjectKind::SpotLight;
            GetCupInfo(object.radius, object.outerAngle, object.innerAngle, object.outerColor,
                       object.innerColor);
        } else {
            SkipUnknown(token);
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
    // In this counting pass reading_ is false, so only the messages this method adds itself are
    // shown.
    if (!Open()) {
        // errno is taken at once, before Close or the building of the message can change it.
        const int error = errno;
        Close();
        Diagnostics::Error("cannot open " + fileName_ + (fileName_ == kSceneFileName ? " in the run's folder: " : ": ") +
                           std::strerror(error));
        return ErrorLog::Report(49);
    }
    std::string token;
    ReadToken(token);
    if (token != "scene") {
        Diagnostics::Add({Diagnostics::Severity::Error, fileName_, tokenStart_.line, tokenStart_.column,
                          "a scene description starts with \"scene\", found " +
                              (token.empty() ? std::string("nothing") : Quoted(token))});
        Close();
        return ErrorLog::Report(50);
    }
    ReadToken(token);  // opening bracket, not checked
    std::uint32_t counted = 0;
    // Each top-level entry, light or not, is skipped with SkipBlock after its keyword; for "name {
    // \"x\" }" the scan starts at "{" and returns at the "}".
    for (ReadToken(token); !Failed(); ReadToken(token)) {
        // Only the "}" that closes the scene ends the count with success; the total is set only
        // then.
        if (token == "}") {
            Close();
            total = counted;
            return true;
        }
        if (token == "light" || token == "object") ++counted;
        SkipBlock();
    }
    // The file ended inside the scene block.
    const TextSource::Position end = source_.Where();
    Diagnostics::Add({Diagnostics::Severity::Error, fileName_, end.line, end.column,
                      "the file ends before the \"}\" that closes the scene block: a block is not closed"});
    Close();
    return false;
}

bool RCNParser::LoadScene(Scene& scene) {
    // The per-load state is reset before the first pass, so the counting pass stays silent and
    // warnings of an earlier load do not count.
    reading_ = false;
    failureShown_ = false;
    warnings_ = 0;
    std::uint32_t total = 0;
    const bool counted = GetObjectTotal(total);
    // A false result with a total of 0 means the first pass has already described its failure, so
    // only the code is added.
    if (total == 0) {
        if (counted)
            Diagnostics::Error(fileName_ + ": the scene block holds no light and no object");
        Close();
        return ErrorLog::Report(42);
    }
    // Every light and object takes its record before any geometry: a count whose records alone
    // pass the memory limit is refused before the reading pass builds any of them.
    const std::uint64_t recordBytes = std::uint64_t(total) * kObjectRecordBytes;
    if (!MemoryBudget::Allows(recordBytes)) {
        Diagnostics::Error(fileName_ + ": the scene block holds " + std::to_string(total) + " lights and objects; " +
                           MemoryBudget::LimitText(recordBytes) + " before any geometry");
        Close();
        ErrorLog::Report(162);
        // The limit is reported as code 162 and then raised as std::bad_alloc, the same exception
        // that a failed allocation of an object passes on below.
        throw std::bad_alloc();
    }
    if (!Open()) {
        Close();
        return ErrorLog::Report(43);
    }
    // From here on failures and warnings are shown, so each is reported once, from this second
    // reading.
    reading_ = true;
    std::string token;
    ReadToken(token);
    if (token != "scene") {
        ShowFailure(tokenStart_, "a scene description starts with \"scene\", found " + Quoted(token));
        Close();
        return ErrorLog::Report(44, token);
    }
    SkipBracket();
    if (Failed()) {
        const bool reported = errorReported_;
        Close();
        // A failure that already has its own code is not given the general code 42 as well.
        return reported ? false : ErrorLog::Report(42);
    }

    // The step count is capped at INT32_MAX so that it fits the int the progress monitor takes.
    ProgressMonitor::BeginSteps(0, static_cast<int>(std::min<std::uint32_t>(total, INT32_MAX)), 1);
    std::uint32_t read = 0;
    for (ReadToken(token); !Failed(); ReadToken(token)) {
        if (token == "}") {
            const TextSource::Position end = tokenStart_;
            Close();
            // The counting pass finds lights and objects by scanning braces, while this pass reads
            // each entry, so a different number means a brace that the two passes read
            // differently.
            if (read != total) {
                ShowFailure(end, "the scene block closes after " + std::to_string(read) +
                                     " lights and objects, but a first look counted " + std::to_string(total) +
                                     ": a block above holds a \"{\" or \"}\" too many or too few");
                return ErrorLog::Report(48, static_cast<int>(total), static_cast<int>(total),
                                        static_cast<int>(read));
            }
            // Strict mode is checked only after the whole scene was read, so every warning is
            // shown before the load fails.
            if (strict_ && warnings_ > 0) {
                Diagnostics::Error(std::to_string(warnings_) + (warnings_ == 1 ? " warning" : " warnings") +
                                   " in " + fileName_ + " count as errors in strict mode");
                return ErrorLog::Report(42);
            }
            return true;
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
                // A failed allocation is reported with the code for a light or an object, and is
                // then passed on to the caller.
                object = std::make_unique<SceneObject>(scene);
            } catch (const std::bad_alloc&) {
                Close();
                ErrorLog::Report(isLight ? 161 : 162);
                throw;
            }
            ++read;
            object->kind = isLight ? ObjectKind::Light : ObjectKind::Surface;
            // object_ and objectNumber_ let messages name the object being read; object_ is
            // cleared after GetObject, before the object is moved into the scene.
            object_ = object.get();
            objectIsLight_ = isLight;
            objectNumber_ = read;
            const bool objectRead = GetObject(*object);
            object_ = nullptr;
            // A failed object is not added to the scene; the unique_ptr frees it on return.
            if (!objectRead) {
                Close();
                return ErrorLog::Report(isLight ? 46 : 47);
            }
            scene.objects.push_back(std::move(object));
            ProgressMonitor::Step();
        } else {
            SkipUnknown(token);
        }
    }
    // The scene block ended early, or a value could not be read; a reported error says why.
    const bool reported = errorReported_;
    Close();
    return reported ? false : ErrorLog::Report(42);
}
