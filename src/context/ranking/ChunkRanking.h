#pragma once
// The fixed, explainable score by which document segments are ranked for the room left in tier 3:
// keyword overlap with the selection and the question, a few shape tests and three word lists.

#include "context/ranking/KeywordScanner.h"

namespace lq {

struct RankingWeights {
    double selectionOverlap = 0.4;
    double questionOverlap = 0.3;
    double heading = 0.1;
    double list = 0.05;
    double interface = 0.12; // half of it for code or table marks
    double boilerplatePenalty = 0.25;
    double lengthCap = 0.15;
};

namespace ranking {

/// Scores many texts against the same keyword sets; see KeywordScanner for how they are read.
/// Not thread-safe; one per worker.
class ChunkScorer {
public:
    using Mark = KeywordScanner::Mark;

    ChunkScorer(const KeywordSet& selectionKeywords, const KeywordSet& questionKeywords,
                ScanPath path = ScanPath::fastest)
        : scanner_(selectionKeywords, questionKeywords, path)
    {
    }

    /// Score of a paragraph around a selection.
    double relevance(const ChunkText& chunk, const RankingWeights& weights = {});
    /// Score of a section of a document explained as a whole (selection keywords unused).
    double structure(const ChunkText& chunk);

private:
    KeywordScanner scanner_;
};

/// Score of a paragraph around a selection. `length` is the chunk's character count when the
/// caller knows it (negative: counted here).
double relevanceScore(QStringView chunk, const KeywordSet& selectionKeywords, const KeywordSet& questionKeywords,
                      const RankingWeights& weights = {}, qsizetype length = -1);

/// Score of a section of a document explained as a whole.
double structureScore(QStringView section, const KeywordSet& questionKeywords, qsizetype length = -1);

} // namespace ranking
} // namespace lq
