// The development backend's built-in answers: what the demo shows comes from what was sent.

#include "main/devbackend/DevBackendAnswers.h"

#include <gtest/gtest.h>

namespace lq::devbackend {
namespace {

// The context is in the tiered format: three bracketed section headers, the last of which holds
// the capture notes as dash lines. The explain answer is expected to list the header names in
// order and to repeat the notes.
const QString kContext = QStringLiteral("[CAPTURE_MAP]\nmap\n\n[TIER1_SELECTION app=\"Xcode\"]\nsel\n\n[CAPTURE_NOTES]\n"
                                        "- Screen text recognition failed for at least one visible window.\n- Second note.");

TEST(DevBackendAnswersTest, ExplainAnswerShowsSelectionCodeAndCaptureNotes)
{
    // The body carries detailed false and a contextFormat; only the selection, model, context
    // headers and notes are checked in the answer.
    const QJsonObject body{{"selection", "for (int i = 0; i < n; ++i) {\n    total += i;\n}"},
                           {"model", "gpt-5.4-mini"}, {"detailed", false}, {"context", kContext},
                           {"contextFormat", "tiered-v1"}};
    const QString answer = markdownAnswer(body);
    // The heading quotes the selection with its line break and indentation collapsed to single
    // spaces, while the fenced block further down keeps the selection exactly.
    EXPECT_TRUE(answer.startsWith(QStringLiteral("## Explaining “for (int i = 0; i < n; ++i) { total += i; }”")));
    EXPECT_TRUE(answer.contains(QStringLiteral("```\nfor (int i = 0; i < n; ++i) {\n    total += i;\n}\n```")));
    EXPECT_TRUE(answer.contains(QStringLiteral("- **Model:** `gpt-5.4-mini`")));
    EXPECT_TRUE(answer.contains(QStringLiteral("CAPTURE_MAP, TIER1_SELECTION, CAPTURE_NOTES")));
    EXPECT_TRUE(answer.contains(QStringLiteral("### Capture notes\n\n- Screen text recognition failed for at least one visible window.\n- Second note.\n")));
    // A second call with the same body gives identical text, so the answer depends only on the
    // request.
    EXPECT_EQ(markdownAnswer(body), answer); // deterministic
}

TEST(DevBackendAnswersTest, PageAndAskAnswersNameTheirSubject)
{
    // The page request has no selection; the answer is titled after pageTitle and has no code
    // fence, and empty capture notes show as "None reported."
    const QString page = markdownAnswer({{"pageContent", "[CAPTURE_MAP]\nx"}, {"question", "What is it?"}, {"mode", "page"},
                                         {"pageTitle", "Alpha decay"}, {"extractionMethod", "js_injection"}});
    EXPECT_TRUE(page.startsWith(QStringLiteral("## About “Alpha decay”")));
    EXPECT_TRUE(page.contains(QStringLiteral("- **Question:** What is it?")));
    EXPECT_TRUE(page.contains(QStringLiteral("- None reported.")));
    EXPECT_FALSE(page.contains(QStringLiteral("```")));

    const QString ask = markdownAnswer({{"selection", "Tunnelling lets particles cross barriers."}, {"mode", "ask"}, {"question", "Why?"}});
    EXPECT_TRUE(ask.startsWith(QStringLiteral("## Answering about “Tunnelling")));
    EXPECT_FALSE(ask.contains(QStringLiteral("```")));
}

TEST(DevBackendAnswersTest, PiecesNeverSplitASurrogatePair)
{
    // Each emoji takes two UTF-16 units. With a piece size of 3, a plain split would end a piece
    // on a high surrogate. The pieces must rejoin to the exact text, and none may end on a high
    // surrogate.
    const QString text = QStringLiteral("ab😀cd😀😀e");
    const QStringList pieces = answerPieces(text, 3);
    EXPECT_EQ(pieces.join(QString()), text);
    for (const QString& piece : pieces) EXPECT_FALSE(piece.back().isHighSurrogate()) << piece.toStdString();
}

} // namespace
} // namespace lq::devbackend
