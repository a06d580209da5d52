#include "design/markdown/CmarkArena.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace lq {

namespace {

CmarkArena* activeArena = nullptr;

// Every block is preceded by a header whose last word holds its capacity, so blocks can grow,
// be reused by size, and be copied on a move; the lowest bit marks a large block (capacities
// are multiples of 16).
struct alignas(16) BlockHeader {
    std::size_t unused;
    std::size_t capacity;
};
static_assert(sizeof(BlockHeader) == 16);
constexpr std::size_t kLargeFlag = 1;

constexpr std::size_t kFirstChunkBytes = std::size_t{256} << 10;

BlockHeader* headerOf(void* block)
{
    return static_cast<BlockHeader*>(block) - 1;
}

bool isLarge(void* block)
{
    return (headerOf(block)->capacity & kLargeFlag) != 0;
}

} // namespace

// Large blocks are linked, so a reset frees those the library left (the tree is not freed node
// by node).
struct alignas(16) CmarkArena::LargeHeader {
    LargeHeader* previous;
    LargeHeader* next;
    std::size_t unused;
    std::size_t capacity; // | kLargeFlag
};

CmarkArena::CmarkArena(std::size_t retainedBytes)
    : mem_{&allocateZeroed, &reallocate, &release}
    , retained_(retainedBytes)
{
}

CmarkArena::~CmarkArena()
{
    reset();
    for (const Chunk& chunk : chunks_)
        std::free(chunk.data);
}

CmarkArena::Scope::Scope(CmarkArena& arena)
    : arena_(arena)
    , previous_(activeArena)
{
    activeArena = &arena;
}

CmarkArena::Scope::~Scope()
{
    arena_.reset();
    activeArena = previous_;
}

void CmarkArena::reset()
{
    while (large_) {
        LargeHeader* header = large_;
        large_ = header->next;
        std::free(header);
    }
    freeLists_.fill(nullptr);
    used_ = 0;
    last_ = nullptr;
    // The chunks the last parse needed, the first ones up to the retained size, serve the next
    // one with pages already in place; a chunk given back would come back as fresh pages.
    std::size_t kept = 0;
    std::size_t count = 0;
    while (count < chunks_.size() && kept + chunks_[count].size <= retained_)
        kept += chunks_[count++].size;
    for (std::size_t i = count; i < chunks_.size(); ++i)
        std::free(chunks_[i].data);
    chunks_.resize(count);
    chunkBytes_ = kept;
    current_ = 0;
    next_ = chunks_.empty() ? nullptr : chunks_.front().data;
    end_ = chunks_.empty() ? nullptr : next_ + chunks_.front().size;
}

void CmarkArena::addChunk(std::size_t atLeast)
{
    // A kept chunk not yet used in this parse comes first.
    while (current_ + 1 < chunks_.size()) {
        const Chunk& chunk = chunks_[++current_];
        if (chunk.size >= atLeast) {
            next_ = chunk.data;
            end_ = chunk.data + chunk.size;
            return;
        }
    }
    // Chunks double the arena's size, so a long parse takes few of them.
    const std::size_t size = std::max({atLeast, kFirstChunkBytes, chunkBytes_});
    auto* data = static_cast<std::byte*>(std::malloc(size));
    if (!data)
        std::abort(); // as the library does when its allocator fails
    chunks_.push_back({data, size});
    current_ = chunks_.size() - 1;
    chunkBytes_ += size;
    next_ = data;
    end_ = data + size;
}

void* CmarkArena::allocateLarge(std::size_t bytes, bool zeroed)
{
    if (bytes > std::numeric_limits<std::size_t>::max() - sizeof(LargeHeader) - kAlignment)
        std::abort();
    const std::size_t capacity = (bytes + kAlignment - 1) & ~(kAlignment - 1);
    void* memory = zeroed ? std::calloc(1, sizeof(LargeHeader) + capacity) : std::malloc(sizeof(LargeHeader) + capacity);
    if (!memory)
        std::abort(); // as the library does when its allocator fails
    auto* header = static_cast<LargeHeader*>(memory);
    header->capacity = capacity | kLargeFlag;
    header->previous = nullptr;
    header->next = large_;
    if (large_)
        large_->previous = header;
    large_ = header;
    return header + 1;
}

void* CmarkArena::growLarge(void* block, std::size_t bytes)
{
    LargeHeader* header = static_cast<LargeHeader*>(block) - 1;
    if (bytes <= (header->capacity & ~kLargeFlag))
        return block;
    if (bytes > std::numeric_limits<std::size_t>::max() - sizeof(LargeHeader) - kAlignment)
        std::abort();
    const std::size_t capacity = (bytes + kAlignment - 1) & ~(kAlignment - 1);
    LargeHeader* const previous = header->previous;
    LargeHeader* const next = header->next;
    auto* moved = static_cast<LargeHeader*>(std::realloc(header, sizeof(LargeHeader) + capacity));
    if (!moved)
        std::abort();
    moved->capacity = capacity | kLargeFlag;
    (previous ? previous->next : large_) = moved;
    if (next)
        next->previous = moved;
    return moved + 1;
}

