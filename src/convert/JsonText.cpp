// JsonText: JSON string escaping and number formatting.
#include "convert/JsonText.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {
// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it is not one.
std::size_t Utf8Length(std::string_view s) {
    // The caller passes only non-empty text. The lead byte gives the length: 0xxxxxxx is 1,
    // 110xxxxx is 2, 1110xxxx is 3, 11110xxx is 4, and any other byte starts no sequence.
    const auto b0 = static_cast<unsigned char>(s[0]);
    std::size_t n = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || n > s.size()) return 0;
    for (std::size_t i = 1; i < n; ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0;
    // The leads 0xC0 and 0xC1 could only encode values below 0x80, which have a one-byte form.
    if (n == 2 && b0 < 0xC2) return 0;  // overlong
    if (n == 3) {
        const auto b1 = static_cast<unsigned char>(s[1]);
        // After 0xE0, a second byte below 0xA0 is an overlong form. After 0xED, one of 0xA0 or
        // more encodes a UTF-16 surrogate.
        if ((b0 == 0xE0 && b1 < 0xA0) || (b0 == 0xED && b1 >= 0xA0)) return 0;  // overlong, surrogate
    }
    if (n == 4) {
        const auto b1 = static_cast<unsigned char>(s[1]);
        // After 0xF0, a second byte below 0x90 is overlong. A lead above 0xF4, or 0xF4 followed by
        // 0x90 or more, lies beyond U+10FFFF.
        if ((b0 == 0xF0 && b1 < 0x90) || b0 > 0xF4 || (b0 == 0xF4 && b1 >= 0x90)) return 0;
    }
    return n;
}
}  // namespace

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    while (!text.empty()) {
        const std::size_t n = Utf8Length(text);
        // Only the one bad byte is replaced and skipped, so decoding resumes at the next byte; two
        // bad bytes give two replacement characters.
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            text.remove_prefix(1);
            continue;
        }
        const char c = text[0];
        if (n == 1 && (c == '"' || c == '\\')) {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (n == 1 && static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out.append(text.substr(0, n));
        }
        text.remove_prefix(n);
    }
    out += '"';
    return out;
}

std::string JsonNumber(double value, bool single) {
    if (!std::isfinite(value)) return "null";
    // The fewest digits that read back to the same value: 548.8, not 548.79999999999995.
    char text[40];
    // Precision rises until the text reads back equal: 6 to 9 digits for float, 15 to 17 for
    // double. The last step always round-trips, so text is always set. A double of 548.8 already
    // reads back at 15 digits.
    for (int digits = single ? 6 : 15; digits <= (single ? 9 : 17); ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        const double back = std::strtod(text, nullptr);
        if (single ? float(back) == float(value) : back == value) break;
    }
    return text;
}
