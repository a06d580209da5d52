#include "ui/TextLayout.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextCharFormat>

#include <QGlyphRun>

#include <algorithm>
#include <cmath>

Q_GUI_EXPORT int qt_defaultDpiY();

namespace lq::ui {

namespace {

constexpr double kUnboundedWidth = 1e6;
// Room for rounding in Qt's fixed-point widths, so text laid out at its own width never wraps.
constexpr double kWidthSlack = 1e-3;
const QChar kEllipsis(0x2026);

void mergeInto(TextAttributes& into, const TextAttributes& over)
{
    if (over.font) into.font = over.font;
    if (over.size) into.size = over.size;
    if (over.weight) into.weight = over.weight;
    if (over.design) into.design = over.design;
    into.bold = into.bold || over.bold;
    into.italic = into.italic || over.italic;
    into.monospacedDigits = into.monospacedDigits || over.monospacedDigits;
    if (over.foreground) into.foreground = over.foreground;
    if (over.background) into.background = over.background;
    into.underline = into.underline || over.underline;
    into.strikethrough = into.strikethrough || over.strikethrough;
    if (over.tracking) into.tracking = over.tracking;
    if (over.link) into.link = over.link;
    for (const auto& c : over.custom) into.setCustom(*c.key, c.value);
}

// The format property that holds the index of a run's custom attributes in the layout's table.
constexpr int kCustomProperty = QTextFormat::UserProperty + 7;
using CustomTable = std::vector<std::vector<CustomTextAttribute>>;

void markCustom(QTextCharFormat& f, const TextAttributes& a, CustomTable* table)
{
    if (a.custom.empty() || !table) return;
    auto it = std::find(table->begin(), table->end(), a.custom);
    if (it == table->end()) it = table->insert(table->end(), a.custom);
    f.setProperty(kCustomProperty, int(it - table->begin()));
}

Font resolveFont(const Font& base, const TextAttributes& a)
{
    Font f = a.font.value_or(base);
    if (a.size) f = f.size(*a.size);
    if (a.weight) f = f.weight(*a.weight);
    if (a.design) f = f.design(*a.design);
    if (a.bold && f.weight() < FontWeight::bold) f = f.weight(FontWeight::bold);
    if (a.italic) f = f.italic();
    if (a.monospacedDigits) f = f.monospacedDigit();
    return f;
}

QTextCharFormat makeFormat(const TextAttributes& a, const TextStyle& style, ColorScheme scheme, double extraSpacing = 0)
{
    const Font font = resolveFont(style.font, a);
    QFont qf = font.toQFont();
    const double tracking = a.tracking.value_or(style.tracking) + extraSpacing;
    if (tracking != 0) qf.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    QTextCharFormat f;
    f.setFont(qf, QTextCharFormat::FontPropertiesAll);
    f.setForeground(a.foreground.value_or(style.foreground).toQColor(scheme));
    if (a.background) f.setBackground(a.background->toQColor(scheme));
    if (a.underline || style.underline) f.setFontUnderline(true);
    if (a.strikethrough || style.strikethrough) f.setFontStrikeOut(true);
    if (a.link) f.setAnchorHref(*a.link);
    return f;
}

// Digits of a monospaced-digit run each get the advance of the widest digit.
void appendFormats(QList<QTextLayout::FormatRange>& out, const QString& text, qsizetype start, qsizetype end,
                   const TextAttributes& a, const TextStyle& style, ColorScheme scheme, CustomTable* table)
{
    if (start >= end) return;
    QTextCharFormat base = makeFormat(a, style, scheme);
    markCustom(base, a, table);
    const Font font = resolveFont(style.font, a);
    if (!font.hasMonospacedDigits() || font.design() == FontDesign::monospaced) {
        out.append({int(start), int(end - start), base});
        return;
    }
    const QFontMetricsF fm(font.toQFont());
    double widest = 0;
    for (char c = '0'; c <= '9'; ++c) widest = std::max(widest, fm.horizontalAdvance(QChar(c)));
    qsizetype runStart = start;
    for (qsizetype i = start; i < end; ++i) {
        const QChar c = text.at(i);
        if (c < u'0' || c > u'9') continue;
        if (runStart < i) out.append({int(runStart), int(i - runStart), base});
        const double extra = widest - fm.horizontalAdvance(c);
        QTextCharFormat digit = base;
        if (extra > 0.001) {
            digit = makeFormat(a, style, scheme, extra);
            markCustom(digit, a, table);
        }
        out.append({int(i), 1, digit});
        runStart = i + 1;
    }
    if (runStart < end) out.append({int(runStart), int(end - runStart), base});
}

// Non-overlapping formats covering the whole text: every span that covers a piece applies, in
// order, over the text's defaults.
QList<QTextLayout::FormatRange> buildFormats(const QString& text, const std::vector<AttributedText::Span>& spans,
                                             const TextStyle& style, ColorScheme scheme, CustomTable* table)
{
    QList<QTextLayout::FormatRange> out;
    const qsizetype n = text.size();
    struct Event {
        qsizetype at;
        bool start;
        std::size_t span;
    };
    std::vector<Event> events;
    events.reserve(spans.size() * 2);
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const qsizetype s = std::clamp<qsizetype>(spans[i].start, 0, n);
        const qsizetype e = std::clamp<qsizetype>(spans[i].start + spans[i].length, 0, n);
        if (s >= e) continue;
        events.push_back({s, true, i});
        events.push_back({e, false, i});
    }
    std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        if (a.at != b.at) return a.at < b.at;
        return a.start < b.start; // ends before starts at one position
    });
    std::vector<std::size_t> active; // span indices, ascending
    qsizetype pos = 0;
    std::size_t k = 0;
    while (pos < n) {
        while (k < events.size() && events[k].at == pos) {
            const Event& ev = events[k++];
            if (ev.start)
                active.insert(std::upper_bound(active.begin(), active.end(), ev.span), ev.span);
            else
                std::erase(active, ev.span);
        }
        const qsizetype next = k < events.size() ? events[k].at : n;
        TextAttributes merged;
        for (std::size_t idx : active) mergeInto(merged, spans[idx].attributes());
        appendFormats(out, text, pos, next, merged, style, scheme, table);
        pos = next;
    }
    return out;
}

