#pragma once
// The inner loops of the chunk scorer over lowered ASCII, in one variant per instruction set. The
// widest the processor has is chosen once; every variant gives the same results, and tests run
// each of them.

#include <QtGlobal>

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace lq::ranking {

enum class AsciiKernel {
    portable, ///< plain C++
    sse2,
    ssse3, ///< byte shuffles: the long needles sieved by nibble tables
    avx2,
};

/// The kernel the scorer uses: the widest available unless `useAsciiKernel` chose another.
AsciiKernel asciiKernel();
/// Makes every scorer use `kernel` from now on (to compare kernels); false when this processor
/// cannot run it. Not to be called while a scorer runs.
bool useAsciiKernel(AsciiKernel kernel);

/// Zero bytes a lowered text keeps behind it: every block load of the kernels stays inside.
constexpr std::size_t kAsciiPadding = 64;

/// Lowers the first `n` units of `source`, all ASCII, into `target` and sets a bit per word byte
/// [a-z0-9] in `wordBits` (64 units per word, all zero on entry). False, with both unusable,
/// soon after a unit beyond ASCII.
bool lowerAsciiUnits(const char16_t* source, qsizetype n, unsigned char* target, std::uint64_t* wordBits);

/// Long needles (four bytes or more) to sieve for, each in a group whose needles are sought or
/// settled together; at most two groups.
struct SieveNeedle {
    std::string_view bytes;
    int group = 0;
};

/// Tables that rule out, 16 or 32 places at a time, nearly every place where no long needle
/// starts. Each needle gets one of eight buckets (four per group, alike needles together); a
/// place is a candidate for a bucket when each of its first four bytes falls in the bucket's sets
/// of low and high nibbles for that position. Kernels without byte shuffles probe each place's
/// first four bytes in a table instead.
struct NeedleSieve {
    static constexpr int kBytes = 4;
    alignas(16) std::array<std::array<std::uint8_t, 16>, kBytes> low{};
    alignas(16) std::array<std::array<std::uint8_t, 16>, kBytes> high{};
    std::array<std::uint8_t, 2> groupBuckets{};
    // The probes: each needle's first four bytes in a slot of its own at
    // (four bytes * prefixMultiplier) >> 24, with its bucket.
    std::array<std::uint32_t, 256> prefixes{};
    std::array<std::uint8_t, 256> prefixBuckets{};
    std::uint32_t prefixMultiplier = 0;

    explicit NeedleSieve(std::span<const SieveNeedle> needles);
};

/// What a sieve looks for in one state of a scan: the buckets still sought, and the first bytes
/// of the short needles still sought (unused ones 0xFF, a byte lowered text never holds).
struct SieveState {
    static constexpr std::size_t kShortUnits = 6;
    std::uint8_t buckets = 0;
    std::array<unsigned char, kShortUnits> shortUnits{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
};

/// Places at block + i for each set bit i of `bits` (all before the text's end); `next` is where
/// to go on once they are tried. `block` is the text's length when nothing is left.
struct SieveCandidates {
    qsizetype block = 0;
    std::uint32_t bits = 0;
    qsizetype next = 0;
};

/// The first block at or after `from` with a place where a sought needle may start, in a text of
/// `n` lowered bytes followed by `kAsciiPadding` zeros.
SieveCandidates nextSieveCandidates(const unsigned char* bytes, qsizetype from, qsizetype n, const NeedleSieve& sieve,
                                    const SieveState& state);

} // namespace lq::ranking
