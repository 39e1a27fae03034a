// Fuzz harness of the FACT primitive encodings: every decoder takes the input's bytes, and every
// value decoded is encoded again and must decode to the same value (integers, reals, extended
// reals, text fields), or, for packed colours, to within the packing's precision.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fact/FACTFormat.h"
#include "fuzz/FuzzSupport.h"

namespace fuzz {

namespace {

// The input padded with zeros to at least `n` bytes, so that every decoder has its width.
std::vector<std::uint8_t> Padded(const std::uint8_t* data, std::size_t size, std::size_t n) {
    std::vector<std::uint8_t> bytes(data, data + size);
    if (bytes.size() < n) bytes.resize(n, 0);
    return bytes;
}

void CheckIntegers(const std::uint8_t* in) {
    for (int width = 1; width <= 4; ++width) {
        const std::uint32_t value = FACTFormat::GetUInt(in, width);
        if (width < 4 && value >> (8 * width) != 0) Violated("GetUInt returned more bits than its width");
        std::uint8_t out[4] = {};
        FACTFormat::PutUInt(out, value, width);
        if (std::memcmp(out, in, std::size_t(width)) != 0) Violated("PutUInt(GetUInt(x)) != x");
    }
}

void CheckReals(const std::uint8_t* in) {
    std::uint8_t out[8] = {};
    FACTFormat::PutFloat32(out, FACTFormat::GetFloat32(in));
    if (std::memcmp(out, in, 4) != 0) Violated("float32 bytes do not round-trip");
    FACTFormat::PutFloat64(out, FACTFormat::GetFloat64(in));
    if (std::memcmp(out, in, 8) != 0) Violated("float64 bytes do not round-trip");

    const double value = FACTFormat::FromExtended96(in);
    const auto again = FACTFormat::Extended96(value);
    const double back = FACTFormat::FromExtended96(again.data());
    if (std::isnan(value) ? !std::isnan(back) : back != value) Violated("an extended real does not round-trip");

    (void)FACTFormat::ColorByte(FACTFormat::GetFloat32(in));
}

void CheckText(const std::uint8_t* in, std::size_t size) {
    // Field widths of 1 to 256 (the format's fields are 32 and 255 wide).
    const int width = int(in[0]) + 1;
    std::vector<std::uint8_t> field = Padded(in + 1, size - 1, std::size_t(width));
    const std::string text = FACTFormat::FromPString(field.data(), width);
    if (text.size() > std::size_t(width - 1)) Violated("a pstring field gave more text than it holds");
    const std::string packed = FACTFormat::PString(text, width);
    if (packed.size() != std::size_t(width)) Violated("PString did not keep the field width");
    const std::string back =
        FACTFormat::FromPString(reinterpret_cast<const std::uint8_t*>(packed.data()), width);
    if (back != text) Violated("a pstring does not round-trip");
}

void CheckColor(const std::uint8_t* in) {
    const Color color = FACTFormat::UnpackColor(in);
    const auto packed = FACTFormat::PackColor(color);
    const Color back = FACTFormat::UnpackColor(packed.data());
    const float largest = std::max({color.r, color.g, color.b});
    for (int i = 0; i < 3; ++i) {
        if (!(color[i] >= 0.0f) || !std::isfinite(color[i])) Violated("an unpacked colour is negative or not finite");
        // Packing truncates: never up, and down by less than one step of the largest channel's
        // 9-bit mantissa. A colour whose largest channel is below 2^-16 packs as black.
        if (back[i] > color[i]) Violated("a packed colour grew");
        const float allowed = largest < std::ldexp(1.0f, -16) ? largest : largest / 256.0f;
        if (color[i] - back[i] > allowed) Violated("a packed colour lost more than its precision");
    }
}

}  // namespace

int RunFactPrimitives(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes = Padded(data, size, FACTFormat::kExtended96Size);
    CheckIntegers(bytes.data());
    CheckReals(bytes.data());
    CheckText(bytes.data(), bytes.size());
    CheckColor(bytes.data());
    (void)FACTFormat::TagText(FACTFormat::GetUInt(bytes.data(), 4));
    return 0;
}

}  // namespace fuzz

ORVANTH_FUZZ_ENTRY(fuzz::RunFactPrimitives)
