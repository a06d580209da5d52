#include "context/browser/StripHTML.h"

#include <QStringView>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lq {

namespace {

struct Match {
    qsizetype start = -1; // -1: no match here or anywhere after
    qsizetype end = -1;
    QStringView replacement;
};

// Replaces every leftmost, non-overlapping match, as a global regex replacement does: `next(text,
// from)` finds the first match starting at or after `from`, and answers no match only when none
// follows at all. Text without a match is returned as it is (shared, not copied).
template<typename Next>
QString replaceAll(const QString& text, Next next)
{
    Match match = next(QStringView(text), 0);
    if (match.start < 0) return text;
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    while (match.start >= 0) {
        out.append(QStringView(text).sliced(from, match.start - from));
        out.append(match.replacement);
        from = match.end;
        match = from < text.size() ? next(QStringView(text), from) : Match{};
    }
    out.append(QStringView(text).sliced(from));
    return out;
}

// Compares `name` (lower-case ASCII) with the text at `at`, ignoring case as a case-insensitive
// regex does (simple case folding).
bool namedAt(QStringView text, qsizetype at, QStringView name, bool anyCase)
{
    if (text.size() - at < name.size()) return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = text[at + i];
        if (anyCase ? c.toCaseFolded() != name[i] : c != name[i]) return false;
    }
    return true;
}

// Removes every match, as replaceAll does, but compacting `text` in place: a finder reads only at
// or after the place it is asked from, which is never behind what has been written. Text without
// a match stays shared; the first removal makes the one private copy.
template<typename Next>
void removeAllInPlace(QString& text, Next next)
{
    Match match = next(QStringView(text), 0);
    if (match.start < 0) return;
    const qsizetype size = text.size();
    QChar* data = text.data();
    const QStringView view(data, size);
    qsizetype write = match.start;
    qsizetype from = match.end;
    while (from < size) {
        match = next(view, from);
        const qsizetype keepEnd = match.start >= 0 ? match.start : size;
        std::memmove(data + write, data + from, size_t(keepEnd - from) * sizeof(QChar));
        write += keepEnd - from;
        if (match.start < 0) break;
        from = match.end;
    }
    text.resize(write);
}

// The first `literal` (two units or more) at or after `from`. Candidates are places holding the
// literal's first and last units, eight at a time: markup is dense with '<', far less with '<' and
// a 't' six units on.
qsizetype findLiteral(QStringView t, QStringView literal, qsizetype from)
{
    const qsizetype m = literal.size();
    const qsizetype n = t.size();
    const char16_t* const units = t.utf16();
    const char16_t first = literal.front().unicode();
    const char16_t last = literal.back().unicode();
    const auto matchesAt = [&](qsizetype at) {
        return units[at + m - 1] == last && units[at] == first && t.sliced(at, m) == literal;
    };
    qsizetype at = from;
#if defined(__SSE2__)
    const __m128i firsts = _mm_set1_epi16(short(first));
    const __m128i lasts = _mm_set1_epi16(short(last));
    for (; at + m - 1 + 8 <= n; at += 8) {
        const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + at));
        const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + at + m - 1));
        auto mask = unsigned(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi16(heads, firsts), _mm_cmpeq_epi16(tails, lasts))));
        for (; mask != 0; mask &= mask - 1) {
            const qsizetype candidate = at + std::countr_zero(mask) / 2;
            mask &= mask - 1; // each unit sets two bits
            if (t.sliced(candidate, m) == literal) return candidate;
        }
    }
#endif
    for (; at + m <= n; ++at)
        if (matchesAt(at)) return at;
    return -1;
}

// "<open[^>]*>[\s\S]*?close" (case-sensitive).
auto blockFinder(QStringView open, QStringView close)
{
    return [open, close](QStringView t, qsizetype from) -> Match {
        const qsizetype start = findLiteral(t, open, from);
        if (start < 0) return {};
        const qsizetype tagEnd = t.indexOf(u'>', start + open.size());
        if (tagEnd < 0) return {};
        // When no close follows this tag, none follows any later one either.
        const qsizetype closeAt = findLiteral(t, close, tagEnd + 1);
        if (closeAt < 0) return {};
        return {start, closeAt + close.size(), {}};
    };
}

