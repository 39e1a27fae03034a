// FACTFileReader: walks the block structure of a whole FACT file held in memory.
#include "fact/FACTFileReader.h"

#include <algorithm>
#include <fstream>
#include <limits>

#include "fact/FACTFormat.h"

using namespace FACTFormat;

namespace {
// Formats a byte position for the error messages; every position in them is an index into the
// file's whole byte buffer.
std::string Offset(std::size_t at) { return "offset " + std::to_string(at); }
}  // namespace

void FACTGroup::Bounds(Vec3d& boxMin, Vec3d& boxMax) const {
    const double inf = std::numeric_limits<double>::infinity();
    boxMin = Vec3d(inf, inf, inf);
    // Starting from +infinity and its negation lets the first point set both corners; with no
    // points they stay at +infinity and -infinity, so boxMin > boxMax marks an empty box.
    boxMax = -boxMin;
    for (const Vec3d& p : points)
        for (int k = 0; k < 3; ++k) {
            boxMin[k] = std::min(boxMin[k], p[k]);
            boxMax[k] = std::max(boxMax[k], p[k]);
        }
}

FACTColorStatistics ColorStatistics(const FACTGroup& group) {
    FACTColorStatistics s;
    // Summed in double so that large groups do not lose the small contributions.
    double sum[3] = {0.0, 0.0, 0.0};
    for (const Color& c : group.colors) {
        for (int k = 0; k < 3; ++k) {
            sum[k] += c[k];
            s.max[k] = std::max(s.max[k], c[k]);
        }
        // A colour counts as black when no channel is above zero, so colours with negative
        // channels count too.
        if (c.r <= 0.0f && c.g <= 0.0f && c.b <= 0.0f) ++s.blackPoints;
    }
    // An empty group keeps the default mean instead of dividing by zero.
    if (!group.colors.empty())
        for (int k = 0; k < 3; ++k) s.mean[k] = float(sum[k] / double(group.colors.size()));
    return s;
}

// Stores the message for Error() and returns false, so each failing check can be written as a
// single return Fail(...).
bool FACTFileReader::Fail(std::string message) {
    error_ = std::move(message);
    return false;
}

bool FACTFileReader::Read(const std::string& path, FACTFileContents& contents) {
    // Contents are reset first; on failure they keep the groups and values already read before the
    // failing block.
    contents = FACTFileContents();
    error_.clear();
    // Opened at the end so that tellg gives the file size; the whole file is then read in one
    // piece into bytes_.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return Fail("cannot open " + path);
    const std::streamoff size = in.tellg();
    if (size < 0) return Fail("cannot read " + path);
    // The size is checked before the buffer is allocated, so an oversized file is refused without
    // trying to hold it.
    if (std::uint64_t(size) > kMaxFileBytes) return Fail(path + " is larger than 1 GiB");
    bytes_.assign(static_cast<std::size_t>(size), 0);
    in.seekg(0);
    if (!bytes_.empty() && !in.read(reinterpret_cast<char*>(bytes_.data()), size)) return Fail("cannot read " + path);

    // The first 12 bytes are the FORM tag, its 4-byte size and the 3DFL form type; shorter input,
    // including an empty file, fails before any of them is read.
    if (bytes_.size() < 12 || GetUInt(&bytes_[0], 4) != kTagFORM || GetUInt(&bytes_[8], 4) != kTag3DFL)
        return Fail(path + " is not a FACT file (it does not start with a FORM of type 3DFL)");
    std::size_t end = 0;
    // The outer form's declared size bounds the walk: bytes after its end are ignored, and a size
    // reaching past the file fails here.
    if (!BlockEnd(0, bytes_.size(), end)) return false;
    for (std::size_t at = 12; at < end;) {
        std::size_t next = 0;
        if (!BlockEnd(at, end, next)) return false;
        const std::uint32_t tag = GetUInt(&bytes_[at], 4);
        const std::size_t data = at + 8, blockSize = next - data;
        // A child FORM is a group only when its type word is GRUP; the size check keeps that read
        // inside the block. Other forms and unknown tags are passed over.
        if (tag == kTagFORM && blockSize >= 4 && GetUInt(&bytes_[data], 4) == kTagGRUP) {
            FACTGroup group;
            // The group gets its FORM tag offset and the range after its GRUP word, where its
            // child blocks begin.
            if (!ReadGroup(at, data + 4, next, group)) return false;
            contents.groups.push_back(std::move(group));
        } else if (tag == kTagRAID && blockSize >= 4) {
            contents.hasSolutionId = true;
            // A later RAID or RAMS block overwrites the values taken from an earlier one.
            contents.solutionId = GetUInt(&bytes_[data], 4);
        } else if (tag == kTagRAMS && blockSize >= 4) {
            contents.hasSummary = true;
            contents.version = GetUInt(&bytes_[data], 4);
            // The field is the smaller of the block's remaining bytes and 255; FromPString keeps
            // at most width - 1 characters, so a 10-byte RAMS block (width 6) yields at most 5.
            const int width = int(std::min<std::size_t>(blockSize - 4, kSummaryFieldWidth));
            contents.summary = FromPString(&bytes_[data + 4], width);
        }
        at = next;
    }
    bytes_.clear();
    bytes_.shrink_to_fit();
    return true;
}

