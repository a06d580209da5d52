/*
 * Caps the memory one cmark parse holds by counting the arena capacity of each block the library
 * allocates. Construction makes the allocator the thread's active one and destruction restores the
 * one before it, since the static callbacks find it only through that pointer. runWithinBudget
 * arms a setjmp point, so an allocation over the budget longjmps back and the call returns false.
 */
#include "design/markdown/BoundedCmarkAllocator.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace lq {

namespace {
thread_local BoundedCmarkAllocator* activeAllocator = nullptr;
}

BoundedCmarkAllocator::BoundedCmarkAllocator(std::size_t budgetBytes, CmarkArena& arena)
    : mem_{&allocateZeroed, &reallocate, &release}
    , arena_(arena)
    , budget_(budgetBytes)
    , previous_(activeAllocator)
{
    activeAllocator = this;
}

BoundedCmarkAllocator::~BoundedCmarkAllocator()
{
    activeAllocator = previous_;
}

bool BoundedCmarkAllocator::runWithinBudget(void (*body)(void*), void* context)
{
    // setjmp returns nonzero only when fail() jumps here; disarming stops later allocations from
    // being refused.
    if (setjmp(escape_) != 0) {
        armed_ = false;
        return false;
    }
    armed_ = true;
    body(context);
    armed_ = false;
    return true;
}

// The min keeps the remaining budget from wrapping when rounded capacities push liveBytes_ past
// it: with a budget of 100 and 112 live, 0 remain.
void BoundedCmarkAllocator::reserve(std::size_t bytes)
{
    // Outside the parse proper (walking the finished tree) the library only copies literals out
    // and allocates an iterator: small and bounded by the text, so they are not refused.
    if (armed_ && bytes > budget_ - std::min(liveBytes_, budget_))
        fail();
}

void BoundedCmarkAllocator::fail()
{
    if (armed_)
        std::longjmp(escape_, 1);
    std::abort();
}

void* BoundedCmarkAllocator::allocateZeroed(std::size_t count, std::size_t size)
{
    BoundedCmarkAllocator* self = activeAllocator;
    if (!self)
        std::abort();
    // Checks before multiplying, so a wrapped product cannot slip under the budget.
    if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size)
        self->fail();
    self->reserve(count * size);
    void* block = self->arena_.mem()->calloc(count, size);
    // Counts the arena's rounded capacity, not the request: calloc(3, 5) asks for 15 bytes but
    // counts 16.
    self->liveBytes_ += CmarkArena::capacityOf(block);
    return block;
}

void* BoundedCmarkAllocator::reallocate(void* block, std::size_t size)
{
    BoundedCmarkAllocator* self = activeAllocator;
    if (!self)
        std::abort();
    // Only growth reserves budget, so shrinking never fails; a null block counts as zero bytes.
    const std::size_t before = block ? CmarkArena::capacityOf(block) : 0;
    if (size > before)
        self->reserve(size - before);
    void* moved = self->arena_.mem()->realloc(block, size);
    self->liveBytes_ = self->liveBytes_ - before + CmarkArena::capacityOf(moved);
    return moved;
}

void BoundedCmarkAllocator::release(void* block)
{
    BoundedCmarkAllocator* self = activeAllocator;
    // Without an active allocator the block stays in the arena until its reset.
    if (!block || !self)
        return;
    self->liveBytes_ -= std::min(self->liveBytes_, CmarkArena::capacityOf(block));
    self->arena_.mem()->free(block);
}

} // namespace lq