void CmarkArena::freeLarge(void* block)
{
    LargeHeader* header = static_cast<LargeHeader*>(block) - 1;
    (header->previous ? header->previous->next : large_) = header->next;
    if (header->next)
        header->next->previous = header->previous;
    std::free(header);
}

void* CmarkArena::allocate(std::size_t bytes)
{
    if (bytes >= kLargeFrom)
        return allocateLarge(bytes, false);
    const std::size_t capacity = std::max(kAlignment, (bytes + kAlignment - 1) & ~(kAlignment - 1));
    if (capacity <= kSmallLimit) {
        if (void*& reused = freeLists_[capacity / kAlignment]) {
            void* block = reused;
            reused = *static_cast<void**>(block);
            return block;
        }
    }
    const std::size_t total = sizeof(BlockHeader) + capacity;
    if (static_cast<std::size_t>(end_ - next_) < total)
        addChunk(total);
    auto* header = reinterpret_cast<BlockHeader*>(next_);
    header->capacity = capacity;
    last_ = next_;
    next_ += total;
    used_ += total;
    return header + 1;
}

void* CmarkArena::grow(void* block, std::size_t bytes)
{
    if (isLarge(block))
        return growLarge(block, bytes);
    BlockHeader* header = headerOf(block);
    if (bytes <= header->capacity)
        return block;
    const std::size_t capacity = (bytes + kAlignment - 1) & ~(kAlignment - 1);
    // The last block carved grows in place while its chunk has room (a growing buffer usually is).
    if (reinterpret_cast<std::byte*>(header) == last_
        && static_cast<std::size_t>(end_ - last_) >= sizeof(BlockHeader) + capacity) {
        used_ += capacity - header->capacity;
        header->capacity = capacity;
        next_ = last_ + sizeof(BlockHeader) + capacity;
        return block;
    }
    // A buffer that keeps growing among other blocks (a long line's, a long paragraph's) moves
    // with room for four times what it asks: the library grows its buffers by half, and copying
    // one at every step copied it three times over; so it moves a few times and is copied about
    // a fifth of its length, where the C heap would remap its pages.
    void* moved = allocate(bytes >= kRoomyFrom ? std::min(4 * bytes, std::max(bytes, kLargeFrom - 1)) : bytes);
    std::memcpy(moved, block, header->capacity);
    free(block);
    return moved;
}

void CmarkArena::free(void* block)
{
    if (isLarge(block)) {
        freeLarge(block);
        return;
    }
    BlockHeader* header = headerOf(block);
    if (reinterpret_cast<std::byte*>(header) == last_) {
        used_ -= sizeof(BlockHeader) + header->capacity;
        next_ = last_;
        last_ = nullptr;
        return;
    }
    // Larger blocks are few (growing buffers); they wait for the reset.
    if (header->capacity <= kSmallLimit) {
        void*& list = freeLists_[header->capacity / kAlignment];
        *static_cast<void**>(block) = list;
        list = block;
    }
}

void CmarkArena::giveBack(void* block, std::size_t bytes)
{
    if (!block || isLarge(block))
        return;
    BlockHeader* header = headerOf(block);
    const std::size_t capacity = std::max(kAlignment, (bytes + kAlignment - 1) & ~(kAlignment - 1));
    if (reinterpret_cast<std::byte*>(header) != last_ || capacity >= header->capacity)
        return;
    used_ -= header->capacity - capacity;
    header->capacity = capacity;
    next_ = last_ + sizeof(BlockHeader) + capacity;
}

std::size_t CmarkArena::capacityOf(void* block)
{
    // A large block's header ends in its capacity too.
    return headerOf(block)->capacity & ~kLargeFlag;
}

void* CmarkArena::allocateZeroed(std::size_t count, std::size_t size)
{
    if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size)
        std::abort();
    const std::size_t bytes = count * size;
    if (bytes >= kLargeFrom)
        return activeArena->allocateLarge(bytes, true);
    void* block = activeArena->allocate(bytes);
    std::memset(block, 0, bytes);
    return block;
}

void* CmarkArena::reallocate(void* block, std::size_t size)
{
    if (!block)
        return activeArena->allocate(size);
    return activeArena->grow(block, size);
}

void CmarkArena::release(void* block)
{
    if (block)
        activeArena->free(block);
}

} // namespace lq
