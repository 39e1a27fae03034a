// GridStore: the list heads of a grid's cells, kept in fixed pages of 16,384 cells so that a grid
// of any size needs no single large allocation. A head is an index into the grid's entry pool;
// 0 means an empty cell, which is why pages are allocated zero-filled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class GridStore {
public:
    static constexpr int kPageShift = 14;
    static constexpr int kPageCells = 1 << kPageShift;  // 16,384

    // Releases any earlier pages and allocates ceil(cellTotal / 16,384) zero-filled pages; every
    // page but the last holds 16,384 heads, the last the remainder. A total of 0 or less gives no
    // pages. Records 165 (page table) or 166 (a page) and passes the condition on when memory
    // runs out.
    bool Init(int cellTotal);
    void Clear();

    std::int32_t& Head(int cell) { return pages_[cell >> kPageShift][cell & (kPageCells - 1)]; }
    std::int32_t Head(int cell) const { return pages_[cell >> kPageShift][cell & (kPageCells - 1)]; }

    int CellTotal() const { return cellTotal_; }
    int PageCount() const { return static_cast<int>(pages_.size()); }
    // Number of heads held by page p.
    int PageCells(int page) const;
    // Bytes held by the pages and the page table.
    std::size_t Bytes() const;

private:
    std::vector<std::unique_ptr<std::int32_t[]>> pages_;
    int cellTotal_ = 0;
};