// The end of the block whose tag is at `at`, which must lie within a parent ending at `end`.
bool FACTFileReader::BlockEnd(std::size_t at, std::size_t end, std::size_t& next) {
    // Callers keep at below end, so end - at cannot wrap; 8 bytes are needed for the tag and the
    // size.
    if (end - at < 8) return Fail("truncated block header at " + Offset(at));
    const std::size_t size = GetUInt(&bytes_[at + 4], 4);
    // The size is compared with the room left rather than added to at, so a size near 2^32 cannot
    // overflow. Example: end 100 and at 90 leave 2 data bytes, so size 4 fails.
    if (size > end - at - 8)
        return Fail("block " + TagText(GetUInt(&bytes_[at], 4)) + " at " + Offset(at) + " (" + std::to_string(size) +
                    " bytes) runs past its enclosing block");
    next = at + 8 + size;
    return true;
}

bool FACTFileReader::ReadGroup(std::size_t formAt, std::size_t begin, std::size_t end, FACTGroup& group) {
    group.offset = formAt;
    // Each list comes from the first block of its kind and later duplicates are skipped; colours
    // use hasColors as their flag.
    bool havePoints = false, haveNormals = false, haveTexture = false, havePolygons = false;
    for (std::size_t at = begin; at < end;) {
        std::size_t next = 0;
        if (!BlockEnd(at, end, next)) return false;
        const std::uint32_t tag = GetUInt(&bytes_[at], 4);
        const std::size_t data = at + 8, size = next - data;
        // Captures at and size by reference, so the check and its message always describe the
        // block currently being read.
        auto wholeRecords = [&](std::size_t record, const char* what) {
            if (size % record == 0) return true;
            return Fail(std::string(what) + " block at " + Offset(at) + " is not a whole number of records");
        };
        if (tag == kTagFORM) {
            if (size >= 4 && GetUInt(&bytes_[data], 4) == kTagGHDR) {
                // The object name sits in GINF after the counts, a zero, the box and the flags.
                constexpr std::size_t kNameAt = 4 + 4 + 4 + 24 + 4;
                // The header form's children are bounded by the header's end, so a bad inner size
                // fails instead of reading past it; when several GINF blocks qualify, the last
                // name wins.
                for (std::size_t h = data + 4; h < next;) {
                    std::size_t hNext = 0;
                    if (!BlockEnd(h, next, hNext)) return false;
                    // 4 + 4 + 4 + 24 + 4 = 40 bytes precede the name, so a GINF block needs at
                    // least 72 data bytes before the 32-byte name field is read.
                    if (GetUInt(&bytes_[h], 4) == kTagGINF && hNext - h - 8 >= kNameAt + kNameFieldWidth)
                        group.name = FromPString(&bytes_[h + 8 + kNameAt], kNameFieldWidth);
                    h = hNext;
                }
            }
        } else if ((tag == kTagDCOR || tag == kTagCORD) && !havePoints) {
            // DCOR holds float64 and CORD float32 coordinates; whichever comes first supplies the
            // points and the other is ignored.
            const bool dcor = tag == kTagDCOR;
            if (!wholeRecords(dcor ? kDcorRecordSize : kCordRecordSize, "point")) return false;
            for (std::size_t p = data; p < next; p += dcor ? kDcorRecordSize : kCordRecordSize) {
                if (dcor)
                    group.points.emplace_back(GetFloat64(&bytes_[p]), GetFloat64(&bytes_[p + 8]), GetFloat64(&bytes_[p + 16]));
                else
                    group.points.emplace_back(GetFloat32(&bytes_[p]), GetFloat32(&bytes_[p + 4]), GetFloat32(&bytes_[p + 8]));
            }
            havePoints = true;
        } else if (tag == kTagNVRT && !haveNormals) {
            if (!wholeRecords(kNvrtRecordSize, "normal")) return false;
            for (std::size_t p = data; p < next; p += kNvrtRecordSize)
                group.normals.emplace_back(GetFloat32(&bytes_[p]), GetFloat32(&bytes_[p + 4]), GetFloat32(&bytes_[p + 8]));
            haveNormals = true;
        } else if (tag == kTagTVRT && !haveTexture) {
            if (!wholeRecords(kTvrtRecordSize, "texture vertex")) return false;
            for (std::size_t p = data; p < next; p += kTvrtRecordSize)
                group.textureVertices.push_back({GetFloat32(&bytes_[p]), GetFloat32(&bytes_[p + 4])});
            haveTexture = true;
        } else if (tag == kTagCVRT && !group.hasColors) {
            if (!wholeRecords(kCvrtRecordSize, "colour")) return false;
            for (std::size_t p = data; p < next; p += kCvrtRecordSize) group.colors.push_back(UnpackColor(&bytes_[p]));
            group.hasColors = true;
        } else if (tag == kTagELEM && !havePolygons) {
            // The index width depends on the point count, so polygons cannot be decoded before the
            // points are known.
            if (!havePoints) return Fail("polygon block at " + Offset(at) + " comes before the group's points");
            if (!ReadPolygons(data, next, group)) return false;
            havePolygons = true;
        }
        at = next;
    }
    // Colours are per vertex, so a count mismatch fails the read; groups without a CVRT block
    // pass.
    if (group.hasColors && group.colors.size() != group.points.size())
        return Fail("group \"" + group.name + "\" at " + Offset(formAt) + " has " + std::to_string(group.colors.size()) +
                    " vertex colours for " + std::to_string(group.points.size()) + " points");
    return true;
}

