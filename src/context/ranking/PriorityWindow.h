#pragma once
// The stretch of a document sent whole around a selection. It leans forward: 5000 characters of
// lead-in and 12000 of continuation around a short selection, bounded in all.

#include "base/Text.h"

#include <QString>

#include <optional>

namespace lq {

struct PriorityWindow {
    /// The document's characters [start, end), with "..." on each side that was cut.
    QString text;
    qsizetype start = 0;
    qsizetype end = 0;
};

/// A window's text: what `appendBody(text)` writes (`bodyUnits` UTF-16 units), with "..." before it
/// when `cutBefore` and after it when `cutAfter`. The body is written in place, not copied.
template <typename AppendBody>
QString withEllipses(bool cutBefore, bool cutAfter, qsizetype bodyUnits, AppendBody&& appendBody)
{
    QString text;
    text.reserve(bodyUnits + 2 * text::kEllipsis.size());
    if (cutBefore)
        text += text::kEllipsis;
    appendBody(text);
    if (cutAfter)
        text += text::kEllipsis;
    return text;
}

inline constexpr qsizetype kPriorityWindowLength = 20000;
inline constexpr qsizetype kPriorityWindowLeadIn = 5000;
inline constexpr qsizetype kPriorityWindowContinuation = 12000;

/// Without a range: the first `maxLength` characters, no ellipses. With a range (clamped to the
/// document): lead-in and continuation around it; a long selection shrinks the lead-in first, and
/// when the selection and its continuation alone exceed `maxLength`, the window is the `maxLength`
/// characters that end with the continuation.
PriorityWindow priorityWindow(const text::GraphemeIndex& document, std::optional<text::CharacterRange> range,
                              qsizetype maxLength = kPriorityWindowLength);

/// The document characters that priorityWindow keeps around `range` in a document of `length`
/// characters (ellipses not counted).
text::CharacterRange priorityWindowSpan(qsizetype length, text::CharacterRange range,
                                        qsizetype maxLength = kPriorityWindowLength);

/// The document characters of a window of at most `maxLength` (ellipses not counted) that keeps the
/// whole range when it fits, sharing the rest between lead-in and continuation in the same 5:12 lean.
/// A range longer than `maxLength` keeps its last `maxLength` characters.
text::CharacterRange windowSpanAroundRange(qsizetype length, text::CharacterRange range, qsizetype maxLength);

} // namespace lq
