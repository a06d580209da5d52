#include "context/CharacterMatch.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lq::chars {

std::optional<text::CharacterRange> find(const text::GraphemeIndex& document, QStringView needle)
{
    const QStringView haystack(document.text());
    const qsizetype m = needle.size();
    const qsizetype n = haystack.size();
    if (m == 0 || m > n)
        return std::nullopt;
    // Places where the needle's first and last units both match are found eight units a step and
    // compared in full; once the comparisons have read as many units as the document holds
    // (copies that differ late), the index's linear search takes over from there.
    const char16_t* const units = haystack.utf16();
    const char16_t first = needle.front().unicode();
    const char16_t last = needle.back().unicode();
    const qsizetype lastStart = n - m;
    qsizetype budget = n;
    qsizetype at = 0;
#if defined(__SSE2__)
    const __m128i firstUnits = _mm_set1_epi16(short(first));
    const __m128i lastUnits = _mm_set1_epi16(short(last));
#endif
    while (at <= lastStart) {
#if defined(__SSE2__)
        // Both loads end at or before unit lastStart + 7 + m - 1 < n.
        for (; at + 8 <= lastStart + 1; at += 8) {
            const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + at));
            const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + at + m - 1));
            const int mask = _mm_movemask_epi8(
                _mm_and_si128(_mm_cmpeq_epi16(heads, firstUnits), _mm_cmpeq_epi16(tails, lastUnits)));
            if (mask != 0) {
                at += std::countr_zero(unsigned(mask)) / 2;
                break;
            }
        }
#endif
        while (at <= lastStart && !(units[at] == first && units[at + m - 1] == last))
            ++at;
        if (at > lastStart)
            break;
        if (budget < m + 32)
            return document.find(needle, indexAtOrBefore(document, at));
        // Most places whose two ends match differ within a few units: they are charged what
        // they read, and only a place alike in its head is compared (and charged) in full.
        const qsizetype head = std::min<qsizetype>(m, 16);
        qsizetype same = 0;
        while (same < head && units[at + same] == needle[same].unicode())
            ++same;
        budget -= same + 1;
        if (same == head) {
            budget -= m;
            if (QStringView(units + at, m) == needle) {
                // Matches that cut a character cost their boundary searches too, so many of them
                // hand over to the linear search as well.
                budget -= 32;
                const auto start = document.characterIndex(at);
                const auto end = document.characterIndex(at + m);
                if (start && end)
                    return text::CharacterRange{*start, *end - *start};
            }
        }
        ++at;
    }
    return std::nullopt;
}

bool contains(const text::GraphemeIndex& text, QStringView needle)
{
    return find(text, needle).has_value();
}

bool startsWith(const text::GraphemeIndex& text, QStringView needle)
{
    return !needle.isEmpty() && QStringView(text.text()).startsWith(needle) && text.isBoundary(needle.size());
}

qsizetype indexAtOrBefore(const text::GraphemeIndex& text, qsizetype utf16Offset)
{
    qsizetype low = 0;
    qsizetype high = text.size();
    if (utf16Offset >= text.utf16Offset(high))
        return high;
    // Largest index whose start lies at or before the offset.
    while (low < high) {
        const qsizetype mid = low + (high - low + 1) / 2;
        if (text.utf16Offset(mid) <= utf16Offset)
            low = mid;
        else
            high = mid - 1;
    }
    return low;
}

qsizetype indexAtOrAfter(const text::GraphemeIndex& text, qsizetype utf16Offset)
{
    const qsizetype before = indexAtOrBefore(text, utf16Offset);
    return text.utf16Offset(before) < utf16Offset ? before + 1 : before;
}

} // namespace lq::chars
