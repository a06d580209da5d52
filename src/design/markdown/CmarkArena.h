#pragma once
// Memory for cmark-gfm parses that is kept from one parse to the next. The library makes many
// small allocations per node and frees them all again at the end; through the C heap that
// costs a call per block and, for a long answer, gives the pages back to the system only to
// fault them in again on the next parse (answers are re-parsed as they stream). Here blocks are
// carved from large chunks, freed small blocks are reused by size, and reset() drops everything
// at once while keeping the chunks (up to a bound) for the next parse. A long line or a
// paragraph's text is carved too, from pages already in place: through the C heap, each step of
// such a growing buffer was a fresh block of fresh pages, copied into, for every parse. Only
// blocks of megabytes come from the C heap, which takes them back when the library frees them.
//
// The library calls the allocator without a context pointer, so one arena is in use per process
// at a time (activate() while parsing, under the caller's lock).

#include <cmark-gfm.h>

#include <array>
#include <cstddef>
#include <vector>

namespace lq {

class CmarkArena {
public:
    /// `retainedBytes`: at most this much chunk memory is kept after reset().
    explicit CmarkArena(std::size_t retainedBytes);
    ~CmarkArena();

    CmarkArena(const CmarkArena&) = delete;
    CmarkArena& operator=(const CmarkArena&) = delete;

    /// The allocator to hand to the library; valid while this arena is the active one.
    cmark_mem* mem() { return &mem_; }

    /// Makes this the arena mem() allocates from, until the returned scope ends; the scope's
    /// end also resets the arena, so nothing the library returned may be used after it.
    class Scope {
    public:
        explicit Scope(CmarkArena& arena);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        CmarkArena& arena_;
        CmarkArena* previous_;
    };

    /// Releases every block at once; keeps the first chunks (up to the retained size) for the
    /// next use.
    void reset();

    /// Keeps only the first `bytes` of `block`, the last block carved from this arena's chunks
    /// (allocated through mem() while active): the rest goes back to the chunk. Other blocks stay
    /// as they are.
    void giveBack(void* block, std::size_t bytes);

    /// Bytes handed out since the last reset (with block headers, reused blocks counted once).
    std::size_t usedBytes() const { return used_; }

    /// The bytes a block of this arena holds (what was asked for, rounded up).
    static std::size_t capacityOf(void* block);

private:
    struct Chunk {
        std::byte* data;
        std::size_t size;
    };

    static void* allocateZeroed(std::size_t count, std::size_t size);
    static void* reallocate(void* block, std::size_t size);
    static void release(void* block);

    void* allocate(std::size_t bytes);
    void* grow(void* block, std::size_t bytes);
    void free(void* block);
    void addChunk(std::size_t atLeast);
    void* allocateLarge(std::size_t bytes, bool zeroed);
    void* growLarge(void* block, std::size_t bytes);
    void freeLarge(void* block);

    static constexpr std::size_t kAlignment = 16;
    // Freed blocks up to this size are kept in lists by size for reuse.
    static constexpr std::size_t kSmallLimit = 512;
    // Blocks from this size on are taken from the C heap (far more than ordinary answers need).
    static constexpr std::size_t kLargeFrom = std::size_t{4} << 20;
    // A block this large that must move to grow takes room to grow further in place.
    static constexpr std::size_t kRoomyFrom = std::size_t{16} << 10;
    struct LargeHeader;

    cmark_mem mem_;
    std::size_t retained_;
    std::vector<Chunk> chunks_;
    std::size_t current_ = 0; // the chunk blocks are carved from
    std::byte* next_ = nullptr; // the free part of the last chunk
    std::byte* end_ = nullptr;
    std::byte* last_ = nullptr; // the last block carved (it can grow or be taken back in place)
    std::size_t used_ = 0;
    std::size_t chunkBytes_ = 0;
    LargeHeader* large_ = nullptr; // the large blocks not yet freed
    std::array<void*, kSmallLimit / kAlignment + 1> freeLists_{};
};

} // namespace lq
