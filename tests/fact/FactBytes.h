// Test helpers for FACT files: a byte builder written independently of the code under test
// (big-endian by shifting, reals by their bit patterns), a block walker, a temporary folder,
// and the list of codes that the error log recorded.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "report/ErrorLog.h"

namespace factbytes {

struct Bytes {
    std::vector<std::uint8_t> b;

    Bytes& U8(std::uint32_t v) {
        b.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    Bytes& UN(std::uint64_t v, int width) {
        for (int i = width - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    Bytes& U16(std::uint32_t v) { return UN(v, 2); }
    Bytes& U24(std::uint32_t v) { return UN(v, 3); }
    Bytes& U32(std::uint32_t v) { return UN(v, 4); }
    Bytes& F32(float v) { return UN(std::bit_cast<std::uint32_t>(v), 4); }
    Bytes& F64(double v) { return UN(std::bit_cast<std::uint64_t>(v), 8); }
    Bytes& Tag(const char* t) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(t[i]));
        return *this;
    }
    Bytes& Raw(const std::vector<std::uint8_t>& more) {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
    Bytes& Add(const Bytes& more) { return Raw(more.b); }
    Bytes& Zeros(std::size_t n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
    std::size_t size() const { return b.size(); }
};

// A block: tag, size of the contents, contents.
inline Bytes Block(const char* tag, const Bytes& contents) {
    Bytes out;
    out.Tag(tag).U32(static_cast<std::uint32_t>(contents.size())).Add(contents);
    return out;
}

// A block whose size field says `size`, whatever follows.
inline Bytes BlockWithSize(const char* tag, std::uint32_t size, const Bytes& contents) {
    Bytes out;
    out.Tag(tag).U32(size).Add(contents);
    return out;
}

// A form: "FORM", size (type included), type, contents.
inline Bytes Form(const char* type, const Bytes& contents) {
    Bytes out;
    out.Tag("FORM").U32(static_cast<std::uint32_t>(contents.size() + 4)).Tag(type).Add(contents);
    return out;
}

// ELEM polygon record: type, escape 0, colour field, four 1-based indices of width w.
inline Bytes PolygonRecord(int type, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                           std::uint32_t d, int w) {
    Bytes r;
    r.U8(type).U8(0).U8(0).U8(1).U8(2).U8(3);
    for (std::uint32_t i : {a, b, c, d}) r.UN(i, w);
    return r;
}

inline Bytes EscapeRecord(const std::vector<std::uint8_t>& payload) {
    Bytes r;
    r.U8(0).U8(7).U32(static_cast<std::uint32_t>(payload.size())).Raw(payload);
    return r;
}

// A fresh folder under the system's temporary folder, removed at the end of the test.
class TempDir {
  public:
    TempDir() {
        std::random_device rd;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string base = std::string("orvanth-fact-") + (info ? info->name() : "x") + "-" +
                           std::to_string(rd()) + std::to_string(rd());
        for (char& ch : base) {
            if (ch == '/') ch = '_';
        }
        path_ = std::filesystem::temp_directory_path() / base;
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

inline void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.b.data()),
              static_cast<std::streamsize>(bytes.b.size()));
    ASSERT_TRUE(out.good()) << path;
}

inline std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>());
}

// The codes recorded in the error log since it was last reset, in order, read back from the
// report text ("\r[code] ...").
inline std::vector<int> RecordedCodes() {
    std::vector<int> codes;
    const std::string& text = ErrorLog::ReportText();
    for (std::size_t at = text.find("\r["); at != std::string::npos;
         at = text.find("\r[", at + 1)) {
        codes.push_back(std::stoi(text.substr(at + 2)));
    }
    return codes;
}

inline std::uint32_t BE32(const std::vector<std::uint8_t>& f, std::size_t at) {
    return (std::uint32_t(f[at]) << 24) | (std::uint32_t(f[at + 1]) << 16) |
           (std::uint32_t(f[at + 2]) << 8) | std::uint32_t(f[at + 3]);
}

}  // namespace factbytes
