/*
 * Lowers UTF-16 text to ASCII bytes with a bitmap of letter-and-digit places, then scans those
 * bytes for places where a needle may start. There is a portable kernel and, on x86 with GCC-style
 * compilers, SSE2, SSSE3 and AVX2 kernels. A table of kernels, plainest first, is filtered once to
 * those the processor runs; the last of them is chosen at first use and can be replaced through
 * useAsciiKernel, and every lowering and sieve call goes through the chosen entry. NeedleSieve's
 * constructor builds the tables the sieves share: per-position nibble sets of bucket bits for the
 * shuffle kernels, and a hashed table of four-byte prefixes for the others. The sieves read past
 * the text's end, so the byte buffer needs readable padding.
 */
#include "context/ranking/AsciiKernels.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <vector>

// The shuffle kernels are compiled for their instruction sets whatever the build's baseline and
// run only where the processor has them.
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define LQ_ASCII_X86_KERNELS 1
#include <immintrin.h>
#endif

namespace lq::ranking {

namespace {

// Adds 32 only to 'A' to 'Z': below 'A' the difference wraps to a large char16_t. So 'Q' (81)
// gives 113 'q', while '@' (64) stays 64. Units from 256 up are truncated, so callers reject units
// past 127 first.
unsigned char lowerAsciiByte(char16_t u)
{
    return static_cast<unsigned char>(u + ((char16_t(u - u'A') < 26) << 5));
}

// Meant for lowered bytes: lowercase letters and digits, tested by unsigned wrap-around, so
// uppercase letters and every byte from 128 up count as non-word.
bool isWordByte(unsigned char b)
{
    return unsigned(b - 'a') < 26 || unsigned(b - '0') < 10;
}

// Units [from, n) one by one.
bool lowerTail(const char16_t* source, qsizetype from, qsizetype n, unsigned char* target, std::uint64_t* wordBits)
{
    for (qsizetype i = from; i < n; ++i) {
        const char16_t u = source[i];
        // Stops at the first unit past ASCII; the bytes and bits of the units before it are
        // already written.
        if (u >= 128)
            return false;
        const unsigned char b = lowerAsciiByte(u);
        target[i] = b;
        // ORs the word bit in, so the words covering [from, n) must start cleared; the block
        // kernels assign whole words instead.
        wordBits[i / 64] |= std::uint64_t(isWordByte(b)) << (i % 64);
    }
    return true;
}

// Unlike the block kernels, writes nothing past n.
bool lowerPortable(const char16_t* source, qsizetype n, unsigned char* target, std::uint64_t* wordBits)
{
    return lowerTail(source, 0, n, target, wordBits);
}

// Bits of the places before the text's end, of a block of `width` at `from`.
std::uint32_t withinText(std::uint32_t bits, qsizetype from, qsizetype n, int width)
{
    // Keeps only the first n - from places of the last block: with n = 40, from = 32 and width 16,
    // the mask is 0xFF. The shift is always below the width, so it stays under 32 for the 32-wide
    // kernel too.
    return n - from < width ? bits & ((std::uint32_t{1} << (n - from)) - 1) : bits;
}

// Exact test of the four bytes at each of 16 places: the top byte of the product picks the one
// slot a prefix can sit in, so a hit means those bytes equal a needle's first four and that
// needle's bucket is live. Empty slots carry no bucket bits and so never hit, even for four zero
// padding bytes. Reads up to 19 bytes from the block start.
std::uint32_t probeFours(const unsigned char* bytes, const NeedleSieve& sieve, std::uint8_t buckets)
{
    std::uint32_t bits = 0;
    for (int i = 0; i < 16; ++i) {
        std::uint32_t four = 0;
        std::memcpy(&four, bytes + i, 4);
        const std::uint32_t slot = (four * sieve.prefixMultiplier) >> 24;
        bits |= std::uint32_t(sieve.prefixes[slot] == four && (sieve.prefixBuckets[slot] & buckets) != 0) << i;
    }
    return bits;
}

// Returns the first block of 16 places at or after from that holds a candidate, with its place
// bits and the next start, or n with no bits once the text is done.
SieveCandidates sievePortable(const unsigned char* bytes, qsizetype from, qsizetype n, const NeedleSieve& sieve,
                              const SieveState& state)
{
    // The last block reads past n, so the buffer needs readable padding; withinText then drops the
    // places at or past n.
    for (; from < n; from += 16) {
        std::uint32_t bits = 0;
        for (int i = 0; i < 16; ++i) {
            for (const unsigned char unit : state.shortUnits)
                bits |= std::uint32_t(bytes[from + i] == unit) << i;
        }
        // With no live bucket the prefix table is skipped, leaving only the short units.
        if (state.buckets != 0)
            bits |= probeFours(bytes + from, sieve, state.buckets);
        bits = withinText(bits, from, n, 16);
        if (bits != 0)
            return {from, bits, from + 16};
    }
    return {n, 0, n};
}

#if defined(LQ_ASCII_X86_KERNELS)

// 64 units packed into bytes, lowered and classified without a branch per unit; false when one
// is beyond ASCII.
bool lowerBlockSse2(const char16_t* source, unsigned char* target, std::uint64_t& wordBits)
{
    const __m128i zero = _mm_setzero_si128();
    // Signed byte compares: bytes from 128 up are negative, so they fall in no ASCII range.
    const auto within = [](__m128i v, char lo, char hi) {
        return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(char(lo - 1))), _mm_cmplt_epi8(v, _mm_set1_epi8(char(hi + 1))));
    };
    __m128i any = zero;
    std::uint64_t words = 0;
    for (int k = 0; k < 4; ++k) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 16 * k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 16 * k + 8));
        // The OR of every unit is kept so that all 64 are tested for ASCII once, after the loop.
        any = _mm_or_si128(any, _mm_or_si128(a, b));
        // Units beyond ASCII pack to something else, but then the text is given up.
        __m128i bytes = _mm_packus_epi16(a, b);
        bytes = _mm_or_si128(bytes, _mm_and_si128(within(bytes, 'A', 'Z'), _mm_set1_epi8(0x20)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + 16 * k), bytes);
        const __m128i word = _mm_or_si128(within(bytes, 'a', 'z'), within(bytes, '0', '9'));
        // Group k of 16 units fills bits 16k to 16k + 15 of the word.
        words |= std::uint64_t(unsigned(_mm_movemask_epi8(word))) << (16 * k);
    }
    wordBits = words;
    // Every 16-bit lane of the OR free of the bits 0xFF80 means every unit was below 128. The
    // movemask gives two bits per lane, so all lanes pass at 0xFFFF.
    return _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(any, _mm_set1_epi16(short(0xFF80))), zero)) == 0xFFFF;
}

