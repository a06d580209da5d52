/*
 * Scores a page text from 0 to 1 by combining four measures: the share of characters outside
 * boilerplate phrases, markdown-like structure, how few non-empty lines repeat, and a step term
 * for length. evaluate lower-cases the text once and indexes its characters, so phrase hits are
 * counted in characters and only on character boundaries. The structure and repeat measures each
 * walk the original text line by line through forEachLine.
 */
#include "context/browser/ContentQuality.h"

#include "base/Text.h"

#include <QSet>
#include <QString>

#include <algorithm>
#include <array>
#include <vector>

namespace lq {

namespace {

// The trailing space in "ad " keeps it from matching the start of words such as "address" or
// "advice".
constexpr std::array<QStringView, 21> kBoilerplatePhrases{
    u"cookie",         u"consent",       u"gdpr",           u"privacy policy", u"sign in",
    u"sign up",        u"log in",        u"create account", u"subscribe",      u"newsletter",
    u"notification",   u"advertisement", u"sponsored",      u"ad ",            u"accept all",
    u"reject all",     u"manage preferences", u"terms of service", u"terms and conditions",
    u"enable javascript", u"browser not supported"};

// All phrases are ASCII and lower case: their character counts are their unit counts, and a
// phrase can only start at an ASCII unit.

// Characters of boilerplate in the lower-cased text: for each phrase, its non-overlapping
// occurrences on character boundaries (each search going on after the previous hit) times its
// length. All phrases are tried in one pass, each keeping where its own search may resume.
qsizetype boilerplateCharacters(const text::GraphemeIndex& lowered)
{
    struct Candidate {
        QStringView phrase;
        std::size_t index;
    };
    // Built once, this table buckets the phrases by their first ASCII unit, so each text position
    // compares only the phrases that could start there.
    static const std::array<std::vector<Candidate>, 128> byFirstUnit = [] {
        std::array<std::vector<Candidate>, 128> table;
        for (std::size_t i = 0; i < kBoilerplatePhrases.size(); ++i)
            table[kBoilerplatePhrases[i][0].unicode()].push_back({kBoilerplatePhrases[i], i});
        return table;
    }();
    const QStringView text(lowered.text());
    const qsizetype units = text.size();
    // A hit moves its phrase's resume point past itself, so "cookie cookie" counts 12 but
    // overlapping hits of one phrase count once. Different phrases are tracked independently,
    // which is why the ratio is later clamped at 0.
    std::array<qsizetype, kBoilerplatePhrases.size()> resumeAt{};
    qsizetype total = 0;
    for (qsizetype at = 0; at < units; ++at) {
        const char16_t unit = text[at].unicode();
        if (unit >= 128)
            continue;
        for (const Candidate& candidate : byFirstUnit[unit]) {
            const qsizetype length = candidate.phrase.size();
            // The last-unit comparison rejects most candidates before the full slice compare, and
            // the length test keeps the slice inside the text.
            if (at < resumeAt[candidate.index] || length > units - at || text[at + length - 1] != candidate.phrase.back()
                || text.sliced(at, length) != candidate.phrase)
                continue;
            // A match that starts or ends inside a character (for example before a combining mark)
            // is skipped and does not move the resume point.
            if (!lowered.isBoundary(at) || !lowered.isBoundary(at + length))
                continue;
            resumeAt[candidate.index] = at + length;
            total += length;
        }
    }
    return total;
}

// The lines of the text, split at every newline unit (so "\r\n" leaves an empty line between).
template <typename Visit>
void forEachLine(QStringView text, Visit&& visit)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text::isNewline(text[i].unicode())) {
            visit(text.sliced(start, i - start));
            start = i + 1;
        }
    }
    // The last piece is always visited, so an empty text yields one empty line and a trailing
    // newline yields a final empty line.
    visit(text.sliced(start));
}

