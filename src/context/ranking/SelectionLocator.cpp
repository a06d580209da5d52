#include "context/ranking/SelectionLocator.h"

#include "context/CharacterMatch.h"

#include <algorithm>

namespace lq::locating {

namespace {

constexpr qsizetype kPrefixProbeLength = 100;
constexpr qsizetype kMinimumPrefixProbe = 20;

bool withinDocument(const text::GraphemeIndex& document, text::CharacterRange range)
{
    return range.location >= 0 && range.length >= 0 && range.end() <= document.size();
}

std::optional<text::CharacterRange> approximateRange(const text::GraphemeIndex& selection,
                                                     const text::GraphemeIndex& document)
{
    const qsizetype documentLength = document.size();
    const QString normalizedSelection = whitespaceNormalized(selection.text());
    const text::GraphemeIndex normalizedDocument(whitespaceNormalized(document.text()));
    // The offsets found in the normalised text are applied to the document itself: close enough
    // to centre the priority window, which is all an approximate place is used for.
    if (const auto found = normalizedDocument.find(normalizedSelection)) {
        const qsizetype start = std::min(found->location, documentLength - 1);
        const qsizetype end = std::min(found->end(), documentLength);
        if (end > start)
            return text::CharacterRange{start, end - start};
    }
    if (selection.size() >= kMinimumPrefixProbe) {
        if (const auto found = document.find(selection.view(0, kPrefixProbeLength))) {
            const qsizetype end = std::min(found->location + selection.size(), documentLength);
            return text::CharacterRange{found->location, end - found->location};
        }
    }
    return std::nullopt;
}

} // namespace

QString whitespaceNormalized(QStringView text)
{
    // Split at whitespace scalars, as the platform's character-set split does.
    QString normalized;
    normalized.reserve(text.size());
    qsizetype wordStart = -1;
    const auto endWord = [&](qsizetype end) {
        if (wordStart < 0)
            return;
        if (!normalized.isEmpty())
            normalized += QLatin1Char(' ');
        normalized += text.sliced(wordStart, end - wordStart);
        wordStart = -1;
    };
    for (qsizetype i = 0; i < text.size();) {
        char32_t scalar = text[i].unicode();
        qsizetype width = 1;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(text[i], text[i + 1]);
            width = 2;
        }
        if (text::isWhitespaceOrNewline(scalar))
            endWord(i);
        else if (wordStart < 0)
            wordStart = i;
        i += width;
    }
    endWord(text.size());
    return normalized;
}

SelectionLocation locateSelection(const text::GraphemeIndex& selection, const text::GraphemeIndex& document,
                                  std::optional<text::CharacterRange> knownRange)
{
    if (knownRange && withinDocument(document, *knownRange))
        return {SelectionPlacement::known, knownRange};
    if (const auto exact = chars::find(document, selection.text()))
        return {SelectionPlacement::exact, exact};
    if (const auto approximate = approximateRange(selection, document))
        return {SelectionPlacement::approximate, approximate};
    return {SelectionPlacement::notFound, std::nullopt};
}

bool rangeHoldsSelection(const text::GraphemeIndex& document, text::CharacterRange range,
                         const text::GraphemeIndex& selection)
{
    const QStringView inDocument = document.view(range.location, range.end());
    return inDocument == QStringView(selection.text())
           || whitespaceNormalized(inDocument) == whitespaceNormalized(selection.text());
}

bool containsSelectionMarker(QStringView document)
{
    // Any trace of a marker counts, even one glued to a following mark: never mark twice. Both
    // open with the same bracket, so one search for it serves both.
    static_assert(kSelectionStartMarker.front() == kSelectionEndMarker.front());
    const QChar bracket = kSelectionStartMarker.front();
    for (qsizetype at = document.indexOf(bracket); at >= 0; at = document.indexOf(bracket, at + 1)) {
        const QStringView rest = document.sliced(at);
        if (rest.startsWith(kSelectionStartMarker) || rest.startsWith(kSelectionEndMarker))
            return true;
    }
    return false;
}