// The last units of a text in a block of their own, zeros behind them: its target bytes beyond
// the text are the padding, which stays zero.
template <bool (*lowerBlock)(const char16_t*, unsigned char*, std::uint64_t&)>
bool lowerInBlocks(const char16_t* source, qsizetype n, unsigned char* target, std::uint64_t* wordBits)
{
    qsizetype i = 0;
    // A block with a unit past ASCII ends the call, with the earlier blocks already written.
    for (; i + 64 <= n; i += 64) {
        if (!lowerBlock(source + i, target + i, wordBits[i / 64]))
            return false;
    }
    // A length that is a multiple of 64 writes nothing past n.
    if (i == n)
        return true;
    // The tail is copied into a zeroed block, so 64 target bytes are written from i, and target
    // must reach the next multiple of 64. For n = 70 this writes target[64..127], six of them
    // text. Zero units lower to zero bytes with no word bits.
    std::array<char16_t, 64> last{};
    std::memcpy(last.data(), source + i, static_cast<std::size_t>(n - i) * sizeof(char16_t));
    return lowerBlock(last.data(), target + i, wordBits[i / 64]);
}

SieveCandidates sieveSse2(const unsigned char* bytes, qsizetype from, qsizetype n, const NeedleSieve& sieve,
                          const SieveState& state)
{
    __m128i shorts[SieveState::kShortUnits];
    for (std::size_t k = 0; k < SieveState::kShortUnits; ++k)
        shorts[k] = _mm_set1_epi8(char(state.shortUnits[k]));
    for (; from < n; from += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + from));
        __m128i hits = _mm_cmpeq_epi8(v, shorts[0]);
        for (std::size_t k = 1; k < SieveState::kShortUnits; ++k)
            hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, shorts[k]));
        // One bit per place, place i at bit i, matching the bit order of probeFours.
        std::uint32_t bits = unsigned(_mm_movemask_epi8(hits));
        if (state.buckets != 0)
            bits |= probeFours(bytes + from, sieve, state.buckets);
        bits = withinText(bits, from, n, 16);
        if (bits != 0)
            return {from, bits, from + 16};
    }
    return {n, 0, n};
}