// "<!--[\s\S]*?-->".
Match nextComment(QStringView t, qsizetype from)
{
    const qsizetype start = findLiteral(t, u"<!--", from);
    if (start < 0) return {};
    const qsizetype closeAt = findLiteral(t, u"-->", start + 4);
    if (closeAt < 0) return {};
    return {start, closeAt + 3, {}};
}

// "<(name1|name2|...)[^>]*>" in any case, replaced by `replacement`. Names are letters and
// digits, never '>', so a match ends at the first '>' after its '<'.
QString replaceOpeningTags(const QString& text, std::initializer_list<QStringView> names, QStringView replacement)
{
    return replaceAll(text, [names, replacement](QStringView t, qsizetype from) -> Match {
        for (qsizetype at = t.indexOf(u'<', from); at >= 0; at = t.indexOf(u'<', at + 1)) {
            bool named = false;
            for (QStringView name : names) named = named || namedAt(t, at + 1, name, true);
            if (!named) continue;
            const qsizetype tagEnd = t.indexOf(u'>', at + 1);
            if (tagEnd < 0) return {}; // nor for any later '<'
            return {at, tagEnd + 1, replacement};
        }
        return {};
    });
}

// "</(name1|name2|...)>" in any case, replaced by `replacement`.
QString replaceClosingTags(const QString& text, std::initializer_list<QStringView> names, QStringView replacement)
{
    return replaceAll(text, [names, replacement](QStringView t, qsizetype from) -> Match {
        for (qsizetype at = t.indexOf(u"</", from); at >= 0; at = t.indexOf(u"</", at + 1)) {
            for (QStringView name : names) {
                const qsizetype end = at + 2 + name.size();
                if (namedAt(t, at + 2, name, true) && end < t.size() && t[end] == u'>') return {at, end + 1, replacement};
            }
        }
        return {};
    });
}

// "<[^>]+>", replaced by nothing.
QString removeTags(const QString& text)
{
    return replaceAll(text, [](QStringView t, qsizetype from) -> Match {
        for (qsizetype at = t.indexOf(u'<', from); at >= 0; at = t.indexOf(u'<', at + 1)) {
            if (at + 1 < t.size() && t[at + 1] == u'>') continue; // "<>" is not a tag
            const qsizetype tagEnd = t.indexOf(u'>', at + 1);
            if (tagEnd < 0) return {};
            return {at, tagEnd + 1, {}};
        }
        return {};
    });
}

QString replaceLiteral(const QString& text, QStringView literal, QStringView replacement)
{
    return replaceAll(text, [literal, replacement](QStringView t, qsizetype from) -> Match {
        const qsizetype at = t.indexOf(literal, from);
        if (at < 0) return {};
        return {at, at + literal.size(), replacement};
    });
}

struct Entity {
    QStringView name;
    QStringView text;
};

// After "&amp;", in table order. No replacement holds '&', a letter, a digit, '#' or ';', so no
// replacement can make or break another's match: one scan equals one replacement per entity.
constexpr std::array<Entity, 15> kEntities{{
    {u"&lt;", u"<"},
    {u"&gt;", u">"},
    {u"&quot;", u"\""},
    {u"&#39;", u"'"},
    {u"&apos;", u"'"},
    {u"&nbsp;", u" "},
    {u"&mdash;", u"\u2014"},
    {u"&ndash;", u"\u2013"},
    {u"&laquo;", u"\u00AB"},
    {u"&raquo;", u"\u00BB"},
    {u"&copy;", u"\u00A9"},
    {u"&reg;", u"\u00AE"},
    {u"&trade;", u"\u2122"},
    {u"&hellip;", u"\u2026"},
    {u"&bull;", u"\u2022"},
}};

