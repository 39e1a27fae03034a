// TextSource: buffered reading with line and column counting. Counting is incremental (each
// character is looked at once, when a position is asked for or before its buffer is refilled),
// so asking for the position of every word costs no more than reading the file.
#include "scene/TextSource.h"

namespace {
constexpr std::size_t kBufferSize = 64 * 1024;
}

bool TextSource::Open(const char* path) {
    Close();
    file_ = std::fopen(path, "rb");
    if (!file_) return false;
    buffer_.resize(kBufferSize);
    bufferOffset_ = 0;
    line_ = 1;
    column_ = 1;
    setg(buffer_.data(), buffer_.data(), buffer_.data());
    counted_ = buffer_.data();
    return true;
}

void TextSource::Close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    setg(nullptr, nullptr, nullptr);
    counted_ = nullptr;
}

void TextSource::CountUpTo(const char* end) {
    for (const char* p = counted_; p < end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\n') {
            ++line_;
            column_ = 1;
        } else if ((c & 0xC0) != 0x80) {  // UTF-8 continuation bytes belong to the character before
            ++column_;
        }
    }
    if (end > counted_) counted_ = end;
}

TextSource::Position TextSource::Where() {
    if (!file_) return {bufferOffset_, line_, column_};
    CountUpTo(gptr());
    return {bufferOffset_ + static_cast<std::uint64_t>(gptr() - eback()), line_, column_};
}

TextSource::int_type TextSource::underflow() {
    if (!file_) return traits_type::eof();
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    CountUpTo(egptr());
    bufferOffset_ += static_cast<std::uint64_t>(egptr() - eback());
    const std::size_t n = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    setg(buffer_.data(), buffer_.data(), buffer_.data() + n);
    counted_ = buffer_.data();
    if (n == 0) return traits_type::eof();
    return traits_type::to_int_type(*gptr());
}

// Only the read position can be asked for (tellg); the source does not seek.
TextSource::pos_type TextSource::seekoff(off_type off, std::ios_base::seekdir dir,
                                         std::ios_base::openmode which) {
    if (off != 0 || dir != std::ios_base::cur || !(which & std::ios_base::in) || !file_)
        return pos_type(off_type(-1));
    return pos_type(static_cast<off_type>(bufferOffset_ + static_cast<std::uint64_t>(gptr() - eback())));
}

TextSource::pos_type TextSource::seekpos(pos_type, std::ios_base::openmode) {
    return pos_type(off_type(-1));
}