#pragma GCC push_options
#pragma GCC target("ssse3")

__m128i load16(const unsigned char* at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// The six compares are written out; the static_assert ties them to the count of short units.
__m128i shortHits16(__m128i v, const __m128i* shorts)
{
    static_assert(SieveState::kShortUnits == 6);
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, shorts[0]), _mm_cmpeq_epi8(v, shorts[1])),
                        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, shorts[2]), _mm_cmpeq_epi8(v, shorts[3])),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, shorts[4]), _mm_cmpeq_epi8(v, shorts[5]))));
}

// The buckets whose nibble sets at position k admit each byte of `v`.
__m128i buckets16(__m128i v, __m128i low, __m128i high)
{
    // The low nibble indexes the position's low table and the high nibble its high table; the AND
    // keeps the buckets that hold both. The shift works on 16-bit lanes, so the mask drops the
    // bits shifted in from the neighbouring byte.
    const __m128i nibble = _mm_set1_epi8(0x0F);
    return _mm_and_si128(_mm_shuffle_epi8(low, _mm_and_si128(v, nibble)),
                         _mm_shuffle_epi8(high, _mm_and_si128(_mm_srli_epi16(v, 4), nibble)));
}

// A place is a candidate for a bucket when its bytes 0 to 3 are admitted by the bucket at those
// positions (the bytes of a needle always are), or when it holds a short needle's first byte.
SieveCandidates sieveSsse3(const unsigned char* bytes, qsizetype from, qsizetype n, const NeedleSieve& sieve,
                           const SieveState& state)
{
    __m128i shorts[SieveState::kShortUnits];
    for (std::size_t k = 0; k < SieveState::kShortUnits; ++k)
        shorts[k] = _mm_set1_epi8(char(state.shortUnits[k]));
    // With no live bucket only the short units can hit, so the tables are not loaded.
    if (state.buckets == 0) {
        for (; from < n; from += 16) {
            const std::uint32_t bits = withinText(unsigned(_mm_movemask_epi8(shortHits16(load16(bytes + from), shorts))), from, n, 16);
            if (bits != 0)
                return {from, bits, from + 16};
        }
        return {n, 0, n};
    }
    static_assert(NeedleSieve::kBytes == 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i live = _mm_set1_epi8(char(state.buckets));
    // Aligned loads: each table must sit on a 16-byte boundary.
    const __m128i low0 = _mm_load_si128(reinterpret_cast<const __m128i*>(sieve.low[0].data()));
    const __m128i low1 = _mm_load_si128(reinterpret_cast<const __m128i*>(sieve.low[1].data()));
    const __m128i low2 = _mm_load_si128(reinterpret_cast<const __m128i*>(sieve.low[2].data()));
    const __m128i high0 = _mm_load_si128(reinterpret_cast<const __m128i*>(sieve.high[0].data()));
    const __m128i high1 = _mm_load_si128(reinterpret_cast<const __m128i*>(sieve.high[1].data()));
    const __m128i high2 = _mm_load_si128(reinterpret_cast<const __m128i*>(sieve.high[2].data()));
    const __m128i low3 = _mm_load_si128(reinterpret_cast<const __m128i*>(sieve.low[3].data()));
    const __m128i high3 = _mm_load_si128(reinterpret_cast<const __m128i*>(sieve.high[3].data()));
    for (; from < n; from += 16) {
        const __m128i v0 = load16(bytes + from);
        // Each of the four loads is shifted by one byte, so a place keeps only the buckets that
        // are live and admit its bytes 0 to 3. Nibble sets admit a cross product: 't' (0x74) and
        // 'h' (0x68) at one position also admit 'x' (0x78) and 'd' (0x64). So this passes more
        // places than the exact prefix test of the other kernels, but every start of a needle in a
        // live bucket still passes.
        __m128i hits = _mm_and_si128(_mm_and_si128(buckets16(v0, low0, high0), live),
                                     _mm_and_si128(buckets16(load16(bytes + from + 1), low1, high1),
                                                   buckets16(load16(bytes + from + 2), low2, high2)));
        hits = _mm_and_si128(hits, buckets16(load16(bytes + from + 3), low3, high3));
        hits = _mm_or_si128(hits, shortHits16(v0, shorts));
        // A place is a candidate when any bit survives in its byte: compare with zero, invert, and
        // keep the 16 movemask bits.
        const std::uint32_t bits =
            withinText(~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(hits, zero))) & 0xFFFFu, from, n, 16);
        if (bits != 0)
            return {from, bits, from + 16};
    }
    return {n, 0, n};
}

