// MemoryBudget: the most memory a process of this program may hold in its own allocations, and
// the count of what it holds. The program counts every allocation through operator new
// (app/MemoryHooks.cpp) and refuses one that would pass the limit with std::bad_alloc, which each
// phase turns into its out-of-memory code and the run driver ends cleanly; a scene that would
// need more is thus refused before the machine runs short, however it is built. Readers also
// ask for an estimate up front (Allows), to refuse a hopeless scene before building anything.
//
// The limit is half the physical memory by default; the environment variable
// ORVANTH_MEMORY_LIMIT overrides it, in bytes or with a suffix K, M or G (powers of 1024).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace MemoryBudget {

// The variable that sets the limit.
inline constexpr const char* kVariable = "ORVANTH_MEMORY_LIMIT";

// The limit in bytes (read once from the environment or the machine, then kept).
std::uint64_t Limit();
// Replaces the limit (0: read it again from the environment and the machine).
void SetLimit(std::uint64_t bytes);
// Parses a limit as the variable gives it: digits with an optional K, M or G; 0 when malformed.
std::uint64_t ParseLimit(const char* text);

// Bytes held now, and the most held so far, through the counting allocator (both 0 in
// programs that do not count).
std::uint64_t InUse();
std::uint64_t Peak();
// Whether an allocation has been refused for the limit; the size of the last one refused.
bool Refused();
std::uint64_t RefusedSize();

// True when `bytes` more would still fit under the limit beside what is held now.
bool Allows(std::uint64_t bytes);

// The counting allocator's two calls: Acquire is false (and counts nothing) when the
// allocation would pass the limit. Neither allocates memory.
bool Acquire(std::size_t bytes);
void Release(std::size_t bytes);

// "1.5 GiB", "300 MiB": a size for messages.
std::string Describe(std::uint64_t bytes);
// The sentence a refusal shows: what was needed, the limit and how to change it.
std::string LimitText(std::uint64_t needed);

}  // namespace MemoryBudget
