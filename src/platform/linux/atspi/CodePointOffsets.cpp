/*
 * Converts offsets and ranges between code points and UTF-16 units by walking the text from its
 * start. A high surrogate followed by a low one counts as one code point; any other unit,
 * including a lone surrogate, counts as one. TextUnits chooses per application: with `utf16` set
 * it only clamps ranges to the text, otherwise it uses these conversions.
 */
#include "platform/linux/atspi/CodePointOffsets.h"

#include <algorithm>

namespace lq::codepoints {

qsizetype toUtf16(const QString& text, qsizetype offset)
{
    qsizetype units = 0;
    // The loop stops at the text's end, so any offset past the last code point gives text.size().
    // In "a😀b", offset 2 is 1 + 2 = 3 units.
    for (qsizetype point = 0; point < offset && units < text.size(); ++point) {
        const bool pair = text[units].isHighSurrogate() && units + 1 < text.size() && text[units + 1].isLowSurrogate();
        units += pair ? 2 : 1;
    }
    return units;
}

qsizetype fromUtf16(const QString& text, qsizetype offset)
{
    offset = std::clamp<qsizetype>(offset, 0, text.size());
    qsizetype points = 0;
    qsizetype units = 0;
    while (units < offset) {
        const bool pair = text[units].isHighSurrogate() && units + 1 < text.size() && text[units + 1].isLowSurrogate();
        const qsizetype next = units + (pair ? 2 : 1);
        if (next > offset) break; // inside a pair: the pair's own code point
        units = next;
        ++points;
    }
    return points;
}

qsizetype count(const QString& text) { return fromUtf16(text, text.size()); }

text::Utf16Range toUtf16Range(const QString& text, qsizetype start, qsizetype end)
{
    const qsizetype from = toUtf16(text, std::max<qsizetype>(start, 0));
    // Taking the larger of start and end keeps the length from going negative when end precedes
    // start.
    const qsizetype to = toUtf16(text, std::max(start, end));
    return {from, to - from};
}

std::pair<qsizetype, qsizetype> fromUtf16Range(const QString& text, text::Utf16Range range)
{
    const qsizetype start = fromUtf16(text, range.location);
    const qsizetype endUnit = std::clamp<qsizetype>(range.end(), 0, text.size());
    qsizetype end = fromUtf16(text, endUnit);
    // In "😀", the range {0, 1} gives endUnit 1 and fromUtf16 gives 0. Since toUtf16(0) is 0, which
    // is below 1, end becomes 1.
    if (toUtf16(text, end) < endUnit) ++end; // the range ends inside a pair
    return {start, std::max(start, end)};
}

text::Utf16Range TextUnits::toUtf16Range(const QString& text, qsizetype start, qsizetype end) const
{
    if (!utf16) return codepoints::toUtf16Range(text, start, end);
    const qsizetype from = std::clamp<qsizetype>(start, 0, text.size());
    const qsizetype to = std::clamp<qsizetype>(end, from, text.size());
    return {from, to - from};
}

std::pair<qsizetype, qsizetype> TextUnits::fromUtf16Range(const QString& text, text::Utf16Range range) const
{
    if (!utf16) return codepoints::fromUtf16Range(text, range);
    const qsizetype from = std::clamp<qsizetype>(range.location, 0, text.size());
    return {from, std::clamp<qsizetype>(range.end(), from, text.size())};
}

} // namespace lq::codepoints
