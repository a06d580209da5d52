/*
 * Scans text for runs of '*', '_' and '~' and classifies each run by the character classes on its
 * two sides. It applies the left- and right-flanking rules, with the stricter in-word rule for
 * '_'. read ORs every run's result into one Reading, so a delimiter is in mayOpen if any of its
 * runs can open. Sets are bit masks with one bit per delimiter.
 */
#include "design/MarkdownDelimiterRuns.h"

namespace lq {

namespace {

bool isDelimiter(char16_t c)
{
    return c == u'*' || c == u'_' || c == u'~';
}

// The classes the flanking rules tell apart; `unknown` where this reading cannot be sure of the
// library's (outside ASCII, it knows only letters and digits for certain).
enum class CharClass { space, punctuation, other, unknown };

CharClass classOf(char16_t c)
{
    if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f')
        return CharClass::space;
    if (c < 0x80) {
        if ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))
            return CharClass::other;
        // Printable ASCII that is not a letter or digit counts as punctuation; control characters
        // are unknown.
        if (c > 0x20 && c < 0x7f)
            return CharClass::punctuation;
        return CharClass::unknown;
    }
    // Outside ASCII, letters and digits count as other. Spaces and punctuation there are not told
    // apart, so they count as unknown.
    return QChar(c).isLetterOrNumber() ? CharClass::other : CharClass::unknown;
}

MarkdownDelimiterRuns::Reading readRun(char16_t delimiter, CharClass before, CharClass after)
{
    MarkdownDelimiterRuns::Reading reading;
    const MarkdownDelimiterRuns::Set set = MarkdownDelimiterRuns::Set::of(delimiter);
    // If either neighbour is unknown, the run counts as able to open and close, so errors only
    // ever allow more.
    if (before == CharClass::unknown || after == CharClass::unknown)
        return {set, set};
    const bool spaceBefore = before == CharClass::space;
    const bool spaceAfter = after == CharClass::space;
    const bool punctuationBefore = before == CharClass::punctuation;
    const bool punctuationAfter = after == CharClass::punctuation;
    // Example: '_' in "snake_case" has a letter on both sides, so left and right are both true but
    // neither side is punctuation, and '_' can neither open nor close. '*' in "a*b" can do both.
    const bool left = !spaceAfter && (!punctuationAfter || spaceBefore || punctuationBefore);
    const bool right = !spaceBefore && (!punctuationBefore || spaceAfter || punctuationAfter);
    const bool canOpen = delimiter == u'_' ? left && (!right || punctuationBefore) : left;
    const bool canClose = delimiter == u'_' ? right && (!left || punctuationAfter) : right;
    if (canOpen)
        reading.mayOpen = set;
    if (canClose)
        reading.mayClose = set;
    return reading;
}

} // namespace

auto MarkdownDelimiterRuns::Set::of(char16_t delimiter) -> Set
{
    switch (delimiter) {
    case u'*': return Set(1);
    case u'_': return Set(2);
    case u'~': return Set(4);
    // Any other character gives the empty set.
    default: return Set();
    }
}

auto MarkdownDelimiterRuns::Set::in(QStringView text) -> Set
{
    Set set;
    for (QChar c : text)
        set = set | of(c.unicode());
    return set;
}

auto MarkdownDelimiterRuns::read(QStringView text, qsizetype from) -> Reading
{
    Reading reading;
    const qsizetype size = text.size();
    for (qsizetype i = from; i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (!isDelimiter(c))
            continue;
        // end moves past the run of identical characters, so "*_" reads as two separate runs.
        qsizetype end = i + 1;
        while (end < size && text[end].unicode() == c)
            ++end;
        // A backslash before a run escapes its first character only: the rest reads as a run
        // after a punctuation character, as the backslash is one.
        const CharClass before = i > from ? classOf(text[i - 1].unicode()) : CharClass::unknown;
        // A run at the end of the text read gets an unknown neighbour, and so counts as able to
        // open and close.
        const CharClass after = end < size ? classOf(text[end].unicode()) : CharClass::unknown;
        const Reading run = readRun(c, before, after);
        reading.mayOpen = reading.mayOpen | run.mayOpen;
        reading.mayClose = reading.mayClose | run.mayClose;
        // The loop jumps past the run, so each run is read once.
        i = end - 1;
    }
    return reading;
}

} // namespace lq
