/*
 * Cuts a bounded window of document text around a character range and marks each cut edge with an
 * ellipsis. priorityWindow favours the text after the range, keeping up to
 * kPriorityWindowContinuation characters there and giving the lead-in whatever room is left.
 * windowAroundRange instead splits the spare room in proportion to the lead-in and continuation
 * constants.
 */
#include "context/PriorityWindow.h"

#include <algorithm>

namespace lq {

namespace {

const QString kEllipsis = QStringLiteral("...");

// Ellipses go only on sides that were cut and are not counted in start and end, so the text can be
// up to six characters longer than end minus start.
PriorityWindow makeWindow(const text::GraphemeIndex& document, qsizetype start, qsizetype end)
{
    const QStringView body = document.view(start, end);
    QString text;
    text.reserve(body.size() + 2 * kEllipsis.size());
    if (start > 0)
        text += kEllipsis;
    text += body;
    if (end < document.size())
        text += kEllipsis;
    return {std::move(text), start, end};
}

// The range's start and end, inside the document and in order.
std::pair<qsizetype, qsizetype> clampedRange(const text::GraphemeIndex& document, text::CharacterRange range)
{
    const qsizetype length = document.size();
    const qsizetype s = std::clamp<qsizetype>(range.location, 0, length);
    const qsizetype e = std::clamp<qsizetype>(range.end(), s, length);
    return {s, e};
}

} // namespace

PriorityWindow priorityWindow(const text::GraphemeIndex& document, std::optional<text::CharacterRange> range,
                              qsizetype maxLength)
{
    const qsizetype length = document.size();
    // Without a range the document's prefix is returned directly, so no ellipsis is added here.
    if (!range) {
        const qsizetype end = std::min(length, maxLength);
        return {document.prefix(end), 0, end};
    }
    const auto [s, e] = clampedRange(document, *range);
    qsizetype start = std::max<qsizetype>(s - kPriorityWindowLeadIn, 0);
    qsizetype end = std::min(e + kPriorityWindowContinuation, length);
    // Too long: keep the continuation and give the lead-in what maxLength leaves. If the range
    // alone exceeds maxLength, the start moves past the range's start so the window keeps its end.
    if (end - start > maxLength) {
        const qsizetype after = std::min(length - e, kPriorityWindowContinuation);
        const qsizetype before = std::max<qsizetype>(maxLength - (e - s) - after, 0);
        end = std::min(e + after, length);
        start = std::max<qsizetype>(s - before, 0);
        if (end - start > maxLength)
            start = std::max<qsizetype>(end - maxLength, 0);
    }
    return makeWindow(document, start, end);
}

PriorityWindow windowAroundRange(const text::GraphemeIndex& document, text::CharacterRange range,
                                 qsizetype maxLength)
{
    const auto [s, e] = clampedRange(document, range);
    maxLength = std::max<qsizetype>(maxLength, 0);
    // A range at least maxLength long keeps only its last maxLength characters.
    if (e - s >= maxLength)
        return makeWindow(document, e - maxLength, e);
    const qsizetype spare = maxLength - (e - s);
    const qsizetype leadShare =
        spare * kPriorityWindowLeadIn / (kPriorityWindowLeadIn + kPriorityWindowContinuation);
    qsizetype before = std::min(s, leadShare);
    const qsizetype after = std::min(document.size() - e, spare - before);
    // Room the continuation could not use goes to the lead-in.
    before = std::min(s, spare - after);
    return makeWindow(document, s - before, e + after);
}

} // namespace lq
