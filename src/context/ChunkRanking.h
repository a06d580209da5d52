#pragma once
// The fixed, explainable score by which document segments are ranked for the room left in tier 3:
// keyword overlap with the selection and the question, a few shape tests and three word lists.

#include "base/Text.h"

#include <QString>
#include <QStringList>

#include <unordered_set>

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

struct KeywordHash {
    using is_transparent = void;
    size_t operator()(QStringView word) const noexcept { return qHash(word); }
};
struct KeywordEqual {
    using is_transparent = void;
    bool operator()(QStringView a, QStringView b) const noexcept { return a == b; }
};
/// Distinct keywords; looked up with QStringView as well as QString.
using KeywordSet = std::unordered_set<QString, KeywordHash, KeywordEqual>;

namespace ranking {

/// The keywords of a text, in order with repeats: lower-cased, split at every character that is not
/// a letter, mark or digit, segments of at least 4 characters that are not stop words.
QStringList keywords(QStringView text);
/// The keywords of a text as a set.
KeywordSet keywordSet(QStringView text);

/// Whether an (already lower-cased) text mentions one of the interface words / boilerplate phrases.
bool containsInterfaceTerm(const text::GraphemeIndex& lowered);
bool containsBoilerplate(const text::GraphemeIndex& lowered);

/// Score of a paragraph around a selection. `length` is the chunk's character count when the
/// caller knows it (negative: counted here).
double relevanceScore(QStringView chunk, const KeywordSet& selectionKeywords, const KeywordSet& questionKeywords,
                      const RankingWeights& weights = {}, qsizetype length = -1);

/// Score of a section of a document explained as a whole.
double structureScore(QStringView section, const KeywordSet& questionKeywords, qsizetype length = -1);

} // namespace ranking
} // namespace lq
