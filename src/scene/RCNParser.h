// RCNParser: reads the scene description "Orvanth.rcn" (bracketed RCN text) into a Scene, in a
// counting pass that counts the lights and objects and a reading pass that builds them.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>

#include "scene/Scene.h"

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

    // Fills `scene` (already holding its defaults) from the scene description. False, with the
    // failure reported to the ErrorLog, when the file is missing, malformed or truncated; the
    // scene then holds what was read so far.
    bool LoadScene(Scene& scene);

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
    bool Open();
    void Close();
    // Marks the stream as failed (end of input or an unreadable value).
    void StreamFailed();
    // Plain word extraction without comment skipping; false (and the parser failed) at the end.
    bool ReadRawToken(std::string& token);
    template <typename T>
    bool ReadNumber(T& value);
    // How many list entries the rest of the file could hold at most, each taking at least
    // `minBytes` characters: bounds the memory reserved for a declared count.
    std::size_t EntriesLeft(std::size_t minBytes);
    // Reads "{", `count` entries through `readOne`, "}"; `readOne` returns false on failure.
    template <typename List, typename ReadOne>
    bool ReadList(List& list, std::uint32_t count, std::size_t minBytes, ReadOne readOne);
    bool ReadPolygon(PolygonIndices& polygon);

    std::ifstream stream_;
    std::string fileName_ = kSceneFileName;
    std::uintmax_t fileSize_ = 0;
    bool streamFailed_ = false;
    bool errorReported_ = false;
};
