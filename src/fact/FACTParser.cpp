// FACTParser: walks the block stream of one geometry group and reads its point, normal,
// texture-vertex and polygon blocks.
#include "fact/FACTParser.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <system_error>

#include "fact/FACTFormat.h"
#include "report/ErrorLog.h"

namespace {

// Error codes of this reader.
constexpr int kZeroIndex = 71;
constexpr int kCannotOpen = 72;
constexpr int kBadStructure = 73;  // a block or header that runs past its form or the file
constexpr int kLoadCORD = 74;
constexpr int kLoadDCOR = 75;
constexpr int kLoadNVRT = 76;
constexpr int kLoadTVRT = 77;
constexpr int kLoadELEM = 78;
constexpr int kGetCORD = 79;
constexpr int kGetDCOR = 80;
constexpr int kGetNVRT = 81;
constexpr int kGetTVRT = 82;
constexpr int kGetELEM = 83;

// Records are read in batches of this many bytes (rounded down to whole records).
constexpr std::size_t kBatchBytes = 1u << 16;
// Skips shorter than this read through the stream's buffer instead of seeking.
constexpr std::uint64_t kShortSkip = 4096;

int CountForReport(std::size_t count) {
    return count > std::size_t(INT_MAX) ? INT_MAX : int(count);
}

}  // namespace

void FACTParser::Close() {
    if (file.is_open()) {
        file.close();
    }
}

bool FACTParser::ReadBytes(std::uint8_t* out, std::size_t count) {
    if (count > Remaining()) {
        return false;
    }
    file.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count));
    if (!file || static_cast<std::size_t>(file.gcount()) != count) {
        return false;
    }
    position += count;
    return true;
}

bool FACTParser::ReadUInt32(std::uint32_t& value) {
    std::uint8_t bytes[4];
    if (!ReadBytes(bytes, 4)) {
        return false;
    }
    value = FACTFormat::GetUInt(bytes, 4);
    return true;
}

bool FACTParser::SeekTo(std::uint64_t offset) {
    if (offset > fileSize) {
        return false;
    }
    file.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
    if (!file) {
        return false;
    }
    position = offset;
    return true;
}

bool FACTParser::Skip(std::uint64_t count) {
    if (count > Remaining()) {
        return false;
    }
    if (count < kShortSkip) {
        file.ignore(static_cast<std::streamsize>(count));
        if (!file || static_cast<std::uint64_t>(file.gcount()) != count) {
            return false;
        }
        position += count;
        return true;
    }
    return SeekTo(position + count);
}

bool FACTParser::SkipBlock() {
    std::uint32_t size = 0;
    return ReadUInt32(size) && Skip(size);
}

bool FACTParser::GetVectors(std::vector<Vec3d>& list, std::uint32_t recordSize, int code) {
    std::uint32_t size = 0;
    // A size that is not whole records, or that reaches past the end of the file, is refused
    // before anything is allocated, so the list never grows beyond what the file holds.
    if (!ReadUInt32(size) || size % recordSize != 0 || size > Remaining()) {
        return ErrorLog::Report(code, 0);
    }
    std::size_t count = size / recordSize;
    list.resize(count);
    std::vector<std::uint8_t> batch(
        std::min<std::size_t>(size, kBatchBytes / recordSize * recordSize));
    std::size_t done = 0;
    const int valueBytes = static_cast<int>(recordSize / 3);
    while (done < count) {
        std::size_t n = std::min(count - done, batch.size() / recordSize);
        if (!ReadBytes(batch.data(), n * recordSize)) {
            list.resize(done);
            return ErrorLog::Report(code, CountForReport(done));
        }
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t* rec = batch.data() + i * recordSize;
            Vec3d& v = list[done + i];
            for (int k = 0; k < 3; ++k) {
                v[k] = valueBytes == 8 ? FACTFormat::GetFloat64(rec + 8 * k)
                                       : static_cast<double>(FACTFormat::GetFloat32(rec + 4 * k));
            }
        }
        done += n;
    }
    if (count < 2) {
        return ErrorLog::Report(code, CountForReport(count));
    }
    return true;
}

bool FACTParser::GetCORD(std::vector<Vec3d>& points) {
    return GetVectors(points, FACTFormat::kCordRecordSize, kGetCORD);
}

bool FACTParser::GetDCOR(std::vector<Vec3d>& points) {
    return GetVectors(points, FACTFormat::kDcorRecordSize, kGetDCOR);
}