#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx2")

__m256i load32(const void* at)
{
    return _mm256_loadu_si256(static_cast<const __m256i*>(at));
}

// Bytes in [lo, hi], signed: ASCII only.
__m256i within32(__m256i v, char lo, char hi)
{
    return _mm256_and_si256(_mm256_cmpgt_epi8(v, _mm256_set1_epi8(char(lo - 1))),
                            _mm256_cmpgt_epi8(_mm256_set1_epi8(char(hi + 1)), v));
}

bool lowerBlockAvx2(const char16_t* source, unsigned char* target, std::uint64_t& wordBits)
{
    const __m256i caseBit = _mm256_set1_epi8(0x20);
    const __m256i a = load32(source);
    const __m256i b = load32(source + 16);
    const __m256i c = load32(source + 32);
    const __m256i d = load32(source + 48);
    // The pack works within 128-bit lanes; the permutation puts the bytes back in order.
    __m256i first = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
    // The pack works per lane, yielding the 64-bit quarters c0-7, d0-7, c8-15, d8-15; 0xD8 selects
    // quarters 0, 2, 1, 3, which puts units 32 to 63 back in order.
    __m256i second = _mm256_permute4x64_epi64(_mm256_packus_epi16(c, d), 0xD8);
    first = _mm256_or_si256(first, _mm256_and_si256(within32(first, 'A', 'Z'), caseBit));
    second = _mm256_or_si256(second, _mm256_and_si256(within32(second, 'A', 'Z'), caseBit));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(target), first);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + 32), second);
    const __m256i firstWords = _mm256_or_si256(within32(first, 'a', 'z'), within32(first, '0', '9'));
    const __m256i secondWords = _mm256_or_si256(within32(second, 'a', 'z'), within32(second, '0', '9'));
    // The first 32 units fill the low half of the word and the second 32 the high half.
    wordBits = std::uint64_t(unsigned(_mm256_movemask_epi8(firstWords)))
               | (std::uint64_t(unsigned(_mm256_movemask_epi8(secondWords))) << 32);
    // Units beyond ASCII pack to something else, but then the text is given up.
    return _mm256_testz_si256(_mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d)),
                              _mm256_set1_epi16(short(0xFF80)));
}

__m256i shortHits32(__m256i v, const __m256i* shorts)
{
    return _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(v, shorts[0]), _mm256_cmpeq_epi8(v, shorts[1])),
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, shorts[2]), _mm256_cmpeq_epi8(v, shorts[3])),
                        _mm256_or_si256(_mm256_cmpeq_epi8(v, shorts[4]), _mm256_cmpeq_epi8(v, shorts[5]))));
}

__m256i buckets32(__m256i v, __m256i low, __m256i high)
{
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    return _mm256_and_si256(_mm256_shuffle_epi8(low, _mm256_and_si256(v, nibble)),
                            _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble)));
}

