/*
 * Builds pseudo-random markdown of a requested length by appending whole blocks, chosen from a
 * weighted menu, until the text is long enough, then cutting it to that length. Every choice draws
 * from the one mt19937 seeded in the constructor: block kind, item and word counts, words and
 * inline markup. The same seed and the same sequence of write and writeProse calls therefore give
 * identical texts, and calling them in another order changes what each one returns.
 */
#pragma once
// Realistic answers for the markdown benchmarks: the mix an assistant writes — headings,
// paragraphs with inline code, bold, links and some non-ASCII punctuation, bullet and numbered
// lists (some nested), fenced code, tables, quotes and the odd divider. Seeded, so every program
// measures the same texts.

#include <QString>

#include <array>
#include <cstdint>
#include <random>

class AnswerWriter {
public:
    explicit AnswerWriter(std::uint32_t seed)
        : random_(seed)
    {
    }

    QString write(qsizetype length)
    {
        QString text;
        while (text.size() < length) {
            // Draws run from 0 to 9. Cases 1, 2, 8 and the default each add a paragraph, so 4
            // draws in 10 contain prose and 1 in 10 adds a single heading.
            switch (pick(10)) {
            case 0: heading(text); break;
            case 1:
            case 2: paragraph(text); break;
            case 3: bullets(text); break;
            case 4: numbered(text); break;
            case 5: code(text); break;
            case 6: table(text); break;
            case 7: quote(text); break;
            case 8: paragraph(text); bullets(text); break;
            default: divider(text); paragraph(text); break;
            }
        }
        // The last block usually overshoots, so the cut can fall inside a code fence or a table
        // row. A length of zero or less skips the loop and returns an empty string.
        return text.left(length);
    }

    /// Paragraphs only: wrapped lines of sentences with the inline code, bold, emphasis and
    /// links an answer's prose has.
    QString writeProse(qsizetype length)
    {
        QString text;
        while (text.size() < length)
            paragraph(text);
        return text.left(length);
    }

private:
    // The bounds are inclusive, so pick(10) returns 0 to 9. count must be at least 1, or the
    // distribution's lower bound exceeds its upper one.
    int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }

    QString word()
    {
        // Some entries are non-ASCII, which is why each one goes through fromUtf8 rather than a
        // Latin-1 conversion.
        static const std::array words{
            "the", "request", "returns", "a", "value", "when", "cache", "is", "warm", "and",
            "otherwise", "falls", "back", "to", "network", "café", "thread", "scheduler", "—",
            "each", "call", "user", "“selection”", "context", "buffer", "in", "of", "for"};
        return QString::fromUtf8(words[static_cast<std::size_t>(pick(static_cast<int>(words.size())))]);
    }

    QString sentence()
    {
        QString s;
        // Gives 6 to 17 words per sentence.
        const int words = 6 + pick(12);
        for (int i = 0; i < words; ++i) {
            if (i)
                s += u' ';
            // Each of cases 0 to 3 has a 1 in 14 chance per word. The link case draws two words,
            // one for its text and one for its path.
            switch (pick(14)) {
            case 0: s += u'`' + word() + u"()`"_qs; break;
            case 1: s += u"**"_qs + word() + u"**"_qs; break;
            case 2: s += u'*' + word() + u'*'; break;
            case 3: s += u'[' + word() + u"](https://example.com/docs/"_qs + word() + u')'; break;
            default: s += word(); break;
            }
        }
        return s + u'.';
    }

    void paragraph(QString& out)
    {
        const int sentences = 2 + pick(4);
        for (int i = 0; i < sentences; ++i)
            out += sentence() + (i % 2 ? u'\n' : u' ');
        out += u"\n\n"_qs;
    }

    void heading(QString& out) { out += u"## "_qs + word() + u' ' + word() + u"\n\n"_qs; }

    void bullets(QString& out)
    {
        const int items = 3 + pick(4);
        for (int i = 0; i < items; ++i) {
            out += u"- "_qs + sentence() + u'\n';
            // One item in four gets two nested sub-items.
            if (pick(4) == 0)
                out += u"  - "_qs + sentence() + u"\n  - "_qs + sentence() + u'\n';
        }
        out += u'\n';
    }

    void numbered(QString& out)
    {
        const int items = 3 + pick(4);
        for (int i = 1; i <= items; ++i)
            out += QString::number(i) + u". "_qs + sentence() + u'\n';
        out += u'\n';
    }

    void code(QString& out)
    {
        static const std::array languages{"swift", "cpp", "python", "bash", ""};
        // The empty entry gives a bare fence with no language tag.
        out += u"```"_qs + QString::fromUtf8(languages[static_cast<std::size_t>(pick(5))]) + u'\n';
        const int lines = 5 + pick(11);
        for (int i = 0; i < lines; ++i)
            out += QString(2 * pick(4), u' ') + u"let "_qs + word() + u" = "_qs + word() + u"(42)\n"_qs;
        out += u"```\n\n"_qs;
    }

    void table(QString& out)
    {
        const int columns = 3 + pick(2);
        const int rows = 3 + pick(4);
        out += u'|';
        for (int c = 0; c < columns; ++c)
            out += u' ' + word() + u" |"_qs;
        out += u"\n|"_qs;
        for (int c = 0; c < columns; ++c)
            out += c == 0 ? u":---|"_qs : u"---:|"_qs;
        out += u'\n';
        for (int r = 0; r < rows; ++r) {
            out += u'|';
            for (int c = 0; c < columns; ++c)
                out += c == 1 ? u" `"_qs + word() + u"` |"_qs : u' ' + word() + u' ' + word() + u" |"_qs;
            out += u'\n';
        }
        out += u'\n';
    }

    void quote(QString& out) { out += u"> "_qs + sentence() + u"\n> "_qs + sentence() + u"\n\n"_qs; }

    void divider(QString& out) { out += u"---\n\n"_qs; }

    std::mt19937 random_;
};