// Qt breaks lines at U+2028, not at '\n'; the replacement keeps every offset.
QString forLayout(const QString& text)
{
    QString s = text;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == u'\n') s[i] = QChar::LineSeparator;
        else if (s[i] == u'\r') s[i] = (i + 1 < s.size() && s[i + 1] == u'\n') ? QChar(0x200B) : QChar::LineSeparator;
    }
    return s;
}

// Monospaced faces of this layer have taller line metrics (JetBrains Mono: 1.32 em) than the
// platform's monospaced font (about 1.2 em). Text set entirely in a monospaced face gets lines of
// at most 1.2 em, its ascent and descent shrunk in proportion, so code and key caps keep the
// platform's line height.
double monospacedLineBoxScale(const QTextLayout& layout)
{
    constexpr double kMonospacedLineHeight = 1.2;
    const auto formats = layout.formats();
    if (formats.isEmpty()) return 1.0;
    double scale = 1.0;
    for (const auto& f : formats) {
        const QFont font = f.format.font();
        if (font.styleHint() != QFont::Monospace) return 1.0;
        const QFontMetricsF fm(font);
        const double emPixels = font.pointSizeF() * qt_defaultDpiY() / 72.0;
        if (emPixels <= 0 || fm.ascent() + fm.descent() <= 0) return 1.0;
        scale = std::min(scale, kMonospacedLineHeight * emPixels / (fm.ascent() + fm.descent()));
    }
    return std::clamp(scale, 0.5, 1.0);
}

} // namespace

