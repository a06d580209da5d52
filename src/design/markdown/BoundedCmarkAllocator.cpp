#include "design/markdown/BoundedCmarkAllocator.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace lq {

namespace {
thread_local BoundedCmarkAllocator* activeAllocator = nullptr;
}

// Every block carries a header that links it into its allocator's list of live blocks, so an
// abandoned parse can be released without the library's help.
struct alignas(std::max_align_t) BoundedCmarkAllocator::Header {
    Header* previous;
    Header* next;
    std::size_t size;
    BoundedCmarkAllocator* owner;
};

BoundedCmarkAllocator::BoundedCmarkAllocator(std::size_t budgetBytes)
    : mem_{&allocateZeroed, &reallocate, &release}
    , budget_(budgetBytes)
    , previous_(activeAllocator)
{
    activeAllocator = this;
}

BoundedCmarkAllocator::~BoundedCmarkAllocator()
{
    releaseAll();
    activeAllocator = previous_;
}

bool BoundedCmarkAllocator::runWithinBudget(void (*body)(void*), void* context)
{
    if (setjmp(escape_) != 0) {
        armed_ = false;
        releaseAll();
        return false;
    }
    armed_ = true;
    body(context);
    armed_ = false;
    return true;
}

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

void BoundedCmarkAllocator::link(Header* header)
{
    header->owner = this;
    header->previous = nullptr;
    header->next = first_;
    if (first_)
        first_->previous = header;
    first_ = header;
    liveBytes_ += header->size;
}

void BoundedCmarkAllocator::unlink(Header* header)
{
    if (header->previous)
        header->previous->next = header->next;
    else
        first_ = header->next;
    if (header->next)
        header->next->previous = header->previous;
    liveBytes_ -= header->size;
}

void BoundedCmarkAllocator::releaseAll()
{
    while (first_) {
        Header* header = first_;
        first_ = header->next;
        std::free(header);
    }
    liveBytes_ = 0;
}

void* BoundedCmarkAllocator::allocateZeroed(std::size_t count, std::size_t size)
{
    BoundedCmarkAllocator* self = activeAllocator;
    if (!self)
        std::abort();
    if (size != 0 && count > (std::numeric_limits<std::size_t>::max() - sizeof(Header)) / size)
        self->fail();
    const std::size_t bytes = count * size;
    self->reserve(bytes);
    auto* header = static_cast<Header*>(std::calloc(1, sizeof(Header) + bytes));
    if (!header)
        self->fail();
    header->size = bytes;
    self->link(header);
    return header + 1;
}

void* BoundedCmarkAllocator::reallocate(void* block, std::size_t size)
{
    if (!block)
        return allocateZeroed(1, size);
    Header* old = static_cast<Header*>(block) - 1;
    BoundedCmarkAllocator* self = old->owner;
    if (size > std::numeric_limits<std::size_t>::max() - sizeof(Header))
        self->fail();
    if (size > old->size)
        self->reserve(size - old->size);
    self->unlink(old);
    auto* header = static_cast<Header*>(std::realloc(old, sizeof(Header) + size));
    if (!header) {
        self->link(old); // realloc left the old block in place
        self->fail();
    }
    header->size = size;
    self->link(header);
    return header + 1;
}

void BoundedCmarkAllocator::release(void* block)
{
    if (!block)
        return;
    Header* header = static_cast<Header*>(block) - 1;
    header->owner->unlink(header);
    std::free(header);
}

} // namespace lq
