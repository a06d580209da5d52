/*
 * Checks text measurement and drawing rules through views laid out with `layOut` and through
 * `TextLayout` built directly from a string or `AttributedText` and a `TextStyle`. The rules
 * covered are bundled font substitution, wrapping, line spacing, tracking, line limits, alignment,
 * spans and baselines. `TextLayoutCache` is exercised by ending evaluations and checking whether
 * the same shared layout comes back. A layout extended from an earlier layout of a shorter text
 * must match, line for line, a layout of the whole text made from scratch; changed style, width or
 * line limit rule that out.
 */
#include "UiTestSupport.h"

#include "ui/TextLayout.h"
#include "ui/TextLayoutCache.h"

#include <QFontInfo>
#include <QFontMetricsF>

using namespace lq::ui;
using namespace lq::ui::testing;

namespace {

// Long enough to run past 600 points on one line at 14 points, and to wrap into several lines at
// widths of 150 to 300.
const QString kParagraph = QStringLiteral(
    "Lumenquill explains a selection in a floating panel; the answer streams in as markdown and the "
    "panel grows with it until it reaches the bottom of the screen.");

TEST(Fonts, BundledFamiliesStandInForTheSystemFonts)
{
    // `QFontInfo` reports the family actually resolved, so this checks the substitution and not
    // only the requested name.
    EXPECT_EQ(QFontInfo(Font::system(14).toQFont()).family(), QStringLiteral("Inter"));
    EXPECT_EQ(QFontInfo(Font::system(12.5, FontWeight::regular, FontDesign::monospaced).toQFont()).family(),
              QStringLiteral("JetBrains Mono"));
    // One point is one logical pixel: Inter's ascender is 0.96875 em.
    EXPECT_NEAR(QFontMetricsF(Font::system(16).toQFont()).ascent(), 16 * 0.96875, 0.3);
}

TEST(TextLayoutRules, WrapsToTheOfferedWidthAndReportsTheWidestLine)
{
    // With no proposal the text takes its ideal size: one unwrapped line.
    auto ideal = layOut(Text(kParagraph).font(Font::system(14)));
    EXPECT_GT(ideal.size().width(), 600);
    EXPECT_LT(ideal.size().height(), 20);

    auto wrapped = layOut(Text(kParagraph).font(Font::system(14)).accessibilityIdentifier("t"), ProposedSize(200.0, std::nullopt));
    EXPECT_LE(wrapped.size().width(), 200);
    EXPECT_GT(wrapped.size().width(), 150);
    // More than 64 points tall means more than four lines at roughly 16 points each.
    EXPECT_GT(wrapped.size().height(), 4 * 16);
}

TEST(TextLayoutRules, FixedSizeVerticallyTakesTheFullHeightAtTheWidth)
{
    // Offered too little height, text truncates; fixed vertically it takes every line.
    auto squeezed = layOut(Text(kParagraph).font(Font::system(14)).frame(200.0, 40.0, Alignment::top()),
                           ProposedSize(200.0, 40.0));
    // Fixed vertically, the 40-point height offer is ignored while the 200-point width still
    // wraps.
    auto fixed = layOut(Text(kParagraph).font(Font::system(14)).fixedSize(false, true).accessibilityIdentifier("t"),
                        ProposedSize(200.0, 40.0));
    EXPECT_LE(fixed["t"].width(), 200);
    EXPECT_GT(fixed["t"].height(), 4 * 16);
    auto free = layOut(Text(kParagraph).font(Font::system(14)), ProposedSize(200.0, std::nullopt));
    // Matches the layout offered unlimited height at the same width.
    EXPECT_EQ(fixed["t"].size(), free.size());
    EXPECT_EQ(squeezed.size(), QSizeF(200, 40));
}

TEST(TextLayoutRules, LineSpacingAddsBetweenLinesOnly)
{
    TextStyle style;
    style.font = Font::system(14);
    // The last two arguments are the wrapping width and the line limit; a limit of 0 lets every
    // line through.
    TextLayout plain(kParagraph, style, ColorScheme::light, 200.0, 0);
    style.lineSpacing = 6;
    TextLayout spaced(kParagraph, style, ColorScheme::light, 200.0, 0);
    ASSERT_EQ(plain.lineCount(), spaced.lineCount());
    // Spacing goes only between lines: with 5 lines the text grows by 6 × 4 = 24 points, and the
    // first baseline does not move.
    EXPECT_NEAR(spaced.size().height() - plain.size().height(), 6.0 * (plain.lineCount() - 1), 1e-6);
    EXPECT_DOUBLE_EQ(spaced.firstBaseline(), plain.firstBaseline());
}

TEST(TextLayoutRules, TrackingWidensEveryCharacter)
{
    TextStyle style;
    style.font = Font::system(11, FontWeight::semibold);
    const QString heading = QStringLiteral("KEY POINTS");
    // A width of `std::nullopt` means no wrapping, so the whole heading stays on one line.
    TextLayout plain(heading, style, ColorScheme::light, std::nullopt, 0);
    style.tracking = 0.6;
    TextLayout tracked(heading, style, ColorScheme::light, std::nullopt, 0);
    // "KEY POINTS" has 10 characters, so 0.6 tracking adds about 6 points; the 0.6 tolerance
    // covers one character's tracking being counted or not.
    EXPECT_NEAR(tracked.size().width() - plain.size().width(), 0.6 * heading.size(), 0.6);
}

TEST(TextLayoutRules, LineLimitCutsTheTailWithAnEllipsis)
{
    TextStyle style;
    style.font = Font::system(11);
    // 150 points wide with a limit of 2: the paragraph needs more lines, so the second line is
    // cut.
    TextLayout two(kParagraph, style, ColorScheme::light, 150.0, 2);
    EXPECT_EQ(two.lineCount(), 2);
    EXPECT_TRUE(two.isTruncated());
    // U+2026 is the horizontal ellipsis.
    EXPECT_TRUE(two.displayedText().endsWith(QChar(0x2026)));
    EXPECT_LE(two.size().width(), 150);

    TextLayout fits(QStringLiteral("Short"), style, ColorScheme::light, 150.0, 1);
    EXPECT_FALSE(fits.isTruncated());
    EXPECT_EQ(fits.displayedText(), QStringLiteral("Short"));

    // The same limit applied through a view: one line stays under 20 points tall.
    auto viaView = layOut(Text(kParagraph).lineLimit(1).accessibilityIdentifier("t"), ProposedSize(160.0, std::nullopt));
    EXPECT_LT(viaView["t"].height(), 20);
}

TEST(TextLayoutRules, MultilineAlignmentPlacesShortLines)
{
    TextStyle style;
    style.font = Font::system(14);
    const QString text = QStringLiteral("A long first line of text\nshort");
    // Each alignment comes with the fraction of the spare width placed before a short line: 0,
    // half, or all of it.
    for (auto [alignment, factor] : {std::pair{TextAlignment::leading, 0.0}, std::pair{TextAlignment::center, 0.5},
                                     std::pair{TextAlignment::trailing, 1.0}}) {
        style.alignment = alignment;
        TextLayout l(text, style, ColorScheme::light, std::nullopt, 0);
        ASSERT_EQ(l.lineCount(), 2);
        // The layout is as wide as its first line, so the shorter second line shows the offset.
        // For example, a 160-point layout with a 40-point line gives x = 60 when centred.
        const QTextLine second = l.qtLayout().lineAt(1);
        EXPECT_NEAR(second.x(), (l.size().width() - second.naturalTextWidth()) * factor, 1e-6);
    }
}

TEST(TextLayoutRules, SpansOverrideTheDefaults)
{
    TextStyle style;
    style.font = Font::system(14);
    AttributedText text;
    text.append("plain ");
    text.append("code", {.font = Font::system(11.5, FontWeight::regular, FontDesign::monospaced),
                         .background = Color::primary().opacity(0.05)});
    text.append(" bold", {.bold = true});
    TextLayout l(text, style, ColorScheme::light, std::nullopt, 0);
    const auto formats = l.qtLayout().formats();
    // Three appended pieces give three format ranges: "plain " at index 0, "code" at 1 and " bold"
    // at 2.
    ASSERT_EQ(formats.size(), 3);
    EXPECT_EQ(QFontInfo(formats[1].format.font()).family(), QStringLiteral("JetBrains Mono"));
    EXPECT_TRUE(formats[1].format.hasProperty(QTextFormat::BackgroundBrush));
    EXPECT_EQ(formats[2].format.font().weight(), QFont::Bold);
    EXPECT_EQ(formats[0].format.font().weight(), QFont::Normal);
}

TEST(TextLayoutRules, MonospacedDigitsShareOneAdvance)
{
    TextStyle style;
    style.font = Font::system(11).monospacedDigit();
    TextLayout ones(QStringLiteral("1111"), style, ColorScheme::light, std::nullopt, 0);
    TextLayout zeros(QStringLiteral("0000"), style, ColorScheme::light, std::nullopt, 0);
    // "1" and "0" differ in a proportional face; with monospaced digits four of each measure the
    // same within 0.05.
    EXPECT_NEAR(ones.size().width(), zeros.size().width(), 0.05);
}

TEST(TextLayoutRules, FirstBaselineAlignsMixedSizes)
{
    auto l = layOut(HStack(4, VerticalAlignment::firstTextBaseline(),
                           {Text("Big").font(Font::system(24)).accessibilityIdentifier("big"),
                            Text("small").font(Font::system(11)).accessibilityIdentifier("small"),
                            // A view without text aligns its bottom edge on the baseline.
                            box("dot", 3, 3)}));
    const double bigAscent = QFontMetricsF(Font::system(24).toQFont()).ascent();
    const double smallAscent = QFontMetricsF(Font::system(11).toQFont()).ascent();
    // The 24-point text has the largest ascent, so it sits at y = 0 and fixes the shared baseline.
    const double baseline = l["big"].y() + bigAscent;
    EXPECT_NEAR(l["small"].y() + smallAscent, baseline, 1e-3);
    EXPECT_NEAR(l["dot"].bottom(), baseline, 1e-3);
    EXPECT_EQ(l["big"].y(), 0);
}

TEST(TextLayoutRules, StackBaselineIsItsFirstTextsBaseline)
{
    // A list row: a marker whose guide sits 4.5 above its centre lines up with a two-line item.
    auto marker = Circle().fill(Color::black()).frame(3.0, 3.0).frame(14.0, std::nullopt, Alignment::leading())
                      .alignmentGuide(VerticalAlignment::firstTextBaseline(),
                                      [](const ViewDimensions& d) { return d[VerticalAlignment::center()] + 4.5; })
                      .accessibilityIdentifier("marker");
    auto item = VStack(2, HorizontalAlignment::leading(),
                       {Text("first line").font(Font::system(14)).accessibilityIdentifier("first"), Text("second")});
    // The marker's guide puts its baseline at its centre plus 4.5; the HStack lines that up with
    // the VStack's first text, "first line".
    auto l = layOut(HStack(0, VerticalAlignment::firstTextBaseline(), {marker, item}));
    const double baseline = l["first"].y() + QFontMetricsF(Font::system(14).toQFont()).ascent();
    EXPECT_NEAR(l["marker"].center().y() + 4.5, baseline, 1e-3);
}

TEST(TextLayoutCaches, KeepALayoutThroughTheEvaluationsOfAFrame)
{
    // A frame of a streamed answer may take a few evaluations; a layout asked for once a frame
    // is found again the next, one not asked for in four evaluations is let go.
    struct Case {
        // The number of further `endEvaluation` calls after the one ending the evaluation that
        // made the layout.
        int evaluationsUnused;
        bool kept;
    };
    // Zero, one or three further ends keep the layout; four let it go.
    for (const Case c : {Case{0, true}, Case{1, true}, Case{3, true}, Case{4, false}}) {
        TextLayoutCache cache;
        const AttributedText text(kParagraph);
        const auto first = cache.layout(text, TextStyle{}, ColorScheme::light, 300.0, 0);
        cache.endEvaluation();
        for (int i = 0; i < c.evaluationsUnused; ++i) cache.endEvaluation();
        // Equality of the shared pointers means the cache handed back the same object and did not
        // lay out again.
        EXPECT_EQ(cache.layout(text, TextStyle{}, ColorScheme::light, 300.0, 0) == first, c.kept) << c.evaluationsUnused;
    }
}

// Every line of `a` as `b` has it: where it starts and ends, its box and its width.
void expectSameLines(const TextLayout& a, const TextLayout& b, const QString& what)
{
    // The helper's ASSERTs only return from the helper; callers check `HasFailure()` to stop.
    ASSERT_EQ(a.lineCount(), b.lineCount()) << qPrintable(what);
    for (int i = 0; i < a.lineCount(); ++i) {
        const TextLine& x = a.line(i);
        const TextLine& y = b.line(i);
        ASSERT_FALSE(x.runs.empty()) << qPrintable(what) << " line " << i;
        ASSERT_FALSE(y.runs.empty()) << qPrintable(what) << " line " << i;
        // Each line must cover the same characters, from the first run's start to the last run's
        // end.
        EXPECT_EQ(x.runs.front().start, y.runs.front().start) << qPrintable(what) << " line " << i;
        EXPECT_EQ(x.runs.back().start + x.runs.back().length, y.runs.back().start + y.runs.back().length)
            << qPrintable(what) << " line " << i;
        EXPECT_NEAR(x.bounds.top(), y.bounds.top(), 1e-6) << qPrintable(what) << " line " << i;
        EXPECT_NEAR(x.bounds.width(), y.bounds.width(), 1e-6) << qPrintable(what) << " line " << i;
    }
    EXPECT_NEAR(a.size().width(), b.size().width(), 1e-6) << qPrintable(what);
    EXPECT_NEAR(a.size().height(), b.size().height(), 1e-6) << qPrintable(what);
}

TEST(TextLayoutExtension, AGrowingTextLaysOutAsAWholeLayoutOfItDoes)
{
    // Texts written a chunk at a time, each laid out from the last one's layout: prose, one long
    // word, words with hard breaks and styled runs, a long word broken anywhere then spaces, CJK.
    QString prose;
    while (prose.size() < 9'000) prose += kParagraph + u' ';
    QString mixed;
    for (int i = 0; mixed.size() < 6'000; ++i)
        mixed += i % 7 == 0 ? QStringLiteral("line end\n") : i % 11 == 0 ? QString(180, u'x') + u' ' : QStringLiteral("word%1 ").arg(i);
    const struct Case {
        const char* name;
        QString text;
        qsizetype chunk;
    } cases[] = {
        {"prose", prose, 48},
        {"one word", QString(12'000, u'a'), 1'000},
        {"one word, letter by letter", QString(900, u'w'), 7},
        {"mixed", mixed, 37},
        {"cjk", QString::fromUtf16(u"漢字と日本語の文章、").repeated(400), 29},
    };
    TextStyle style;
    style.font = Font::system(14);
    style.lineSpacing = 6;
    for (const Case& c : cases) {
        std::shared_ptr<const TextLayout> last;
        // `end` runs one chunk past the last multiple below the size, and `left` clamps, so the
        // final step lays out the whole text.
        for (qsizetype end = c.chunk; end < c.text.size() + c.chunk; end += c.chunk) {
            AttributedText text(c.text.left(end));
            // A styled run that moves with the end, as a chunk's mark does.
            text.addSpan(std::max<qsizetype>(0, text.length() - 100), std::min<qsizetype>(60, text.length()),
                         TextAttributes{.bold = true});
            // The extending constructor takes the previous layout; it has no line limit argument,
            // and the whole layout it is compared with uses 0.
            const auto extended = last ? std::make_shared<const TextLayout>(last, text, style, ColorScheme::light, 300.0)
                                       : std::make_shared<const TextLayout>(text, style, ColorScheme::light, 300.0, 0);
            const TextLayout whole(text, style, ColorScheme::light, 300.0, 0);
            expectSameLines(*extended, whole, QStringLiteral("%1 at %2").arg(QString::fromUtf8(c.name)).arg(end));
            // Stops the test at the first mismatch, so one fault does not repeat for every later
            // chunk.
            if (HasFailure()) return;
            last = extended;
        }
        // The pieces stay few: a growing text does not splinter into one piece per chunk.
        EXPECT_LT(last->pieceCount(), std::size_t(last->lineCount() / 8 + 2)) << c.name;
    }
}

TEST(TextLayoutExtension, AChangedMiddleOrAnotherStyleLaysOutAfresh)
{
    TextStyle style;
    style.font = Font::system(14);
    const AttributedText before(kParagraph + u' ' + kParagraph);
    const auto base = std::make_shared<const TextLayout>(before, style, ColorScheme::light, 200.0, 0);
    // A word near the start changes: the lines after it may all move.
    QString changed = before.string();
    // Replaces five characters near the start with a longer phrase, so the wrapping of every later
    // line may change.
    changed.replace(10, 5, QStringLiteral("a much longer word here"));
    const AttributedText edited(changed);
    expectSameLines(TextLayout(base, edited, style, ColorScheme::light, 200.0),
                    TextLayout(edited, style, ColorScheme::light, 200.0, 0), QStringLiteral("edited"));
    TextStyle bigger = style;
    bigger.font = Font::system(16);
    // A different font, a different width (210 instead of 200) or a different line limit (2
    // instead of 0) each rule out extending `base`.
    EXPECT_FALSE(TextLayout::extends(*base, bigger, ColorScheme::light, 200.0, 0));
    EXPECT_FALSE(TextLayout::extends(*base, style, ColorScheme::light, 210.0, 0));
    EXPECT_FALSE(TextLayout::extends(*base, style, ColorScheme::light, 200.0, 2));
}

} // namespace
