// libFuzzer target for stripHTML: any bytes (read as UTF-8, invalid sequences replaced) convert
// without crash and in time linear in their size (the runner's per-input time-out catches a
// quadratic case), into text with the conversion's own shape. Inputs of plain ASCII up to 1 KB
// are also converted by the literal regular expressions of the conversion (std::regex, fine at
// that size) and must give the same text.
#include "context/browser/StripHTML.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>

namespace {

void check(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "stripHTML invariant violated: %s\n", what);
        std::abort();
    }
}

std::string replaceRegex(const std::string& text, const std::string& pattern, const std::string& replacement, bool anyCase)
{
    // Compiled once per pattern: compiling dominates the run time on small inputs.
    static std::map<std::string, std::regex> compiled;
    auto found = compiled.find(pattern);
    if (found == compiled.end()) {
        auto flags = std::regex::ECMAScript;
        if (anyCase) flags |= std::regex::icase;
        found = compiled.emplace(pattern, std::regex(pattern, flags)).first;
    }
    return std::regex_replace(text, found->second, replacement);
}

std::string replaceLiteral(std::string text, const std::string& from, const std::string& to)
{
    std::string out;
    std::size_t at = 0;
    for (std::size_t found; (found = text.find(from, at)) != std::string::npos; at = found + from.size())
        out += text.substr(at, found - at) + to;
    return out + text.substr(at);
}

std::string reference(std::string text)
{
    text = replaceRegex(text, "<script[^>]*>[\\s\\S]*?</script>", "", false);
    text = replaceRegex(text, "<style[^>]*>[\\s\\S]*?</style>", "", false);
    text = replaceRegex(text, "<noscript[^>]*>[\\s\\S]*?</noscript>", "", false);
    text = replaceRegex(text, "<!--[\\s\\S]*?-->", "", false);
    for (int level = 1; level <= 6; ++level) {
        const std::string n = std::to_string(level);
        text = replaceRegex(text, "<h" + n + "[^>]*>", "\n" + std::string(std::min(level, 4), '#') + " ", true);
        text = replaceRegex(text, "</h" + n + ">", "\n", true);
    }
    text = replaceRegex(text, "<li[^>]*>", "\n- ", true);
    text = replaceRegex(text, "<(p|div|section|article|main|blockquote|tr|br|hr)[^>]*>", "\n", true);
    text = replaceRegex(text, "</(p|div|section|article|main|blockquote)>", "\n", true);
    text = replaceRegex(text, "<[^>]+>", "", false);
    const char* const entities[][2] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&apos;", "'"},
        {"&nbsp;", " "}, {"&mdash;", "\u2014"}, {"&ndash;", "\u2013"}, {"&laquo;", "\u00ab"}, {"&raquo;", "\u00bb"},
        {"&copy;", "\u00a9"}, {"&reg;", "\u00ae"}, {"&trade;", "\u2122"}, {"&hellip;", "\u2026"}, {"&bull;", "\u2022"},
    };
    for (const auto& entity : entities) text = replaceLiteral(text, entity[0], entity[1]);
    text = replaceRegex(text, "&#x([0-9a-fA-F]+);", "", false);
    text = replaceRegex(text, "&#(\\d+);", "", false);
    text = replaceRegex(text, "[ \\t]+", " ", false);
    text = replaceRegex(text, "\\n{3,}", "\n\n", false);
    const char* const space = " \t\n\r\v\f";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = lq::stripHTML(QString::fromUtf8(bytes));
    check(!text.contains(QLatin1String("\n\n\n")), "no three line feeds in a row");
    check(!text.contains(QLatin1String("  ")) && !text.contains(u'\t'), "blanks collapsed");
    check(text.isEmpty() || (!text.front().isSpace() && !text.back().isSpace()), "trimmed");

    bool plain = size <= 1024;
    for (size_t i = 0; plain && i < size; ++i) plain = data[i] >= 0x01 && data[i] < 0x80;
    if (plain) check(text == QString::fromUtf8(reference(bytes.toStdString())), "same text as the regular expressions");
    return 0;
}