TextLayout::TextLayout(const AttributedText& text, const TextStyle& style, ColorScheme scheme,
                       std::optional<double> width, int maxLines)
    : alignment_(style.alignment), lineSpacing_(style.lineSpacing)
{
    const QString s = forLayout(text.string());
    layout_ = std::make_unique<QTextLayout>(s, style.font.toQFont());
    layout_->setFormats(buildFormats(s, text.spans(), style, scheme, &customTable_));
    lineBoxScale_ = monospacedLineBoxScale(*layout_);
    layoutLines(width, maxLines);
    if (truncated_) truncateTail(text, style, scheme, width, maxLines);
}

TextLayout::~TextLayout() = default;

void TextLayout::layoutLines(std::optional<double> width, int maxLines)
{
    QTextOption option;
    option.setWrapMode(width ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setAlignment(Qt::AlignLeft);
    option.setUseDesignMetrics(true);
    layout_->setTextOption(option);
    layout_->setCacheEnabled(true);

    const double lineWidth = width ? std::max(0.0, *width) + kWidthSlack : kUnboundedWidth;
    const int textLength = int(layout_->text().size());
    double y = 0;
    double widest = 0;
    int lines = 0;
    truncated_ = false;
    lineBoxes_.clear();
    layout_->beginLayout();
    for (;;) {
        QTextLine line = layout_->createLine();
        if (!line.isValid()) break;
        line.setLeadingIncluded(true);
        line.setLineWidth(lineWidth);
        // The line box may be tighter than Qt's (monospaced text): Qt draws the baseline at its
        // own ascent below the position, so the position moves up by the difference.
        const double ascent = line.ascent() * lineBoxScale_;
        const double boxHeight = line.height() * lineBoxScale_;
        line.setPosition(QPointF(0, y - (line.ascent() - ascent)));
        y += boxHeight + lineSpacing_;
        lineBoxes_.push_back({y - boxHeight - lineSpacing_, ascent, boxHeight});
        widest = std::max(widest, line.naturalTextWidth());
        ++lines;
        if (maxLines > 0 && lines == maxLines) {
            truncated_ = line.textStart() + line.textLength() < textLength;
            break;
        }
    }
    layout_->endLayout();

    const int count = layout_->lineCount();
    if (count == 0) {
        size_ = QSizeF(0, 0);
        firstBaseline_ = lastBaseline_ = 0;
        return;
    }
    const double factor = alignment_ == TextAlignment::center ? 0.5 : alignment_ == TextAlignment::trailing ? 1.0 : 0.0;
    for (int i = 0; i < count; ++i) {
        QTextLine line = layout_->lineAt(i);
        line.setPosition(QPointF((widest - line.naturalTextWidth()) * factor, line.position().y()));
    }
    const LineBox& first = lineBoxes_.front();
    const LineBox& last = lineBoxes_.back();
    size_ = QSizeF(widest, last.top + last.height);
    firstBaseline_ = first.top + first.ascent;
    lastBaseline_ = last.top + last.ascent;
}

void TextLayout::truncateTail(const AttributedText& text, const TextStyle& style, ColorScheme scheme,
                              std::optional<double> width, int maxLines)
{
    const QTextLine last = layout_->lineAt(layout_->lineCount() - 1);
    const QString& source = text.string();
    // The attributes at the cut: the ellipsis takes the look of the character before it.
    QFontMetricsF fm(style.font.toQFont());
    const double ellipsisWidth = fm.horizontalAdvance(kEllipsis) + std::max(0.0, style.tracking);
    const double room = width ? std::max(0.0, *width - ellipsisWidth) : kUnboundedWidth;
    qsizetype cut = last.xToCursor(room + last.x(), QTextLine::CursorBetweenCharacters);
    const qsizetype lineStart = last.textStart();
    const qsizetype lineEnd = lineStart + last.textLength();
    cut = std::clamp(cut, lineStart, lineEnd);
    for (int attempt = 0; attempt < 64; ++attempt) {
        qsizetype end = cut;
        while (end > lineStart && source.at(end - 1).isSpace()) --end;
        if (end > 0 && source.at(end - 1).isHighSurrogate()) --end;
        AttributedText cutText;
        const QString kept = source.left(end);
        cutText.append(kept);
        for (const auto& span : text.spans()) {
            const qsizetype s = span.start;
            qsizetype e = std::min(span.start + span.length, end);
            if (s >= end) continue;
            if (span.start + span.length >= end) e = end + 1; // covers the ellipsis too
            cutText.addSpan(s, e - s, span.shared);
        }
        AttributedText withEllipsis = cutText;
        // Append the ellipsis without attributes; spans above already extend over it.
        withEllipsis.append(QString(kEllipsis));
        const QString s = forLayout(withEllipsis.string());
        layout_ = std::make_unique<QTextLayout>(s, style.font.toQFont());
        customTable_.clear();
        layout_->setFormats(buildFormats(s, withEllipsis.spans(), style, scheme, &customTable_));
        lineBoxScale_ = monospacedLineBoxScale(*layout_);
        layoutLines(width, 0);
        if (layout_->lineCount() <= maxLines || end <= lineStart) break;
        cut = end - 1; // the ellipsis pushed a line over the limit: give up one more character
    }
    truncated_ = true;
}

int TextLayout::linesFitting(double height) const
{
    int fitting = 0;
    for (const LineBox& box : lineBoxes_) {
        if (box.top + box.height > height + 0.5) break;
        ++fitting;
    }
    return std::max(1, fitting);
}

void TextLayout::draw(QPainter& painter, QPointF origin, QRectF clip) const
{
    layout_->draw(&painter, origin, {}, clip);
}

void TextLayout::drawSilhouette(QPainter& painter, QPointF origin, const QColor& ink) const
{
    // Glyphs cover roughly a third of their line box.
    QColor bar = ink;
    bar.setAlphaF(ink.alphaF() * 0.35);
    for (int i = 0; i < layout_->lineCount() && i < int(lineBoxes_.size()); ++i) {
        const QTextLine line = layout_->lineAt(i);
        const LineBox& box = lineBoxes_[std::size_t(i)];
        painter.fillRect(QRectF(origin.x() + line.x(), origin.y() + box.top, line.naturalTextWidth(), box.height), bar);
    }
}

// MARK: Glyph-level access

TypographicBounds GlyphSlice::typographicBounds() const
{
    TypographicBounds b;
    b.origin = position;
    b.width = advance;
    if (run && font >= 0 && std::size_t(font) < run->fonts.size()) {
        b.ascent = run->fonts[std::size_t(font)].ascent();
        b.descent = run->fonts[std::size_t(font)].descent();
    }
    return b;
}

const std::vector<TextLine>& TextLayout::lines() const
{
    if (!linesBuilt_) buildLines();
    return lines_;
}

void TextLayout::buildLines() const
{
    linesBuilt_ = true;
    lines_.clear();
    const auto formats = layout_->formats();
    const int count = layout_->lineCount();
    lines_.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const QTextLine line = layout_->lineAt(i);
        const LineBox& box = lineBoxes_[std::size_t(std::min<int>(i, int(lineBoxes_.size()) - 1))];
        TextLine out;
        out.bounds = QRectF(line.x(), box.top, line.naturalTextWidth(), box.height);
        out.baseline = box.top + box.ascent;
        const qsizetype lineStart = line.textStart();
        const qsizetype lineEnd = lineStart + line.textLength();
        for (const auto& range : formats) {
            const qsizetype start = std::max<qsizetype>(lineStart, range.start);
            const qsizetype end = std::min<qsizetype>(lineEnd, range.start + range.length);
            if (start >= end) continue;
            TextRun run;
            run.start = start;
            run.length = end - start;
            const QVariant custom = range.format.property(kCustomProperty);
            if (custom.isValid()) {
                const int index = custom.toInt();
                if (index >= 0 && std::size_t(index) < customTable_.size()) run.attributes = customTable_[std::size_t(index)];
            }
            run.foreground = range.format.foreground().color();
            if (range.format.hasProperty(QTextFormat::BackgroundBrush)) run.background = range.format.background().color();
            run.underline = range.format.fontUnderline();
            run.strikethrough = range.format.fontStrikeOut();
            run.font = range.format.font();
            run.ascent = box.ascent;
            run.descent = box.height - box.ascent;
            const QList<QGlyphRun> glyphRuns = layout_->glyphRuns(int(start), int(end - start));
            for (const QGlyphRun& g : glyphRuns) {
                const QRawFont raw = g.rawFont();
                int fontIndex = -1;
                for (std::size_t f = 0; f < run.fonts.size(); ++f)
                    if (run.fonts[f] == raw) fontIndex = int(f);
                if (fontIndex < 0) {
                    run.fonts.push_back(raw);
                    fontIndex = int(run.fonts.size()) - 1;
                }
                const QList<quint32> glyphs = g.glyphIndexes();
                const QList<QPointF> positions = g.positions();
                const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
                for (qsizetype k = 0; k < glyphs.size(); ++k) {
                    GlyphSlice slice;
                    slice.glyph = glyphs[k];
                    slice.position = positions[k];
                    slice.advance = k < advances.size() ? advances[k].x() : 0;
                    slice.font = fontIndex;
                    run.slices.push_back(slice);
                }
            }
            // Glyphs in visual order along the line.
            std::stable_sort(run.slices.begin(), run.slices.end(),
                             [](const GlyphSlice& a, const GlyphSlice& b) { return a.position.x() < b.position.x(); });
            out.runs.push_back(std::move(run));
        }
        lines_.push_back(std::move(out));
    }
    // Back-pointers once the vectors no longer move.
    for (TextLine& l : lines_)
        for (TextRun& r : l.runs)
            for (GlyphSlice& g : r.slices) g.run = &r;
}

