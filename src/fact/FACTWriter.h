// FACTWriter: writes the solution of a run — every solved surface object with its points,
// vertex colours, normals, texture vertices and polygons — as one FACT file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "math/Color.h"
#include "scene/Scene.h"

// The file is written under a temporary name in the target's folder and renamed over the
// target only once it is complete, so a failed write leaves an earlier solution untouched.
// Block sizes are patched in afterwards: opening a block pushes the position of its size
// field, closing it (Backtrack) writes the size there.
class FACTWriter {
  public:
    FACTWriter() = default;
    FACTWriter(const FACTWriter&) = delete;
    FACTWriter& operator=(const FACTWriter&) = delete;
    ~FACTWriter();

    // Writes scene.solutionFile; `aborted` is the run's quit flag. The summary's time is the
    // run's elapsed time as the progress display last computed it.
    bool WriteFile(Scene& scene, bool aborted);
    // The same with the solution time given.
    bool WriteFile(Scene& scene, bool aborted, double elapsedSeconds);

    // The summary text stored in the file: the last user message when one was recorded,
    // otherwise the outcome; then the totals and the time; cut to what its field holds.
    static std::string BuildSummary(const std::string& lastMessage, bool aborted,
                                    std::uint32_t points, std::uint32_t polygons, double seconds);
    // Whether a solution could be written to `target` now: its folder exists and this process
    // may create files in it, and the target is not a folder. False after recording code 84
    // with the target, as a failed write would, and telling the console why.
    static bool CheckTarget(const std::string& target);
    // The temporary file a solution is written to before it replaces `target`.
    static std::string TemporaryPath(const std::string& target);

    // One GRUP form: header, points, colours, normals, texture vertices (when present),
    // polygons. False when a block cannot be written or a polygon names a missing point.
    bool WriteGroup(const SceneObject& object);

    // One block each, opened and closed.
    bool WriteRAID(std::uint32_t solutionId);
    bool WriteRAMS(const std::string& summary, std::uint32_t version);
    // The file information with the given totals; brings the bounding boxes up to date first.
    bool WriteFINF(Scene& scene, std::uint32_t points, std::uint32_t polygons,
                   std::uint32_t objects);
    bool WriteGINF(const SceneObject& object);
    bool WriteDCOR(const SceneObject& object);
    bool WriteCVRT(const SceneObject& object);
    bool WriteNVRT(const SceneObject& object);
    bool WriteTVRT(const SceneObject& object);
    bool WriteELEM(const SceneObject& object);

    // Block structure.
    bool WriteFORMType(std::uint32_t type);
    bool WriteBlockType(std::uint32_t tag);
    bool Backtrack();
    bool Position(std::uint64_t offset);

    // Values, big-endian.
    bool WriteSize(std::uint64_t size);
    bool WriteValue(const std::uint8_t* bytes, std::size_t count);
    bool WriteInt8(std::uint32_t value);
    bool WriteInt16(std::uint32_t value);
    bool WriteInt24(std::uint32_t value);
    bool WriteInt32(std::uint32_t value);
    bool WriteFloat32(double value);
    bool WriteFloat64(double value);
    bool WriteExtended96(double value);
    bool WriteVectorFloat32(const Vec3d& v);
    bool WriteVectorFloat64(const Vec3d& v);
    bool WriteTextureVertex(const TexCoord& t);
    bool WritePString(const std::string& text, int width);
    bool WritePackedColor(const Color& color);

  private:
    void Close();

    std::ofstream file;
    std::vector<std::uint64_t> openBlocks;  // positions of the size fields of open blocks
    std::uint64_t position = 0;             // where the next byte goes
};
