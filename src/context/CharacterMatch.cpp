#include "context/CharacterMatch.h"

namespace lq::chars {

bool contains(const text::GraphemeIndex& text, QStringView needle)
{
    // The index's search is linear however many raw hits fall inside a character.
    return text.find(needle).has_value();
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
