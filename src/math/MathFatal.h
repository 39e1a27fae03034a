// The library's fatal-error routine for programming errors that cannot be reported as a
// result (a reference vector or matrix asked to grow beyond the storage it views).
#pragma once

// Writes "<source>(<line>): <text>" to standard error and ends the process with a non-zero
// exit status. Never returns.
[[noreturn]] void MathFatalError(const char* text, const char* source, int line);

// Exit status of a process ended by MathFatalError.
inline constexpr int kMathFatalExitStatus = 3;
