// MemoryBudget: how the limit is written, and the counting that the program's allocator does.
#include "report/MemoryBudget.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Each case pairs a limit text with the bytes expected, 0 meaning refused. A plain number is
// bytes, and a unit letter scales by powers of 1024, so "96M" is 96 << 20 and "8GiB" is 8 << 30. A
// sign, a fraction, a space, a bare unit, an unlisted unit such as "T", or a value past 64 bits is
// refused. For example, 17179869184 is 2^34, and times 2^30 for "G" that is 2^64.
TEST(MemoryBudgetTest, ParsesLimitsWithAndWithoutUnits) {
    struct Case {
        const char* text;
        std::uint64_t bytes;  // 0: refused
    };
    const Case cases[] = {
        {"1048576", 1048576},       {"96M", 96ull << 20},     {"2G", 2ull << 30},   {"512k", 512ull << 10},
        {"8GiB", 8ull << 30},       {"64MB", 64ull << 20},    {"", 0},              {"G", 0},
        {"-1G", 0},                 {"1.5G", 0},              {"12T", 0},           {"3 G", 0},
        {"99999999999999999999", 0}, {"17179869184G", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(MemoryBudget::ParseLimit(c.text), c.bytes) << c.text;
    // A null text is refused like an empty one, not dereferenced.
    EXPECT_EQ(MemoryBudget::ParseLimit(nullptr), 0u);
}

// With before at 0, the 600 in use plus 400 reaches exactly the limit of 1000 and is allowed,
// while 401 passes it and is refused.
TEST(MemoryBudgetTest, CountsAndRefusesAtTheLimit) {
    MemoryBudget::SetLimit(1000);
    const std::uint64_t before = MemoryBudget::InUse();  // 0: the tests do not count
    EXPECT_TRUE(MemoryBudget::Acquire(600));
    EXPECT_TRUE(MemoryBudget::Allows(400 - before));
    EXPECT_FALSE(MemoryBudget::Allows(401 - before));
    EXPECT_FALSE(MemoryBudget::Acquire(401 - before));
    // A refused Acquire is remembered, along with the size that was asked for.
    EXPECT_TRUE(MemoryBudget::Refused());
    EXPECT_EQ(MemoryBudget::RefusedSize(), 401 - before);
    EXPECT_EQ(MemoryBudget::InUse(), before + 600);  // a refusal counts nothing
    EXPECT_TRUE(MemoryBudget::Acquire(400 - before));
    // The second Acquire fills the budget to 1000, so the high mark must have reached it.
    EXPECT_GE(MemoryBudget::Peak(), 1000u);
    MemoryBudget::Release(1000 - before);
    EXPECT_EQ(MemoryBudget::InUse(), before);
    // 5u << 20 is five binary megabytes, written with the MiB unit.
    EXPECT_NE(MemoryBudget::LimitText(5u << 20).find("5 MiB"), std::string::npos);
    MemoryBudget::SetLimit(0);  // back to the environment's or the machine's
    EXPECT_GT(MemoryBudget::Limit(), 1000u);
}

}  // namespace
