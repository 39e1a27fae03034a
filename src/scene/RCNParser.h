// RCNParser: reads the scene description "Orvanth.rcn" (bracketed RCN text) into a Scene, in a
// counting pass that counts the lights and objects and a reading pass that builds them. Besides
// the error codes, the reading pass tells the console (Diagnostics) where it stopped and what it
// expected, and warns about every keyword it skips and every misspelt value word.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scene/RCNKeywords.h"
#include "scene/Scene.h"
#include "scene/TextSource.h"

class RCNParser {
public:
    // The scene description is always read from this file in the current directory.
    static constexpr const char* kSceneFileName = "Orvanth.rcn";

    RCNParser() = default;
    // A parser of another scene description file (the export of a scene's lights reads the
    // copy that import keeps, since a clean run deletes "Orvanth.rcn").
    explicit RCNParser(std::string fileName) : fileName_(std::move(fileName)) {}
    virtual ~RCNParser() = default;
    RCNParser(const RCNParser&) = delete;
    RCNParser& operator=(const RCNParser&) = delete;

    // Memory of one light or object before its geometry: the record, its owner in the list and
    // the allocator's overhead.
    static constexpr std::size_t kObjectRecordBytes = sizeof(SceneObject) + 48;

    // Fills `scene` (already holding its defaults) from the scene description. False, with the
    // failure reported to the ErrorLog, when the file is missing, malformed or truncated; the
    // scene then holds what was read so far. A scene whose lights and objects alone would pass
    // the memory limit reports 162 and throws std::bad_alloc before it builds any of them.
    bool LoadScene(Scene& scene);

    // Strict: a load that warned about anything fails (code 42) instead of going on.
    void SetStrict(bool strict) { strict_ = strict; }
    // Warnings of the last reading pass.
    std::size_t WarningCount() const { return warnings_; }

    // Counting pass: the number of "light" and "object" blocks of the scene block. Sets `total`
    // to 0 first; false when the file cannot be opened, does not start with "scene" or ends
    // inside a block.
    virtual bool GetObjectTotal(std::uint32_t& total);

    // Section readers of the reading pass. Each takes the block's opening token and reads
    // entries up to the closing "}". False when the load must end.
    bool GetObject(SceneObject& object);
    bool GetSceneOptions(Scene& scene);
    bool GetGeometry(SceneObject& object, bool& hadPolygons);
    bool GetGeometryFileInfo(std::string& path, std::uint32_t& index);
    bool GetGroupOptions(bool& castShadows, bool& solve, bool& doubleSided, bool& reverseWinding);
    bool GetLightGeometryOptions(bool& doubleSided, bool& reverseWinding);
    bool GetSphereInfo(double& radius);
    bool GetCupInfo(double& radius, double& outerAngle, double& innerAngle, Color& outerColor,
                    Color& innerColor);
    bool GetLightType(ObjectKind& kind);

    // Lexical helpers. A failed read (end of input, or a number that does not parse) marks the
    // parser as failed: from then on every read yields nothing and every loop ends.
    void SkipBracket();
    void SkipBlock();
    void ReadToken(std::string& token);
    void ReadQuotedString(std::string& text);
    void ReadWord(std::string& word);
    void ReadBool(bool& value);
    void ReadReal(double& value);
    void ReadCount(std::uint32_t& value);
    void ReadTriple(Color& value);
    void ReadMatrix(Mat4d& value);
    void ReadPath(std::string& path);

    // True once a read has failed or an error has been reported during the current pass.
    bool Failed() const { return streamFailed_ || errorReported_; }

private:
    // The innermost block being read, for the texts of warnings and failures.
    class BlockScope {
    public:
        BlockScope(RCNParser& parser, RCNKeywords::Block block) : parser_(parser) {
            parser_.blocks_.push_back(block);
        }
        ~BlockScope() { parser_.blocks_.pop_back(); }
        BlockScope(const BlockScope&) = delete;
        BlockScope& operator=(const BlockScope&) = delete;

    private:
        RCNParser& parser_;
    };

    bool Open();
    void Close();
    // Marks the stream as failed (end of input or an unreadable value) and tells the console
    // where reading stopped and what was expected there.
    void StreamFailed(const char* expected = nullptr);
    // The first failure of a load, as a console error at `where`; later ones are consequences.
    void ShowFailure(const TextSource::Position& where, const std::string& text);
    // A warning at `where` (reading pass only).
    void Warn(const TextSource::Position& where, const std::string& text);
    // An unknown keyword in keyword position: warned about, then its block is skipped.
    void SkipUnknown(const std::string& token);
    // Warns when a value word is a near miss of a word with a meaning of its own.
    void CheckWord(const char* keyword, const std::string& word,
                   const std::vector<std::string_view>& known, const char* takenAs);
    // " in light "lamp"", naming the light or object being read; empty outside one.
    std::string InObject() const;
    // How a warning names `block` inside the object being read: "light \"lamp\"" or "a
    // geometry block of light \"lamp\""; empty outside an object.
    std::string Place(RCNKeywords::Block block) const;
    // Plain word extraction without comment skipping; false (and the parser failed) at the end.
    bool ReadRawToken(std::string& token, const char* expected = "a keyword or \"}\"");
    template <typename T>
    bool ReadNumber(T& value);
    // How many list entries the rest of the file could hold at most, each taking at least
    // `minBytes` characters: bounds the memory reserved for a declared count.
    std::size_t EntriesLeft(std::size_t minBytes);
    // Reads "{", `count` entries through `readOne`, "}"; `readOne` returns false on failure.
    template <typename List, typename ReadOne>
    bool ReadList(List& list, std::uint32_t count, std::size_t minBytes, ReadOne readOne);
    bool ReadPolygon(PolygonIndices& polygon);

    TextSource source_;
    std::istream stream_{&source_};
    std::string fileName_ = kSceneFileName;
    std::uintmax_t fileSize_ = 0;
    bool streamFailed_ = false;
    bool errorReported_ = false;

    bool reading_ = false;        // in the reading pass: warnings and failures are shown
    bool strict_ = false;
    bool failureShown_ = false;
    std::size_t warnings_ = 0;
    std::vector<RCNKeywords::Block> blocks_;
    TextSource::Position tokenStart_;  // where the last token read started
    TextSource::Position wordStart_;   // where the last word value started
    std::string keyword_;              // the last token read in keyword position
    const SceneObject* object_ = nullptr;  // the light or object being read
    bool objectIsLight_ = false;
    std::uint32_t objectNumber_ = 0;
};