// The shuffle looks up within each 128-bit lane, so both lanes hold the table.
__m256i table32(const std::array<std::uint8_t, 16>& table)
{
    // Also an aligned load, so each table needs 16-byte alignment here as well.
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(table.data())));
}

// As the SSSE3 kernel, 32 places a step.
SieveCandidates sieveAvx2(const unsigned char* bytes, qsizetype from, qsizetype n, const NeedleSieve& sieve,
                          const SieveState& state)
{
    __m256i shorts[SieveState::kShortUnits];
    for (std::size_t k = 0; k < SieveState::kShortUnits; ++k)
        shorts[k] = _mm256_set1_epi8(char(state.shortUnits[k]));
    // Short units only when no bucket is live.
    if (state.buckets == 0) {
        for (; from < n; from += 32) {
            const std::uint32_t bits = withinText(unsigned(_mm256_movemask_epi8(shortHits32(load32(bytes + from), shorts))), from, n, 32);
            if (bits != 0)
                return {from, bits, from + 32};
        }
        return {n, 0, n};
    }
    static_assert(NeedleSieve::kBytes == 4);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i live = _mm256_set1_epi8(char(state.buckets));
    const __m256i low0 = table32(sieve.low[0]);
    const __m256i low1 = table32(sieve.low[1]);
    const __m256i low2 = table32(sieve.low[2]);
    const __m256i high0 = table32(sieve.high[0]);
    const __m256i high1 = table32(sieve.high[1]);
    const __m256i high2 = table32(sieve.high[2]);
    const __m256i low3 = table32(sieve.low[3]);
    const __m256i high3 = table32(sieve.high[3]);
    // Reads up to 34 bytes from each block start; places at or past n are dropped as in the
    // 16-wide kernels.
    for (; from < n; from += 32) {
        const __m256i v0 = load32(bytes + from);
        __m256i hits = _mm256_and_si256(_mm256_and_si256(buckets32(v0, low0, high0), live),
                                        _mm256_and_si256(buckets32(load32(bytes + from + 1), low1, high1),
                                                         buckets32(load32(bytes + from + 2), low2, high2)));
        hits = _mm256_and_si256(hits, buckets32(load32(bytes + from + 3), low3, high3));
        hits = _mm256_or_si256(hits, shortHits32(v0, shorts));
        // With 32 places the movemask fills every bit, so no mask is needed before withinText.
        const std::uint32_t bits = withinText(~unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hits, zero))), from, n, 32);
        if (bits != 0)
            return {from, bits, from + 32};
    }
    return {n, 0, n};
}

#pragma GCC pop_options

#endif // LQ_ASCII_X86_KERNELS

// A kernel's name with the lowering and sieve functions it uses; the three are chosen together.
struct Kernels {
    AsciiKernel kernel;
    bool (*lower)(const char16_t*, qsizetype, unsigned char*, std::uint64_t*);
    SieveCandidates (*sieve)(const unsigned char*, qsizetype, qsizetype, const NeedleSieve&, const SieveState&);
};

// Plainest first; the lowering needs no shuffles, so the SSSE3 kernel lowers as SSE2 does.
constexpr std::array kAllKernels{
    Kernels{AsciiKernel::portable, lowerPortable, sievePortable},
#if defined(LQ_ASCII_X86_KERNELS)
    Kernels{AsciiKernel::sse2, lowerInBlocks<lowerBlockSse2>, sieveSse2},
    Kernels{AsciiKernel::ssse3, lowerInBlocks<lowerBlockSse2>, sieveSsse3},
    Kernels{AsciiKernel::avx2, lowerInBlocks<lowerBlockAvx2>, sieveAvx2},
#endif
};

// SSE2 is in this branch's compile-time baseline, so it always runs; SSSE3 and AVX2 are asked of
// the processor at run time. Without the x86 kernels every kernel but the portable one is refused.
bool canRun(AsciiKernel kernel)
{
    switch (kernel) {
    case AsciiKernel::portable:
        return true;
#if defined(LQ_ASCII_X86_KERNELS)
    case AsciiKernel::sse2:
        return true;
    case AsciiKernel::ssse3:
        return __builtin_cpu_supports("ssse3");
    case AsciiKernel::avx2:
        return __builtin_cpu_supports("avx2");
#else
    default:
        return false;
#endif
    }
    // Reached for values the switch doesn't name.
    return false;
}