QString decodeNamedEntities(const QString& text)
{
    // "&amp;" first and on its own, so that "&amp;lt;" becomes "&lt;" and then "<".
    const QString ampersands = replaceLiteral(text, u"&amp;", u"&");
    return replaceAll(ampersands, [](QStringView t, qsizetype from) -> Match {
        for (qsizetype at = t.indexOf(u'&', from); at >= 0; at = t.indexOf(u'&', at + 1))
            for (const Entity& entity : kEntities)
                if (namedAt(t, at, entity.name, false)) return {at, at + entity.name.size(), entity.text};
        return {};
    });
}

bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

// The length of the decimal digit (any script, as \d reads) at `at`; 0 when there is none.
qsizetype digitLength(QStringView t, qsizetype at)
{
    const QChar c = t[at];
    if (c.isHighSurrogate() && at + 1 < t.size() && t[at + 1].isLowSurrogate())
        return QChar::isDigit(QChar::surrogateToUcs4(c, t[at + 1])) ? 2 : 0;
    return c.isDigit() ? 1 : 0;
}

// "&#x([0-9a-fA-F]+);" then "&#(\d+);", each replaced by nothing.
QString dropNumericReferences(const QString& text)
{
    const QString withoutHex = replaceAll(text, [](QStringView t, qsizetype from) -> Match {
        for (qsizetype at = t.indexOf(u"&#x", from); at >= 0; at = t.indexOf(u"&#x", at + 1)) {
            qsizetype end = at + 3;
            while (end < t.size() && isHexDigit(t[end])) ++end;
            if (end > at + 3 && end < t.size() && t[end] == u';') return {at, end + 1, {}};
        }
        return {};
    });
    return replaceAll(withoutHex, [](QStringView t, qsizetype from) -> Match {
        for (qsizetype at = t.indexOf(u"&#", from); at >= 0; at = t.indexOf(u"&#", at + 1)) {
            qsizetype end = at + 2;
            while (end < t.size()) {
                const qsizetype length = digitLength(t, end);
                if (length == 0) break;
                end += length;
            }
            if (end > at + 2 && end < t.size() && t[end] == u';') return {at, end + 1, {}};
        }
        return {};
    });
}

// "[ \t]+" to one blank; a lone blank is left as it is.
QString collapseBlanks(const QString& text)
{
    return replaceAll(text, [](QStringView t, qsizetype from) -> Match {
        for (qsizetype at = from; at < t.size(); ++at) {
            if (t[at] != u' ' && t[at] != u'\t') continue;
            qsizetype end = at + 1;
            while (end < t.size() && (t[end] == u' ' || t[end] == u'\t')) ++end;
            if (end - at > 1 || t[at] == u'\t') return {at, end, u" "};
            at = end - 1;
        }
        return {};
    });
}

// "\n{3,}" to two line feeds.
QString collapseEmptyLines(const QString& text)
{
    return replaceAll(text, [](QStringView t, qsizetype from) -> Match {
        for (qsizetype at = t.indexOf(u'\n', from); at >= 0; at = t.indexOf(u'\n', at + 1)) {
            qsizetype end = at + 1;
            while (end < t.size() && t[end] == u'\n') ++end;
            if (end - at >= 3) return {at, end, u"\n\n"};
            at = end - 1;
        }
        return {};
    });
}

QString trimmed(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text[start].isSpace()) ++start;
    while (end > start && text[end - 1].isSpace()) --end;
    return start == 0 && end == text.size() ? text : text.sliced(start, end - start);
}

// Steps 1 to 4, each in place and in order: their matches can overlap and nest, and removing one
// block can join the text around it into the start of another.
QString removeScriptsStylesAndComments(const QString& html)
{
    QString text = html;
    removeAllInPlace(text, blockFinder(u"<script", u"</script>"));
    removeAllInPlace(text, blockFinder(u"<style", u"</style>"));
    removeAllInPlace(text, blockFinder(u"<noscript", u"</noscript>"));
    removeAllInPlace(text, nextComment);
    return text;
}

constexpr std::array<QStringView, 6> kHeadingNames{u"h1", u"h2", u"h3", u"h4", u"h5", u"h6"};
constexpr std::array<QStringView, 6> kHeadingOpenings{u"\n# ", u"\n## ", u"\n### ", u"\n#### ", u"\n#### ", u"\n#### "};