QStringView trimmedOfBlanksAndTabs(QStringView line)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && (line[begin] == u' ' || line[begin] == u'\t'))
        ++begin;
    while (end > begin && (line[end - 1] == u' ' || line[end - 1] == u'\t'))
        --end;
    return line.sliced(begin, end - begin);
}

double structureScore(QStringView text)
{
    qsizetype lines = 0;
    qsizetype headings = 0;
    qsizetype bullets = 0;
    qsizetype fences = 0;
    qsizetype rows = 0;
    forEachLine(text, [&](QStringView line) {
        ++lines;
        headings += line.startsWith(u'#');
        bullets += trimmedOfBlanksAndTabs(line).startsWith(u"- ");
        fences += line.startsWith(u"```");
        rows += line.startsWith(u'|');
    });
    const double l = double(std::max<qsizetype>(lines, 1));
    double score = 0;
    // For example, 2 headings in 20 lines give min(0.3, 2/20*5) = 0.3, and 1 heading in 40 lines
    // gives 0.125.
    if (headings > 0)
        score += std::min(0.3, double(headings) / l * 5.0);
    if (bullets > 0)
        score += std::min(0.2, double(bullets) / l * 3.0);
    // Fences count in pairs: 5 fence lines make 2 blocks, which add 0.1.
    if (fences >= 2)
        score += std::min(0.15, double(fences / 2) * 0.05);
    if (rows > 0)
        score += std::min(0.15, double(rows) / l * 3.0);
    const qsizetype paragraphs = text.count(u"\n\n") + 1;
    // At least three blank-line separators are needed; for example, 3 separators in 30 lines add
    // 2*3/30 = 0.2.
    if (paragraphs >= 4)
        score += std::min(0.2, 2.0 * double(paragraphs - 1) / l);
    return std::min(score, 1.0);
}

double dedupScore(QStringView text)
{
    // The set holds views into text, so repeated lines are found without copying them; trimming
    // lets lines that differ only in indentation count as repeats.
    QSet<QStringView> seen;
    qsizetype lines = 0;
    qsizetype duplicates = 0;
    forEachLine(text, [&](QStringView line) {
        const QStringView trimmed = trimmedOfBlanksAndTabs(line);
        if (trimmed.isEmpty())
            return;
        ++lines;
        if (seen.contains(trimmed))
            ++duplicates;
        else
            seen.insert(trimmed);
    });
    // Fewer than two non-empty lines cannot repeat, so the score is 1. For example, 10 non-empty
    // lines with 3 repeats give 0.7.
    if (lines < 2)
        return 1.0;
    return 1.0 - double(duplicates) / double(lines);
}

double lengthTerm(qsizetype characters)
{
    if (characters < 100)
        return 0.025;
    if (characters < 500)
        return 0.075;
    if (characters < 2000)
        return 0.15;
    if (characters < 10000)
        return 0.2;
    return 0.25;
}

} // namespace

ContentQuality ContentQuality::evaluate(QStringView text)
{
    ContentQuality quality;
    quality.contentLength = text::characterCount(text);
    // An empty text leaves signalRatio at 0, which avoids dividing by zero.
    if (quality.contentLength > 0) {
        const text::GraphemeIndex lowered(text::lowercased(text));
        const double boilerplate = double(boilerplateCharacters(lowered));
        quality.signalRatio = std::max(0.0, std::min(1.0, 1.0 - boilerplate / double(quality.contentLength)));
    }
    quality.structureScore = lq::structureScore(text);
    quality.dedupScore = lq::dedupScore(text);
    // The weights 0.3, 0.2 and 0.25 plus a length term of at most 0.25 sum to 1. For example, an
    // empty text scores 0 + 0 + 0.25*1 + 0.025 = 0.275, since its one empty line has no structure
    // and no repeats.
    quality.overallScore = std::min(1.0, 0.3 * quality.signalRatio + 0.2 * quality.structureScore
                                             + 0.25 * quality.dedupScore + lengthTerm(quality.contentLength));
    return quality;
}

} // namespace lq
