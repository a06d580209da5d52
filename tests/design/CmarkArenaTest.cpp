// The arena the markdown library parses in: blocks never overlap, keep their bytes when they
// grow or move, and come zeroed from calloc, also when reused or after a reset.
#include "design/markdown/CmarkArena.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace lq {
namespace {

struct LiveBlock {
    unsigned char* data;
    std::size_t size;
    unsigned char fill;
};

bool holds(const LiveBlock& block)
{
    for (std::size_t i = 0; i < block.size; ++i)
        if (block.data[i] != block.fill)
            return false;
    return true;
}

TEST(CmarkArena, BlocksStayApartThroughGrowthReuseAndReset)
{
    CmarkArena arena(std::size_t{1} << 20);
    std::mt19937 random(5);
    for (int round = 0; round < 3; ++round) {
        const CmarkArena::Scope scope(arena);
        cmark_mem* mem = arena.mem();
        std::vector<LiveBlock> live;
        unsigned char nextFill = 1;
        // Sizes from tiny nodes to buffers that outgrow a chunk, as the library's mix.
        std::uniform_int_distribution<std::size_t> small(0, 600), large(0, 400'000);
        for (int step = 0; step < 4000; ++step) {
            const int action = std::uniform_int_distribution<int>(0, 10)(random);
            if (action == 10 && !live.empty()) {
                // Gives back the tail of a block (the newest most often, whose room it frees).
                LiveBlock& shrunk = step % 2 == 0 ? live.back() : live[live.size() / 2];
                shrunk.size /= 2;
                arena.giveBack(shrunk.data, shrunk.size);
            } else if (action < 5 || live.empty()) {
                const std::size_t size = step % 50 == 0 ? large(random) : small(random);
                auto* data = static_cast<unsigned char*>(mem->calloc(1, size));
                ASSERT_NE(data, nullptr);
                for (std::size_t i = 0; i < size; ++i)
                    ASSERT_EQ(data[i], 0) << "calloc at step " << step;
                std::memset(data, nextFill, size);
                live.push_back({data, size, nextFill++});
            } else {
                const std::size_t at = std::uniform_int_distribution<std::size_t>(0, live.size() - 1)(random);
                LiveBlock& block = live[at];
                if (action < 8) {
                    // Grows the newest block most often, as a growing buffer does.
                    LiveBlock& grown = action < 7 ? live.back() : block;
                    const std::size_t size = grown.size + small(random) * (action == 7 ? 20 : 1);
                    grown.data = static_cast<unsigned char*>(mem->realloc(grown.data, size));
                    ASSERT_TRUE(holds({grown.data, grown.size, grown.fill})) << "realloc at step " << step;
                    std::memset(grown.data, grown.fill, size);
                    grown.size = size;
                } else {
                    mem->free(block.data);
                    block = live.back();
                    live.pop_back();
                }
            }
            if (nextFill == 0)
                nextFill = 1;
        }
        for (const LiveBlock& block : live)
            EXPECT_TRUE(holds(block));
    }
}

TEST(CmarkArena, TheLastBlockGivesBackItsTailToTheNextOne)
{
    CmarkArena arena(std::size_t{1} << 20);
    const CmarkArena::Scope scope(arena);
    auto* first = static_cast<char*>(arena.mem()->realloc(nullptr, 30'000));
    const std::size_t used = arena.usedBytes();
    std::memset(first, 'a', 100);
    arena.giveBack(first, 100);
    EXPECT_EQ(arena.usedBytes(), used - 30'000 + 112);
    auto* next = static_cast<char*>(arena.mem()->calloc(1, 50));
    EXPECT_GE(next, first + 100);
    EXPECT_LT(next, first + 200);
    EXPECT_EQ(std::string(first, 100), std::string(100, 'a'));
    // A block that is not the last keeps all of itself.
    const std::size_t before = arena.usedBytes();
    arena.giveBack(first, 10);
    EXPECT_EQ(arena.usedBytes(), before);
}

TEST(CmarkArena, AResetReleasesEverythingAtOnce)
{
    CmarkArena arena(std::size_t{1} << 20);
    {
        const CmarkArena::Scope scope(arena);
        for (int i = 0; i < 1000; ++i)
            std::memset(arena.mem()->calloc(1, 100), 0xAB, 100);
        EXPECT_GE(arena.usedBytes(), 100'000u);
    }
    EXPECT_EQ(arena.usedBytes(), 0u);
    const CmarkArena::Scope scope(arena);
    const auto* again = static_cast<const unsigned char*>(arena.mem()->calloc(100, 1));
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(again[i], 0);
}

} // namespace
} // namespace lq
