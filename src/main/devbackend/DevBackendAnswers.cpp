/*
 * Builds the development backend's replies from the request alone, with no stored state, so the
 * same input always gives the same output. markdownAnswer assembles a heading, a quote, a bullet
 * summary, an optional code block and the capture notes from small text helpers. answerPieces cuts
 * a text into pieces for streaming. The registration, transcription and enhancement answers return
 * JSON objects of fixed shape.
 */
#include "main/devbackend/DevBackendAnswers.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace lq::devbackend {

namespace {

QString str(const QJsonObject& body, const char* key)
{
    // A missing or non-string key gives an empty string.
    return body.value(QLatin1String(key)).toString();
}

QString oneLine(const QString& text, int maxLength)
{
    QString line = text.simplified();
    // The result never exceeds maxLength: 100 characters with maxLength 60 become 59 characters
    // plus an ellipsis.
    if (line.size() > maxLength) line = line.left(maxLength - 1) + QChar(0x2026);
    return line;
}

QStringList presentTiers(const QString& context)
{
    QStringList tiers;
    // The TIER1 marker has no closing bracket, so it also matches a tag that carries attributes.
    // Tiers are reported in this list's order, not in the order they appear in the context.
    for (const char* tier : {"[CAPTURE_MAP]", "[TIER1_SELECTION", "[TIER2_VISIBLE]", "[TIER3_OFFSCREEN]", "[CAPTURE_NOTES]"}) {
        if (context.contains(QLatin1String(tier))) {
            // The leading '[' and any trailing ']' are stripped: "[TIER2_VISIBLE]" becomes
            // "TIER2_VISIBLE".
            QString name = QLatin1String(tier).mid(1);
            if (name.endsWith(QLatin1Char(']'))) name.chop(1);
            tiers << name;
        }
    }
    return tiers;
}

QString quoted(const QString& selection)
{
    QStringList lines = selection.split(QLatin1Char('\n'));
    // More than three lines become the first three plus an ellipsis line. Each line is quoted with
    // "> " and cut to 160 characters.
    if (lines.size() > 3) lines = lines.mid(0, 3) << QStringLiteral("…");
    QString out;
    for (const QString& line : lines) out += QStringLiteral("> ") + oneLine(line, 160) + QLatin1Char('\n');
    return out;
}

QString codeBlock(const QString& selection)
{
    QStringList lines = selection.split(QLatin1Char('\n'));
    // Code blocks keep at most 20 lines, with an ellipsis line after them.
    if (lines.size() > 20) lines = lines.mid(0, 20) << QStringLiteral("…");
    return QStringLiteral("```\n") + lines.join(QLatin1Char('\n')) + QStringLiteral("\n```\n");
}

} // namespace

bool looksLikeCode(const QString& text)
{
    // A single match of any alternative is enough: a line starting with a keyword, a line ending
    // in ';', '{' or '}', an arrow, a call followed by a brace, semicolon or colon, or '==' or
    // '!='. So prose containing "==" also counts as code.
    static const QRegularExpression codeSigns(QStringLiteral(
        R"((^|\n)\s*(#include|import |from \S+ import|def |class |fn |func |function |let |const |var |return\b|public |private |struct )|[;{}]\s*($|\n)|=>|->|\w+\([^)]*\)\s*[{;:]|==|!=)"));
    return codeSigns.match(text).hasMatch();
}

QStringList captureNotes(const QString& contextText)
{
    const qsizetype start = contextText.indexOf(QLatin1String("[CAPTURE_NOTES]\n"));
    if (start < 0) return {};
    QStringList notes;
    // 16 is the length of "[CAPTURE_NOTES]\n", so the block starts just after the marker's
    // newline.
    const QString block = contextText.mid(start + 16);
    for (const QString& line : block.split(QLatin1Char('\n'))) {
        // The block ends at the next line starting with '['. Blank lines are skipped.
        if (line.startsWith(QLatin1Char('['))) break;
        if (!line.trimmed().isEmpty()) notes << line;
    }
    return notes;
}

