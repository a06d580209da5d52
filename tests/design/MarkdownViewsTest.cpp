// The markdown document view and block views as laid out: spacing between blocks, list markers,
// the code box and its label, the quote bar, table rules and alignments, hairlines at both
// scales, which texts can be selected and copied, and which reveal.

#include "design/DSFont.h"
#include "design/markdown/MarkdownBlockParser.h"
#include "design/markdown/MarkdownBlockView.h"
#include "design/markdown/MarkdownText.h"
#include "design/StreamingRevealText.h"
#include "ui/TextLayout.h"
#include "ui/ViewHost.h"
#include "ui/Views.h"

#include <gtest/gtest.h>

using namespace lq;
using namespace lq::ui;

namespace {

using Kind = MarkdownBlock::Kind;
using Align = MarkdownBlock::Table::ColumnAlignment;

struct HostedMarkdown {
    // Hosts a view at a proposed width and display scale, with copies sent to `copied`. It updates
    // once on construction, so frames can be queried straight away.
    explicit HostedMarkdown(View v, double width = 400, double scale = 1) : host([v] { return v; })
    {
        host.setDisplayScale(scale);
        host.setProposal(ProposedSize(width, std::nullopt));
        host.setPasteboard([this](const QString& s) { copied = s; }, [] { return std::optional<QString>(); });
        host.update();
    }
    QRectF operator[](const QString& id) const
    {
        // A missing id records a failure but returns an empty rectangle, so the test goes on and
        // reports the remaining checks.
        auto f = host.frameOf(id);
        EXPECT_TRUE(f.has_value()) << "no view " << id.toStdString();
        return f.value_or(QRectF());
    }
    bool has(const QString& id) const { return host.frameOf(id).has_value(); }
    /// What selecting all of the text under `point` and copying gives (none: not selectable).
    std::optional<QString> copyAt(QPointF point)
    {
        // Cleared first, so nullopt means the click, select-all and copy put nothing on the
        // pasteboard.
        copied.reset();
        host.click(point);
        host.key(KeyEvent::press(Qt::Key_A, Qt::ControlModifier));
        host.key(KeyEvent::press(Qt::Key_C, Qt::ControlModifier));
        return copied;
    }
    ViewHost host;
    std::optional<QString> copied;
};

MarkdownBlock block(Kind kind, int id = 0) { return MarkdownBlock{id, std::move(kind)}; }

// Every other field is fixed the same way for each test. Only inFlight and the list indent vary,
// which keeps a block's measurements comparable across cases.
View blockView(Kind kind, bool inFlight = false, double listIndent = 14)
{
    return View(MarkdownBlockView{std::make_shared<const MarkdownBlock>(block(std::move(kind))), false, inFlight,
                                  listIndent, 6});
}

MarkdownBlock::NumberedList numbered(std::initializer_list<std::int64_t> ordinals)
{
    MarkdownBlock::NumberedList list;
    // Each item's text is "item " plus its ordinal, so item widths are alike and only the markers
    // differ.
    for (auto o : ordinals) list.items.push_back({o, AttributedText(QStringLiteral("item %1").arg(o))});
    return list;
}

MarkdownBlock::Table table(std::vector<Align> alignments, bool header, int rows)
{
    MarkdownBlock::Table t;
    t.alignments = alignments;
    auto row = [&](const QString& prefix) {
        MarkdownBlock::Table::Row r;
        // A cell's text is its row's prefix plus the column index: "Header 0", "r0c0", "r1c1". The
        // selection case below expects to copy "r0c0".
        for (std::size_t c = 0; c < alignments.size(); ++c) r.cells.push_back(AttributedText(prefix + QString::number(c)));
        return r;
    };
    if (header) t.header = row(QStringLiteral("Header "));
    for (int i = 0; i < rows; ++i) t.rows.push_back(row(QStringLiteral("r%1c").arg(i)));
    return t;
}

double bodyFirstBaseline(const QString& text)
{
    TextStyle style;
    style.font = DSFont::body;
    style.lineSpacing = 6;
    // Lays the text out on its own in the body font with line spacing 6, the same values the block
    // views use. This gives the bullet test a baseline that does not depend on the list view.
    return TextLayout(AttributedText(text), style, ColorScheme::light, std::nullopt, 0).firstBaseline();
}

TEST(MarkdownText, SpacingLedeAndFlightArePureRules)
{
    const Kind paragraph = MarkdownBlock::Paragraph{AttributedText("p")};
    const Kind heading = MarkdownBlock::Heading{"h"};
    const Kind bullets = MarkdownBlock::BulletList{{AttributedText("a")}};
    const Kind tableKind = table({Align::leading}, true, 1);
    struct Case {
        Kind kind;
        std::optional<Kind> previous;
        double spacing;
    } cases[] = {
        {heading, std::nullopt, 0},  {paragraph, std::nullopt, 0}, {heading, heading, 18},
        {heading, paragraph, 18},    {paragraph, heading, 6},      {bullets, heading, 6},
        {paragraph, paragraph, 10},  {bullets, paragraph, 10},     {tableKind, bullets, 10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MarkdownText::topSpacing(c.kind, c.previous ? &*c.previous : nullptr), c.spacing)
            << c.kind.index() << " after " << (c.previous ? int(c.previous->index()) : -1);

    // Only a paragraph with id 0 is a lede; a later paragraph or a heading at id 0 is not.
    EXPECT_TRUE(MarkdownText::isLede(block(paragraph, 0)));
    EXPECT_FALSE(MarkdownText::isLede(block(paragraph, 1)));
    EXPECT_FALSE(MarkdownText::isLede(block(heading, 0)));
    // With 3 and true, id 2 is in flight. Id 1 is not, and with false no block is.
    EXPECT_TRUE(MarkdownText::isInFlight(block(paragraph, 2), 3, true));
    EXPECT_FALSE(MarkdownText::isInFlight(block(paragraph, 1), 3, true));
    EXPECT_FALSE(MarkdownText::isInFlight(block(paragraph, 2), 3, false));
}

TEST(MarkdownText, RowsAreSpacedByKindAndAnEmptyTextShowsNothing)
{
    // Text of only spaces and newlines parses to no blocks, so the document has zero height and no
    // row views.
    HostedMarkdown empty(View(MarkdownText{QStringLiteral("  \n\n "), true}));
    EXPECT_EQ(empty.host.size().height(), 0);
    EXPECT_FALSE(empty.has(QStringLiteral("md.block.0")));

    const QString markdown = QStringLiteral("# Title\n\nFirst.\n\n## A\n## B\n\nText.\n\n- x\n- y");
    HostedMarkdown doc(View(MarkdownText{markdown, false}));
    const std::vector<MarkdownBlock> blocks = MarkdownBlockParser::parse(markdown);
    // Indexed by block id, so ids must run 0 to 5 in order. Title 0; "First." 6 under a heading;
    // "## A" 18 after a paragraph; "## B" 18 after a heading; "Text." 6; the list 10 after a
    // paragraph.
    const double expected[] = {0, 6, 18, 18, 6, 10};
    ASSERT_EQ(blocks.size(), std::size(expected));
    double y = 0;
    for (const MarkdownBlock& b : blocks) {
        // Each row is its block's view under its top spacing, the rows stacked without gaps.
        HostedMarkdown alone(View(MarkdownBlockView{std::make_shared<const MarkdownBlock>(b), false, false, 14, 6}));
        const QRectF row = doc[QStringLiteral("md.block.%1").arg(b.id)];
        EXPECT_NEAR(row.top(), y, 1e-6) << b.id;
        // A row is its block's standalone height plus its top spacing. Subtracting the standalone
        // height leaves exactly the spacing expected for that id.
        EXPECT_NEAR(row.height() - alone.host.size().height(), expected[b.id], 1e-6) << b.id;
        y = row.bottom();
    }
}

TEST(MarkdownText, HeadingsAreUpperCasedByTheDefaultMapping)
{
    EXPECT_EQ(MarkdownBlockView::headingText(QStringLiteral("Key points")), QStringLiteral("KEY POINTS"));
    // Upper-casing uses full case mapping: "ß" becomes the two letters "SS", so the result is
    // longer than the input.
    EXPECT_EQ(MarkdownBlockView::headingText(QStringLiteral("straße ǆ i")), QStringLiteral("STRASSE Ǆ I"));
    EXPECT_EQ(MarkdownBlockView::codeLanguageLabel(QStringLiteral("js")), QStringLiteral("JS"));
    // No language gives no label rather than an empty one, and a numbered marker is the ordinal
    // followed by a dot.
    EXPECT_EQ(MarkdownBlockView::codeLanguageLabel(std::nullopt), std::nullopt);
    EXPECT_EQ(MarkdownBlockView::numberedMarker(12), QStringLiteral("12."));
}

TEST(MarkdownBlockViews, BulletDotSitsFourAndAHalfAboveTheFirstBaseline)
{
    HostedMarkdown list(blockView(MarkdownBlock::BulletList{{AttributedText("First item"), AttributedText("Second")}}));
    const QRectF dot = list[QStringLiteral("md.list.marker")];
    const QRectF text = list[QStringLiteral("md.list.item.0")];
    // The dot is 3 by 3 at the block's leading edge, and the text starts at the list indent of 14.
    EXPECT_EQ(dot.size(), QSizeF(3, 3));
    EXPECT_EQ(dot.left(), 0);
    EXPECT_EQ(text.left(), 14);
    EXPECT_NEAR(text.top() + bodyFirstBaseline(QStringLiteral("First item")) - dot.center().y(), 4.5, 1e-6);
    // Items are 6 apart, the line-spacing value passed to the view.
    EXPECT_NEAR(list[QStringLiteral("md.list.item.1")].top() - text.bottom(), 6, 1e-6);
}

TEST(MarkdownBlockViews, NumberedMarkersAreOrdinalsWithColumnsOfTheirOwn)
{
    HostedMarkdown nine(blockView(numbered({9, 10})));
    const auto textX = [](HostedMarkdown& h, int row) {
        return h[QStringLiteral("md.list.item.%1").arg(row)].left() - h[QStringLiteral("md.list.row.%1").arg(row)].left();
    };
    const QRectF marker9 = nine[QStringLiteral("md.list.marker")];
    // The text column is the larger of the list indent and the marker's width plus 3, worked out
    // per row: "9." fits within 14, and "10." may push its row further right.
    EXPECT_NEAR(textX(nine, 0), std::max(14.0, marker9.width() + 3), 1e-6);
    EXPECT_GT(textX(nine, 1), textX(nine, 0)); // "10." is wider than "9." and is not shared

    // A wide listIndent is the column's minimum on every row.
    HostedMarkdown wide(blockView(numbered({3, 4}), false, 40));
    // At 40 both markers fit inside the indent, so both rows start their text at exactly 40.
    EXPECT_EQ(textX(wide, 0), 40);
    EXPECT_EQ(textX(wide, 1), 40);
    // The first accessibility item is the first row, so the rows come before any other element of
    // the list.
    EXPECT_EQ(wide.host.accessibilityItems().front().identifier, QStringLiteral("md.list.row.0"));
}

TEST(MarkdownBlockViews, CodeLabelSitsAtTheTopTrailingCornerAboveTheCode)
{
    const QString code = QStringLiteral("const x = 1;");
    HostedMarkdown labelled(blockView(MarkdownBlock::CodeBlock{code, QStringLiteral("js")}), 300);
    HostedMarkdown bare(blockView(MarkdownBlock::CodeBlock{code, std::nullopt}), 300);
    const QRectF box = labelled[QStringLiteral("md.code.border")];
    const QRectF label = labelled[QStringLiteral("md.code.language")];
    // The box fills the proposed 300. The label sits 6 below its top and 8 in from its trailing
    // edge.
    EXPECT_EQ(box.width(), 300);
    EXPECT_NEAR(label.top() - box.top(), 6, 1e-6);
    EXPECT_NEAR(box.right() - label.right(), 8, 1e-6);
    // The code starts 22 points down under a label (10 without): a long first line never runs
    // beneath the label.
    EXPECT_EQ(labelled.host.size().height(), bare.host.size().height() + 12);
    EXPECT_LE(label.bottom(), box.top() + 22);
    EXPECT_FALSE(bare.has(QStringLiteral("md.code.language")));

    // A long line wraps inside the box rather than widening it.
    HostedMarkdown longLine(blockView(MarkdownBlock::CodeBlock{code.repeated(20), std::nullopt}), 300);
    EXPECT_EQ(longLine.host.size().width(), 300);
    // Twenty copies of the line wrap inside the 300 width, making the block more than twice the
    // single-line height.
    EXPECT_GT(longLine.host.size().height(), 2 * bare.host.size().height());
}

TEST(MarkdownBlockViews, HairlinesFollowTheDisplayScale)
{
    struct Case {
        double scale, rule, bar;
    } cases[] = {{2, 0.5, 1}, {1, 1, 2}, {0.5, 1, 2}};
    for (const Case& c : cases) {
        HostedMarkdown t(blockView(table({Align::leading, Align::leading}, true, 1)), 400, c.scale);
        EXPECT_EQ(t[QStringLiteral("md.table.rule.0")].height(), c.rule) << c.scale;
        HostedMarkdown q(blockView(MarkdownBlock::Quote{AttributedText("Quoted words\nover two lines")}), 400, c.scale);
        const QRectF bar = q[QStringLiteral("md.quote.bar")];
        EXPECT_EQ(bar.width(), c.bar) << c.scale;
        // The bar runs the whole height of the quote, both lines included.
        EXPECT_EQ(bar.height(), q.host.size().height()) << c.scale;
    }
}

TEST(MarkdownBlockViews, TableRulesSitBetweenRowsOnly)
{
    struct Case {
        bool header;
        int rows;
        int rules;
    } cases[] = {{true, 2, 2}, {true, 0, 1}, {false, 2, 1}, {false, 1, 0}};
    for (const Case& c : cases) {
        HostedMarkdown t(blockView(table({Align::leading, Align::trailing}, c.header, c.rows)));
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(t.has(QStringLiteral("md.table.rule.%1").arg(r)), r < c.rules) << c.header << c.rows << " rule " << r;
        if (c.rules == 0) continue;
        // Each rule spans the grid and lies under the row it follows.
        const QRectF rule = t[QStringLiteral("md.table.rule.0")];
        const QRectF firstCell = t[c.header ? QStringLiteral("md.table.cell.h.0") : QStringLiteral("md.table.cell.0.0")];
        EXPECT_EQ(rule.width(), t.host.size().width());
        EXPECT_NEAR(rule.top(), firstCell.bottom(), 1e-6);
        EXPECT_EQ(firstCell.top(), 0);
        // Nothing under the last row, except the header's rule when there is no body row.
        const QRectF last = t[c.rows ? QStringLiteral("md.table.cell.%1.0").arg(c.rows - 1) : QStringLiteral("md.table.cell.h.0")];
        // The grid ends at its last cell. The only exception is a header with no body rows, where
        // the header's rule adds its own height.
        EXPECT_NEAR(t.host.size().height(), last.bottom() + (c.rows ? 0 : rule.height()), 1e-6);
    }
}

TEST(MarkdownBlockViews, ColumnAlignmentPlacesCellsInTheirColumn)
{
    MarkdownBlock::Table t;
    t.alignments = {Align::leading, Align::center, Align::trailing};
    // Wide headers make each column wider than its body cell, so leading, centre and trailing
    // placement can be told apart.
    t.header = MarkdownBlock::Table::Row{{AttributedText("Wide header"), AttributedText("Wide header"), AttributedText("Wide header")}};
    t.rows = {MarkdownBlock::Table::Row{{AttributedText("a"), AttributedText("b"), AttributedText("c")}}};
    HostedMarkdown h(blockView(t));
    for (int c = 0; c < 3; ++c) {
        const QRectF head = h[QStringLiteral("md.table.cell.h.%1").arg(c)];
        const QRectF cell = h[QStringLiteral("md.table.cell.0.%1").arg(c)];
        EXPECT_LT(cell.width(), head.width());
        const double expected = c == 0 ? head.left() : c == 1 ? head.center().x() : head.right();
        const double actual = c == 0 ? cell.left() : c == 1 ? cell.center().x() : cell.right();
        EXPECT_NEAR(actual, expected, 1e-6) << c;
    }
    // Columns are 16 apart; rules never widen them.
    EXPECT_NEAR(h[QStringLiteral("md.table.cell.h.1")].left() - h[QStringLiteral("md.table.cell.h.0")].right(), 16, 1e-6);
}

TEST(MarkdownBlockViews, StaticTextsAreSelectableHeadingsAndRevealsAreNot)
{
    struct Case {
        Kind kind;
        bool inFlight;
        const char* target;
        std::optional<QString> copied;
    } cases[] = {
        {MarkdownBlock::Paragraph{AttributedText("Body words")}, false, nullptr, QStringLiteral("Body words")},
        {MarkdownBlock::Paragraph{AttributedText("Body words")}, true, nullptr, std::nullopt},
        {MarkdownBlock::Heading{QStringLiteral("Key points")}, false, nullptr, std::nullopt},
        {MarkdownBlock::Quote{AttributedText("Quoted")}, false, nullptr, QStringLiteral("Quoted")},
        {MarkdownBlock::CodeBlock{QStringLiteral("let x"), std::nullopt}, false, nullptr, QStringLiteral("let x")},
        {MarkdownBlock::CodeBlock{QStringLiteral("let x"), std::nullopt}, true, nullptr, QStringLiteral("let x")},
        {table({Align::leading}, true, 1), true, "md.table.cell.0.0", QStringLiteral("r0c0")},
    };
    for (const Case& c : cases) {
        HostedMarkdown h(blockView(c.kind, c.inFlight));
        const QPointF at = c.target ? h[QString::fromUtf8(c.target)].center() : QPointF(14, h.host.size().height() / 2);
        EXPECT_EQ(h.copyAt(at), c.copied) << c.kind.index() << " in flight " << c.inFlight;
    }
}

TEST(MarkdownText, StreamingListRevealsOnlyItsLastItem)
{
    // While streaming, only the last item is still being revealed and so cannot be copied; the
    // items before it select and copy.
    QString markdown = QStringLiteral("- one\n- two\n- three");
    bool streaming = true;
    ViewHost host([&] { return View(MarkdownText{markdown, streaming}); });
    std::optional<QString> copied;
    host.setPasteboard([&](const QString& s) { copied = s; }, [] { return std::optional<QString>(); });
    host.setProposal(ProposedSize(400.0, std::nullopt));
    host.update();
    auto copyItem = [&](int i) {
        copied.reset();
        const QRectF item = *host.frameOf(QStringLiteral("md.list.item.%1").arg(i));
        host.click(QPointF(item.left() + 4, item.center().y()));
        host.key(KeyEvent::press(Qt::Key_A, Qt::ControlModifier));
        host.key(KeyEvent::press(Qt::Key_C, Qt::ControlModifier));
        return copied;
    };
    EXPECT_EQ(copyItem(2), std::nullopt);
    EXPECT_EQ(copyItem(0), QStringLiteral("one"));
    EXPECT_EQ(copyItem(1), QStringLiteral("two"));
    // After streaming ends, invalidating and updating rebuilds the list, and the last item copies
    // like the others.
    streaming = false;
    host.invalidate();
    host.update();
    EXPECT_EQ(copyItem(2), QStringLiteral("three"));
}

TEST(MarkdownText, SettledItemsOfALongListInFlightSelectAndCopy)
{
    // Drawn from pictures while the list streams, its settled items still take the pointer and
    // the keys: selected and copied where the settled list has them.
    QString markdown;
    // 41 items: long enough that the streaming list draws its settled items from pictures, not
    // item views.
    for (int i = 0; i < 40; ++i) markdown += QStringLiteral("- item %1\n").arg(i);
    markdown += QStringLiteral("- last");
    std::optional<QString> copied;
    const auto hosted = [&](bool streaming) {
        auto host = std::make_unique<ViewHost>([&markdown, streaming] { return View(MarkdownText{markdown, streaming}); });
        host->setPasteboard([&](const QString& s) { copied = s; }, [] { return std::optional<QString>(); });
        host->setProposal(ProposedSize(400.0, std::nullopt));
        host->setDisplayScale(2);
        // Two frames are rendered after invalidating, so the streaming host shows its composited
        // state, with no per-item frames, before any clicks.
        for (int frame = 0; frame < 2; ++frame) {
            host->invalidate();
            host->render();
        }
        return host;
    };
    const auto settled = hosted(false);
    const auto streaming = hosted(true);
    // Not built: the runs were painted once and composited since.
    EXPECT_FALSE(streaming->frameOf(QStringLiteral("md.list.item.3")).has_value());
    for (int item : {3, 20, 38}) {
        // The click point comes from the settled host's layout, since the streaming host has no
        // frame for the item. Rendering after each copy keeps the next click working on a drawn
        // frame.
        const QRectF frame = *settled->frameOf(QStringLiteral("md.list.item.%1").arg(item));
        copied.reset();
        streaming->click(QPointF(frame.left() + 4, frame.center().y()));
        streaming->key(KeyEvent::press(Qt::Key_A, Qt::ControlModifier));
        streaming->key(KeyEvent::press(Qt::Key_C, Qt::ControlModifier));
        EXPECT_EQ(copied, QStringLiteral("item %1").arg(item));
        streaming->render();
    }
}

} // namespace
