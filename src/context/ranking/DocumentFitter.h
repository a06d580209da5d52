#pragma once
// Decides what of a long document goes into tier 3. With a selection: the priority window around
// it, then the paragraphs that share most with the selection and the question, in document order.
// Without: heading-led sections ranked by their structure and the question. Pure functions.

#include "base/Text.h"
#include "context/ranking/ChunkRanking.h"
#include "context/ranking/PriorityWindow.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lq {

struct DocumentChunk {
    QString text;                // the segment, trimmed
    std::int64_t originalIndex = 0; // place in document order
    std::int64_t startOffset = 0;   // character offset of the untrimmed segment
    double relevanceScore = 0;
    qsizetype length = 0;        // characters of `text`
};

/// UTF-16 units [begin, end) of an indexed text: one of the consecutive stretches a document is
/// given in, read as their concatenation (a marked document as the unmarked text around a marked
/// copy of the paragraphs that hold the selection, so the document itself is never copied).
struct DocumentStretch {
    const text::GraphemeIndex* text = nullptr;
    qsizetype begin = 0;
    qsizetype end = 0;
};

namespace fitting {

inline constexpr qsizetype kMinimumChunkLength = 50;
inline constexpr qsizetype kMaximumPickedChunks = 400;

/// Paragraphs (split at "\n\n") of at least 50 characters lying wholly outside [windowStart, windowEnd).
std::vector<DocumentChunk> paragraphChunks(const text::GraphemeIndex& document, qsizetype windowStart,
                                           qsizetype windowEnd);

/// Paragraphs of at least 50 characters, each heading ("#...") merged with the one paragraph after it.
std::vector<DocumentChunk> sectionChunks(const text::GraphemeIndex& document);

/// Greedy pick in ranked order: a chunk costs its length + 4; skipped when it does not fit, and
/// at most 400 are picked.
std::vector<DocumentChunk> selectChunks(const std::vector<DocumentChunk>& ranked, qsizetype budget);

/// The document text for tier 3, at most `budget` characters; none when the budget is 50 or less
/// or the document is empty. `range` is where the selection lies (none: unknown). When the
/// priority window alone exceeds the budget, the cut keeps the range.
std::optional<QString> fitDocument(const text::GraphemeIndex& document, const std::optional<QString>& selection,
                                   std::optional<text::CharacterRange> range,
                                   const std::optional<QString>& question, qsizetype budget);

/// fitDocument of the stretches' concatenation; `range` is in its characters. Read in place when
/// each stretch starts at its text's start or after a line feed, and each but the last ends with
/// a paragraph break ("\n\n") that splits there; otherwise joined and indexed anew first.
std::optional<QString> fitDocument(std::span<const DocumentStretch> stretches, const std::optional<QString>& selection,
                                   std::optional<text::CharacterRange> range,
                                   const std::optional<QString>& question, qsizetype budget);

/// Whether fitDocument reads these stretches in place (otherwise it joins them first).
bool readsInPlace(std::span<const DocumentStretch> stretches);

} // namespace fitting
} // namespace lq
