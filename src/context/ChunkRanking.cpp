/*
 * Splits lower-cased text into keywords and scores document chunks by how many distinct selection
 * and question keywords they share. It adds fixed bonuses for headings, lists, interface words and
 * code or table marks, subtracts a penalty for boilerplate phrases, and adds a capped length term.
 * Keyword extraction walks the grapheme clusters of a lower-cased GraphemeIndex, and every
 * substring test goes through chars, so matches respect character boundaries. Both scores are
 * clamped at zero.
 */
#include "context/ChunkRanking.h"

#include "context/CharacterMatch.h"

#include <QChar>

#include <algorithm>
#include <array>

namespace lq::ranking {

namespace {

constexpr qsizetype kMinimumKeywordLength = 4;

// These are compared with lower-cased segments, so entries must stay lower-case.
constexpr std::array<const char16_t*, 30> kStopWords{
    u"the",   u"and",   u"that",  u"this",  u"with",   u"from", u"have",  u"been", u"were", u"will",
    u"would", u"could", u"should", u"their", u"there", u"what", u"when",  u"where", u"which", u"your",
    u"about", u"into",  u"more",  u"some",  u"than",   u"them", u"then",  u"these", u"they", u"very"};

// Matched as boundary-respecting substrings, so "input" also hits "inputs" and "error" also hits
// "errors".
constexpr std::array<QStringView, 19> kInterfaceWords{
    u"button", u"checkbox", u"radio",    u"selected", u"focused",  u"input",    u"field",
    u"label",  u"menu",     u"dialog",   u"error",    u"warning",  u"required", u"disabled",
    u"enabled", u"shortcut", u"command", u"click",    u"press"};

constexpr std::array<QStringView, 14> kBoilerplatePhrases{
    u"cookie",     u"privacy policy", u"terms of service", u"subscribe",       u"newsletter",
    u"advertisement", u"sponsored",   u"sign in",          u"log in",          u"accept all",
    u"allow all",  u"share this",     u"related articles", u"recommended for you"};

const KeywordSet& stopWords()
{
    // Built once on first use; initialisation of a function-local static is thread-safe in C++11
    // and later.
    static const KeywordSet words = [] {
        KeywordSet set;
        for (const char16_t* word : kStopWords)
            set.insert(QString::fromUtf16(word));
        return set;
    }();
    return words;
}

char32_t firstScalar(QStringView character)
{
    // A valid surrogate pair yields its supplementary code point. A lone surrogate is returned as
    // its own unit, and an empty view gives 0, which is neither a letter nor a mark.
    if (character.size() >= 2 && character[0].isHighSurrogate() && character[1].isLowSurrogate())
        return QChar::surrogateToUcs4(character[0], character[1]);
    return character.isEmpty() ? 0 : character[0].unicode();
}

// Letters, marks and digits continue a word; a character is judged by its first scalar.
bool continuesWord(QStringView character)
{
    const char32_t scalar = firstScalar(character);
    return QChar::isLetterOrNumber(scalar) || QChar::isMark(scalar);
}

// Calls `visit` with each keyword of an already lower-cased text, in order.
template <typename Visit>
void forEachKeyword(const text::GraphemeIndex& lowered, Visit&& visit)
{
    // The count is in characters (grapheme clusters), so the 4-character minimum counts clusters,
    // not UTF-16 units.
    const qsizetype count = lowered.size();
    // -1 means the scan is not inside a word.
    qsizetype wordStart = -1;
    const auto endWord = [&](qsizetype end) {
        if (wordStart >= 0 && end - wordStart >= kMinimumKeywordLength) {
            const QStringView word = lowered.view(wordStart, end);
            if (!stopWords().contains(word))
                visit(word);
        }
        wordStart = -1;
    };
    for (qsizetype i = 0; i < count; ++i) {
        if (continuesWord(lowered.view(i, i + 1))) {
            if (wordStart < 0)
                wordStart = i;
        } else {
            endWord(i);
        }
    }
    // Closes a word that runs to the end of the text.
    endWord(count);
}

// How many distinct keywords of the text are in `wanted`.
qsizetype overlap(const text::GraphemeIndex& lowered, const KeywordSet& wanted)
{
    if (wanted.empty())
        return 0;
    // Views into lowered collapse repeats, so "data data data" counts once; the views stay valid
    // because lowered outlives the set.
    std::unordered_set<QStringView, KeywordHash, KeywordEqual> found;
    forEachKeyword(lowered, [&](QStringView word) {
        if (wanted.contains(word))
            found.insert(word);
    });
    return qsizetype(found.size());
}

template <size_t N>
bool containsAny(const text::GraphemeIndex& lowered, const std::array<QStringView, N>& needles)
{
    return std::any_of(needles.begin(), needles.end(),
                       [&](QStringView needle) { return chars::contains(lowered, needle); });
}

} // namespace

QStringList keywords(QStringView text)
{
    const text::GraphemeIndex lowered(text::lowercased(text));
    QStringList words;
    forEachKeyword(lowered, [&](QStringView word) { words.append(word.toString()); });
    return words;
}

KeywordSet keywordSet(QStringView text)
{
    const text::GraphemeIndex lowered(text::lowercased(text));
    KeywordSet words;
    forEachKeyword(lowered, [&](QStringView word) { words.insert(word.toString()); });
    return words;
}

bool containsInterfaceTerm(const text::GraphemeIndex& lowered)
{
    return containsAny(lowered, kInterfaceWords);
}

bool containsBoilerplate(const text::GraphemeIndex& lowered)
{
    return containsAny(lowered, kBoilerplatePhrases);
}

double relevanceScore(QStringView chunk, const KeywordSet& selectionKeywords, const KeywordSet& questionKeywords,
                      const RankingWeights& weights, qsizetype length)
{
    if (length < 0)
        length = text::characterCount(chunk);
    const text::GraphemeIndex lower(text::lowercased(chunk));
    double score = 0;
    if (weights.selectionOverlap > 0 && !selectionKeywords.empty()) {
        // Example: finding 2 of 5 selection keywords adds 0.4 × 2 / 5 = 0.16.
        score += weights.selectionOverlap * double(overlap(lower, selectionKeywords))
                 / double(std::max<size_t>(selectionKeywords.size(), 1));
    }
    if (weights.questionOverlap > 0 && !questionKeywords.empty())
        score += weights.questionOverlap * double(overlap(lower, questionKeywords)) / double(questionKeywords.size());
    // A colon anywhere counts as a heading mark, not only a leading #.
    if (chars::startsWith(lower, u"#") || chars::contains(lower, u":"))
        score += weights.heading;
    if (chars::contains(lower, u"- ") || chars::contains(lower, u"• "))
        score += weights.list;
    if (containsInterfaceTerm(lower))
        score += weights.interface;
    // Code fences and table pipes earn half the interface weight, which is 0.06 with the default
    // 0.12.
    if (chars::contains(lower, u"```") || chars::contains(lower, u"| "))
        score += weights.interface * 0.5;
    if (containsBoilerplate(lower))
        score -= weights.boilerplatePenalty;
    // Length adds at most lengthCap: 300 characters give 300 / 2000 = 0.15, and anything longer
    // stays at 0.15 by default.
    score += std::min(double(length) / 2000.0, weights.lengthCap);
    // The boilerplate penalty can drive the sum negative, so it is clamped to 0.
    return std::max(score, 0.0);
}

double structureScore(QStringView section, const KeywordSet& questionKeywords, qsizetype length)
{
    if (length < 0)
        length = text::characterCount(section);
    const text::GraphemeIndex lower(text::lowercased(section));
    double score = 0;
    if (!questionKeywords.empty())
        score = 0.5 * double(overlap(lower, questionKeywords)) / double(questionKeywords.size());
    // The heading levels are tested in order, so at most one of the heading or colon bonuses
    // applies.
    if (chars::startsWith(lower, u"# ") || chars::startsWith(lower, u"## "))
        score += 0.2;
    else if (chars::startsWith(lower, u"### ") || chars::startsWith(lower, u"#### "))
        score += 0.15;
    else if (chars::contains(lower, u":"))
        score += 0.1;
    if (chars::contains(lower, u"- ") || chars::contains(lower, u"• "))
        score += 0.1;
    if (chars::contains(lower, u"```"))
        score += 0.1;
    if (chars::contains(lower, u"| "))
        score += 0.08;
    if (chars::contains(lower, u"> "))
        score += 0.05;
    if (containsInterfaceTerm(lower))
        score += 0.08;
    if (containsBoilerplate(lower))
        score -= 0.2;
    // Length is capped at 0.25, which is reached at 500 characters.
    score += std::min(double(length) / 2000.0, 0.25);
    return std::max(score, 0.0);
}

} // namespace lq::ranking
