#pragma once
// A memory budget for one cmark-gfm parse. The library's table extension pads every short row
// to the header's width, so a few kilobytes of crafted table text can make it allocate gigabytes;
// this allocator lets such a parse be abandoned instead. cmark has no way to report an
// allocation failure (it aborts), so an allocation beyond the budget jumps back out of the
// library with longjmp. The blocks come from a parse arena, whose reset releases whatever the
// library still held; the budget counts the blocks the library holds, as the arena sized them.
//
// The library calls the allocator without a context pointer, so the allocator in use is found
// through a thread-local pointer: construct at most one per thread at a time.

#include "design/markdown/CmarkArena.h"

#include <cmark-gfm.h>

#include <csetjmp>
#include <cstddef>

namespace lq {

class BoundedCmarkAllocator {
public:
    /// `arena` must be the active one (inside its Scope) while the library uses mem().
    BoundedCmarkAllocator(std::size_t budgetBytes, CmarkArena& arena);
    ~BoundedCmarkAllocator();

    BoundedCmarkAllocator(const BoundedCmarkAllocator&) = delete;
    BoundedCmarkAllocator& operator=(const BoundedCmarkAllocator&) = delete;

    /// The allocator to hand to the library (cmark_parser_new_with_mem).
    cmark_mem* mem() { return &mem_; }

    /// Runs `body(context)`, which calls the library with mem(). Returns false when one of its
    /// allocations would have exceeded the budget: the body was abandoned at that allocation,
    /// and nothing the library returned may be used; its blocks go with the arena's reset.
    /// `body` must be plain C-style code: no object with a destructor may be alive in it, since
    /// the jump skips its frames.
    bool runWithinBudget(void (*body)(void* context), void* context);

private:
    static void* allocateZeroed(std::size_t count, std::size_t size);
    static void* reallocate(void* block, std::size_t size);
    static void release(void* block);

    // Reserves `bytes` more of the budget, or jumps out of the library when the budget has no
    // more. fail() jumps out inside runWithinBudget and otherwise aborts, as the library would.
    void reserve(std::size_t bytes);
    [[noreturn]] void fail();

    cmark_mem mem_;
    CmarkArena& arena_;
    std::size_t budget_;
    std::size_t liveBytes_ = 0;
    bool armed_ = false;
    std::jmp_buf escape_;
    BoundedCmarkAllocator* previous_;
};

} // namespace lq
