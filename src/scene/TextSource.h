// TextSource: a text file read through a stream buffer that knows the line and column of its
// read position, so that a parser reading words and numbers from an std::istream over it can
// say where each word starts and where reading stopped.
#pragma once

#include <cstdint>
#include <cstdio>
#include <streambuf>
#include <vector>

class TextSource : public std::streambuf {
public:
    struct Position {
        std::uint64_t offset = 0;  // bytes from the start of the file
        long long line = 1;        // 1-based
        long long column = 1;      // 1-based, in characters (a UTF-8 sequence counts once)
    };

    TextSource() = default;
    ~TextSource() override { Close(); }
    TextSource(const TextSource&) = delete;
    TextSource& operator=(const TextSource&) = delete;

    // Opens the file for reading from its start; false when it cannot be opened.
    bool Open(const char* path);
    void Close();
    bool IsOpen() const { return file_ != nullptr; }

    // The position of the next character to be read. Positions are asked for in reading order;
    // each call counts only the characters read since the previous one.
    Position Where();

protected:
    int_type underflow() override;
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

private:
    // Counts lines and columns over the characters from counted_ up to `end`.
    void CountUpTo(const char* end);

    std::FILE* file_ = nullptr;
    std::vector<char> buffer_;
    std::uint64_t bufferOffset_ = 0;  // file offset of the buffer's first character
    const char* counted_ = nullptr;   // characters before this one are counted
    long long line_ = 1;
    long long column_ = 1;
};
