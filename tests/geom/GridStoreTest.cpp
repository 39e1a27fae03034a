// Tests of the paged cell-head store: page count and sizes for totals around the page size,
// zero-filled heads, and addressing that reaches every cell exactly once.
#include <gtest/gtest.h>

#include <set>

#include "geom/GridStore.h"

namespace {

TEST(GridStoreTest, PagesHold16384CellsAndTheLastTheRemainder) {
    struct Case {
        int cells, pages, lastPage;
    };
    const Case cases[] = {
        {0, 0, 0},          {-5, 0, 0},        {1, 1, 1},          {16383, 1, 16383},
        {16384, 1, 16384},  {16385, 2, 1},     {32768, 2, 16384},  {64000, 4, 64000 - 3 * 16384},
    };
    for (const Case& c : cases) {
        GridStore store;
        ASSERT_TRUE(store.Init(c.cells));
        EXPECT_EQ(store.PageCount(), c.pages) << c.cells;
        EXPECT_EQ(store.CellTotal(), c.cells > 0 ? c.cells : 0) << c.cells;
        if (c.pages > 0) {
            EXPECT_EQ(store.PageCells(c.pages - 1), c.lastPage) << c.cells;
            for (int p = 0; p + 1 < c.pages; ++p) EXPECT_EQ(store.PageCells(p), 16384) << c.cells;
        }
        EXPECT_EQ(store.PageCells(c.pages), 0);
    }
}

TEST(GridStoreTest, HeadsStartAtZeroAndEachCellHasItsOwnSlot) {
    GridStore store;
    const int total = 40 * 40 * 40;
    ASSERT_TRUE(store.Init(total));
    long long sum = 0;
    for (int i = 0; i < total; ++i) sum += store.Head(i);
    EXPECT_EQ(sum, 0);
    // Distinct values written through every cell come back unchanged: no two cells share a slot.
    for (int i = 0; i < total; ++i) store.Head(i) = i + 1;
    std::set<int> seen;
    for (int i = 0; i < total; ++i) {
        EXPECT_EQ(store.Head(i), i + 1);
        seen.insert(store.Head(i));
    }
    EXPECT_EQ(static_cast<int>(seen.size()), total);
    // Init again starts over with empty heads.
    ASSERT_TRUE(store.Init(20000));
    for (int i = 0; i < 20000; ++i) ASSERT_EQ(store.Head(i), 0);
}

}  // namespace