bool FACTParser::GetNVRT(std::vector<Vec3d>& normals) {
    return GetVectors(normals, FACTFormat::kNvrtRecordSize, kGetNVRT);
}

bool FACTParser::GetTVRT(std::vector<TexCoord>& textureVertices) {
    constexpr std::uint32_t rec = FACTFormat::kTvrtRecordSize;
    std::uint32_t size = 0;
    if (!ReadUInt32(size) || size % rec != 0 || size > Remaining()) {
        return ErrorLog::Report(kGetTVRT, 0);
    }
    std::size_t count = size / rec;
    textureVertices.resize(count);
    std::vector<std::uint8_t> batch(std::min<std::size_t>(size, kBatchBytes / rec * rec));
    std::size_t done = 0;
    while (done < count) {
        std::size_t n = std::min(count - done, batch.size() / rec);
        if (!ReadBytes(batch.data(), n * rec)) {
            textureVertices.resize(done);
            return ErrorLog::Report(kGetTVRT, CountForReport(done));
        }
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t* r = batch.data() + i * rec;
            // the third value of each record carries nothing
            textureVertices[done + i] = {FACTFormat::GetFloat32(r), FACTFormat::GetFloat32(r + 4)};
        }
        done += n;
    }
    if (count < 2) {
        return ErrorLog::Report(kGetTVRT, CountForReport(count));
    }
    return true;
}

bool FACTParser::GetELEM(std::vector<PolygonIndices>& polygons, std::size_t pointCount) {
    const int width = FACTFormat::IndexWidth(pointCount);
    const std::uint32_t polygonBytes =
        static_cast<std::uint32_t>(4 + 4 * width);  // colour + indices

    std::uint32_t size = 0;
    if (!ReadUInt32(size) || size > Remaining()) {
        return ErrorLog::Report(kGetELEM, 0);
    }
    const std::uint64_t start = position;

    // Counting pass. Every record must end inside the block: a record or an escape length
    // that would run past it means the block is damaged.
    std::uint64_t counted = 0;
    for (std::uint64_t left = size; left != 0;) {
        std::uint8_t head[2];
        if (left < 2 || !ReadBytes(head, 2)) {
            return ErrorLog::Report(kGetELEM, 0);
        }
        left -= 2;
        if (head[1] != 0) {
            std::uint32_t length = 0;
            if (left < 4 || !ReadUInt32(length) || length > left - 4 || !Skip(length)) {
                return ErrorLog::Report(kGetELEM, 0);
            }
            left -= 4 + std::uint64_t(length);
        } else {
            if (left < polygonBytes || !Skip(polygonBytes)) {
                return ErrorLog::Report(kGetELEM, 0);
            }
            left -= polygonBytes;
            counted += head[0] == 1 ? 2 : 1;
        }
    }

    // Reading pass. Space for the counted entries is taken first; a type-1 record without a
    // fourth vertex fills only one of its two, and the unused entries are trimmed at the end.
    polygons.assign(counted, PolygonIndices{0, 0, 0, -1});
    if (!SeekTo(start)) {
        polygons.clear();
        return ErrorLog::Report(kGetELEM, 0);
    }
    std::size_t stored = 0;
    std::uint8_t record[2 + 4 + 4 * 4];
    // The checks repeat those of the counting pass so that a file changed in between can
    // neither overrun the block nor the entries taken.
    for (std::uint64_t left = size; left != 0;) {
        if (left < 2 || !ReadBytes(record, 2)) {
            polygons.resize(stored);
            return ErrorLog::Report(kGetELEM, CountForReport(stored));
        }
        left -= 2;
        if (record[1] != 0) {
            std::uint32_t length = 0;
            if (left < 4 || !ReadUInt32(length) || length > left - 4 || !Skip(length)) {
                polygons.resize(stored);
                return ErrorLog::Report(kGetELEM, CountForReport(stored));
            }
            left -= 4 + std::uint64_t(length);
            continue;
        }
        const std::size_t entries = record[0] == 1 ? 2 : 1;
        if (left < polygonBytes || counted - stored < entries ||
            !ReadBytes(record + 2, polygonBytes)) {
            polygons.resize(stored);
            return ErrorLog::Report(kGetELEM, CountForReport(stored));
        }
        left -= polygonBytes;
        std::int32_t v[4];
        for (int k = 0; k < 4; ++k) {
            std::uint32_t index = FACTFormat::GetUInt(record + 6 + k * width, width);
            // An index past the group's points would send every later step out of bounds.
            if (index > pointCount) {
                polygons.resize(stored);
                return ErrorLog::Report(kGetELEM,
                                        static_cast<int>(std::min<std::uint32_t>(index, INT_MAX)));
            }
            v[k] = static_cast<std::int32_t>(index) - 1;  // 0 (no vertex) becomes -1
        }
        if (record[0] == 1 && v[3] != -1) {
            polygons[stored++] = {v[0], v[1], v[2], -1};
            polygons[stored++] = {v[2], v[3], v[0], -1};
        } else {
            polygons[stored++] = {v[0], v[1], v[2], v[3]};
        }
    }
    polygons.resize(stored);
    if (stored == 0) {
        return ErrorLog::Report(kGetELEM, 0);
    }
    return true;
}

