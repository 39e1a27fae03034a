// GridStore: paged storage of cell list heads.
#include "geom/GridStore.h"

#include <new>

#include "geom/RTDefs.h"
#include "report/ErrorLog.h"

// Init clears any earlier pages, reserves the page table, then allocates each zero-filled page,
// clearing again and rethrowing when memory runs out; PageCells and Bytes derive their answers
// from cellTotal_ and the page table.
void GridStore::Clear() {
    pages_.clear();
    pages_.shrink_to_fit();
    cellTotal_ = 0;
}

bool GridStore::Init(int cellTotal) {
    Clear();
    if (cellTotal <= 0) return true;
    // Rounds up: 20,000 cells give (20,000 + 16,383) / 16,384 = 2 pages.
    const int pageCount = (cellTotal + kPageCells - 1) / kPageCells;
    try {
        pages_.reserve(static_cast<std::size_t>(pageCount));
    } catch (const std::bad_alloc&) {
        ErrorLog::Report(165);
        throw;
    }
    try {
        for (int p = 0; p < pageCount; ++p) {
            // The last page takes the remainder: 20,000 - 16,384 = 3,616 heads.
            const int cells = (p + 1 < pageCount) ? kPageCells : cellTotal - p * kPageCells;
            pages_.push_back(rt_alloc_clear<std::int32_t>(static_cast<std::size_t>(cells)));
        }
    } catch (const std::bad_alloc&) {
        // Drops the pages made so far; cellTotal_ stays 0 since it is set only after every page
        // exists.
        Clear();
        ErrorLog::Report(166);
        throw;
    }
    cellTotal_ = cellTotal;
    return true;
}

int GridStore::PageCells(int page) const {
    if (page < 0 || page >= PageCount()) return 0;
    return (page + 1 < PageCount()) ? kPageCells : cellTotal_ - page * kPageCells;
}

std::size_t GridStore::Bytes() const {
    return pages_.capacity() * sizeof(pages_[0]) +
           static_cast<std::size_t>(cellTotal_) * sizeof(std::int32_t);
}
