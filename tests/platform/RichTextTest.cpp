/*
 * Checks the rich text readers against plain text: RTF written by rtfDocument must read back
 * unchanged through plainTextFromRtf, RTF in the shapes word processors write must yield its
 * visible text, and HTML must yield what a browser shows. Both readers give no value for input
 * they refuse, as the last check of each test shows.
 */
#include "platform/RichText.h"

#include <gtest/gtest.h>

namespace lq::richtext {
namespace {

TEST(RichTextTest, RtfDocumentsReadBackAsTheirPlainText)
{
    // Braces and backslashes are RTF syntax, and the last string mixes a precomposed and a
    // combining accent with an emoji sequence outside the Basic Multilingual Plane, so the
    // escaping must carry surrogate pairs through intact.
    const QString texts[] = {
        QStringLiteral("plain words"),
        QStringLiteral("braces {and} back\\slashes"),
        QStringLiteral("two\nlines\tand a tab"),
        QStringLiteral("Caf\u00E9, e\u0301, \u2014 and \U0001F469\u200D\U0001F469\u200D\U0001F467"),
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(plainTextFromRtf(rtfDocument(text)), text);
    }
}

TEST(RichTextTest, ReadsRtfAsWordProcessorsWriteIt)
{
    struct Case {
        const char* name;
        QByteArray rtf;
        QString expected;
    };
    const Case cases[] = {
        {"font and colour tables are not text",
         "{\\rtf1\\ansi\\ansicpg1252\\cocoartf2761\n{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;}\n{\\colortbl;\\red255\\green255\\blue255;}\n"
         "\\pard\\tx560\\pardirnatural\\partightenfactor0\n\\f0\\fs24 \\cf0 Hello\\par World}",
         QStringLiteral("Hello\nWorld")},
        {"ignorable destinations are skipped", "{\\rtf1{\\*\\generator Riched20;}Text}", QStringLiteral("Text")},
        {"code-page escapes", "{\\rtf1\\ansi caf\\'e9 \\'93quoted\\'94}", QStringLiteral("caf\u00E9 \u201Cquoted\u201D")},
        {"unicode escapes skip their fallback", "{\\rtf1\\uc1\\u8212?dash\\u-10179?\\u-8647?}",
         QStringLiteral("\u2014dash\U0001F639")},
        {"line break by backslash-newline", "{\\rtf1 one\\\ntwo}", QStringLiteral("one\ntwo")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plainTextFromRtf(c.rtf), c.expected);
    }
    EXPECT_FALSE(plainTextFromRtf("just text"));
}

TEST(RichTextTest, ReadsHtmlAsTheTextABrowserWouldShow)
{
    struct Case {
        const char* name;
        QByteArray html;
        QString expected;
    };
    const Case cases[] = {
        {"paragraphs on lines of their own", "<p>First</p><p>Second</p>", QStringLiteral("First\nSecond\n")},
        {"scripts, styles and head are not text",
         "<html><head><title>T</title><style>p{}</style></head><body><script>var x = '<p>';</script><p>Body</p></body></html>",
         QStringLiteral("Body\n")},
        {"white space collapses", "<div>  many \n  spaces </div>", QStringLiteral("many spaces\n")},
        {"entities", "<p>a &amp; b &lt;c&gt; &#8212; &#x1F600; &nbsp;x</p>",
         QStringLiteral("a & b <c> \u2014 \U0001F600 \u00A0x\n")},
        {"line breaks", "one<br>two<br/>three", QStringLiteral("one\ntwo\nthree")},
        {"comments vanish", "a<!-- <p>hidden</p> -->b", QStringLiteral("ab")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plainTextFromHtml(c.html), c.expected);
    }
    // The length 9 makes the array take the bytes as they are; a UTF-8 lead byte followed by a
    // byte that is not a continuation must make the reader refuse the whole input.
    EXPECT_FALSE(plainTextFromHtml(QByteArray("\xC3\x28 broken", 9)));
}

} // namespace
} // namespace lq::richtext
