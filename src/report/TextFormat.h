// TextFormat: printf-style formatting of the fixed message tables with values whose kinds are
// known at run time. Each placeholder takes the next value, converted to the kind the
// placeholder names; a missing value prints as 0 or "", and conversions that could read or
// write memory (%n, %p, unknown ones) are copied as plain text, so no table entry and no
// caller-supplied format can make the formatting unsafe.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

struct FormatArg {
    enum class Kind { Int, Real, Text };
    Kind kind;
    long long integer = 0;
    double real = 0.0;
    const char* text = "";

    static FormatArg Int(long long v) { return {Kind::Int, v, 0.0, ""}; }
    static FormatArg Real(double v) { return {Kind::Real, 0, v, ""}; }
    static FormatArg Text(const char* v) { return {Kind::Text, 0, 0.0, v ? v : ""}; }
};

namespace textformat_detail {

inline long long AsInteger(const FormatArg* a) {
    if (!a) return 0;
    switch (a->kind) {
        case FormatArg::Kind::Int: return a->integer;
        case FormatArg::Kind::Real:
            // Out-of-range and non-finite reals would make the conversion undefined.
            if (!std::isfinite(a->real) || std::fabs(a->real) >= 9.0e18) return 0;
            return static_cast<long long>(a->real);
        case FormatArg::Kind::Text: return 0;
    }
    return 0;
}

inline double AsReal(const FormatArg* a) {
    if (!a) return 0.0;
    switch (a->kind) {
        case FormatArg::Kind::Int: return static_cast<double>(a->integer);
        case FormatArg::Kind::Real: return a->real;
        case FormatArg::Kind::Text: return 0.0;
    }
    return 0.0;
}

inline std::string AsText(const FormatArg* a) {
    if (!a) return "";
    char buf[64];
    switch (a->kind) {
        case FormatArg::Kind::Int:
            std::snprintf(buf, sizeof buf, "%lld", a->integer);
            return buf;
        case FormatArg::Kind::Real:
            std::snprintf(buf, sizeof buf, "%f", a->real);
            return buf;
        case FormatArg::Kind::Text: return a->text;
    }
    return "";
}

template <typename T>
void AppendFormatted(std::string& out, const std::string& spec, T value) {
    char small[128];
    int n = std::snprintf(small, sizeof small, spec.c_str(), value);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof small) {
        out.append(small, static_cast<size_t>(n));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), spec.c_str(), value);
    big.resize(static_cast<size_t>(n));
    out += big;
}

}  // namespace textformat_detail

// Formats `format` with `args` in order; the result is cut at `maxLength` characters.
inline std::string FormatText(const char* format, const FormatArg* args, size_t argCount,
                              size_t maxLength = 255) {
    using namespace textformat_detail;
    std::string out;
    if (!format) return out;
    size_t next = 0;
    const char* p = format;
    // Width and precision are bounded so that no placeholder can ask for a huge text.
    constexpr int kMaxWidth = 512;
    while (*p && out.size() < maxLength) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        const char* start = p++;
        if (*p == '%') {
            out += '%';
            ++p;
            continue;
        }
        std::string flags;
        while (*p && std::strchr("-+ #0", *p)) flags += *p++;
        int width = -1;
        while (*p >= '0' && *p <= '9') {
            width = (width < 0 ? 0 : width) * 10 + (*p++ - '0');
            if (width > kMaxWidth) width = kMaxWidth;
        }
        int precision = -1;
        if (*p == '.') {
            ++p;
            precision = 0;
            while (*p >= '0' && *p <= '9') {
                precision = precision * 10 + (*p++ - '0');
                if (precision > kMaxWidth) precision = kMaxWidth;
            }
        }
        while (*p && std::strchr("hlLqjzt", *p)) ++p;  // length modifiers: the kind decides
        char conv = *p;
        if (conv == '\0' || !std::strchr("diouxXcfFeEgGaAs", conv)) {
            // Not a conversion we format: keep the text as written.
            out.append(start, static_cast<size_t>(p - start));
            if (conv != '\0') out += *p++;
            continue;
        }
        ++p;
        const FormatArg* arg = next < argCount ? &args[next] : nullptr;
        ++next;
        std::string spec = "%" + flags;
        if (width >= 0) spec += std::to_string(width);
        if (precision >= 0) spec += "." + std::to_string(precision);
        if (std::strchr("diouxX", conv)) {
            spec += "ll";
            spec += conv;
            AppendFormatted(out, spec, AsInteger(arg));
        } else if (conv == 'c') {
            spec += conv;
            AppendFormatted(out, spec, static_cast<int>(static_cast<unsigned char>(AsInteger(arg))));
        } else if (conv == 's') {
            spec += conv;
            std::string text = AsText(arg);
            AppendFormatted(out, spec, text.c_str());
        } else {
            spec += conv;
            AppendFormatted(out, spec, AsReal(arg));
        }
    }
    if (out.size() > maxLength) out.resize(maxLength);
    return out;
}

inline std::string FormatText(const char* format, std::initializer_list<FormatArg> args,
                              size_t maxLength = 255) {
    return FormatText(format, args.begin(), args.size(), maxLength);
}