// The runnable kernels in table order; the portable kernel always runs, so count is at least one.
struct Available {
    std::array<AsciiKernel, kAllKernels.size()> kernels{};
    std::size_t count = 0;
};

const Available& available()
{
    // Built once, at first use, in table order, so the last entry found is the most capable kernel
    // that runs here.
    static const Available list = [] {
        Available found;
        for (const Kernels& k : kAllKernels) {
            if (canRun(k.kernel))
                found.kernels[found.count++] = k.kernel;
        }
        return found;
    }();
    return list;
}

// nullptr for a kernel that isn't compiled into the table.
const Kernels* kernelsFor(AsciiKernel kernel)
{
    for (const Kernels& k : kAllKernels) {
        if (k.kernel == kernel)
            return &k;
    }
    return nullptr;
}

std::atomic<const Kernels*>& current()
{
    // Relaxed ordering is enough: the pointer only ever refers to constant table entries, which
    // need no publishing.
    static std::atomic<const Kernels*> chosen{kernelsFor(available().kernels[available().count - 1])};
    return chosen;
}

const Kernels& kernels()
{
    return *current().load(std::memory_order_relaxed);
}

} // namespace

AsciiKernel asciiKernel()
{
    return kernels().kernel;
}

// Changes the kernel for every later call in the process; returns false, changing nothing, for a
// kernel that can't run here or isn't compiled in.
bool useAsciiKernel(AsciiKernel kernel)
{
    if (!canRun(kernel) || !kernelsFor(kernel))
        return false;
    current().store(kernelsFor(kernel), std::memory_order_relaxed);
    return true;
}

// False when any unit is past ASCII, with target and bits already partly written.
bool lowerAsciiUnits(const char16_t* source, qsizetype n, unsigned char* target, std::uint64_t* wordBits)
{
    return kernels().lower(source, n, target, wordBits);
}

SieveCandidates nextSieveCandidates(const unsigned char* bytes, qsizetype from, qsizetype n, const NeedleSieve& sieve,
                                    const SieveState& state)
{
    return kernels().sieve(bytes, from, n, sieve, state);
}