bool FACTFileReader::ReadPolygons(std::size_t begin, std::size_t end, FACTGroup& group) {
    const std::uint64_t count = group.points.size();
    // Example: 300 points give an index width of 2 and a record of 2 + 4 + 2 * 4 = 14 bytes.
    const int width = IndexWidth(count);
    const std::size_t record = std::size_t(PolygonRecordSize(width));
    for (std::size_t at = begin; at < end;) {
        if (end - at < 2) return Fail("truncated polygon record at " + Offset(at));
        const std::uint8_t type = bytes_[at], escape = bytes_[at + 1];
        // A nonzero second byte marks an escape record: a 4-byte length follows, and that many
        // bytes are skipped without producing a polygon.
        if (escape != 0) {
            if (end - at < 6) return Fail("truncated escape record at " + Offset(at));
            const std::size_t length = GetUInt(&bytes_[at + 2], 4);
            // Compared with the room left after the 6-byte head, so the skip cannot pass end or
            // overflow.
            if (length > end - at - 6) return Fail("escape record at " + Offset(at) + " runs past its block");
            at += 6 + length;
            continue;
        }
        if (end - at < record) return Fail("truncated polygon record at " + Offset(at));
        std::uint32_t v[4];
        // Indices start after the type byte, the escape byte and the 4-byte colour field, which is
        // not read.
        for (int k = 0; k < 4; ++k) v[k] = GetUInt(&bytes_[at + 6 + std::size_t(k) * width], width);
        for (int k = 0; k < 4; ++k) {
            const bool optional = k == 3;
            // Indices are 1-based and at most the point count; 0 is accepted only in the fourth
            // slot, where it marks a triangle.
            if ((v[k] == 0 && !optional) || v[k] > count)
                return Fail("polygon at " + Offset(at) + " has vertex index " + std::to_string(v[k]) + " (the group has " +
                            std::to_string(count) + " points)");
        }
        const auto a = std::int32_t(v[0]) - 1, b = std::int32_t(v[1]) - 1, c = std::int32_t(v[2]) - 1,
                   d = std::int32_t(v[3]) - 1;
        if (d < 0) {
            group.polygons.push_back({a, b, c, -1});
            ++group.triangles;
        } else if (type == 1) {
            group.polygons.push_back({a, b, c, -1});
            group.polygons.push_back({c, d, a, -1});
            group.triangles += 2;
        } else {
            group.polygons.push_back({a, b, c, d});
            ++group.quads;
        }
        at += record;
    }
    return true;
}
