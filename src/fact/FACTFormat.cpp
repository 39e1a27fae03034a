// FACTFormat: big-endian integers and reals, extended96, pstrings and packed colours.
#include "fact/FACTFormat.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace FACTFormat {

std::string TagText(std::uint32_t tag) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) {
        // Character i comes from byte 3 - i of the tag, most significant first, the reverse of
        // MakeTag; bytes are copied even when not printable.
        text[i] = static_cast<char>((tag >> (24 - 8 * i)) & 0xFFu);
    }
    return text;
}

void PutUInt(std::uint8_t* out, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) {
        // Most significant byte first: 0x0102 with width 3 is written 00 01 02, and bits above the
        // width are dropped by the cast.
        out[i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
    }
}

std::uint32_t GetUInt(const std::uint8_t* in, int width) {
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i) {
        // Each new byte shifts the earlier ones up; a width above 4 would push the first bytes out
        // of the 32-bit value.
        value = (value << 8) | in[i];
    }
    return value;
}

namespace {
void PutUInt64(std::uint8_t* out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (8 * (7 - i)));
    }
}

std::uint64_t GetUInt64(const std::uint8_t* in) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        value = (value << 8) | in[i];
    }
    return value;
}

// A colour channel made safe for packing: not-a-number and negatives become 0.
double CleanChannel(float value) {
    return (std::isnan(value) || value < 0.0f) ? 0.0 : static_cast<double>(value);
}
}  // namespace

void PutFloat32(std::uint8_t* out, float value) {
    // bit_cast keeps the exact bit pattern, so NaN payloads and negative zero round-trip.
    PutUInt(out, std::bit_cast<std::uint32_t>(value), 4);
}

float GetFloat32(const std::uint8_t* in) {
    return std::bit_cast<float>(GetUInt(in, 4));
}

void PutFloat64(std::uint8_t* out, double value) {
    PutUInt64(out, std::bit_cast<std::uint64_t>(value));
}

double GetFloat64(const std::uint8_t* in) {
    return std::bit_cast<double>(GetUInt64(in));
}

std::array<std::uint8_t, kExtended96Size> Extended96(double value) {
    std::array<std::uint8_t, kExtended96Size> bytes{};
    // Negative zero also compares equal to 0.0, so it encodes as twelve zero bytes without its
    // sign.
    if (value == 0.0) {
        return bytes;
    }
    std::uint32_t sign = std::signbit(value) ? 0x8000u : 0u;
    std::uint32_t exponent = 0;
    std::uint64_t mantissa = 0;
    // Infinity and NaN use the all-ones exponent; NaN also sets the bit below the integer bit,
    // which FromExtended96 uses to tell them apart.
    if (std::isnan(value)) {
        exponent = 0x7FFFu;
        mantissa = 0xC000000000000000ull;
    } else if (std::isinf(value)) {
        exponent = 0x7FFFu;
        mantissa = 0x8000000000000000ull;
    } else {
        // |value| = f * 2^e with f in [0.5, 1); the extended form keeps the integer bit
        // explicitly, so the mantissa is f * 2^64 and the true exponent is e - 1.
        int e = 0;
        // Example: 6 = 0.75 * 2^3, so the exponent field is 2 + 16383 = 16385 and the mantissa
        // 0.75 * 2^64; f below 1 keeps it within 64 bits.
        double f = std::frexp(std::fabs(value), &e);
        exponent = static_cast<std::uint32_t>(e - 1 + 16383);
        mantissa = static_cast<std::uint64_t>(std::ldexp(f, 64));
    }
    PutUInt(bytes.data(), sign | exponent, 2);
    // bytes 2 and 3 stay zero
    PutUInt64(bytes.data() + 4, mantissa);
    return bytes;
}

double FromExtended96(const std::uint8_t* in) {
    std::uint32_t head = GetUInt(in, 2);
    bool negative = (head & 0x8000u) != 0;
    int exponent = static_cast<int>(head & 0x7FFFu);
    std::uint64_t mantissa = GetUInt64(in + 4);
    double value = 0.0;
    if (exponent == 0x7FFF) {
        // Shifting out the explicit integer bit leaves the fraction: nonzero means NaN, zero means
        // infinity.
        value = (mantissa << 1) != 0 ? std::nan("") : INFINITY;
    } else if (mantissa != 0) {
        // The mantissa is an integer with its binary point after bit 63, hence the extra -63: 3 *
        // 2^62 with exponent 16385 gives 3 * 2^62 * 2^-61 = 6. Conversion to double rounds it to
        // 53 bits.
        value = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
    }
    return negative ? -value : value;
}

