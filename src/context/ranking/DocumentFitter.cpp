#include "context/ranking/DocumentFitter.h"

#include "context/CharacterMatch.h"

#include <algorithm>

namespace lq::fitting {

namespace {

const QString kPriorityHeader = QStringLiteral("[PRIORITY_WINDOW]\n");
const QString kRestHeader = QStringLiteral("\n\n[REST_OF_PAGE]\n");
const QString kParagraphBreak = QStringLiteral("\n\n");
using text::kEllipsis;

// Room kept free beside the window and the picked chunks for headers and separators.
constexpr qsizetype kHeadSlack = 20;
constexpr qsizetype kChunkSeparatorCost = 4;

struct Segment {
    qsizetype start; // characters
    qsizetype end;
};

// Calls `visit` with each segment between "\n\n" separators in the units [begin, end) of
// `text` (which start at its character `firstCharacter`), in characters of `text`; the segment
// after the last separator only `withTail`. Only separators on character boundaries split:
// "\r\n\n" is a CRLF character and a line feed.
template <typename Visit>
void forEachSegment(const text::GraphemeIndex& text, qsizetype begin, qsizetype end, qsizetype firstCharacter,
                    bool withTail, Visit&& visit)
{
    const QStringView haystack = QStringView(text.text()).first(end);
    qsizetype segmentStart = firstCharacter;
    qsizetype from = begin;
    // Line feeds are found by the vectorised single-character search; most are not doubled.
    const auto nextBreak = [&](qsizetype start) {
        for (qsizetype at = haystack.indexOf(u'\n', start); at >= 0; at = haystack.indexOf(u'\n', at + 1)) {
            if (at + 1 < haystack.size() && haystack[at + 1] == u'\n')
                return at;
        }
        return qsizetype(-1);
    };
    for (qsizetype at = nextBreak(from); at >= 0; at = nextBreak(from)) {
        // Searched for from the last known character on: the table of a large text is not
        // searched whole for every paragraph.
        const auto separatorStart = text.characterIndex(at, segmentStart);
        const auto separatorEnd = text.characterIndex(at + kParagraphBreak.size(), separatorStart.value_or(segmentStart));
        if (!separatorStart || !separatorEnd) {
            from = at + 1;
            continue;
        }
        visit(Segment{segmentStart, *separatorStart});
        segmentStart = *separatorEnd;
        from = at + kParagraphBreak.size();
    }
    if (withTail)
        visit(Segment{segmentStart, *text.characterIndex(end, segmentStart)});
}

template <typename Visit>
void forEachSegment(const text::GraphemeIndex& document, Visit&& visit)
{
    forEachSegment(document, 0, document.text().size(), 0, true, std::forward<Visit>(visit));
}

// One stretch of the document being fitted, placed among the document's characters.
struct Piece {
    const text::GraphemeIndex* text = nullptr;
    qsizetype begin = 0; // UTF-16 units of `text`
    qsizetype end = 0;
    qsizetype textCharacter = 0;  // character of `text` at `begin`
    qsizetype firstCharacter = 0; // character of the document at `begin`
    qsizetype length = 0;         // characters
    bool last = false;

    qsizetype toDocument(qsizetype textIndex) const { return textIndex - textCharacter + firstCharacter; }
    qsizetype toText(qsizetype documentIndex) const { return documentIndex - firstCharacter + textCharacter; }
};

// The document being fitted, read in place from one or more stretches (see DocumentStretch).
class Spliced {
public:
    explicit Spliced(const text::GraphemeIndex& whole)
    {
        pieces_.push_back({&whole, 0, whole.text().size(), 0, 0, whole.size(), true});
        size_ = whole.size();
    }

