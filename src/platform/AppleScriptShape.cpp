/*
 * Turns an AppleScript source into an AppleScriptShape in three passes. First it matches the whole
 * source against the block form, then against the one-line form, to get the bundle identifier and
 * the trimmed command. Next it compares the command with a fixed table of tab reads. Last it
 * checks the two JavaScript prefixes, whose literal goes through stringLiteral and then
 * unescapeString. The regexes and tables are function statics built on first call and only read
 * after that.
 */
#include "platform/AppleScriptShape.h"

#include <QRegularExpression>

namespace lq {

namespace {

// The contents of a double-quoted string literal that makes up the whole of `literal`, unescaped;
// none when it is not one.
std::optional<QString> stringLiteral(QStringView literal)
{
    // Whitespace around the quotes is allowed, and the literal needs at least two characters, so a
    // lone `"` fails.
    literal = literal.trimmed();
    if (literal.size() < 2 || literal.front() != QLatin1Char('"') || literal.back() != QLatin1Char('"'))
        return std::nullopt;
    const QStringView inner = literal.mid(1, literal.size() - 2);
    // Each backslash skips the character after it, so an unescaped quote inside means two
    // literals, as in `"a" & "b"`, which is rejected.
    for (qsizetype i = 0; i < inner.size(); ++i) {
        if (inner[i] == QLatin1Char('\\'))
            ++i;
        else if (inner[i] == QLatin1Char('"'))
            return std::nullopt;
    }
    // The scan above cannot catch an inner text ending in `a\`, since its last backslash just
    // steps past the end. A run of 1 rejects it; `a\\` (run 2) passes.
    if (!inner.isEmpty() && inner.back() == QLatin1Char('\\')) {
        // An odd run of trailing backslashes escapes the closing quote.
        qsizetype run = 0;
        for (qsizetype i = inner.size() - 1; i >= 0 && inner[i] == QLatin1Char('\\'); --i)
            ++run;
        if (run % 2 == 1)
            return std::nullopt;
    }
    return AppleScriptShape::unescapeString(inner);
}

} // namespace

QString AppleScriptShape::unescapeString(QStringView literal)
{
    QString out;
    out.reserve(literal.size());
    for (qsizetype i = 0; i < literal.size(); ++i) {
        const QChar c = literal[i];
        // A backslash with nothing after it is kept as written.
        if (c != QLatin1Char('\\') || i + 1 >= literal.size()) {
            out.append(c);
            continue;
        }
        const QChar next = literal[++i];
        switch (next.unicode()) {
        case '\\': out.append(QLatin1Char('\\')); break;
        case '"': out.append(QLatin1Char('"')); break;
        case 'n': out.append(QLatin1Char('\n')); break;
        case 'r': out.append(QLatin1Char('\r')); break;
        case 't': out.append(QLatin1Char('\t')); break;
        // Unknown escapes keep both characters, so `\x` stays `\x`.
        default:
            out.append(QLatin1Char('\\'));
            out.append(next);
        }
    }
    return out;
}

std::optional<AppleScriptShape> AppleScriptShape::parse(const QString& source)
{
    static const QRegularExpression oneLine(QStringLiteral(R"re(^tell application id "([^"]*)" to (.+)$)re"));
    static const QRegularExpression block(QStringLiteral(R"re(^tell application id "([^"]*)"\n(.*)\nend tell$)re"),
                                          QRegularExpression::DotMatchesEverythingOption);
    AppleScriptShape shape;
    if (const auto m = block.match(source); m.hasMatch()) {
        shape.bundleIdentifier = m.captured(1);
        shape.commandText = m.captured(2).trimmed();
    } else if (const auto m1 = oneLine.match(source); m1.hasMatch() && !source.contains(QLatin1Char('\n'))) {
        shape.bundleIdentifier = m1.captured(1);
        shape.commandText = m1.captured(2).trimmed();
    } else {
        return std::nullopt;
    }

    // A reference, so setting shape.command below leaves the compared text unchanged.
    const QString& command = shape.commandText;
    static const struct {
        QStringView text;
        Command command;
    } kReads[] = {
        {u"get URL of front document", Command::frontDocumentURL},
        {u"get name of front document", Command::frontDocumentName},
        {u"get URL of active tab of front window", Command::activeTabURL},
        {u"get title of active tab of front window", Command::activeTabTitle},
        {u"get name of front window", Command::frontWindowName},
    };
    // The comparison is exact and case-sensitive, and it runs only after trimming.
    for (const auto& read : kReads) {
        if (command == read.text) {
            shape.command = read.command;
            return shape;
        }
    }

    static const QString safariPrefix = QStringLiteral("do JavaScript ");
    static const QString safariSuffix = QStringLiteral(" in front document");
    static const QString chromePrefix = QStringLiteral("execute front window's active tab javascript ");
    std::optional<QString> javaScript;
    // The literal sits between prefix and suffix: `do JavaScript "1+1" in front document` gives
    // `"1+1"`, then `1+1`.
    if (command.startsWith(safariPrefix) && command.endsWith(safariSuffix)) {
        shape.command = Command::doJavaScript;
        javaScript = stringLiteral(
            QStringView(command).mid(safariPrefix.size(), command.size() - safariPrefix.size() - safariSuffix.size()));
    } else if (command.startsWith(chromePrefix)) {
        shape.command = Command::executeJavaScript;
        javaScript = stringLiteral(QStringView(command).mid(chromePrefix.size()));
    } else {
        shape.command = Command::other;
        return shape;
    }
    // A malformed literal rejects the whole source rather than becoming Command::other.
    if (!javaScript)
        return std::nullopt;
    shape.javaScript = std::move(*javaScript);
    return shape;
}

} // namespace lq