std::optional<MarkedDocument> insertSelectionMarkers(const text::GraphemeIndex& document, text::CharacterRange range)
{
    if (!withinDocument(document, range))
        return std::nullopt;
    const qsizetype start = document.utf16Offset(range.location);
    const qsizetype end = document.utf16Offset(range.end());
    // The end marker goes in first, so the start is still a boundary of the text it went into;
    // only when an empty range follows a prepended mark is it not, and the whole text is
    // segmented anew.
    std::optional<text::GraphemeIndex> marked = document.inserting(start, kSelectionStartMarker, end, kSelectionEndMarker);
    if (!marked) {
        const QStringView source(document.text());
        QString text;
        text.reserve(source.size() + kSelectionStartMarker.size() + kSelectionEndMarker.size());
        text += source.first(start);
        text += kSelectionStartMarker;
        text += source.sliced(start, end - start);
        text += kSelectionEndMarker;
        text += source.sliced(end);
        marked.emplace(std::move(text));
    }
    const qsizetype markedEnd = end + kSelectionStartMarker.size() + kSelectionEndMarker.size();
    text::GraphemeIndex index = std::move(*marked);
    // A marker can merge with a neighbour into one character; widen the range to whole characters.
    const qsizetype first = chars::indexAtOrBefore(index, start);
    const qsizetype last = chars::indexAtOrAfter(index, markedEnd);
    return MarkedDocument{std::move(index), {first, last - first}};
}

std::optional<text::Utf16Range> paragraphsAround(const text::GraphemeIndex& document, text::CharacterRange range)
{
    if (!withinDocument(document, range))
        return std::nullopt;
    const QStringView units(document.text());
    const qsizetype start = document.utf16Offset(range.location);
    const qsizetype end = document.utf16Offset(range.end());
    // A break splits the marked text as it splits the document when nothing of it moves: it lies
    // wholly before the start marker or from the end marker on, it starts on a character
    // boundary, and the unit before it is no line feed (a run of them could pair up differently).
    // The boundary rules start afresh after a line feed, so the characters on either side stay.
    const auto splits = [&](qsizetype at, bool afterEndMarker) {
        return (afterEndMarker || at == 0 || units[at - 1] != u'\n') && document.isBoundary(at);
    };
    qsizetype first = 0;
    for (qsizetype at = start >= 2 ? units.lastIndexOf(u"\n\n", start - 2) : -1; at >= 0;
         at = at > 0 ? units.lastIndexOf(u"\n\n", at - 1) : -1) {
        if (splits(at, false)) {
            first = at + 2;
            break;
        }
    }
    qsizetype last = units.size();
    for (qsizetype at = units.indexOf(u"\n\n", end); at >= 0; at = units.indexOf(u"\n\n", at + 1)) {
        if (splits(at, at == end)) {
            last = at + 2;
            break;
        }
    }
    return text::Utf16Range{first, last - first};
}

std::optional<MarkedStretch> insertSelectionMarkers(const text::GraphemeIndex& document, text::CharacterRange range,
                                                    text::Utf16Range source)
{
    if (source.location == 0 && source.length == document.text().size()) {
        std::optional<MarkedDocument> whole = insertSelectionMarkers(document, range);
        if (!whole)
            return std::nullopt;
        return MarkedStretch{std::move(whole->text), source, whole->range};
    }
    if (!withinDocument(document, range) || source.location < 0 || source.length < 0
        || source.end() > document.text().size()
        || (source.location > 0 && document.text()[source.location - 1] != u'\n'))
        return std::nullopt;
    const auto first = document.characterIndex(source.location);
    const auto last = document.characterIndex(source.end());
    if (!first || !last || range.location < *first || range.end() > *last)
        return std::nullopt;
    // The stretch starts after a line feed or at the document's start, so it segments alone as it
    // does in place.
    const text::GraphemeIndex stretch(QStringView(document.text()).sliced(source.location, source.length).toString());
    std::optional<MarkedDocument> marked =
        insertSelectionMarkers(stretch, text::CharacterRange{range.location - *first, range.length});
    if (!marked)
        return std::nullopt;
    return MarkedStretch{std::move(marked->text), source,
                         text::CharacterRange{marked->range.location + *first, marked->range.length}};
}

} // namespace lq::locating