// Steps 5 to 9 as written: one whole-text replacement after another.
QString convertTagsStepByStep(QString text)
{
    for (size_t level = 0; level < kHeadingNames.size(); ++level) {
        text = replaceOpeningTags(text, {kHeadingNames[level]}, kHeadingOpenings[level]);
        text = replaceClosingTags(text, {kHeadingNames[level]}, u"\n");
    }
    text = replaceOpeningTags(text, {u"li"}, u"\n- ");
    text = replaceOpeningTags(text, {u"p", u"div", u"section", u"article", u"main", u"blockquote", u"tr", u"br", u"hr"},
                              u"\n");
    text = replaceClosingTags(text, {u"p", u"div", u"section", u"article", u"main", u"blockquote"}, u"\n");
    return removeTags(text);
}

// Steps 10 to 14 as written.
QString convertReferencesAndSpacingStepByStep(const QString& text)
{
    QString result = decodeNamedEntities(text);
    result = dropNumericReferences(result);
    result = collapseBlanks(result);
    result = collapseEmptyLines(result);
    return trimmed(result);
}

// ---- Steps 5 to 9 in one scan.
//
// Every match of steps 5 to 9 runs from a '<' to the first '>' after it (a closing tag is such a
// stretch too), and no replacement holds '<' or '>'. When no '<' lies between another '<' and the
// first '>' after it, these stretches cannot overlap, replacing one leaves every other as it was,
// so each is replaced by the first step that matches it, whatever the order of the steps. Otherwise
// ("a < b <p>") a replacement can change where a '>' is found, and the steps run one by one.

// The unit as a case-insensitive match compares it with a lower-case ASCII letter.
char16_t folded(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 128) return u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u;
    return c.toCaseFolded().unicode(); // e.g. U+017F compares as 's'
}

bool startsWithName(QStringView text, QStringView name)
{
    if (text.size() < name.size()) return false;
    for (qsizetype i = 0; i < name.size(); ++i)
        if (folded(text[i]) != name[i].unicode()) return false;
    return true;
}

bool isName(QStringView text, QStringView name)
{
    return text.size() == name.size() && startsWithName(text, name);
}

// What steps 5 to 9 make of the tag `tag` ("<...>", no other '<' or '>' inside, at least 3 units).
QStringView tagReplacement(QStringView tag)
{
    static constexpr std::array<QStringView, 9> kBlockOpenings{u"p",   u"div", u"section", u"article", u"main",
                                                                u"blockquote", u"tr", u"br", u"hr"};
    static constexpr std::array<QStringView, 6> kBlockClosings{u"p", u"div", u"section", u"article", u"main",
                                                                u"blockquote"};
    const bool closing = tag[1] == u'/';
    const QStringView name = closing ? tag.sliced(2, tag.size() - 3) : tag.sliced(1, tag.size() - 2);
    if (name.isEmpty()) return {};
    // Only names that begin with the tag's first letter can match it.
    const char16_t first = folded(name[0]);
    if (closing) {
        for (QStringView heading : kHeadingNames)
            if (first == heading[0] && isName(name, heading)) return u"\n";
        for (QStringView block : kBlockClosings)
            if (first == block[0] && isName(name, block)) return u"\n";
        return {};
    }
    for (size_t level = 0; level < kHeadingNames.size(); ++level)
        if (first == u'h' && startsWithName(name, kHeadingNames[level])) return kHeadingOpenings[level];
    if (first == u'l' && startsWithName(name, u"li")) return u"\n- ";
    for (QStringView block : kBlockOpenings)
        if (first == block[0] && startsWithName(name, block)) return u"\n";
    return {};
}

