// FACTFileReader: reads a whole FACT file at once — every geometry group with its byte offset,
// name, points, normals, texture vertices, unpacked vertex colours and polygons, plus the
// file's identifier and run summary. The tools that look at files (inspect, export, preview)
// share it; a run loads its geometry one group at a time through FACTParser instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "math/Color.h"
#include "math/Vec3d.h"
#include "scene/Scene.h"

// One GRUP form of a FACT file.
struct FACTGroup {
    std::uint64_t offset = 0;  // of the group's "FORM" tag: the index a scene description names
    std::string name;          // from the group header; "" when the group has none
    std::vector<Vec3d> points;
    std::vector<Vec3d> normals;
    std::vector<TexCoord> textureVertices;
    std::vector<Color> colors;  // one per point when hasColors
    bool hasColors = false;
    // 0-based; the fourth index is -1 for a triangle. A quadrilateral record of type 1 is split
    // into the triangles (a, b, c) and (c, d, a), as the geometry reader does.
    std::vector<PolygonIndices> polygons;
    std::size_t triangles = 0;  // polygons with three corners
    std::size_t quads = 0;      // polygons with four

    // Bounding box of the points; an empty group has +infinity / -infinity corners.
    void Bounds(Vec3d& boxMin, Vec3d& boxMax) const;
};

// Colour statistics of one group's vertex colours.
struct FACTColorStatistics {
    Color mean;
    Color max;
    std::size_t blackPoints = 0;  // points whose colour is zero in every channel
};
FACTColorStatistics ColorStatistics(const FACTGroup& group);

struct FACTFileContents {
    bool hasSolutionId = false;
    std::uint32_t solutionId = 0;  // RAID
    bool hasSummary = false;
    std::uint32_t version = 0;     // RAMS: the scene version, then the summary text
    std::string summary;           // lines separated by carriage returns, as stored
    std::vector<FACTGroup> groups;
};

class FACTFileReader {
public:
    // Larger files are refused rather than read into memory.
    static constexpr std::uint64_t kMaxFileBytes = std::uint64_t(1) << 30;

    // Reads `path`, which must begin with a FORM of type 3DFL. False with Error() set when the
    // file cannot be read or its blocks are malformed (sizes running past their enclosing
    // block, partial records, indices outside the group's points).
    bool Read(const std::string& path, FACTFileContents& contents);
    const std::string& Error() const { return error_; }

private:
    bool Fail(std::string message);
    bool BlockEnd(std::size_t at, std::size_t end, std::size_t& next);
    bool ReadGroup(std::size_t at, std::size_t begin, std::size_t end, FACTGroup& group);
    bool ReadPolygons(std::size_t begin, std::size_t end, FACTGroup& group);

    std::vector<std::uint8_t> bytes_;
    std::string error_;
};
