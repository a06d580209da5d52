#include "context/browser/StripHTML.h"

#include <gtest/gtest.h>

#include <array>
#include <random>

namespace lq {
namespace {

TEST(StripHTMLTest, ReplacementsInTheirOrder)
{
    const struct {
        const char16_t* html;
        const char16_t* text;
    } cases[] = {
        // Entities: "&amp;" first, so an escaped entity is decoded twice.
        {u"1 &amp;lt; 2", u"1 < 2"},
        {u"&amp;amp;", u"&amp;"},
        {u"&lt;b&gt;bold&lt;/b&gt;", u"<b>bold</b>"}, // decoded after the tags went: stays text
        {u"x &copy; &reg; &trade; &hellip; &bull; &mdash; &ndash; &laquo;q&raquo; &quot;&apos;&nbsp;y",
         u"x \u00a9 \u00ae \u2122 \u2026 \u2022 \u2014 \u2013 \u00abq\u00bb \"' y"},
        // Numeric references vanish, except the apostrophe's, which is in the table.
        {u"a&#169;b&#x41;c&#X41;d&#39;e&#12x;f", u"abc&#X41;d'e&#12x;f"},
        // Scripts, styles and comments only in lower case; in upper case the tags go, the code stays.
        {u"<script type=\"a\">var x;</script>a<style>p{}</style>b<noscript>n</noscript>c<!-- note -->d", u"abcd"},
        {u"<SCRIPT>var x;</SCRIPT>text", u"var x;text"},
        {u"<script>a</script>b<script>never closed", u"bnever closed"},
        {u"<!-->z-->w", u"w"},
        // Headings, list items and blocks, in any case.
        {u"<h2>Title</h2>", u"## Title"},
        {u"<H6 class=x>Small", u"#### Small"},
        {u"<h1>A</h1><h3>B</H3>", u"# A\n\n### B"},
        {u"<h2 <h1>>tail", u"## tail"},
        {u"<ul><li>one</li><LI class=a>two</ul>", u"- one\n- two"},
        {u"<p>a</p><p>b</p>", u"a\n\nb"},
        {u"<DIV>a</DIV><Br>b<hr/>c", u"a\n\nb\nc"},
        {u"<pre>code</pre>", u"code"},
        // What is not a tag stays.
        {u"a <> b < c", u"a <> b < c"},
        // Blanks, empty lines and the ends.
        {u"a \t  b\t\tc", u"a b c"},
        {u"a\n\n\n\n\nb\n\nc", u"a\n\nb\n\nc"},
        {u"  \n\t x \u00a0\n ", u"x"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        const QString html = QString::fromUtf16(c.html);
        EXPECT_EQ(stripHTML(html), QString::fromUtf16(c.text)) << html.toStdString();
    }
}

// The single scans apply only where the order of the steps cannot matter; where it can, the
// conversion must still give what the steps give one after another.
TEST(StripHTMLTest, OrderSensitiveTextGivesTheStepByStepResult)
{
    const struct {
        const char16_t* html;
        const char16_t* text;
    } cases[] = {
        // Dropping a hexadecimal reference joins the two halves of a decimal one.
        {u"&#1&#x41;2;z", u"z"},
        {u"&&#x41;#65;z", u"z"},
        {u"&#x&#x41;41;z", u"&#x41;z"}, // the hexadecimal step does not look back
        // "&amp;" gives an '&' that the later steps read.
        {u"&amp;#x41;z&amp;#65;y", u"zy"},
        {u"&amp;&lt;", u"&<"},
        {u"1&amp;#x41;2", u"12"}, // the joined reference follows a digit
        // A '<' before another tag: the inner tag's replacement moves the outer one's '>'.
        {u"a < b <p>c", u"a < b \nc"},
        {u"<li <h1>x>y", u"- y"},
        // References and blanks removed next to each other collapse into one blank.
        {u"x &nbsp; &#65;\t y", u"x y"},
        {u"\n&#65;\n\n&#66;\nz", u"z"},
        // Case folding beyond ASCII, as a case-insensitive match reads it.
        {u"a<\u017Fection>b", u"a\nb"},
    };
    for (const auto& c : cases) {
        const QString html = QString::fromUtf16(c.html);
        EXPECT_EQ(stripHTML(html), QString::fromUtf16(c.text)) << html.toStdString();
        EXPECT_EQ(stripHTMLStepByStep(html), QString::fromUtf16(c.text)) << html.toStdString();
    }
}

// Random soups of markup fragments, references, white space and non-ASCII units (digits of other
// scripts, a surrogate pair digit, U+017F): the single scans against the steps one by one.
TEST(StripHTMLTest, SingleScansAgreeWithTheStepsOneByOne)
{
    const std::array<const char16_t*, 44> fragments{
        u"<",      u">",       u"</",     u"<p>",     u"<P class=x>", u"</p>",   u"<h1>",
        u"<h4>",   u"</H2>",   u"<li",    u"<br/>",   u"<script>",    u"</script>", u"<style>",
        u"</style>", u"<noscript>", u"<!--", u"-->",  u"&",           u"&amp;",  u"&lt;",
        u"&nbsp;", u"&#39;",   u"&#x",    u"&#",      u"4",           u"1",      u";",
        u"x",      u"#",       u" ",      u"\t",      u"\n",          u"\n\n\n", u"a",
        u"\u00e9", u"\u00a0",  u"\u017f",  u"\u0663",   u"\U0001D7CE",   u"div",    u"section",
        u"\r\n",   u"A"};
    std::mt19937 random(20261214);
    std::uniform_int_distribution<size_t> fragment(0, fragments.size() - 1);
    std::uniform_int_distribution<int> length(0, 40);
    for (int round = 0; round < 20000; ++round) {
        QString html;
        for (int i = length(random); i > 0; --i) html += QString::fromUtf16(fragments[fragment(random)]);
        ASSERT_EQ(stripHTML(html), stripHTMLStepByStep(html)) << html.toStdString();
    }
}

} // namespace
} // namespace lq