// The text after steps 5 to 9; none when the single scan does not apply.
std::optional<QString> convertTagsInOneScan(QStringView in)
{
    qsizetype lt = in.indexOf(u'<');
    if (lt < 0) return std::nullopt; // nothing to do: the caller keeps its text
    // A tag of four units can become six ("<h4>" -> "\n#### ").
    QString out(in.size() + in.size() / 2 + 1, Qt::Uninitialized);
    QChar* const begin = out.data();
    QChar* write = begin;
    const auto put = [&](QStringView part) {
        std::copy(part.begin(), part.end(), write);
        write += part.size();
    };
    qsizetype copied = 0;
    while (lt >= 0) {
        const qsizetype gt = in.indexOf(u'>', lt + 1);
        if (gt < 0) break; // no tag from here on
        const qsizetype nextLt = in.indexOf(u'<', lt + 1);
        if (nextLt >= 0 && nextLt < gt) return std::nullopt;
        put(in.sliced(copied, lt - copied));
        if (gt == lt + 1)
            put(u"<>"); // not a tag
        else
            put(tagReplacement(in.sliced(lt, gt + 1 - lt)));
        copied = gt + 1;
        lt = nextLt;
    }
    put(in.sliced(copied));
    out.resize(write - begin);
    return out;
}

// ---- Steps 10 to 14 in one scan.
//
// Each of the reference steps replaces what follows an '&': "&amp;" gives an '&' that the later
// steps read like any other; no named replacement holds '&', '#', ';', a letter or a digit, so it
// can neither make nor break a numeric reference. Only dropping a hexadecimal reference joins two
// stretches that the decimal step reads next; when what precedes the join could begin a decimal
// reference ('&', '#' or a digit), the steps run one by one. Blanks and line feeds are collapsed
// as the stream goes by, and the ends trimmed.

// The length of the named reference (without its '&') at `at`, and its text; 0 when there is none.
std::pair<qsizetype, QStringView> namedReferenceAt(QStringView t, qsizetype at)
{
    static const std::array<Entity, 15> kNames = [] {
        std::array<Entity, 15> names{};
        for (size_t i = 0; i < kEntities.size(); ++i)
            names[i] = {kEntities[i].name.sliced(1), kEntities[i].text};
        return names;
    }();
    if (at >= t.size()) return {0, {}};
    for (const Entity& entity : kNames)
        if (entity.name[0] == t[at] && t.sliced(at).startsWith(entity.name)) return {entity.name.size(), entity.text};
    return {0, {}};
}

// The end of "#x[0-9a-fA-F]+;" at `at`; -1 when there is none.
qsizetype hexReferenceEnd(QStringView t, qsizetype at)
{
    if (t.size() - at < 4 || t[at] != u'#' || t[at + 1] != u'x') return -1;
    qsizetype end = at + 2;
    while (end < t.size() && isHexDigit(t[end])) ++end;
    return end > at + 2 && end < t.size() && t[end] == u';' ? end + 1 : -1;
}

// The end of "#\d+;" at `at`; -1 when there is none.
qsizetype decimalReferenceEnd(QStringView t, qsizetype at)
{
    if (t.size() - at < 3 || t[at] != u'#') return -1;
    qsizetype end = at + 1;
    while (end < t.size()) {
        const qsizetype length = digitLength(t, end);
        if (length == 0) break;
        end += length;
    }
    return end > at + 1 && end < t.size() && t[end] == u';' ? end + 1 : -1;
}

// Units that steps 10 to 14 pass on unchanged wherever they stand: not '&', blank, tab, line
// feed, nor other white space that trimming would take at an end.
bool isPlainUnit(char16_t u)
{
    return u > u' ' && u != u'&' && (u < 0x80 || !QChar::isSpace(u));
}

// Steps 12 to 14 on the stream of units that steps 10 and 11 put out.
class SpacingWriter {
public:
    explicit SpacingWriter(QChar* out) : begin_(out), write_(out) {}

    void put(char16_t u)
    {
        if (u == u' ' || u == u'\t') {
            if (inBlanks_) return;
            inBlanks_ = true;
            lineFeeds_ = 0;
            u = u' ';
        } else if (u == u'\n') {
            inBlanks_ = false;
            if (++lineFeeds_ > 2) return;
        } else {
            inBlanks_ = false;
            lineFeeds_ = 0;
        }
        if (write_ == begin_ && QChar::isSpace(u)) return; // leading white space is trimmed
        *write_++ = QChar(u);
    }

