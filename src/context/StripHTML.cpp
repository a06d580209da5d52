#include "context/StripHTML.h"

#include <QStringView>

#include <array>
#include <initializer_list>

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

// "<open[^>]*>[\s\S]*?close" (case-sensitive), replaced by nothing.
QString removeBlocks(const QString& text, QStringView open, QStringView close)
{
    return replaceAll(text, [open, close](QStringView t, qsizetype from) -> Match {
        const qsizetype start = t.indexOf(open, from);
        if (start < 0) return {};
        const qsizetype tagEnd = t.indexOf(u'>', start + open.size());
        if (tagEnd < 0) return {};
        // When no close follows this tag, none follows any later one either.
        const qsizetype closeAt = t.indexOf(close, tagEnd + 1);
        if (closeAt < 0) return {};
        return {start, closeAt + close.size(), {}};
    });
}

// "<!--[\s\S]*?-->", replaced by nothing.
QString removeComments(const QString& text)
{
    return replaceAll(text, [](QStringView t, qsizetype from) -> Match {
        const qsizetype start = t.indexOf(u"<!--", from);
        if (start < 0) return {};
        const qsizetype closeAt = t.indexOf(u"-->", start + 4);
        if (closeAt < 0) return {};
        return {start, closeAt + 3, {}};
    });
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

} // namespace

QString stripHTML(const QString& html)
{
    QString text = removeBlocks(html, u"<script", u"</script>");
    text = removeBlocks(text, u"<style", u"</style>");
    text = removeBlocks(text, u"<noscript", u"</noscript>");
    text = removeComments(text);
    static constexpr std::array<std::pair<QStringView, QStringView>, 6> kHeadings{{
        {u"h1", u"\n# "}, {u"h2", u"\n## "}, {u"h3", u"\n### "}, {u"h4", u"\n#### "}, {u"h5", u"\n#### "}, {u"h6", u"\n#### "},
    }};
    for (const auto& [name, opening] : kHeadings) {
        text = replaceOpeningTags(text, {name}, opening);
        text = replaceClosingTags(text, {name}, u"\n");
    }
    text = replaceOpeningTags(text, {u"li"}, u"\n- ");
    text = replaceOpeningTags(text, {u"p", u"div", u"section", u"article", u"main", u"blockquote", u"tr", u"br", u"hr"},
                              u"\n");
    text = replaceClosingTags(text, {u"p", u"div", u"section", u"article", u"main", u"blockquote"}, u"\n");
    text = removeTags(text);
    text = decodeNamedEntities(text);
    text = dropNumericReferences(text);
    text = collapseBlanks(text);
    text = collapseEmptyLines(text);
    return trimmed(text);
}

} // namespace lq
