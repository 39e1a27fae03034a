// FACTParser: loads the source geometry of one scene object (points, normals, texture
// vertices, polygons) from the group that starts at the object's byte index in a FACT file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <vector>

#include "scene/Scene.h"

// One parser reads one object and is then discarded. Every read is checked against the end
// of the file and against the size of the block that holds it, so that a damaged or hostile
// file ends the load with an error code and never over-reads or allocates more than the
// file could hold.
class FACTParser {
  public:
    FACTParser() = default;
    FACTParser(const FACTParser&) = delete;
    FACTParser& operator=(const FACTParser&) = delete;

    // Loads the group at object.geometryIndex of object.geometryFile into the object's lists.
    // True on success, also when the file ends before an ELEM block; false after reporting.
    // Only the first block of each kind fills its list, and nothing after the first ELEM
    // block is read.
    bool LoadFACTGeometry(SceneObject& object);
    // The same with a parser of its own: the geometry reader that scene processing is given
    // (SceneUtilities::ProcessObjects).
    static bool ReadObjectGeometry(SceneObject& object) {
        FACTParser parser;
        return parser.LoadFACTGeometry(object);
    }

    // Block readers: each is called right after its tag has been read, reads the block from
    // its size field on and replaces the list's contents. False (after reporting the block's
    // own code) for a block that is malformed, runs past the end of the file, or holds fewer
    // than two records.
    bool GetCORD(std::vector<Vec3d>& points);
    bool GetDCOR(std::vector<Vec3d>& points);
    bool GetNVRT(std::vector<Vec3d>& normals);
    bool GetTVRT(std::vector<TexCoord>& textureVertices);
    // Polygons with indices of the width that `pointCount` points need. A quadrilateral of
    // type 1 is split into the triangles (a, b, c) and (c, d, a). Fails when no polygon was
    // read or when an index names a point past `pointCount`.
    bool GetELEM(std::vector<PolygonIndices>& polygons, std::size_t pointCount);

  private:
    // Reads three float32 or float64 values per record into 3-vectors.
    bool GetVectors(std::vector<Vec3d>& list, std::uint32_t recordSize, int code);

    std::uint64_t Remaining() const { return fileSize - position; }
    bool ReadBytes(std::uint8_t* out, std::size_t count);
    bool ReadUInt32(std::uint32_t& value);
    bool Skip(std::uint64_t count);
    bool SeekTo(std::uint64_t offset);
    // Reads a block's size and skips its contents.
    bool SkipBlock();
    void Close();

    std::ifstream file;
    std::uint64_t fileSize = 0;
    std::uint64_t position = 0;  // offset of the next byte to read
};
