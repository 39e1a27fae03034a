// MemoryBudget: the limit, read lazily without allocating (the counting allocator calls in
// before anything else is set up), and lock-free counters.
#include "report/MemoryBudget.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace MemoryBudget {

namespace {

// 0 marks the limit as unread, so Limit reads it on first use. SetLimit(0) returns it to that
// state.
constinit std::atomic<std::uint64_t> gLimit{0};  // 0: not read yet
constinit std::atomic<std::uint64_t> gInUse{0};
constinit std::atomic<std::uint64_t> gPeak{0};
constinit std::atomic<bool> gRefused{false};
constinit std::atomic<std::uint64_t> gRefusedSize{0};

std::uint64_t DefaultLimit() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // Example: 4,194,304 pages of 4096 bytes (16 GiB) give a limit of 8 GiB.
    if (pages <= 0 || pageSize <= 0) return std::uint64_t(4) << 30;  // unknown: 4 GiB
    return std::uint64_t(pages) * std::uint64_t(pageSize) / 2;
}

std::uint64_t ReadLimit() {
    if (const char* text = std::getenv(kVariable)) {
        const std::uint64_t parsed = ParseLimit(text);
        // A variable that does not parse, or that parses to 0, falls back to the machine default
        // without any notice.
        if (parsed != 0) return parsed;
    }
    return DefaultLimit();
}

}  // namespace

// Examples: "512M" gives 512 << 20 = 536,870,912, and "2GiB" gives 2 << 30. "1.5G" gives 0 because
// of the '.', and so does "5B", because a unit letter other than K, M or G is refused.
std::uint64_t ParseLimit(const char* text) {
    if (text == nullptr || *text == '\0') return 0;
    std::uint64_t value = 0;
    const char* p = text;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Refuses any value whose next multiply-and-add could pass UINT64_MAX, before computing
        // it.
        if (value > (UINT64_MAX - 9) / 10) return 0;
        value = value * 10 + std::uint64_t(*p - '0');
    }
    if (p == text) return 0;
    int shift = 0;
    switch (*p) {
        case '\0': break;
        case 'k': case 'K': shift = 10; ++p; break;
        case 'm': case 'M': shift = 20; ++p; break;
        case 'g': case 'G': shift = 30; ++p; break;
        default: return 0;
    }
    if (*p == 'i' || *p == 'I') ++p;           // "MiB"-style spellings
    if (*p == 'b' || *p == 'B') ++p;
    if (*p != '\0') return 0;
    // Refuses a suffixed value whose shift would push bits out of 64, such as 2^40 followed by G.
    if (shift != 0 && value > (UINT64_MAX >> shift)) return 0;
    return value << shift;
}

std::uint64_t Limit() {
    std::uint64_t limit = gLimit.load(std::memory_order_relaxed);
    if (limit == 0) {
        limit = ReadLimit();
        gLimit.store(limit, std::memory_order_relaxed);
    }
    return limit;
}

void SetLimit(std::uint64_t bytes) {
    gLimit.store(bytes, std::memory_order_relaxed);
    gRefused.store(false, std::memory_order_relaxed);
    gRefusedSize.store(0, std::memory_order_relaxed);
}

std::uint64_t InUse() { return gInUse.load(std::memory_order_relaxed); }
std::uint64_t Peak() { return gPeak.load(std::memory_order_relaxed); }
bool Refused() { return gRefused.load(std::memory_order_relaxed); }
std::uint64_t RefusedSize() { return gRefusedSize.load(std::memory_order_relaxed); }

bool Allows(std::uint64_t bytes) {
    const std::uint64_t limit = Limit();
    const std::uint64_t used = InUse();
    // used <= limit is tested first so that limit - used cannot wrap around when use already
    // exceeds a lowered limit.
    return used <= limit && bytes <= limit - used;
}

bool Acquire(std::size_t bytes) {
    const std::uint64_t limit = Limit();
    std::uint64_t used = gInUse.load(std::memory_order_relaxed);
    do {
        // Each retry of the compare-exchange re-tests with the freshly loaded used value, so two
        // threads cannot together pass the limit. A refusal records its size and leaves gInUse
        // unchanged.
        if (bytes > limit || used > limit - bytes) {
            gRefused.store(true, std::memory_order_relaxed);
            gRefusedSize.store(bytes, std::memory_order_relaxed);
            return false;
        }
    } while (!gInUse.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    const std::uint64_t now = used + bytes;
    std::uint64_t peak = gPeak.load(std::memory_order_relaxed);
    // Only raises the peak. A thread that loses the exchange reloads peak and stops once another
    // thread has stored a value at least as high.
    while (now > peak && !gPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
    return true;
}

// Subtracts without any check, so each call must pass exactly the size an earlier successful
// Acquire counted.
void Release(std::size_t bytes) { gInUse.fetch_sub(bytes, std::memory_order_relaxed); }

// 1 GiB and above prints one decimal in GiB, and anything smaller prints whole MiB, rounded.
// Examples: 1,610,612,736 gives "1.5 GiB", 314,572,800 gives "300 MiB", and anything under 512 KiB
// gives "0 MiB".
std::string Describe(std::uint64_t bytes) {
    char text[32];
    if (bytes >= (std::uint64_t(1) << 30))
        std::snprintf(text, sizeof text, "%.1f GiB", double(bytes) / double(1u << 30));
    else
        std::snprintf(text, sizeof text, "%.0f MiB", double(bytes) / double(1u << 20));
    return text;
}

std::string LimitText(std::uint64_t needed) {
    // needed 0 stands for an unknown size and leaves out the amount.
    std::string text = needed > 0 ? "it needs about " + Describe(needed) + ", more than " : "it needs more than ";
    return text + "the memory limit of " + Describe(Limit()) + " (half the machine's memory unless " + kVariable +
           " sets it, e.g. " + kVariable + "=8G)";
}

}  // namespace MemoryBudget