int TextLayout::lineIndexAt(double y) const
{
    const int count = layout_->lineCount();
    if (count == 0) return -1;
    for (int i = 0; i < count && i < int(lineBoxes_.size()); ++i)
        if (y < lineBoxes_[std::size_t(i)].top + lineBoxes_[std::size_t(i)].height + lineSpacing_ / 2) return i;
    return std::min(count, int(lineBoxes_.size())) - 1;
}

qsizetype TextLayout::cursorAt(QPointF point) const
{
    const int i = lineIndexAt(point.y());
    if (i < 0) return 0;
    const QTextLine line = layout_->lineAt(i);
    return line.xToCursor(point.x(), QTextLine::CursorBetweenCharacters);
}

double TextLayout::cursorX(qsizetype index) const
{
    const int count = layout_->lineCount();
    if (count == 0) return 0;
    for (int i = 0; i < count; ++i) {
        const QTextLine line = layout_->lineAt(i);
        if (index <= line.textStart() + line.textLength() || i == count - 1)
            return line.cursorToX(int(std::max<qsizetype>(index, line.textStart())));
    }
    return 0;
}

std::vector<QRectF> TextLayout::selectionRects(qsizetype start, qsizetype end) const
{
    std::vector<QRectF> rects;
    if (start > end) std::swap(start, end);
    const int count = layout_->lineCount();
    for (int i = 0; i < count && i < int(lineBoxes_.size()); ++i) {
        const QTextLine line = layout_->lineAt(i);
        const qsizetype lineStart = line.textStart();
        const qsizetype lineEnd = lineStart + line.textLength();
        const qsizetype s = std::max(start, lineStart);
        const qsizetype e = std::min(end, lineEnd);
        if (s >= e) continue;
        const double x0 = line.cursorToX(int(s));
        const double x1 = line.cursorToX(int(e));
        const LineBox& box = lineBoxes_[std::size_t(i)];
        rects.emplace_back(std::min(x0, x1), box.top, std::abs(x1 - x0), box.height);
    }
    return rects;
}

} // namespace lq::ui