bool FACTParser::LoadFACTGeometry(SceneObject& object) {
    const char* name = object.name.c_str();
    if (object.geometryIndex == 0) {
        return ErrorLog::Report(kZeroIndex, name);
    }

    std::error_code ec;
    if (!std::filesystem::is_regular_file(object.geometryFile, ec)) {
        return ErrorLog::Report(kCannotOpen, object.geometryFile);
    }
    file.open(object.geometryFile, std::ios::in | std::ios::binary);
    if (!file.is_open()) {
        return ErrorLog::Report(kCannotOpen, object.geometryFile);
    }
    file.seekg(0, std::ios::end);
    std::streamoff end = file.tellg();
    if (!file || end < 0) {
        Close();
        return ErrorLog::Report(kCannotOpen, object.geometryFile);
    }
    fileSize = static_cast<std::uint64_t>(end);
    position = fileSize;  // so that SeekTo below moves the stream whatever the offset

    // The index must name a tag inside the file.
    if (object.geometryIndex >= fileSize || !SeekTo(object.geometryIndex)) {
        Close();
        return ErrorLog::Report(kBadStructure, name);
    }

    auto fail = [&](int code) {
        Close();
        return ErrorLog::Report(code, name);
    };

    std::uint32_t formSize = 0;
    bool haveForm = false;
    while (Remaining() != 0) {
        std::uint32_t tag = 0;
        if (!ReadUInt32(tag)) {
            return fail(kBadStructure);  // the file ends inside a tag
        }
        switch (tag) {
            case FACTFormat::kTagFORM:
                if (!ReadUInt32(formSize)) {
                    return fail(kBadStructure);
                }
                haveForm = true;
                break;
            case FACTFormat::kTagGRUP:
                break;
            case FACTFormat::kTagGHDR: {
                // The header form is passed over by walking its blocks; each must end inside it.
                if (!haveForm || formSize < 4) {
                    return fail(kBadStructure);
                }
                std::uint64_t left = formSize - 4u;
                while (left != 0) {
                    std::uint32_t innerTag = 0;
                    std::uint32_t innerSize = 0;
                    if (left < 8 || !ReadUInt32(innerTag) || !ReadUInt32(innerSize) ||
                        innerSize > left - 8 || !Skip(innerSize)) {
                        return fail(kBadStructure);
                    }
                    left -= 8 + std::uint64_t(innerSize);
                }
                break;
            }
            case FACTFormat::kTagCORD:
                if (object.points.empty()) {
                    if (!GetCORD(object.points)) return fail(kLoadCORD);
                } else if (!SkipBlock()) {
                    return fail(kBadStructure);
                }
                break;
            case FACTFormat::kTagDCOR:
                if (object.points.empty()) {
                    if (!GetDCOR(object.points)) return fail(kLoadDCOR);
                } else if (!SkipBlock()) {
                    return fail(kBadStructure);
                }
                break;
            case FACTFormat::kTagNVRT:
                if (object.normals.empty()) {
                    if (!GetNVRT(object.normals)) return fail(kLoadNVRT);
                } else if (!SkipBlock()) {
                    return fail(kBadStructure);
                }
                break;
            case FACTFormat::kTagTVRT:
                if (object.textureVertices.empty() && object.kind == ObjectKind::Surface) {
                    if (!GetTVRT(object.textureVertices)) return fail(kLoadTVRT);
                } else if (!SkipBlock()) {
                    return fail(kBadStructure);
                }
                break;
            case FACTFormat::kTagELEM:
                if (object.polygons.empty()) {
                    if (!GetELEM(object.polygons, object.points.size())) return fail(kLoadELEM);
                } else if (!SkipBlock()) {
                    return fail(kBadStructure);
                }
                Close();
                return true;
            default:
                if (!SkipBlock()) {
                    return fail(kBadStructure);
                }
                break;
        }
    }
    Close();
    return true;
}
