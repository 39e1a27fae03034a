// FileOutput: write to a temporary name, then rename.
#include "convert/FileOutput.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

bool WriteFileReplacing(const std::string& path, std::string_view bytes, std::string& error) {
    namespace fs = std::filesystem;
    // The process id keeps two processes writing the same path apart. The file sits beside the
    // target, so the rename stays within one file system.
    const std::string temporary = path + ".orvanth-" + std::to_string(::getpid()) + ".tmp";
    std::error_code ec;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            error = "cannot write " + path + ": " + std::strerror(errno);
            return false;
        }
        out.write(bytes.data(), std::streamsize(bytes.size()));
        // The stream is closed before being checked, so that errors from flushing its buffered
        // bytes are seen.
        out.close();
        if (!out) {
            error = "cannot write " + path + " (disk full?)";
            fs::remove(temporary, ec);
            return false;
        }
    }
    // The rename replaces any old file in one step; until then the old file is untouched.
    fs::rename(temporary, path, ec);
    if (ec) {
        error = "cannot write " + path + ": " + ec.message();
        fs::remove(temporary, ec);
        return false;
    }
    return true;
}
