// The fatal-error routine of the vector and matrix library.
#include "math/MathFatal.h"

#include <cstdio>
#include <cstdlib>

void MathFatalError(const char* text, const char* source, int line) {
    std::fprintf(stderr, "%s(%d): %s\n", source, line, text);
    std::fflush(stderr);
    // _Exit rather than exit: the caller may be the worker thread while the interface thread
    // still runs, so static destructors must not run under it.
    std::_Exit(kMathFatalExitStatus);
}
