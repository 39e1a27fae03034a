// FACTFormat: the primitive encodings of FACT files, shared by the geometry reader and the
// solution writer. Every multi-byte number is big-endian; these functions only turn values
// into bytes and back, they know nothing of streams or blocks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "math/Color.h"

namespace FACTFormat {

// Tags are four ASCII characters, first character in the most significant byte.
constexpr std::uint32_t MakeTag(const char (&text)[5]) {
    return (std::uint32_t(std::uint8_t(text[0])) << 24) |
           (std::uint32_t(std::uint8_t(text[1])) << 16) |
           (std::uint32_t(std::uint8_t(text[2])) << 8) | std::uint32_t(std::uint8_t(text[3]));
}
// The four characters of a tag, for messages and tests.
std::string TagText(std::uint32_t tag);

constexpr std::uint32_t kTagFORM = MakeTag("FORM");
constexpr std::uint32_t kTag3DFL = MakeTag("3DFL");
constexpr std::uint32_t kTagFHDR = MakeTag("FHDR");
constexpr std::uint32_t kTagGRUP = MakeTag("GRUP");
constexpr std::uint32_t kTagGHDR = MakeTag("GHDR");
constexpr std::uint32_t kTagCORD = MakeTag("CORD");
constexpr std::uint32_t kTagDCOR = MakeTag("DCOR");
constexpr std::uint32_t kTagNVRT = MakeTag("NVRT");
constexpr std::uint32_t kTagTVRT = MakeTag("TVRT");
constexpr std::uint32_t kTagCVRT = MakeTag("CVRT");
constexpr std::uint32_t kTagELEM = MakeTag("ELEM");
constexpr std::uint32_t kTagRAID = MakeTag("RAID");
constexpr std::uint32_t kTagRAMS = MakeTag("RAMS");
constexpr std::uint32_t kTagFINF = MakeTag("FINF");
constexpr std::uint32_t kTagGINF = MakeTag("GINF");

// Record sizes of the list blocks.
constexpr std::uint32_t kCordRecordSize = 12;  // 3 x float32
constexpr std::uint32_t kDcorRecordSize = 24;  // 3 x float64
constexpr std::uint32_t kNvrtRecordSize = 12;  // 3 x float32
constexpr std::uint32_t kTvrtRecordSize = 12;  // 3 x float32, the third unused
constexpr std::uint32_t kCvrtRecordSize = 4;   // packed colour

// GINF flags word, without and with texture vertices (bit 23 marks them).
constexpr std::uint32_t kGroupFlags = 0x40610000u;
constexpr std::uint32_t kGroupFlagsTextured = 0x40E10000u;

// Widths of the text fields: the object name in GINF and the run summary in RAMS.
constexpr int kNameFieldWidth = 32;
constexpr int kSummaryFieldWidth = 255;

constexpr int kExtended96Size = 12;
constexpr int kPackedColorSize = 4;

// Width in bytes (1 to 4) of the vertex indices of a group with pointCount points.
constexpr int IndexWidth(std::uint64_t pointCount) {
    return pointCount < 0x100u ? 1 : pointCount < 0x10000u ? 2 : pointCount < 0x1000000u ? 3 : 4;
}
// Bytes of one ELEM polygon record: type, escape, colour field and four indices.
constexpr int PolygonRecordSize(int indexWidth) {
    return 2 + 4 + 4 * indexWidth;
}

// Unsigned big-endian integer of `width` bytes (1 to 4); higher bits of `value` are dropped.
void PutUInt(std::uint8_t* out, std::uint32_t value, int width);
std::uint32_t GetUInt(const std::uint8_t* in, int width);

void PutFloat32(std::uint8_t* out, float value);
float GetFloat32(const std::uint8_t* in);
void PutFloat64(std::uint8_t* out, double value);
double GetFloat64(const std::uint8_t* in);

// 96-bit extended precision: sign and 15-bit exponent (bias 16383), two zero bytes, then a
// 64-bit mantissa whose top bit is the explicit integer bit. Zero is twelve zero bytes.
std::array<std::uint8_t, kExtended96Size> Extended96(double value);
double FromExtended96(const std::uint8_t* in);

// A pstring field of `width` bytes: a length byte, the characters, zero bytes to the end.
// A text longer than width - 1 characters is cut to width - 1 so that the field keeps its width.
std::string PString(std::string_view text, int width);
// The text of a pstring field of `width` bytes (the length byte is trusted only up to the field).
std::string FromPString(const std::uint8_t* in, int width);

// Packed RGB with a shared exponent and 9-bit mantissas (CVRT records). Components that are
// negative or not numbers pack as 0; components above 32,767 as 32,767.
std::array<std::uint8_t, kPackedColorSize> PackColor(const Color& color);
// The colour that a packed record stands for (each channel is at most one step of 2^(e-9) low).
Color UnpackColor(const std::uint8_t* in);

// One channel of an ELEM colour field: 255 above 1.0, otherwise value * 255 truncated;
// negative values and non-numbers give 0.
std::uint8_t ColorByte(float value);

}  // namespace FACTFormat