    // None when the stretches cannot be read in place: each must start where the boundary rules
    // start afresh (its text's start or after a line feed), so its characters are the document's;
    // each but the last must end with a separator that its own scan splits at, so the document's
    // paragraphs are the stretches' paragraphs in turn.
    static std::optional<Spliced> of(std::span<const DocumentStretch> stretches)
    {
        Spliced spliced;
        std::vector<const DocumentStretch*> used;
        for (const DocumentStretch& stretch : stretches) {
            if (!stretch.text || stretch.begin < 0 || stretch.begin > stretch.end
                || stretch.end > stretch.text->text().size())
                return std::nullopt;
            if (stretch.end > stretch.begin)
                used.push_back(&stretch);
        }
        for (size_t i = 0; i < used.size(); ++i) {
            const DocumentStretch& stretch = *used[i];
            const text::GraphemeIndex& text = *stretch.text;
            const QStringView units(text.text());
            const bool last = i + 1 == used.size();
            if (stretch.begin > 0 && units[stretch.begin - 1] != u'\n')
                return std::nullopt;
            const auto first = text.characterIndex(stretch.begin);
            const auto after = text.characterIndex(stretch.end);
            if (!first || !after)
                return std::nullopt;
            if (!last) {
                const qsizetype at = stretch.end - kParagraphBreak.size();
                if (at < stretch.begin || units.sliced(at, 2) != kParagraphBreak
                    || (at > stretch.begin && units[at - 1] == u'\n') || !text.isBoundary(at))
                    return std::nullopt;
            }
            spliced.pieces_.push_back(
                {&text, stretch.begin, stretch.end, *first, spliced.size_, *after - *first, last});
            spliced.size_ += *after - *first;
        }
        return spliced;
    }

    // The units of the stretches, joined.
    static QString joined(std::span<const DocumentStretch> stretches)
    {
        QString joined;
        for (const DocumentStretch& stretch : stretches) {
            if (!stretch.text)
                continue;
            const QStringView units(stretch.text->text());
            const qsizetype begin = std::clamp<qsizetype>(stretch.begin, 0, units.size());
            joined += units.sliced(begin, std::clamp<qsizetype>(stretch.end, begin, units.size()) - begin);
        }
        return joined;
    }

    qsizetype size() const { return size_; }
    const std::vector<Piece>& pieces() const { return pieces_; }

    // Appends the document's characters [from, to).
    void append(QString& out, qsizetype from, qsizetype to) const
    {
        for (const Piece& piece : pieces_) {
            const qsizetype lo = std::max(from, piece.firstCharacter);
            const qsizetype hi = std::min(to, piece.firstCharacter + piece.length);
            if (lo < hi)
                out += piece.text->view(piece.toText(lo), piece.toText(hi));
        }
    }

    // UTF-16 units of the document's characters [from, to).
    qsizetype units(qsizetype from, qsizetype to) const
    {
        qsizetype units = 0;
        for (const Piece& piece : pieces_) {
            const qsizetype lo = std::max(from, piece.firstCharacter);
            const qsizetype hi = std::min(to, piece.firstCharacter + piece.length);
            if (lo < hi)
                units += piece.text->utf16Offset(piece.toText(hi)) - piece.text->utf16Offset(piece.toText(lo));
        }
        return units;
    }

    QString text() const
    {
        QString text;
        text.reserve(units(0, size_));
        append(text, 0, size_);
        return text;
    }

private:
    Spliced() = default;