QString markdownAnswer(const QJsonObject& body)
{
    // The page form is chosen by the presence of pageContent alone, whatever mode the body names.
    const bool pageForm = body.contains(QLatin1String("pageContent"));
    const QString question = str(body, "question");
    // A missing or non-string mode counts as "explain".
    const QString mode = pageForm ? QStringLiteral("page") : body.value(QLatin1String("mode")).toString(QStringLiteral("explain"));
    const QString context = pageForm ? str(body, "pageContent") : str(body, "context");
    QString md;

    if (pageForm) {
        QString subject = str(body, "pageTitle");
        // The subject falls back from the title to the URL, then to "this page".
        if (subject.isEmpty()) subject = str(body, "pageUrl");
        if (subject.isEmpty()) subject = QStringLiteral("this page");
        md += QStringLiteral("## About “") + oneLine(subject, 80) + QStringLiteral("”\n\n");
    } else {
        const QString selection = str(body, "selection");
        // Only "ask" gets the answering heading; every other mode is worded as explaining.
        md += QStringLiteral("## ") + (mode == QLatin1String("ask") ? QStringLiteral("Answering about “") : QStringLiteral("Explaining “"))
            + oneLine(selection, 60) + QStringLiteral("”\n\n");
        md += quoted(selection) + QLatin1Char('\n');
    }

    md += QStringLiteral("What the development backend received:\n\n");
    if (pageForm) {
        if (body.contains(QLatin1String("pageUrl"))) md += QStringLiteral("- **Page:** ") + str(body, "pageUrl") + QLatin1Char('\n');
        md += QStringLiteral("- **Extraction:** `") + str(body, "extractionMethod") + QStringLiteral("`\n");
    } else {
        // The count is in UTF-16 units, not in visible characters.
        md += QStringLiteral("- **Selection:** ") + QString::number(str(body, "selection").size()) + QStringLiteral(" characters\n");
        md += QStringLiteral("- **Detailed:** ") + (body.value(QLatin1String("detailed")).toBool() ? QStringLiteral("yes") : QStringLiteral("no")) + QLatin1Char('\n');
    }
    if (!question.isEmpty()) md += QStringLiteral("- **Question:** ") + oneLine(question, 200) + QLatin1Char('\n');
    md += QStringLiteral("- **Mode:** ") + mode + QLatin1Char('\n');
    md += QStringLiteral("- **Model:** `") + str(body, "model") + QStringLiteral("`\n");
    md += QStringLiteral("- **Context:** ") + QString::number(context.size()) + QStringLiteral(" characters (") + str(body, "contextFormat")
        + QStringLiteral("): ") + presentTiers(context).join(QStringLiteral(", ")) + QLatin1Char('\n');

    // The code check applies only to the selection form, never to the page form.
    if (!pageForm && looksLikeCode(str(body, "selection"))) {
        md += QStringLiteral("\nThe selection looks like code:\n\n") + codeBlock(str(body, "selection"));
    }

    md += QStringLiteral("\n### Capture notes\n\n");
    const QStringList notes = captureNotes(context);
    if (notes.isEmpty()) md += QStringLiteral("- None reported.\n");
    // Notes already written as "- " bullets are kept as they are; others get the prefix.
    for (const QString& note : notes) md += (note.startsWith(QLatin1String("- ")) ? note : QStringLiteral("- ") + note) + QLatin1Char('\n');
    return md;
}

QStringList answerPieces(const QString& text, int size)
{
    QStringList pieces;
    qsizetype start = 0;
    while (start < text.size()) {
        // max(1, size) keeps the loop moving when size is zero or negative. With size 3 on "ab😀c",
        // end lands on the emoji's low surrogate and moves one unit further, giving "ab😀" and then
        // "c".
        qsizetype end = std::min(text.size(), start + std::max(1, size));
        if (end < text.size() && text.at(end).isLowSurrogate()) ++end;
        pieces << text.mid(start, end - start);
        start = end;
    }
    return pieces;
}

QJsonObject registrationAnswer(const QString& deviceToken)
{
    // The hex SHA-256 digest has 64 characters. The id takes characters 0 to 11 and the token
    // characters 12 to 35, so one device token always maps to the same account.
    const QByteArray digest = QCryptographicHash::hash(deviceToken.toUtf8(), QCryptographicHash::Sha256).toHex();
    const QJsonObject user{{QStringLiteral("id"), QStringLiteral("dev-user-") + QString::fromLatin1(digest.left(12))}};
    return {{QStringLiteral("user"), user}, {QStringLiteral("token"), QStringLiteral("dev-session-") + QString::fromLatin1(digest.mid(12, 24))}};
}

QJsonObject transcriptionAnswer(qsizetype byteCount)
{
    return {{QStringLiteral("text"), QStringLiteral("this is the development transcript of %1 bytes of audio").arg(byteCount)},
            {QStringLiteral("language"), QStringLiteral("en")}};
}

QJsonObject enhancementAnswer(const QString& text, const QString& language)
{
    QString tidy = text.simplified();
    if (!tidy.isEmpty()) {
        // "  hello   world " becomes "Hello world.". A text already ending in '.', '?' or '!' gets
        // no extra full stop, and an empty text stays empty.
        tidy[0] = tidy.at(0).toUpper();
        if (!tidy.endsWith(QLatin1Char('.')) && !tidy.endsWith(QLatin1Char('?')) && !tidy.endsWith(QLatin1Char('!'))) tidy += QLatin1Char('.');
    }
    return {{QStringLiteral("text"), tidy}, {QStringLiteral("language"), language}};
}

} // namespace lq::devbackend
