#include "context/StripHTML.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace lq