// Needles need at least four bytes and a group of 0 or 1. Four buckets per group make eight, one
// bit each in the byte-wide bucket masks.
NeedleSieve::NeedleSieve(std::span<const SieveNeedle> needles)
{
    constexpr int kBucketsPerGroup = 4;
    // Needles share a bucket where their nibbles are alike, so the sets a bucket's nibbles admit
    // hold few other bytes. Cost of a bucket: how many strings of letters and blanks it admits
    // (their count at each position, multiplied); a needle moves to another bucket of its group
    // while that lowers the sum. Built once per process, so kept cheap.
    std::array<std::uint32_t, 16> textLows{}; // by high nibble: low nibbles of letters and the blank
    // Per high nibble, the low nibbles of 'a' to 'z' and the blank: high 6 holds lows 1 to 15,
    // high 7 holds lows 0 to 10, and high 2 holds low 0.
    for (unsigned char b = 'a'; b <= 'z'; ++b)
        textLows[b >> 4] |= 1u << (b & 15);
    textLows[' ' >> 4] |= 1u << (' ' & 15);
    std::vector<int> bucketOf(needles.size());
    std::array<int, 2> placed{};
    // Starts round-robin within each group: a group's needles go to its four buckets in turn, so
    // group 1's third needle lands in bucket 6.
    for (std::size_t i = 0; i < needles.size(); ++i) {
        const int group = needles[i].group;
        bucketOf[i] = kBucketsPerGroup * group + placed[std::size_t(group)]++ % kBucketsPerGroup;
    }
    constexpr std::size_t kNone = ~std::size_t{0};
    // The cost of `bucket` without needle `without` and with needle `with`.
    const auto cost = [&](int bucket, std::size_t without, std::size_t with) {
        std::array<std::uint32_t, kBytes> lows{};
        std::array<std::uint32_t, kBytes> highs{};
        bool any = false;
        for (std::size_t i = 0; i < needles.size(); ++i) {
            if ((bucketOf[i] != bucket || i == without) && i != with)
                continue;
            any = true;
            for (std::size_t k = 0; k < std::size_t(kBytes); ++k) {
                const auto b = static_cast<unsigned char>(needles[i].bytes[k]);
                lows[k] |= 1u << (b & 15);
                highs[k] |= 1u << (b >> 4);
            }
        }
        // An empty bucket costs nothing. For example, 'the ' alone admits one string; adding 'she
        // ' widens position 0 to lows 3 and 4 under high 7, admitting 's' and 't', so the cost
        // becomes 2.
        std::int64_t strings = any ? 1 : 0;
        for (std::size_t k = 0; k < std::size_t(kBytes); ++k) {
            int admitted = 0;
            for (std::size_t high = 0; high < 16; ++high)
                admitted += (highs[k] >> high) & 1 ? std::popcount(lows[k] & textLows[high]) : 0;
            strings *= admitted;
        }
        return strings;
    };
    // Passes repeat until one moves nothing. Each move has a positive gain, a strict drop in the
    // summed cost, which can't fall below zero, so the passes end.
    for (bool moved = true; moved;) {
        moved = false;
        for (std::size_t i = 0; i < needles.size(); ++i) {
            const int home = bucketOf[i];
            const std::int64_t homeSaving = cost(home, kNone, kNone) - cost(home, i, kNone);
            const int first = kBucketsPerGroup * needles[i].group;
            int best = home;
            std::int64_t bestGain = 0;
            for (int bucket = first; bucket < first + kBucketsPerGroup; ++bucket) {
                if (bucket == home)
                    continue;
                // The home bucket's saving minus the destination's growth. Only a strictly
                // positive gain moves the needle; ties go to the lowest bucket.
                const std::int64_t gain = homeSaving - (cost(bucket, kNone, i) - cost(bucket, kNone, kNone));
                if (gain > bestGain) {
                    best = bucket;
                    bestGain = gain;
                }
            }
            // A move takes effect at once, so later needles in the same pass see it.
            bucketOf[i] = best;
            moved = moved || best != home;
        }
    }
    std::vector<std::uint32_t> fours;
    std::vector<std::uint8_t> fourBuckets;
    for (std::size_t i = 0; i < needles.size(); ++i) {
        const std::string_view bytes = needles[i].bytes;
        const auto bit = std::uint8_t(1u << bucketOf[i]);
        for (std::size_t k = 0; k < std::size_t(kBytes); ++k) {
            const auto b = static_cast<unsigned char>(bytes[k]);
            // A needle sets its bucket bit for both nibbles of its byte at each position, so its
            // own bytes always pass the shuffle test.
            low[k][b & 15] |= bit;
            high[k][b >> 4] |= bit;
        }
        // Per group, the buckets that hold any of its needles.
        groupBuckets[std::size_t(needles[i].group)] |= bit;
        std::uint32_t four = 0;
        // Read as probeFours reads the text, so the byte order agrees on any platform.
        std::memcpy(&four, bytes.data(), 4);
        fours.push_back(four);
        fourBuckets.push_back(bit);
    }
    // Odd multipliers in turn until every prefix has a slot of its own.
    for (std::uint32_t multiplier = 0x9E3779B1u;; multiplier += 0x6A09E66Au) {
        prefixes.fill(0);
        prefixBuckets.fill(0);
        bool apart = true;
        for (std::size_t i = 0; i < fours.size(); ++i) {
            const std::uint32_t slot = (fours[i] * multiplier) >> 24;
            // A clash is a slot that already holds another prefix. A slot is empty while its
            // bucket bits are zero, since every needle's bit is nonzero. Needles sharing a prefix
            // share a slot, with their buckets ORed.
            apart = apart && (prefixBuckets[slot] == 0 || prefixes[slot] == fours[i]);
            prefixes[slot] = fours[i];
            prefixBuckets[slot] |= fourBuckets[i];
        }
        if (apart) {
            prefixMultiplier = multiplier;
            break;
        }
    }
}

} // namespace lq::ranking
