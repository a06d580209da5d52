/*
 * Decides, from the characters either side of a delimiter run, which delimiters that run may open
 * or close. classOf sorts a neighbouring character into a Neighbour class. readRun turns the two
 * classes into left- and right-flanking tests and returns the run's Set in each slot it may fill.
 */
#include "design/markdown/MarkdownDelimiterRuns.h"

#include <QChar>

namespace lq {

// Each delimiter has a bit of its own, so Sets can be combined with | and &. Any other character
// gives the empty set, which reads as empty in both slots.
auto MarkdownDelimiterRuns::Set::of(char32_t delimiter) -> Set
{
    switch (delimiter) {
    case U'*': return Set(1);
    case U'_': return Set(2);
    case U'~': return Set(4);
    default: return Set();
    }
}

auto MarkdownDelimiterRuns::classOf(char32_t c) -> Neighbour
{
    // The vertical tab and the form feed are left to `unknown`: the library's own space test
    // does not read both as spaces.
    if (c == U' ' || c == U'\t' || c == U'\n' || c == U'\r')
        return Neighbour::space;
    if (c < 0x80) {
        if ((c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'))
            return Neighbour::other;
        return c > 0x20 && c < 0x7f ? Neighbour::punctuation : Neighbour::unknown;
    }
    return QChar::isLetterOrNumber(c) ? Neighbour::other : Neighbour::unknown;
}

auto MarkdownDelimiterRuns::readRun(char32_t delimiter, Neighbour before, Neighbour after) -> Reading
{
    const Set set = Set::of(delimiter);
    if (delimiter == U'~' || before == Neighbour::unknown || after == Neighbour::unknown)
        return {set, set};
    const bool spaceBefore = before == Neighbour::space;
    const bool spaceAfter = after == Neighbour::space;
    const bool punctuationBefore = before == Neighbour::punctuation;
    const bool punctuationAfter = after == Neighbour::punctuation;
    // For example, with "a*(" the run is followed by punctuation and preceded by a letter, so left
    // is false and right is true: that run may close but not open.
    const bool left = !spaceAfter && (!punctuationAfter || spaceBefore || punctuationBefore);
    const bool right = !spaceBefore && (!punctuationBefore || spaceAfter || punctuationAfter);
    // A '_' inside a word (before and after both other, as in snake_case) is both left- and
    // right-flanking, so it can neither open nor close.
    const bool canOpen = delimiter == U'_' ? left && (!right || punctuationBefore) : left;
    const bool canClose = delimiter == U'_' ? right && (!left || punctuationAfter) : right;
    return {canOpen ? set : Set(), canClose ? set : Set()};
}

} // namespace lq
