#include "design/markdown/MarkdownBlockView.h"

#include "base/Text.h"
#include "design/DSColor.h"
#include "design/DSDivider.h"
#include "design/DSFont.h"
#include "design/StreamingRevealText.h"
#include "ui/AccessibilityValue.h"
#include "ui/Grid.h"
#include "ui/Views.h"

#include <algorithm>
#include <functional>
#include <typeinfo>

using namespace lq::ui;

namespace lq {

namespace {

using Alignment_ = MarkdownBlock::Table::ColumnAlignment;

View revealing(const AttributedText& text, const StreamingRevealText::Style& style)
{
    return View(StreamingRevealText{text, style});
}

View itemText(const AttributedText& text, bool reveals)
{
    return reveals ? revealing(text, StreamingRevealText::Style::body) : MarkdownBlockView::bodyText(text);
}

HorizontalAlignment horizontal(Alignment_ a)
{
    switch (a) {
    case Alignment_::center: return HorizontalAlignment::center();
    case Alignment_::trailing: return HorizontalAlignment::trailing();
    case Alignment_::leading: break;
    }
    return HorizontalAlignment::leading();
}

TextAlignment textAlignment(Alignment_ a)
{
    switch (a) {
    case Alignment_::center: return TextAlignment::center;
    case Alignment_::trailing: return TextAlignment::trailing;
    case Alignment_::leading: break;
    }
    return TextAlignment::leading;
}

// The dot sits at the leading edge of the marker column; its centre is 4.5 above the item's
// first baseline.
View bulletMarker(double listIndent)
{
    return Circle()
        .fill(DSColor::textTertiary)
        .frame(3.0, 3.0)
        .accessibilityIdentifier(QStringLiteral("md.list.marker"))
        .frame(listIndent, 3.0, Alignment::leading())
        .alignmentGuide(VerticalAlignment::firstTextBaseline(),
                        [](const ViewDimensions& d) { return d[VerticalAlignment::center()] + 4.5; });
}

// Each row's marker column is as wide as its own marker or listIndent, whichever is wider.
View numberedMarkerView(std::int64_t ordinal, double listIndent)
{
    return View(Text(MarkdownBlockView::numberedMarker(ordinal))
                    .font(Font::system(11, FontWeight::regular, FontDesign::monospaced))
                    .foregroundColor(DSColor::textTertiary))
        .accessibilityIdentifier(QStringLiteral("md.list.marker"))
        .padding(Edges::trailing, 3)
        .fixedSize()
        .frame({.minWidth = listIndent, .alignment = Alignment::leading()});
}

View listRow(qsizetype index, View marker, View text)
{
    return ui::accessibilityValue(HStack(0, VerticalAlignment::firstTextBaseline(),
                                         {std::move(marker), text.accessibilityIdentifier(QStringLiteral("md.list.item.%1").arg(index))}),
                                  QStringLiteral("listItem"), QString())
        .accessibilityIdentifier(QStringLiteral("md.list.row.%1").arg(index));
}

// Settled items of a list in flight in runs of this many, each measured once and built only
// where drawn; the last run holds the settled items after the last full one (measured and painted
// again as items settle), and only the item in flight is built every frame.
constexpr qsizetype kSettledItemsPerRun = 16;

// What a run of settled items looks like, for MarkdownSettledRows: its items, where it starts
// in the list and the list's spacing. Unchanged runs share their items from frame to frame.
template <typename Item>
struct SettledItemsKey {
    std::shared_ptr<const std::vector<Item>> items;
    qsizetype first = 0;
    double indent = 0;
    double gap = 0;
    friend bool operator==(const SettledItemsKey& a, const SettledItemsKey& b)
    {
        return a.first == b.first && a.indent == b.indent && a.gap == b.gap
               && (a.items == b.items || *a.items == *b.items);
    }
};

// The items of run `slot`: from `first`, up to kSettledItemsPerRun of the settled `items` (all
// but the last); those the store kept when they are unchanged (nothing copied), else a copy.
template <typename Item>
std::shared_ptr<const std::vector<Item>> runItems(const MarkdownSettledRowsStore& store, std::int64_t slot,
                                                  const std::vector<Item>& items, qsizetype first)
{
    const auto begin = items.begin() + first;
    const auto end = begin + std::min(kSettledItemsPerRun, qsizetype(items.size()) - 1 - first);
    if (const ui::internal::ErasedValue* kept = store.keyOf(slot); kept && kept->type
        && *kept->type == typeid(SettledItemsKey<Item>)) {
        const auto& key = *static_cast<const SettledItemsKey<Item>*>(kept->value.get());
        if (std::equal(key.items->begin(), key.items->end(), begin, end))
            return key.items;
    }
    return std::make_shared<const std::vector<Item>>(begin, end);
}

// The items of each of `runs` runs: those cut from this very block in an earlier evaluation of
// the same text, else runItems, kept for the next evaluation.
template <typename Item>
std::vector<std::shared_ptr<const void>> cutRuns(MarkdownSettledRowsStore& store,
                                                 const std::shared_ptr<const MarkdownBlock>& block,
                                                 const std::vector<Item>& items, qsizetype runs)
{
    if (const auto* kept = store.runsCutFrom(block, typeid(Item)); kept && qsizetype(kept->size()) == runs)
        return *kept;
    std::vector<std::shared_ptr<const void>> cut;
    cut.reserve(std::size_t(runs));
    for (qsizetype r = 0; r < runs; ++r) cut.push_back(runItems(store, r, items, r * kSettledItemsPerRun));
    store.keepRunsCutFrom(block, typeid(Item), cut);
    return cut;
}

// A list's row: the item, its index in the list and whether it is the list's last.
template <typename Item>
using ListRowMaker = std::function<View(const Item& item, qsizetype index, bool isLast)>;

// The rows of a list; in flight with a store, its settled items in runs, which keep their items
// and `row` until they are built.
template <typename Item>
View listColumn(const std::vector<Item>& items, const std::shared_ptr<const MarkdownBlock>& block, double gap,
                double indent, const std::shared_ptr<MarkdownSettledRowsStore>& store, ListRowMaker<Item> row)
{
    const qsizetype count = qsizetype(items.size());
    // Runs end before the item in flight; a list with fewer settled items than one run builds
    // them all, as views that report to accessibility.
    const qsizetype settled = count - 1;
    const qsizetype runs = store && settled >= kSettledItemsPerRun ? (settled - 1) / kSettledItemsPerRun + 1 : 0;
    const std::vector<std::shared_ptr<const void>> cut =
        store ? cutRuns(*store, block, items, runs) : std::vector<std::shared_ptr<const void>>();
    std::vector<View> column;
    column.reserve(std::size_t(runs > 0 ? runs + 1 : count));
    for (qsizetype r = 0; r < runs; ++r) {
        const qsizetype first = r * kSettledItemsPerRun;
        const auto kept = std::static_pointer_cast<const std::vector<Item>>(cut[std::size_t(r)]);
        const auto run = [kept, row, first, gap] {
            std::vector<View> rows;
            rows.reserve(kept->size());
            for (std::size_t i = 0; i < kept->size(); ++i) rows.push_back(row((*kept)[i], first + qsizetype(i), false));
            return View(VStack(gap, HorizontalAlignment::leading(), std::move(rows)));
        };
        column.push_back(settledRows(run, store, r, SettledItemsKey<Item>{kept, first, indent, gap}));
    }
    for (qsizetype i = runs > 0 ? count - 1 : 0; i < count; ++i)
        column.push_back(row(items[std::size_t(i)], i, i == count - 1));
    return VStack(gap, HorizontalAlignment::leading(), std::move(column));
}

// The label's 6 points above it, its 10-point line and a little air.
constexpr double kCodeTopUnderLabel = 22;
constexpr double kCodeLineSpacing = 3;
// Lines of code in flight laid out as one text: a stream then lays out again only its last
// such text (the others keep their layouts, sizes and pictures), whatever the block's length.
constexpr int kCodeLinesPerText = 16;

View codeText(const QString& code)
{
    return View(Text(code).font(DSFont::codeBlock).foregroundColor(DSColor::textPrimary))
        .lineSpacing(kCodeLineSpacing)
        .textSelection(true)
        .fixedSize(false, true);
}

// Whether the code may be cut into two texts at `lineEnd`, a '\n': one that ends a line on its
// own, not half of "\r\n" nor next to another character that breaks lines.
bool isCleanLineEnd(QStringView code, qsizetype lineEnd)
{
    return lineEnd > 0 && lineEnd + 1 < code.size() && !text::isNewline(code[lineEnd - 1].unicode())
           && !text::isNewline(code[lineEnd + 1].unicode());
}

// What a settled text of code in flight looks like, for MarkdownSettledRows: its lines.
struct SettledCodeKey {
    QString lines;
    friend bool operator==(const SettledCodeKey&, const SettledCodeKey&) = default;
};

// The lines of settled text `slot`: the string the store kept when they are unchanged (nothing
// copied), else a copy.
QString settledCodeLines(const MarkdownSettledRowsStore& store, std::int64_t slot, QStringView lines)
{
    if (const ui::internal::ErasedValue* kept = store.keyOf(slot); kept && kept->type
        && *kept->type == typeid(SettledCodeKey)) {
        const auto& key = *static_cast<const SettledCodeKey*>(kept->value.get());
        if (key.lines == lines)
            return key.lines;
    }
    return lines.toString();
}

// The code in flight as a column of texts of kCodeLinesPerText lines each, spaced as its lines
// are: cut at the same line ends whatever follows, so every text but the last stays the same.
// With a store, those settled texts are measured once and drawn from pictures.
View codeInFlight(QStringView code, const std::shared_ptr<MarkdownSettledRowsStore>& store)
{
    std::vector<View> texts;
    const auto settled = [&](QStringView lines) {
        if (!store) return codeText(lines.toString());
        const std::int64_t slot = std::int64_t(texts.size());
        QString kept = settledCodeLines(*store, slot, lines);
        return settledRows([kept] { return codeText(kept); }, store, slot, SettledCodeKey{kept});
    };
    qsizetype start = 0;
    int lines = 0;
    for (qsizetype i = 0; i < code.size(); ++i) {
        if (code[i] != u'\n' || ++lines < kCodeLinesPerText || !isCleanLineEnd(code, i))
            continue;
        texts.push_back(settled(code.sliced(start, i - start)));
        start = i + 1;
        lines = 0;
    }
    texts.push_back(codeText(code.sliced(start).toString()));
    if (texts.size() == 1)
        return texts.front();
    return VStack(kCodeLineSpacing, HorizontalAlignment::leading(), std::move(texts));
}

View codeBox(const MarkdownBlock::CodeBlock& code, bool inFlight, double px,
            const std::shared_ptr<MarkdownSettledRowsStore>& store)
{
    const ShapeGeometry box = ShapeGeometry::roundedRectangle(10, RoundedCornerStyle::continuous);
    View label;
    const std::optional<QString> language = MarkdownBlockView::codeLanguageLabel(code.language);
    if (auto text = language)
        label = View(Text(*text)
                         .font(Font::system(10, FontWeight::regular, FontDesign::monospaced))
                         .foregroundColor(DSColor::textTertiary))
                    .accessibilityIdentifier(QStringLiteral("md.code.language"))
                    .padding(Edges::top, 6)
                    .padding(Edges::trailing, 8);
    return (inFlight ? codeInFlight(code.code, store) : codeText(code.code))
        // With a language label the code starts below it, so a long or wrapped first line never
        // runs beneath the label.
        .padding(Edges::top, language ? kCodeTopUnderLabel : 10)
        .padding(Edges::bottom, 10)
        .padding(Edges::horizontal, 12)
        .frame({.maxWidth = infinity, .alignment = Alignment::leading()})
        .background(View(DSColor::fillSubtle).allowsHitTesting(false))
        .clipShape(box)
        .overlay(Shape(box)
                     .strokeBorder(DSColor::hairline, px)
                     .accessibilityIdentifier(QStringLiteral("md.code.border"))
                     .allowsHitTesting(false))
        .overlay(label.allowsHitTesting(false), Alignment::topTrailing());
}

// The bar is as tall as the text: it stands behind the text's leading edge, in the room that
// the text leaves for it and the 8 points of spacing.
View quoteBlock(View text, double px)
{
    const View bar = RoundedRectangle(px, RoundedCornerStyle::continuous)
                         .fill(DSColor::separator)
                         .frame(2 * px, std::nullopt)
                         .accessibilityIdentifier(QStringLiteral("md.quote.bar"));
    return text.padding(Edges::leading, 2 * px + 8)
        .background(bar.frame({.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()})
                        .allowsHitTesting(false));
}

// Columns of a table stand this far apart; its rows touch, a rule between each two.
constexpr double kTableColumnSpacing = 16;

// Cell `column` of a table's row (`name`: "h" for the header, else the row's index).
View tableCell(const MarkdownBlock::Table& table, const MarkdownBlock::Table::Row& row, const QString& name,
               std::size_t column, bool isHeader, double pad)
{
    const Alignment_ a = column < table.alignments.size() ? table.alignments[column] : Alignment_::leading;
    const AttributedText text = column < row.cells.size() ? row.cells[column] : AttributedText();
    return View(Text(text)
                    .font(DSFont::body)
                    .fontWeight(isHeader ? FontWeight::semibold : FontWeight::regular)
                    .foregroundColor(DSColor::textPrimary))
        .lineSpacing(6)
        .multilineTextAlignment(textAlignment(a))
        .textSelection(true)
        .fixedSize(false, true)
        .padding(Edges::vertical, pad)
        .accessibilityIdentifier(QStringLiteral("md.table.cell.%1.%2").arg(name).arg(column))
        .gridColumnAlignment(horizontal(a));
}

View tableRule(int index, double px)
{
    return Rectangle()
        .fill(DSColor::separator)
        .frame(std::nullopt, px)
        .accessibilityIdentifier(QStringLiteral("md.table.rule.%1").arg(index))
        .gridCellUnsizedAxes(true);
}

// A table with its rows kept in `store` (MarkdownTableRows): laid out as the grid of
// MarkdownTableView, building only the rows that changed.
View keptTable(const std::shared_ptr<const MarkdownBlock>& block, const std::shared_ptr<MarkdownTableStore>& store,
               double px, double pad)
{
    const auto& table = std::get<MarkdownBlock::Table>(block->kind);
    std::vector<HorizontalAlignment> alignments;
    alignments.reserve(table.alignments.size());
    for (Alignment_ a : table.alignments) alignments.push_back(horizontal(a));
    return markdownTableRows(
        block, store, kTableColumnSpacing, std::move(alignments),
        [block, pad](const MarkdownBlock::Table::Row& row, int index, std::size_t column) {
            return tableCell(std::get<MarkdownBlock::Table>(block->kind), row,
                             index < 0 ? QStringLiteral("h") : QString::number(index), column, index < 0, pad);
        },
        [px](int index) { return tableRule(index, px); });
}

} // namespace

View MarkdownBlockView::ledeText(const AttributedText& text)
{
    return View(Text(text).font(DSFont::lede).tracking(-0.1).foregroundColor(DSColor::textPrimary))
        .lineSpacing(7)
        .textSelection(true)
        .fixedSize(false, true);
}

View MarkdownBlockView::bodyText(const AttributedText& text)
{
    return View(Text(text).font(DSFont::body).tracking(0).foregroundColor(DSColor::textPrimary))
        .lineSpacing(6)
        .textSelection(true)
        .fixedSize(false, true);
}

QString MarkdownBlockView::headingText(const QString& heading) { return text::uppercased(heading); }

QString MarkdownBlockView::numberedMarker(std::int64_t ordinal) { return QStringLiteral("%1.").arg(ordinal); }

std::optional<QString> MarkdownBlockView::codeLanguageLabel(const std::optional<QString>& language)
{
    if (!language) return std::nullopt;
    return text::uppercased(*language);
}

View MarkdownBlockView::body(ViewContext& ctx) const
{
    const double px = ctx.hairline();
    const bool reveals = isInFlight;
    View content = std::visit(
        [&](const auto& kind) -> View {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, MarkdownBlock::Paragraph>) {
                if (reveals)
                    return revealing(kind.text, isLede ? StreamingRevealText::Style::lede : StreamingRevealText::Style::body);
                return isLede ? ledeText(kind.text) : bodyText(kind.text);
            } else if constexpr (std::is_same_v<K, MarkdownBlock::Heading>) {
                const QString shown = headingText(kind.text);
                if (reveals) return accessibilityValue(revealing(AttributedText(shown), StreamingRevealText::Style::heading), QStringLiteral("heading"), QString());
                return accessibilityValue(View(Text(shown).font(DSFont::eyebrow).tracking(0.6).foregroundColor(DSColor::textSecondary))
                                              .textSelection(false)
                                              .fixedSize(false, true),
                                          QStringLiteral("heading"), QString());
            } else if constexpr (std::is_same_v<K, MarkdownBlock::BulletList>) {
                const double indent = listIndent;
                return listColumn<AttributedText>(
                    kind.items, block, listItemGap, indent, reveals ? settledRows : nullptr,
                    [indent, reveals](const AttributedText& item, qsizetype i, bool last) {
                        return listRow(i, bulletMarker(indent), itemText(item, reveals && last));
                    });
            } else if constexpr (std::is_same_v<K, MarkdownBlock::NumberedList>) {
                const double indent = listIndent;
                return listColumn<MarkdownBlock::NumberedItem>(
                    kind.items, block, listItemGap, indent, reveals ? settledRows : nullptr,
                    [indent, reveals](const MarkdownBlock::NumberedItem& item, qsizetype i, bool last) {
                        return listRow(i, numberedMarkerView(item.ordinal, indent), itemText(item.text, reveals && last));
                    });
            } else if constexpr (std::is_same_v<K, MarkdownBlock::CodeBlock>) {
                return codeBox(kind, reveals, px, reveals ? settledRows : nullptr);
            } else if constexpr (std::is_same_v<K, MarkdownBlock::Quote>) {
                View text = reveals ? revealing(kind.text, StreamingRevealText::Style::quote)
                                    : View(Text(kind.text).font(DSFont::body).foregroundColor(DSColor::textSecondary))
                                          .lineSpacing(6)
                                          .textSelection(true)
                                          .fixedSize(false, true);
                return quoteBlock(std::move(text), px);
            } else if constexpr (std::is_same_v<K, MarkdownBlock::Table>) {
                if (tableRows) return keptTable(block, tableRows, px, 6);
                return View(MarkdownTableView{kind, 6});
            } else {
                return View(DSDivider{});
            }
        },
        block->kind);
    // A change of kind starts the block's views (and any reveal) afresh.
    return content.id(std::int64_t(block->kind.index()));
}

View MarkdownTableView::body(ViewContext& ctx) const
{
    const double px = ctx.hairline();
    const std::size_t columns = table.alignments.size();
    const double pad = cellVerticalPadding;
    auto gridRow = [&](const MarkdownBlock::Table::Row& row, const QString& name, bool isHeader) {
        std::vector<View> cells;
        cells.reserve(columns);
        for (std::size_t c = 0; c < columns; ++c) cells.push_back(tableCell(table, row, name, c, isHeader, pad));
        return View(GridRow(VerticalAlignment::top(), std::move(cells)));
    };

    std::vector<View> rows;
    int rules = 0;
    if (table.header) {
        rows.push_back(gridRow(*table.header, QStringLiteral("h"), true));
        rows.push_back(tableRule(rules++, px));
    }
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        rows.push_back(gridRow(table.rows[r], QString::number(r), false));
        if (r + 1 < table.rows.size()) rows.push_back(tableRule(rules++, px));
    }
    return Grid(Alignment::topLeading(), kTableColumnSpacing, 0, std::move(rows));
}

} // namespace lq
