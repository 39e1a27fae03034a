// Shared pieces of the fuzz harnesses: a private working folder per process, writing an input
// to a file in it, and the reset of the process-wide logs between inputs. The harnesses are
// built twice: with libFuzzer (fuzz/CMakeLists.txt) and, with ORVANTH_FUZZ_REPLAY defined, into
// the ordinary test program that replays every kept input (tests/fuzz).
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "report/Diagnostics.h"
#include "report/ErrorLog.h"

namespace fuzz {

// The folder this process works in, made on first use under the temporary folder and removed
// when the process exits normally.
inline const std::filesystem::path& WorkFolder() {
    static const std::filesystem::path folder = [] {
        // Memory-backed when the machine has it: every input is written to a file, and a disk
        // folder makes that the slowest step by far.
        std::error_code ec;
        std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        if (ec) base = "/tmp";
        if (!std::getenv("TMPDIR") && ::access("/dev/shm", W_OK) == 0) base = "/dev/shm";
        std::string pattern = (base / "orvanth-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            std::perror("orvanth fuzz: cannot make a working folder");
            std::abort();
        }
        static std::filesystem::path made;
        made = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(made, ignored);
        });
        return made;
    }();
    return folder;
}

// Writes `size` bytes to `path` (replacing it); aborts when the file cannot be written, since
// every later result would be meaningless.
inline void WriteFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out) {
        std::fprintf(stderr, "orvanth fuzz: cannot write %s\n", path.c_str());
        std::abort();
    }
}

// Runs `body` with the working folder as the current folder, then returns to the previous one
// (the replay test runs beside other tests in one process).
template <class Body>
void InWorkFolder(Body body) {
    std::error_code ec;
    const std::filesystem::path previous = std::filesystem::current_path(ec);
    std::filesystem::current_path(WorkFolder());
    body();
    if (!ec) std::filesystem::current_path(previous, ec);
}

// Forgets what the previous input left in the process-wide logs.
inline void ResetLogs() {
    ErrorLog::ResetForTesting();
    Diagnostics::ResetForTesting();
}

// A broken promise of the code under test: reported and turned into a crash, so that the
// fuzzer keeps the input.
[[noreturn]] inline void Violated(const char* what) {
    std::fprintf(stderr, "orvanth fuzz: invariant violated: %s\n", what);
    std::abort();
}

}  // namespace fuzz

// The entry point libFuzzer calls; the replay build defines only the named harness function.
#ifndef ORVANTH_FUZZ_REPLAY
#define ORVANTH_FUZZ_ENTRY(function)                                                      \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {    \
        return function(data, size);                                                       \
    }
#else
#define ORVANTH_FUZZ_ENTRY(function)
#endif