    std::vector<Piece> pieces_;
    qsizetype size_ = 0;
};

struct TrimmedSegment {
    text::GraphemeIndex text;
    qsizetype offset;
};

bool isWhitespaceOrNewlineUnit(QChar c)
{
    return !c.isSurrogate() && text::isWhitespaceOrNewline(c.unicode());
}

// A paragraph outside the window, kept as a place in one stretch of the document: only the
// picked few are copied out of it.
struct Paragraph {
    const text::GraphemeIndex* text = nullptr; // the stretch's text
    qsizetype begin = 0; // UTF-16 offsets of the trimmed paragraph in `text`
    qsizetype end = 0;
    std::int64_t originalIndex = 0;
    std::int64_t startOffset = 0;  // document character of the untrimmed segment
    qsizetype length = 0;          // characters of the trimmed text
    qsizetype firstCharacter = -1; // its first character in `text`; -1: trimming cut a character
    double relevanceScore = 0;
};

QStringView paragraphText(const Paragraph& paragraph)
{
    return QStringView(paragraph.text->text()).sliced(paragraph.begin, paragraph.end - paragraph.begin);
}

// The trimmed paragraphs of at least 50 characters that lie wholly outside [windowStart, windowEnd).
std::vector<Paragraph> paragraphsOutside(const Spliced& document, qsizetype windowStart, qsizetype windowEnd)
{
    std::vector<Paragraph> paragraphs;
    std::int64_t index = 0;
    for (const Piece& piece : document.pieces()) {
        const text::GraphemeIndex& text = *piece.text;
        const QStringView source(text.text());
        forEachSegment(text, piece.begin, piece.end, piece.textCharacter, piece.last, [&](Segment segment) {
            const qsizetype start = piece.toDocument(segment.start);
            const bool outsideWindow = start >= windowEnd || piece.toDocument(segment.end) <= windowStart;
            if (outsideWindow) {
                qsizetype begin = text.utf16Offset(segment.start);
                qsizetype end = text.utf16Offset(segment.end);
                while (begin < end && isWhitespaceOrNewlineUnit(source[begin]))
                    ++begin;
                while (end > begin && isWhitespaceOrNewlineUnit(source[end - 1]))
                    --end;
                // Cut after whitespace on the text's boundaries, the paragraph has the text's
                // characters; where trimming split one (a blank and a combining mark) it is counted anew.
                Paragraph paragraph{&text, begin, end, index, start};
                const auto first = text.characterIndex(begin, segment.start);
                const auto last = text.characterIndex(end, first.value_or(segment.start));
                if (first && last) {
                    paragraph.firstCharacter = *first;
                    paragraph.length = *last - *first;
                } else {
                    paragraph.length = text::characterCount(source.sliced(begin, end - begin));
                }
                if (paragraph.length >= kMinimumChunkLength)
                    paragraphs.push_back(paragraph);
            }
            ++index;
        });
    }
    return paragraphs;
}

void sortByScore(std::vector<DocumentChunk>& chunks)
{
    std::stable_sort(chunks.begin(), chunks.end(), [](const DocumentChunk& a, const DocumentChunk& b) {
        return a.relevanceScore > b.relevanceScore;
    });
}

QString joinInDocumentOrder(std::vector<DocumentChunk> picked)
{
    std::sort(picked.begin(), picked.end(), [](const DocumentChunk& a, const DocumentChunk& b) {
        return a.originalIndex < b.originalIndex;
    });
    qsizetype size = 0;
    for (const DocumentChunk& chunk : picked)
        size += chunk.text.size() + kParagraphBreak.size();
    QString joined;
    joined.reserve(size);
    for (const DocumentChunk& chunk : picked) {
        if (!joined.isEmpty())
            joined += kParagraphBreak;
        joined += chunk.text;
    }
    return joined;
}

KeywordSet questionKeywords(const std::optional<QString>& question)
{
    return question ? ranking::keywordSet(*question) : KeywordSet{};
}

// The window text cut to `maxLength` characters from its head, "..." behind.
QString cutFromHead(const QString& window, qsizetype maxLength)
{
    return text::GraphemeIndex(window).prefix(maxLength) + kEllipsis;
}

// The document's characters of `span`, with "..." on each side that was cut when `ellipses`.
PriorityWindow windowOf(const Spliced& document, text::CharacterRange span, bool ellipses)
{
    const qsizetype start = span.location;
    const qsizetype end = span.end();
    return {withEllipses(ellipses && start > 0, ellipses && end < document.size(), document.units(start, end),
                         [&](QString& out) { document.append(out, start, end); }),
            start, end};
}

// The priority window, cut to the room of the head. A known range keeps the window around it, so
// the selection (and the markers that span it) stay in what is sent.
PriorityWindow headWindow(const Spliced& document, std::optional<text::CharacterRange> range, qsizetype budget)
{
    const qsizetype maxWindow = budget - kHeadSlack;
    PriorityWindow window =
        range ? windowOf(document, priorityWindowSpan(document.size(), *range), true)
              : windowOf(document, {0, std::min(document.size(), kPriorityWindowLength)}, false);
    if (text::characterCount(window.text) <= maxWindow)
        return window;
    if (range) {
        // Two ellipses may be added around the kept characters.
        PriorityWindow around = windowOf(
            document, windowSpanAroundRange(document.size(), *range, maxWindow - 2 * kEllipsis.size()), true);
        if (text::characterCount(around.text) <= maxWindow)
            return around;
    }
    window.text = cutFromHead(window.text, budget - 24);
    return window;
}

std::optional<QString> fitAroundSelection(const Spliced& document, const QString& selection,
                                          std::optional<text::CharacterRange> range,
                                          const std::optional<QString>& question, qsizetype budget)
{
    const PriorityWindow window = headWindow(document, range, budget);
    const QString head = kPriorityHeader + window.text;
    const qsizetype restBudget = budget - text::characterCount(head) - kHeadSlack;
    if (restBudget <= 50)
        return head;

    std::vector<Paragraph> paragraphs = paragraphsOutside(document, window.start, window.end);
    if (paragraphs.empty())
        return head;

    const KeywordSet questionWords = questionKeywords(question);
    KeywordSet selectionWords = ranking::keywordSet(selection);
    selectionWords.insert(questionWords.begin(), questionWords.end());
    ranking::ChunkScorer scorer(selectionWords, questionWords);
    for (Paragraph& paragraph : paragraphs) {
        ranking::ChunkText chunk{paragraphText(paragraph), paragraph.length};
        if (paragraph.firstCharacter >= 0) {
            chunk.document = paragraph.text;
            chunk.firstCharacter = paragraph.firstCharacter;
        }
        paragraph.relevanceScore = scorer.relevance(chunk);
    }
    // Best first, equal scores in document order (the paragraphs are in it): small keys sort
    // faster than the paragraphs themselves.
    struct Ranked {
        double score;
        std::size_t at;
    };
    std::vector<Ranked> ranked(paragraphs.size());
    for (std::size_t i = 0; i < paragraphs.size(); ++i)
        ranked[i] = {paragraphs[i].relevanceScore, i};
    std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        return a.score > b.score || (a.score == b.score && a.at < b.at);
    });

