/*
 * Works out which stretch of a document, counted in characters, goes with a selection, and cuts it
 * out. Both span functions clamp the range first, so the end is never before the start.
 * priorityWindow takes a plain prefix when there is no range; otherwise it takes
 * priorityWindowSpan and passes it to makeWindow, which adds ellipses on each side that was cut.
 */
#include "context/ranking/PriorityWindow.h"

#include <algorithm>

namespace lq {

namespace {

PriorityWindow makeWindow(const text::GraphemeIndex& document, qsizetype start, qsizetype end)
{
    const QStringView body = document.view(start, end);
    // Ellipses mark only the sides that were really cut, so a window starting at 0 gets none
    // before it, and one reaching the document's size gets none after it.
    return {withEllipses(start > 0, end < document.size(), body.size(), [&](QString& out) { out += body; }), start, end};
}

// The range's start and end, inside the document and in order.
std::pair<qsizetype, qsizetype> clampedRange(qsizetype length, text::CharacterRange range)
{
    const qsizetype s = std::clamp<qsizetype>(range.location, 0, length);
    const qsizetype e = std::clamp<qsizetype>(range.end(), s, length);
    return {s, e};
}

text::CharacterRange spanOf(qsizetype start, qsizetype end)
{
    return {start, end - start};
}

} // namespace

text::CharacterRange priorityWindowSpan(qsizetype length, text::CharacterRange range, qsizetype maxLength)
{
    const auto [s, e] = clampedRange(length, range);
    qsizetype start = std::max<qsizetype>(s - kPriorityWindowLeadIn, 0);
    qsizetype end = std::min(e + kPriorityWindowContinuation, length);
    if (end - start > maxLength) {
        const qsizetype after = std::min(length - e, kPriorityWindowContinuation);
        // With maxLength 20000, a 5000-character selection at 50000 gives after 12000 and before
        // 3000, so the window is [47000, 67000).
        const qsizetype before = std::max<qsizetype>(maxLength - (e - s) - after, 0);
        end = std::min(e + after, length);
        start = std::max<qsizetype>(s - before, 0);
        // A 10000-character selection at 50000 leaves before at 0, so the window is [50000,
        // 72000), which is still 22000 long. The start therefore moves up to 52000, which keeps
        // the whole continuation.
        if (end - start > maxLength)
            start = std::max<qsizetype>(end - maxLength, 0);
    }
    return spanOf(start, end);
}

text::CharacterRange windowSpanAroundRange(qsizetype length, text::CharacterRange range, qsizetype maxLength)
{
    const auto [s, e] = clampedRange(length, range);
    maxLength = std::max<qsizetype>(maxLength, 0);
    if (e - s >= maxLength)
        return spanOf(e - maxLength, e);
    const qsizetype spare = maxLength - (e - s);
    const qsizetype leadShare =
        spare * kPriorityWindowLeadIn / (kPriorityWindowLeadIn + kPriorityWindowContinuation);
    qsizetype before = std::min(s, leadShare);
    const qsizetype after = std::min(length - e, spare - before);
    // Room the continuation could not use goes to the lead-in.
    before = std::min(s, spare - after);
    return spanOf(s - before, e + after);
}

PriorityWindow priorityWindow(const text::GraphemeIndex& document, std::optional<text::CharacterRange> range,
                              qsizetype maxLength)
{
    if (!range) {
        const qsizetype end = std::min(document.size(), maxLength);
        return {document.prefix(end), 0, end};
    }
    const text::CharacterRange span = priorityWindowSpan(document.size(), *range, maxLength);
    return makeWindow(document, span.location, span.end());
}

} // namespace lq
