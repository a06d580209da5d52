/*
 * Turns the features that one KeywordScanner scan reports (keyword hits, marks, length) into two
 * scores that never go below zero. Relevance is weighted by RankingWeights and structure by fixed
 * numbers. Each score asks the scanner only for the marks it reads. The free functions build a
 * scorer for one call, while a ChunkScorer reuses its scanner for many texts.
 */
#include "context/ranking/ChunkRanking.h"

#include <algorithm>

namespace lq::ranking {

namespace {

using Mark = ChunkScorer::Mark;

constexpr std::uint16_t kRelevanceMarks = Mark::colon | Mark::list | Mark::code | Mark::table | Mark::interface
                                          | Mark::boilerplate;
// Structure also reads the quote mark, which relevance ignores.
constexpr std::uint16_t kStructureMarks = kRelevanceMarks | Mark::quote;

} // namespace

double ChunkScorer::relevance(const ChunkText& chunk, const RankingWeights& weights)
{
    // Code and table marks weigh the same, so finding either settles both.
    const KeywordScanner::Features f = scanner_.scan(chunk, kRelevanceMarks, Mark::code | Mark::table);
    double score = 0;
    // The fraction of selection keywords hit: 3 of 6 with the default 0.4 adds 0.2.
    if (weights.selectionOverlap > 0 && scanner_.selectionSize() > 0)
        score += weights.selectionOverlap * double(f.selectionHits) / double(std::max<size_t>(scanner_.selectionSize(), 1));
    if (weights.questionOverlap > 0 && scanner_.questionSize() > 0)
        score += weights.questionOverlap * double(f.questionHits) / double(scanner_.questionSize());
    // A hash start or a colon earns the heading weight once, even when both are set.
    if (f.marks & (Mark::startsWithHash | Mark::colon))
        score += weights.heading;
    if (f.marks & Mark::list)
        score += weights.list;
    if (f.marks & Mark::interface)
        score += weights.interface;
    // Code and table together still add only half the interface weight, 0.06 by default.
    if (f.marks & (Mark::code | Mark::table))
        score += weights.interface * 0.5;
    if (f.marks & Mark::boilerplate)
        score -= weights.boilerplatePenalty;
    // One point per 2000 characters, capped: 600 characters give 0.3, cut to 0.15 by default.
    score += std::min(double(f.length) / 2000.0, weights.lengthCap);
    return std::max(score, 0.0);
}

double ChunkScorer::structure(const ChunkText& chunk)
{
    // Nothing is settled together here, since code and table score differently.
    const KeywordScanner::Features f = scanner_.scan(chunk, kStructureMarks, 0);
    double score = 0;
    if (scanner_.questionSize() > 0)
        score = 0.5 * double(f.questionHits) / double(scanner_.questionSize());
    // Only the strongest of these heading signs counts.
    if (f.marks & Mark::startsWithTopHeading)
        score += 0.2;
    else if (f.marks & Mark::startsWithSubHeading)
        score += 0.15;
    else if (f.marks & Mark::colon)
        score += 0.1;
    if (f.marks & Mark::list)
        score += 0.1;
    if (f.marks & Mark::code)
        score += 0.1;
    if (f.marks & Mark::table)
        score += 0.08;
    if (f.marks & Mark::quote)
        score += 0.05;
    if (f.marks & Mark::interface)
        score += 0.08;
    if (f.marks & Mark::boilerplate)
        score -= 0.2;
    score += std::min(double(f.length) / 2000.0, 0.25);
    return std::max(score, 0.0);
}

double relevanceScore(QStringView chunk, const KeywordSet& selectionKeywords, const KeywordSet& questionKeywords,
                      const RankingWeights& weights, qsizetype length)
{
    // A fresh scorer and scanner are built on every call.
    ChunkScorer scorer(selectionKeywords, questionKeywords);
    return scorer.relevance({chunk, length}, weights);
}

double structureScore(QStringView section, const KeywordSet& questionKeywords, qsizetype length)
{
    // Structure never reads selection keywords, so an empty set is passed.
    ChunkScorer scorer({}, questionKeywords);
    return scorer.structure({section, length});
}

} // namespace lq::ranking