    // The greedy pick of selectChunks, on places in the document.
    std::vector<const Paragraph*> picked;
    qsizetype total = 0;
    for (const Ranked& rank : ranked) {
        const Paragraph& paragraph = paragraphs[rank.at];
        const qsizetype cost = paragraph.length + kChunkSeparatorCost;
        if (total + cost <= restBudget) {
            picked.push_back(&paragraph);
            total += cost;
            if (qsizetype(picked.size()) >= kMaximumPickedChunks)
                break;
        }
    }
    if (picked.empty())
        return head;
    std::sort(picked.begin(), picked.end(),
              [](const Paragraph* a, const Paragraph* b) { return a->originalIndex < b->originalIndex; });
    qsizetype size = head.size() + kRestHeader.size();
    for (const Paragraph* paragraph : picked)
        size += paragraph->end - paragraph->begin + kParagraphBreak.size();
    QString fitted;
    fitted.reserve(size);
    fitted += head;
    fitted += kRestHeader;
    for (size_t i = 0; i < picked.size(); ++i) {
        if (i > 0)
            fitted += kParagraphBreak;
        fitted += paragraphText(*picked[i]);
    }
    return fitted;
}

QString fitWholeDocument(const text::GraphemeIndex& document, const std::optional<QString>& question,
                         qsizetype budget)
{
    const KeywordSet questionWords = questionKeywords(question);
    std::vector<DocumentChunk> sections = sectionChunks(document);
    ranking::ChunkScorer scorer({}, questionWords);
    for (DocumentChunk& section : sections)
        section.relevanceScore = scorer.structure({section.text, section.length});
    sortByScore(sections);
    std::vector<DocumentChunk> picked = selectChunks(sections, budget - kHeadSlack);
    if (picked.empty())
        return document.prefix(budget - 4) + kEllipsis;
    return joinInDocumentOrder(std::move(picked));
}

} // namespace

