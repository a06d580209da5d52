/*
 * Fits a captured document into a character budget. fitDocument returns the document whole when it
 * fits. With a selection, fitAroundSelection keeps a priority window around it and adds the
 * best-scoring paragraphs outside the window, put back in document order under a rest header.
 * Without one, fitWholeDocument scores sections, each heading merged with the segment after it,
 * and joins the best. Both split on "\n\n" through forEachSegment, count in characters through the
 * grapheme index, and pick greedily by score up to kMaximumPickedChunks, charging every chunk
 * kChunkSeparatorCost.
 */
#include "context/DocumentFitter.h"

#include "context/CharacterMatch.h"

#include <algorithm>

namespace lq::fitting {

namespace {

const QString kPriorityHeader = QStringLiteral("[PRIORITY_WINDOW]\n");
const QString kRestHeader = QStringLiteral("\n\n[REST_OF_PAGE]\n");
const QString kParagraphBreak = QStringLiteral("\n\n");
const QString kEllipsis = QStringLiteral("...");

// Room kept free beside the window and the picked chunks for headers and separators.
constexpr qsizetype kHeadSlack = 20;
// Charged once per picked chunk, whatever separator the join actually writes.
constexpr qsizetype kChunkSeparatorCost = 4;

struct Segment {
    // Character indexes, end exclusive; the "\n\n" separator belongs to neither neighbouring
    // segment.
    qsizetype start; // characters
    qsizetype end;
};

// Calls `visit` with each segment between "\n\n" separators, in characters of the document.
// Only separators on character boundaries split: "\r\n\n" is a CRLF character and a line feed.
template <typename Visit>
void forEachSegment(const text::GraphemeIndex& document, Visit&& visit)
{
    const QStringView haystack(document.text());
    qsizetype segmentStart = 0;
    qsizetype from = 0;
    // Line feeds are found by the vectorised single-character search; most are not doubled.
    const auto nextBreak = [&](qsizetype start) {
        // Returns the UTF-16 position of the first line feed of a "\n\n" pair at or after start,
        // or -1 when there is none.
        for (qsizetype at = haystack.indexOf(u'\n', start); at >= 0; at = haystack.indexOf(u'\n', at + 1)) {
            if (at + 1 < haystack.size() && haystack[at + 1] == u'\n')
                return at;
        }
        return qsizetype(-1);
    };
    for (qsizetype at = nextBreak(from); at >= 0; at = nextBreak(from)) {
        const auto separatorStart = document.characterIndex(at);
        const auto separatorEnd = document.characterIndex(at + kParagraphBreak.size());
        // characterIndex yields nothing for an offset inside a character. The search then resumes
        // one unit later, so a later pair that does sit on character boundaries can still split.
        if (!separatorStart || !separatorEnd) {
            from = at + 1;
            continue;
        }
        visit(Segment{segmentStart, *separatorStart});
        segmentStart = *separatorEnd;
        // Resuming right after the pair means "a\n\n\n\nb" splits twice: into "a", an empty
        // segment [3,3), and "b".
        from = at + kParagraphBreak.size();
    }
    // The last segment is always visited, so a document without breaks, or an empty one, yields
    // exactly one segment.
    visit(Segment{segmentStart, document.size()});
}

struct TrimmedSegment {
    text::GraphemeIndex text;
    qsizetype offset;
};

bool isWhitespaceOrNewlineUnit(QChar c)
{
    // A surrogate half never counts as whitespace, so trimming cannot split a surrogate pair.
    return !c.isSurrogate() && text::isWhitespaceOrNewline(c.unicode());
}

// A paragraph outside the window, kept as a place in the document: only the picked few are
// copied out of it.
struct Paragraph {
    qsizetype begin = 0; // UTF-16 offsets of the trimmed text in the document
    qsizetype end = 0;
    // The segment's index among all segments, including those inside the window and those too
    // short to keep. It orders paragraphs but has gaps.
    std::int64_t originalIndex = 0;
    std::int64_t startOffset = 0;
    qsizetype length = 0;          // characters of the trimmed text
    qsizetype firstCharacter = -1; // its first character in the document; -1: trimming cut a character
    double relevanceScore = 0;
};

QStringView paragraphText(const text::GraphemeIndex& document, const Paragraph& paragraph)
{
    return QStringView(document.text()).sliced(paragraph.begin, paragraph.end - paragraph.begin);
}

// The trimmed paragraphs of at least 50 characters that lie wholly outside [windowStart, windowEnd).
std::vector<Paragraph> paragraphsOutside(const text::GraphemeIndex& document, qsizetype windowStart,
                                         qsizetype windowEnd)
{
    const QStringView source(document.text());
    std::vector<Paragraph> paragraphs;
    std::int64_t index = 0;
    forEachSegment(document, [&](Segment segment) {
        // Only segments that do not overlap the half-open window are kept. With a window of
        // [100,300), a segment [300,420) is outside, while [250,320) is dropped.
        const bool outsideWindow = segment.start >= windowEnd || segment.end <= windowStart;
        if (outsideWindow) {
            qsizetype begin = document.utf16Offset(segment.start);
            qsizetype end = document.utf16Offset(segment.end);
            while (begin < end && isWhitespaceOrNewlineUnit(source[begin]))
                ++begin;
            while (end > begin && isWhitespaceOrNewlineUnit(source[end - 1]))
                --end;
            // Cut after whitespace on the document's boundaries, the text has the document's
            // characters; where trimming split one (a blank and a combining mark) it is counted anew.
            Paragraph paragraph{begin, end, index, segment.start};
            const auto first = document.characterIndex(begin);
            const auto last = document.characterIndex(end);
            if (first && last) {
                paragraph.firstCharacter = *first;
                paragraph.length = *last - *first;
            } else {
                paragraph.length = text::characterCount(source.sliced(begin, end - begin));
            }
            // A short paragraph is dropped but still advances the index.
            if (paragraph.length >= kMinimumChunkLength)
                paragraphs.push_back(paragraph);
        }
        ++index;
    });
    return paragraphs;
}

void sortByScore(std::vector<DocumentChunk>& chunks)
{
    // A stable sort keeps document order among equal scores, so ties favour earlier chunks.
    std::stable_sort(chunks.begin(), chunks.end(), [](const DocumentChunk& a, const DocumentChunk& b) {
        return a.relevanceScore > b.relevanceScore;
    });
}

QString joinInDocumentOrder(std::vector<DocumentChunk> picked)
{
    // The chunks are taken by value, so sorting back into document order does not disturb the
    // caller's ranked list.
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
    // The prefix is cut in whole characters and "..." is added behind, so the result is maxLength
    // + 3 characters long.
    return text::GraphemeIndex(window).prefix(maxLength) + kEllipsis;
}

// The priority window, cut to the room of the head. A known range keeps the window around it, so
// the selection (and the markers that span it) stay in what is sent.
PriorityWindow headWindow(const text::GraphemeIndex& document, std::optional<text::CharacterRange> range,
                          qsizetype budget)
{
    // The head is tried in three shapes: the whole priority window, then a window around the
    // range, then a cut from the head. With a budget of 1000, the limit is 980 and the range
    // window aims for 974. The fallback keeps 976 characters plus "...", giving 979.
    const qsizetype maxWindow = budget - kHeadSlack;
    PriorityWindow window = priorityWindow(document, range);
    if (text::characterCount(window.text) <= maxWindow)
        return window;
    if (range) {
        // Two ellipses may be added around the kept characters.
        PriorityWindow around = windowAroundRange(document, *range, maxWindow - 2 * kEllipsis.size());
        if (text::characterCount(around.text) <= maxWindow)
            return around;
    }
    window.text = cutFromHead(window.text, budget - 24);
    return window;
}

std::optional<QString> fitAroundSelection(const text::GraphemeIndex& document, const QString& selection,
                                          std::optional<text::CharacterRange> range,
                                          const std::optional<QString>& question, qsizetype budget)
{
    const PriorityWindow window = headWindow(document, range, budget);
    const QString head = kPriorityHeader + window.text;
    // What remains after the head and another kHeadSlack of room. For example, a budget of 4000
    // and a head of 1200 characters leave 2780; at 50 or less, only the head is sent.
    const qsizetype restBudget = budget - text::characterCount(head) - kHeadSlack;
    if (restBudget <= 50)
        return head;

    std::vector<Paragraph> paragraphs = paragraphsOutside(document, window.start, window.end);
    if (paragraphs.empty())
        return head;

    const KeywordSet questionWords = questionKeywords(question);
    KeywordSet selectionWords = ranking::keywordSet(selection);
    // Question words are added to the selection words, and the scorer also receives the question
    // words on their own.
    selectionWords.insert(questionWords.begin(), questionWords.end());
    ranking::ChunkScorer scorer(selectionWords, questionWords);
    for (Paragraph& paragraph : paragraphs) {
        ranking::ChunkText chunk{paragraphText(document, paragraph), paragraph.length};
        // The document index goes to the scorer only when the paragraph starts on a character
        // boundary; otherwise the scorer gets just the text and its length.
        if (paragraph.firstCharacter >= 0) {
            chunk.document = &document;
            chunk.firstCharacter = paragraph.firstCharacter;
        }
        paragraph.relevanceScore = scorer.relevance(chunk);
    }
    std::stable_sort(paragraphs.begin(), paragraphs.end(), [](const Paragraph& a, const Paragraph& b) {
        return a.relevanceScore > b.relevanceScore;
    });

    // The greedy pick of selectChunks, on places in the document.
    std::vector<const Paragraph*> picked;
    qsizetype total = 0;
    for (const Paragraph& paragraph : paragraphs) {
        const qsizetype cost = paragraph.length + kChunkSeparatorCost;
        // A paragraph that does not fit is skipped, but smaller ones after it can still be taken.
        // With restBudget 500 and lengths 300, 250 and 150, costs 304 and 154 are taken (total
        // 458), and 254 is skipped.
        if (total + cost <= restBudget) {
            picked.push_back(&paragraph);
            total += cost;
            if (qsizetype(picked.size()) >= kMaximumPickedChunks)
                break;
        }
    }
    if (picked.empty())
        return head;
    // Sorting the pointers restores document order. The pointers stay valid because paragraphs is
    // not changed after the pick.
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
        fitted += paragraphText(document, *picked[i]);
    }
    return fitted;
}

QString fitWholeDocument(const text::GraphemeIndex& document, const std::optional<QString>& question,
                         qsizetype budget)
{
    const KeywordSet questionWords = questionKeywords(question);
    std::vector<DocumentChunk> sections = sectionChunks(document);
    // Whole-document sections are scored by structure, with no selection words.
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
    for (const Paragraph& paragraph : paragraphsOutside(document, windowStart, windowEnd)) {
        // Each kept paragraph's trimmed text is copied here, unlike the internal path, which
        // copies only the picked ones.
        chunks.push_back({paragraphText(document, paragraph).toString(), paragraph.originalIndex,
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
        // A heading is held back. The next non-heading segment is merged into it at the heading's
        // offset, so "# Intro" and its paragraph become one chunk. A heading followed by another
        // heading or by the end stands alone and must reach the minimum length by itself.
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
    // Without this flush, a heading in the last segment would be lost.
    flushHeading();
    return chunks;
}

std::vector<DocumentChunk> selectChunks(const std::vector<DocumentChunk>& ranked, qsizetype budget)
{
    std::vector<DocumentChunk> picked;
    qsizetype total = 0;
    for (const DocumentChunk& chunk : ranked) {
        const qsizetype cost = chunk.length + kChunkSeparatorCost;
        // Same greedy rule as in fitAroundSelection: a skipped chunk does not stop the scan, but
        // reaching kMaximumPickedChunks does.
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
    // A budget of 50 or less, or an empty document, gives nothing. A document that fits is
    // returned whole even when there is a selection: a 6000-character document in a budget of 8000
    // comes back unchanged.
    if (budget <= 50 || document.isEmpty())
        return std::nullopt;
    if (document.size() <= budget)
        return document.text();
    // An empty selection is treated like no selection, so the whole document is ranked by
    // sections.
    if (selection && !selection->isEmpty())
        return fitAroundSelection(document, *selection, range, question, budget);
    return fitWholeDocument(document, question, budget);
}

} // namespace lq::fitting