std::string PString(std::string_view text, int width) {
    // A width below 1 still yields the length byte alone. Example: "abcdef" in width 5 becomes
    // length 4 followed by abcd.
    std::string field(static_cast<std::size_t>(std::max(width, 1)), '\0');
    std::size_t length = std::min<std::size_t>(text.size(), field.size() - 1);
    field[0] = static_cast<char>(static_cast<std::uint8_t>(length % 256));
    std::copy_n(text.data(), length, field.begin() + 1);
    return field;
}

std::string FromPString(const std::uint8_t* in, int width) {
    if (width <= 0) {
        return {};
    }
    // The stored length is capped at width - 1 so that the copy stays within the field.
    std::size_t length = std::min<std::size_t>(in[0], static_cast<std::size_t>(width - 1));
    return std::string(reinterpret_cast<const char*>(in + 1), length);
}

std::array<std::uint8_t, kPackedColorSize> PackColor(const Color& color) {
    constexpr double kLimit = 32767.0;
    double rgb[3] = {CleanChannel(color.r), CleanChannel(color.g), CleanChannel(color.b)};
    double m = std::max({rgb[0], rgb[1], rgb[2]});
    // Each channel is clamped on its own, so only the channels above the limit change.
    if (m > kLimit) {
        for (double& c : rgb) {
            c = std::min(c, kLimit);
        }
        m = kLimit;
    }
    std::array<std::uint8_t, kPackedColorSize> bytes{};
    int e = 0;
    double f = std::frexp(m, &e);  // m = 0 gives f = 0 and e = 0
    // Below 2^-16 the exponent field e + 16 would be negative, so the colour packs as zero bytes;
    // m = 0 gives e = 0 and ends with zero mantissas and exponent field 16.
    if (e < -15) {
        return bytes;
    }
    // s = f * 512 / m is exactly 2^(9 - e), so the largest channel maps to f * 512 < 512.
    std::uint32_t q[3] = {0, 0, 0};
    if (m > 0.0) {
        double s = f * 512.0 / m;
        for (int i = 0; i < 3; ++i) {
            q[i] = std::min<std::uint32_t>(static_cast<std::uint32_t>(rgb[i] * s), 511u);
        }
    }
    // Bits 7, 6 and 5 hold the ninth mantissa bit of red, green and blue; the low five hold e +
    // 16, at most 31 since the clamp keeps e <= 15. Example: (1, 0.5, 0) has e = 1 and s = 256, so
    // q = (256, 128, 0) and the bytes are 145, 0, 128, 0.
    bytes[0] =
        static_cast<std::uint8_t>(((q[0] >> 8) & 1u) * 128u + ((q[1] >> 8) & 1u) * 64u +
                                  ((q[2] >> 8) & 1u) * 32u + static_cast<std::uint32_t>(e + 16));
    for (int i = 0; i < 3; ++i) {
        bytes[1 + i] = static_cast<std::uint8_t>(q[i] & 0xFFu);
    }
    return bytes;
}

Color UnpackColor(const std::uint8_t* in) {
    // Each 9-bit mantissa is scaled by 2^(e - 9), so the bytes 145, 0, 128, 0 give back (1, 0.5,
    // 0).
    int e = static_cast<int>(in[0] & 0x1Fu) - 16;
    auto channel = [&](int highBit, std::uint8_t low) {
        std::uint32_t q = (((in[0] >> highBit) & 1u) << 8) | low;
        return static_cast<float>(std::ldexp(static_cast<double>(q), e - 9));
    };
    return {channel(7, in[1]), channel(6, in[2]), channel(5, in[3])};
}

std::uint8_t ColorByte(float value) {
    if (std::isnan(value) || value <= 0.0f) {
        return 0;
    }
    if (value > 1.0f) {
        return 255;
    }
    // Truncates, so 0.5 gives 127 and 1.0 gives 255.
    return static_cast<std::uint8_t>(value * 255.0f);
}

}  // namespace FACTFormat