    // A run of plain units.
    void putPlain(QStringView run)
    {
        inBlanks_ = false;
        lineFeeds_ = 0;
        // Writing in place, the write position never passes the read one.
        if (write_ != run.data()) std::memmove(write_, run.data(), size_t(run.size()) * sizeof(QChar));
        write_ += run.size();
    }

    // Written length with trailing white space trimmed.
    qsizetype finish()
    {
        while (write_ != begin_ && write_[-1].isSpace()) --write_;
        return write_ - begin_;
    }

private:
    QChar* begin_;
    QChar* write_;
    bool inBlanks_ = false;
    int lineFeeds_ = 0;
};

// Converts `in` into `out` (room for in.size() units; `out` may be `in` itself: nothing is
// written ahead of what has been read). Returns the length, or -1 when the steps must run one by one.
qsizetype convertReferencesAndSpacingInOneScan(QStringView in, QChar* out)
{
    SpacingWriter writer(out);
    // The last unit of the hexadecimal step's output, which the decimal step reads next.
    char16_t last = 0;
    const auto push = [&](char16_t u) {
        writer.put(u);
        last = u;
    };
    const char16_t* const units = in.utf16();
    const qsizetype n = in.size();
    qsizetype i = 0;
    while (i < n) {
        const char16_t u = units[i];
        if (isPlainUnit(u)) {
            qsizetype end = i + 1;
            while (end < n && isPlainUnit(units[end])) ++end;
            writer.putPlain(in.sliced(i, end - i));
            last = units[end - 1];
            i = end;
            continue;
        }
        if (u != u'&') {
            push(u);
            ++i;
            continue;
        }
        // The '&' (from "&amp;" or as written) and what follows it in the later steps' input.
        const qsizetype rest = in.sliced(i).startsWith(u"&amp;") ? i + 5 : i + 1;
        if (const auto [length, replacement] = namedReferenceAt(in, rest); length > 0) {
            for (QChar c : replacement) push(c.unicode());
            i = rest + length;
        } else if (const qsizetype hexEnd = hexReferenceEnd(in, rest); hexEnd >= 0) {
            if (last == u'&' || last == u'#' || QChar::isDigit(last) || QChar::isSurrogate(last)) return -1;
            i = hexEnd;
        } else if (const qsizetype decimalEnd = decimalReferenceEnd(in, rest); decimalEnd >= 0) {
            last = u';';
            i = decimalEnd;
        } else {
            push(u'&');
            i = rest;
        }
    }
    return writer.finish();
}

} // namespace

QString stripHTMLStepByStep(const QString& html)
{
    return convertReferencesAndSpacingStepByStep(convertTagsStepByStep(removeScriptsStylesAndComments(html)));
}

QString stripHTML(const QString& html)
{
    const QString withoutBlocks = removeScriptsStylesAndComments(html);
    std::optional<QString> tagged = convertTagsInOneScan(withoutBlocks);
    if (!tagged)
        tagged = withoutBlocks.contains(u'<') ? convertTagsStepByStep(withoutBlocks) : withoutBlocks;
    QString text = std::move(*tagged);
    if (text.contains(u"#x")) {
        // A hexadecimal reference may join two stretches: write apart, so the steps can still run
        // one by one on the text. Every such reference holds "#x" ("&#x" written, or "&amp;#x"),
        // and no named replacement makes one.
        QString out(text.size(), Qt::Uninitialized);
        const qsizetype length = convertReferencesAndSpacingInOneScan(text, out.data());
        if (length < 0) return convertReferencesAndSpacingStepByStep(text);
        out.resize(length);
        return out;
    }
    const qsizetype size = text.size();
    QChar* data = text.data();
    // Without a hexadecimal reference the scan never asks for the steps one by one.
    const qsizetype length = convertReferencesAndSpacingInOneScan(QStringView(data, size), data);
    Q_ASSERT(length >= 0);
    text.resize(length);
    // The tags' text is often a small part of a page: give back the room the markup took.
    if (text.capacity() > 2 * text.size() + 1024) text.squeeze();
    return text;
}

} // namespace lq
