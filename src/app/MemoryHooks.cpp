// The program's counting allocator: every operator new is counted against the memory budget
// (report/MemoryBudget.h) and refused with std::bad_alloc when it would pass the limit, so that
// a scene too large for the machine ends in the run's out-of-memory error instead of exhausting
// the machine. Sizes are those malloc actually gives, so that the count matches what a free
// gives back. Linked into the program only; the tests keep the plain allocator.
#include <malloc.h>

#include <cstdlib>
#include <new>

#include "report/MemoryBudget.h"

namespace {

void* Allocate(std::size_t size) {
    if (size == 0) size = 1;
    void* p = std::malloc(size);
    if (p == nullptr) return nullptr;
    if (!MemoryBudget::Acquire(::malloc_usable_size(p))) {
        std::free(p);
        return nullptr;
    }
    return p;
}

void Free(void* p) noexcept {
    if (p == nullptr) return;
    MemoryBudget::Release(::malloc_usable_size(p));
    std::free(p);
}

void* AllocateOrThrow(std::size_t size) {
    for (;;) {
        if (void* p = Allocate(size)) return p;
        // Only a refusal by the system may be retried through the new handler; one by the
        // limit is final.
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr || MemoryBudget::Refused()) throw std::bad_alloc();
        handler();
    }
}

}  // namespace

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Free(p); }