std::vector<DocumentChunk> paragraphChunks(const text::GraphemeIndex& document, qsizetype windowStart,
                                           qsizetype windowEnd)
{
    std::vector<DocumentChunk> chunks;
    for (const Paragraph& paragraph : paragraphsOutside(Spliced(document), windowStart, windowEnd)) {
        chunks.push_back({paragraphText(paragraph).toString(), paragraph.originalIndex,
                          paragraph.startOffset, 0, paragraph.length});
    }
    return chunks;
}

std::vector<DocumentChunk> sectionChunks(const text::GraphemeIndex& document)
{
    std::vector<DocumentChunk> chunks;
    std::optional<TrimmedSegment> pendingHeading;
    const auto produce = [&](QString text, qsizetype offset, qsizetype length) {
        if (length >= kMinimumChunkLength)
            chunks.push_back({std::move(text), std::int64_t(chunks.size()), offset, 0, length});
    };
    const auto flushHeading = [&] {
        if (pendingHeading)
            produce(pendingHeading->text.text(), pendingHeading->offset, pendingHeading->text.size());
        pendingHeading.reset();
    };
    forEachSegment(document, [&](Segment segment) {
        text::GraphemeIndex trimmed(text::trimmed(document.view(segment.start, segment.end)));
        if (chars::startsWith(trimmed, u"#")) {
            flushHeading();
            pendingHeading = TrimmedSegment{std::move(trimmed), segment.start};
        } else if (pendingHeading) {
            // Trimmed texts neither end in CR nor start with LF, so the merged length is the sum.
            const qsizetype length = pendingHeading->text.size() + kParagraphBreak.size() + trimmed.size();
            produce(pendingHeading->text.text() + kParagraphBreak + trimmed.text(), pendingHeading->offset, length);
            pendingHeading.reset();
        } else {
            produce(trimmed.text(), segment.start, trimmed.size());
        }
    });
    flushHeading();
    return chunks;
}

std::vector<DocumentChunk> selectChunks(const std::vector<DocumentChunk>& ranked, qsizetype budget)
{
    std::vector<DocumentChunk> picked;
    qsizetype total = 0;
    for (const DocumentChunk& chunk : ranked) {
        const qsizetype cost = chunk.length + kChunkSeparatorCost;
        if (total + cost <= budget) {
            picked.push_back(chunk);
            total += cost;
            if (qsizetype(picked.size()) >= kMaximumPickedChunks)
                break;
        }
    }
    return picked;
}

std::optional<QString> fitDocument(const text::GraphemeIndex& document, const std::optional<QString>& selection,
                                   std::optional<text::CharacterRange> range,
                                   const std::optional<QString>& question, qsizetype budget)
{
    if (budget <= 50 || document.isEmpty())
        return std::nullopt;
    if (document.size() <= budget)
        return document.text();
    if (selection && !selection->isEmpty())
        return fitAroundSelection(Spliced(document), *selection, range, question, budget);
    return fitWholeDocument(document, question, budget);
}

bool readsInPlace(std::span<const DocumentStretch> stretches)
{
    return Spliced::of(stretches).has_value();
}

std::optional<QString> fitDocument(std::span<const DocumentStretch> stretches, const std::optional<QString>& selection,
                                   std::optional<text::CharacterRange> range,
                                   const std::optional<QString>& question, qsizetype budget)
{
    const std::optional<Spliced> document = Spliced::of(stretches);
    if (!document)
        return fitDocument(text::GraphemeIndex(Spliced::joined(stretches)), selection, range, question, budget);
    if (budget <= 50 || document->size() == 0)
        return std::nullopt;
    if (document->size() <= budget)
        return document->text();
    if (selection && !selection->isEmpty())
        return fitAroundSelection(*document, *selection, range, question, budget);
    return fitWholeDocument(text::GraphemeIndex(document->text()), question, budget);
}

} // namespace lq::fitting
