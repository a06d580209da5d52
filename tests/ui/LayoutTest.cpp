/*
 * Tests for how stacks, frames, padding, overlays and alignment guides place views, and which
 * texts the host reports as cut. Each test builds a view tree and lays it out with layOut, either
 * at its ideal size or under a ProposedSize. It then compares the frame found by an accessibility
 * identifier, through the result's subscript, and the overall size() against numbers worked out by
 * hand. The text tests also read the host's cutTexts(), through the helpers defined halfway down,
 * to see which lines were shortened and how.
 */
#include "UiTestSupport.h"

#include "ui/ScrollView.h"

using namespace lq::ui;
using namespace lq::ui::testing;

namespace {

TEST(StackLayout, VStackSpacesChildrenAndAlignsThemAcross)
{
    struct Case {
        HorizontalAlignment alignment;
        double smallX;
    };
    // With a 60-wide and a 20-wide child, the free 40 points put the narrow child at 0, 20 or 40
    // for leading, centre and trailing.
    for (const Case& c : {Case{HorizontalAlignment::leading(), 0}, Case{HorizontalAlignment::center(), 20},
                          Case{HorizontalAlignment::trailing(), 40}}) {
        auto l = layOut(VStack(6, c.alignment, {box("a", 60, 10), box("b", 20, 14)}));
        // Height is 10 + 6 + 14 = 30, and the widest child sets the width of 60.
        EXPECT_EQ(l.size(), QSizeF(60, 30));
        EXPECT_EQ(l["a"], QRectF(0, 0, 60, 10));
        // b starts at y 16, below a's 10 points and the 6-point spacing.
        EXPECT_EQ(l["b"], QRectF(c.smallX, 16, 20, 14));
    }
}

TEST(StackLayout, HStackGivesSpacersTheRemainingWidth)
{
    // The width is 200 and the three children leave two gaps of 4, so the spacer gets 200 - 30 -
    // 20 - 8 = 142.
    auto l = layOut(HStack(4, VerticalAlignment::bottom(), {box("a", 30, 10), Spacer(0), box("b", 20, 30)}),
                    ProposedSize(200.0, 100.0));
    EXPECT_EQ(l.size(), QSizeF(200, 30));
    // Bottom alignment in a row 30 high, set by b, puts the 10-high a at y 20.
    EXPECT_EQ(l["a"], QRectF(0, 20, 30, 10));
    EXPECT_EQ(l["b"], QRectF(180, 0, 20, 30));
}

TEST(StackLayout, FlexibleChildrenShareWhatTheFixedOnesLeave)
{
    auto flexible = [](const char* id) {
        // The first frame makes the width unbounded, and the second fixes the height at 10 and
        // leaves the width to the first.
        return Rectangle().fill(Color::white()).frame({.maxWidth = infinity}).frame(std::nullopt, 10.0).accessibilityIdentifier(id);
    };
    // 270 less two gaps of 10 and the fixed 50 leaves 200, split into 100 for each flexible child:
    // a at 0, fixed at 110 and b at 170.
    auto l = layOut(HStack(10, VerticalAlignment::top(), {flexible("a"), box("fixed", 50, 10), flexible("b")}),
                    ProposedSize(270.0, 10.0));
    EXPECT_EQ(l["a"], QRectF(0, 0, 100, 10));
    EXPECT_EQ(l["fixed"], QRectF(110, 0, 50, 10));
    EXPECT_EQ(l["b"], QRectF(170, 0, 100, 10));
}

TEST(StackLayout, LayoutPriorityIsOfferedSpaceFirst)
{
    auto flexible = [](const char* id) {
        return Rectangle().fill(Color::white()).frame({.minWidth = 20, .maxWidth = infinity}).frame(std::nullopt, 10.0).accessibilityIdentifier(id);
    };
    // Both children accept 20 to unbounded width. The child with priority 1 takes all it can, 200
    // - 20 = 180, and low keeps only its minimum.
    auto l = layOut(HStack(0, VerticalAlignment::top(), {flexible("low"), flexible("high").layoutPriority(1)}),
                    ProposedSize(200.0, 10.0));
    EXPECT_EQ(l["low"].width(), 20);
    EXPECT_EQ(l["high"].width(), 180);
}

// One line of text that can be found by `id`.
View line(const char* id, const char* text)
{
    // A line limit of one means the text is either shown whole on one line or shortened, never
    // wrapped.
    return Text(text).lineLimit(1).accessibilityIdentifier(QString::fromUtf8(id));
}

// Lays out the line with no proposal, so the width is the one the text asks for when
// unconstrained.
double idealWidth(const char* text) { return layOut(Text(text).lineLimit(1)).size().width(); }

// Keeps the identifiers in the order the host reports them, so comparing with a QStringList also
// checks the order.
QStringList cutTexts(const Laid& l)
{
    QStringList out;
    for (const CutText& cut : l.host->cutTexts()) out << cut.identifier;
    return out;
}

// A cut text answers the width of what it still shows: up to a character and a space under its
// offer, which the texts after it may take.
constexpr double kCutSlack = 20;

TEST(StackLayout, TextsGetTheirIdealWidthWhileTheRowHoldsThem)
{
    const char* label = "Label";
    const char* shortText = "Short text";
    const char* longText = "A much longer text that needs most of the row";
    // The sum of the ideals, plus 30 for the button and 4 × 8 for the gaps between five children.
    // Spacer(0) adds nothing, which the exact case proves: the button still ends at the row's
    // width.
    const double ideals = idealWidth(label) + idealWidth(shortText) + idealWidth(longText) + 30 + 4 * 8;
    auto row = [&] {
        return HStack(8, VerticalAlignment::center(),
                      {line("label", label).fixedSize(), line("short", shortText), line("long", longText), Spacer(0),
                       box("button", 30, 20)});
    };
    struct Case {
        const char* what;
        double width;
        double longWidth; // the long text's width
        QStringList cut;
    };
    // The label is fixedSize and the short text fits, so when the row runs 40 short only the long
    // text shrinks. It is then the only one listed as cut.
    const Case cases[] = {
        {"room to spare: the spacer takes it", ideals + 60, idealWidth(longText), {}},
        {"exactly the ideals", ideals, idealWidth(longText), {}},
        {"40 points short: only the long text gives them up", ideals - 40, idealWidth(longText) - 40, {"long"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Laid l = layOut(row(), ProposedSize(c.width, 100.0));
        EXPECT_EQ(l["label"].width(), idealWidth(label));
        EXPECT_EQ(l["short"].width(), idealWidth(shortText));
        // A cut text may show up to kCutSlack less than it was given, but never more.
        EXPECT_LE(l["long"].width(), c.longWidth + 1e-6);
        EXPECT_GT(l["long"].width(), c.longWidth - kCutSlack);
        EXPECT_DOUBLE_EQ(l["button"].right(), c.width) << "the row spans its width";
        EXPECT_EQ(cutTexts(l), c.cut);
    }
}

TEST(StackLayout, TextsThatDoNotFitShareByPriorityThenEqually)
{
    const char* a = "The first of two long texts in one row";
    const char* b = "The second of two long texts in one row";
    const char* brief = "Brief";
    struct Case {
        const char* what;
        View row;
        double width;
        double aWidth, bWidth; // what each is given; a cut text shows up to kCutSlack less
        QStringList cut;
    };
    // Cases: 300 shared equally as 150 each; a brief text keeping its ideal while the long one
    // gets the rest; priority 1 keeping b whole, so a gets the 50 left; and a flexible spacer
    // taking the extra 100 between two briefs, so nothing is cut.
    const Case cases[] = {
        {"equal priority: equal shares", HStack(0, VerticalAlignment::center(), {line("a", a), line("b", b)}), 300, 150, 150,
         {"a", "b"}},
        {"a brief text keeps its ideal, the long one takes the rest",
         HStack(0, VerticalAlignment::center(), {line("a", a), line("b", brief)}), idealWidth(a),
         idealWidth(a) - idealWidth(brief), idealWidth(brief), {"a"}},
        {"the higher priority keeps its ideal",
         HStack(0, VerticalAlignment::center(), {line("a", a), line("b", b).layoutPriority(1)}), idealWidth(b) + 50, 50,
         idealWidth(b), {"a"}},
        {"a spacer between them takes only what is left",
         HStack(0, VerticalAlignment::center(), {line("a", brief), Spacer(), line("b", brief)}), 2 * idealWidth(brief) + 100,
         idealWidth(brief), idealWidth(brief), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Laid l = layOut(c.row, ProposedSize(c.width, 100.0));
        for (const auto& [id, given] : {std::pair{"a", c.aWidth}, std::pair{"b", c.bWidth}}) {
            // Only texts expected to be cut get the kCutSlack tolerance. Every other text must
            // match its share to within 1e-6.
            const double slack = c.cut.contains(QString::fromLatin1(id)) ? kCutSlack : 1e-6;
            EXPECT_NEAR(l[id].width(), given, slack) << id;
        }
        // The last text never ends past the proposed width.
        EXPECT_LE(l["b"].right(), c.width + 1e-6);
        EXPECT_EQ(cutTexts(l), c.cut);
    }
}

TEST(StackLayout, ColumnsKeepTheirRowsWholeAndGiveAScrollViewWhatIsLeft)
{
    // Rows of a fixed height above a scroll view and a footer: the scroll view shrinks, the rows
    // and the footer keep their height.
    auto column = VStack(10, HorizontalAlignment::leading(),
                         {box("title", 100, 30), ScrollView(box("content", 100, 400)).accessibilityIdentifier("scroll"),
                          Spacer(0), box("footer", 100, 40)});
    // Four children leave three gaps of 10. So the scroll view gets 200 - 30 - 40 - 30 = 100,
    // starting at 30 + 10 = 40, and the footer starts at 40 + 100 + 10 + 0 + 10 = 160.
    const Laid l = layOut(column, ProposedSize(100.0, 200.0));
    EXPECT_EQ(l["title"].height(), 30);
    EXPECT_EQ(l["footer"], QRectF(0, 160, 100, 40));
    EXPECT_EQ(l["scroll"], QRectF(0, 40, 100, 100));
}

TEST(CutTextCheck, ReportsEllipsisedAndClippedTextsButNotWrappedOrScrolledOnes)
{
    const char* words = "Words that need more room than they get";
    using Kind = CutText::Kind;
    struct Case {
        const char* what;
        View view;
        std::optional<Kind> cut;
        bool intended = false;
    };
    // Every case reports at most one cut, named "t". A frame narrower than a one-line text, or too
    // short for its wrapped lines, gives ellipsised. A clipped frame too small for the text gives
    // clipped. Wrapping that fits, or a text scrolled out of view, reports nothing. intended is
    // true only where the truncation mode is set explicitly.
    const Case cases[] = {
        {"one line in a narrow frame", line("t", words).frame(80.0, std::nullopt), Kind::ellipsised},
        {"the same, declared", line("t", words).truncationMode(TruncationMode::tail).frame(80.0, std::nullopt), Kind::ellipsised,
         true},
        {"lines beyond the height offered", Text(words).accessibilityIdentifier("t").frame(80.0, 20.0), Kind::ellipsised},
        {"wrapped to the width", Text(words).accessibilityIdentifier("t").frame(80.0, std::nullopt), std::nullopt},
        {"taller than a clipped frame", line("t", words).frame(400.0, 8.0).clipped(), Kind::clipped},
        {"pushed out of a clipped frame",
         VStack(0, HorizontalAlignment::leading(), {box("above", 10, 30), line("t", "Below")}).frame(100.0, 30.0, Alignment::top()).clipped(),
         Kind::clipped},
        {"scrolled out of view", ScrollView(VStack(0, HorizontalAlignment::leading(), {box("above", 10, 300), line("t", "Below")}))
                                     .frame(100.0, 100.0),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Laid l = layOut(c.view, ProposedSize(400.0, 400.0));
        const std::vector<CutText> cuts = l.host->cutTexts();
        // ASSERT rather than EXPECT, so cuts[0] is never read from an empty vector.
        ASSERT_EQ(cuts.size(), c.cut ? 1u : 0u);
        if (!c.cut) continue;
        EXPECT_EQ(cuts[0].identifier, "t");
        EXPECT_EQ(cuts[0].kind, *c.cut);
        EXPECT_EQ(cuts[0].intended, c.intended);
    }
}

TEST(ModifierLayout, PaddingPerEdge)
{
    // The numbers show the inset order as top, leading, bottom, trailing: a sits at x 5 + 2 = 7
    // and y 1. The second padding adds 5 on each horizontal side.
    auto l = layOut(box("a", 10, 10).padding(EdgeInsets{1, 2, 3, 4}).padding(Edges::horizontal, 5));
    EXPECT_EQ(l.size(), QSizeF(10 + 2 + 4 + 10, 10 + 1 + 3));
    EXPECT_EQ(l["a"], QRectF(7, 1, 10, 10));
}

TEST(ModifierLayout, FlexibleFramesClampTheirContent)
{
    struct Case {
        FlexibleFrame frame;
        ProposedSize proposal;
        QSizeF size;
        QPointF childAt;
    };
    const Case cases[] = {
        // maxWidth infinity takes the offered width; the child is centred.
        {{.maxWidth = infinity}, ProposedSize(100.0, 50.0), {100, 10}, {45, 0}},
        // Leading alignment puts the child at the leading edge.
        {{.maxWidth = infinity, .alignment = Alignment::leading()}, ProposedSize(100.0, 50.0), {100, 10}, {0, 0}},
        // A minimum larger than the content wins, also under an ideal-size proposal.
        {{.minWidth = 28, .minHeight = 20}, ProposedSize(), {28, 20}, {9, 5}},
        // A maximum smaller than the offer caps it; the content keeps its own size.
        {{.maxWidth = 40, .maxHeight = infinity, .alignment = Alignment::bottomTrailing()}, ProposedSize(100.0, 50.0),
         {40, 50}, {30, 40}},
        // With nothing proposed, the ideal length is used.
        {{.idealWidth = 70}, ProposedSize(), {70, 10}, {30, 0}},
    };
    // Worked placements: the 10-point box is centred in 100 at (100 - 10) / 2 = 45; in a 28 × 20
    // minimum it sits at (9, 5); bottom-trailing in 40 × 50 puts it at (30, 40); and centred in an
    // ideal width of 70 it starts at 30.
    for (const Case& c : cases) {
        auto l = layOut(box("a", 10, 10).frame(c.frame), c.proposal);
        EXPECT_EQ(l.size(), c.size);
        EXPECT_EQ(l["a"].topLeft(), c.childAt);
    }
}

TEST(ModifierLayout, FixedFrameIsExactWhateverItHolds)
{
    // A fixed width of 20 wins over the 30-wide content, while the height, left unset, follows the
    // content.
    auto l = layOut(box("a", 30, 30).frame(20.0, std::nullopt, Alignment::leading()), ProposedSize(100.0, 100.0));
    EXPECT_EQ(l.size(), QSizeF(20, 30));
    EXPECT_EQ(l["a"], QRectF(0, 0, 30, 30)); // overflows its frame, aligned at the leading edge
}

TEST(ModifierLayout, OverlayAndBackgroundFollowTheMainViewAtEveryAlignment)
{
    struct Case {
        Alignment alignment;
        QPointF at;
    };
    // Over a 100 × 50 main view, a 20 × 10 overlay has 80 points free across and 40 down, so the
    // centre and edge offsets are 40 or 80 across and 20 or 40 down.
    const Case cases[] = {
        {Alignment::topLeading(), {0, 0}},     {Alignment::top(), {40, 0}},        {Alignment::topTrailing(), {80, 0}},
        {Alignment::leading(), {0, 20}},       {Alignment::center(), {40, 20}},    {Alignment::trailing(), {80, 20}},
        {Alignment::bottomLeading(), {0, 40}}, {Alignment::bottom(), {40, 40}},    {Alignment::bottomTrailing(), {80, 40}},
    };
    for (const Case& c : cases) {
        // The padding is applied after the overlay, so it grows the size to 110 × 60 and moves the
        // overlay by (5, 5). The background case has no padding and keeps the bare offsets.
        auto over = layOut(box("main", 100, 50).overlay(box("o", 20, 10), c.alignment).padding(5));
        EXPECT_EQ(over.size(), QSizeF(110, 60));
        EXPECT_EQ(over["o"], QRectF(c.at + QPointF(5, 5), QSizeF(20, 10)));
        auto under = layOut(box("main", 100, 50).background(box("b", 20, 10), c.alignment));
        EXPECT_EQ(under["b"], QRectF(c.at, QSizeF(20, 10)));
    }
}

TEST(ModifierLayout, ZStackTakesTheUnionOfAlignedChildren)
{
    auto l = layOut(ZStack(Alignment::bottomTrailing(), {box("a", 40, 10), box("b", 10, 30)}));
    // The union is the widest and tallest child, 40 × 30. Bottom-trailing alignment puts a at y 30
    // - 10 = 20 and b at x 40 - 10 = 30.
    EXPECT_EQ(l.size(), QSizeF(40, 30));
    EXPECT_EQ(l["a"], QRectF(0, 20, 40, 10));
    EXPECT_EQ(l["b"], QRectF(30, 0, 10, 30));
}

TEST(ModifierLayout, OffsetMovesDrawingButNotLayout)
{
    auto l = layOut(VStack(0, HorizontalAlignment::leading(), {box("a", 10, 10).offset(5, -3), box("b", 10, 10)}));
    EXPECT_EQ(l.size(), QSizeF(10, 20));
    EXPECT_EQ(l["a"], QRectF(5, -3, 10, 10));
    // b still starts at y 10, and the stack stays 10 × 20, so the offset moved only a's frame.
    EXPECT_EQ(l["b"], QRectF(0, 10, 10, 10));
}

TEST(Alignment, CustomGuidesLineUpAcrossStacks)
{
    // Each row's marker centre lines up with its own guide; the guide moves the whole row.
    auto l = layOut(HStack(0, VerticalAlignment::center(),
                           {box("tall", 10, 40), box("short", 10, 10).alignmentGuide(VerticalAlignment::center(),
                                                                                  [](const ViewDimensions& d) {
                                                                                      // The short box's centre guide returns its top. Its
                                                                                      // top therefore meets the tall box's centre at 20,
                                                                                      // instead of its own centre doing so.
                                                                                      return d[VerticalAlignment::top()];
                                                                                  })}));
    EXPECT_EQ(l["tall"].y(), 0);
    EXPECT_EQ(l["short"].y(), 20);
}

TEST(Alignment, NestedStacksAskAChildsGuideOncePerSize)
{
    // Each stack measures its child for both of its guides, and the child, a stack, measures its
    // own for both again: without the kept answers the innermost guide ran 2^depth times.
    int asked = 0;
    View inner = box("marker", 10, 10).alignmentGuide(VerticalAlignment::center(), [&](const ViewDimensions& d) {
        ++asked;
        return d[VerticalAlignment::top()];
    });
    View nested = inner;
    for (int depth = 0; depth < 16; ++depth) nested = ZStack(Alignment::center(), {nested});
    // The tall box's centre at 20 must still meet the marker's top through all sixteen wrapping
    // ZStacks. asked stays within one call per level.
    auto l = layOut(HStack(0, VerticalAlignment::center(), {box("tall", 10, 40), nested}));
    EXPECT_EQ(l["marker"].y(), 20);
    EXPECT_LE(asked, 16);
}

TEST(Alignment, HairlineIsOneDevicePixel)
{
    struct Case {
        double scale;
        double width;
    };
    // The cases give one over the scale, but never more than 1: scale 0.5 gives 1, not 2. The free
    // function and the environment's hairline() must agree at every scale.
    for (const Case& c : {Case{0.5, 1.0}, Case{1, 1.0}, Case{2, 0.5}, Case{3, 1.0 / 3}}) {
        EXPECT_DOUBLE_EQ(hairlineWidth(c.scale), c.width);
        Environment env;
        env.displayScale = c.scale;
        EXPECT_DOUBLE_EQ(env.hairline(), c.width);
    }
}

} // namespace
