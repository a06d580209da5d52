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

// The spans of `text` over [start, end), clipped to it and counted from `start`.
std::vector<AttributedText::Span> spansWithin(const AttributedText& text, qsizetype start, qsizetype end)
{
    std::vector<AttributedText::Span> out;
    for (const AttributedText::Span& span : text.spans()) {
        const qsizetype s = std::max(start, span.start);
        const qsizetype e = std::min(end, span.start + span.length);
        if (s < e) out.push_back({s - start, e - s, span.shared});
    }
    return out;
}

// Where `a` and `b` first differ as styled texts: the first unit either the characters or the
// attributes over them tell apart (the shorter length when one only extends the other).
qsizetype firstChange(const AttributedText& a, const AttributedText& b)
{
    const QString& x = a.string();
    const QString& y = b.string();
    const qsizetype n = std::min(x.size(), y.size());
    qsizetype change = std::mismatch(x.begin(), x.begin() + n, y.begin()).first - x.begin();
    const auto& sa = a.spans();
    const auto& sb = b.spans();
    const std::size_t common = std::min(sa.size(), sb.size());
    std::size_t i = 0;
    while (i < common && sa[i] == sb[i]) ++i;
    // Spans apply in order: from the first that differs on, every span counts as changed, a span
    // that only grew or shrank from where it ended.
    for (std::size_t k = i; k < std::max(sa.size(), sb.size()); ++k) {
        if (k < common && sa[k].start == sb[k].start && (sa[k].shared == sb[k].shared || sa[k].attributes() == sb[k].attributes()))
            change = std::min(change, std::min(sa[k].start + sa[k].length, sb[k].start + sb[k].length));
        else {
            if (k < sa.size()) change = std::min(change, sa[k].start);
            if (k < sb.size()) change = std::min(change, sb[k].start);
        }
    }
    return std::max<qsizetype>(0, change);
}

// Whether `text` is one run of letters, digits and marks that offers no place to break but
// between its characters. Qt looks for a word boundary to the run's end at every line of such a
// run, which costs a long word the square of its length; breaking it anywhere gives the same
// lines at once.
bool isUnbreakableRun(QStringView text)
{
    constexpr qsizetype kLongRun = 256;
    if (text.size() < kLongRun) return false;
    for (const QChar c : text) {
        // Scripts that break between their characters (CJK and on) keep their own rules.
        if (c.unicode() >= 0x2E80 || !(c.isLetterOrNumber() || c.isMark())) return false;
    }
    return true;
}

// Characters laid out per piece of a long wrapped text; a piece's last line starts the next.
constexpr qsizetype kPieceCharacters = 4096;
// A piece extended by a later text is kept only once it holds this many lines; a shorter one is
// laid out again with the change, so that a growing text does not splinter into pieces.
constexpr int kPieceLinesKept = 12;

} // namespace

struct TextLayout::Piece {
    std::unique_ptr<QTextLayout> layout;
    qsizetype textStart = 0; // of the layout's text in the whole text
    std::vector<LineBox> boxes;
    std::vector<double> widths;
    CustomTable customTable;
    QList<QTextLayout::FormatRange> formats;
    mutable std::vector<TextLine> lines;
    mutable std::vector<bool> built;

    qsizetype lineStart(int i) const { return textStart + layout->lineAt(i).textStart(); }
    qsizetype lineEnd(int i) const
    {
        const QTextLine l = layout->lineAt(i);
        return textStart + l.textStart() + l.textLength();
    }
    const TextLine& line(int i) const;
};

namespace {

// Lays out `text` over [start, end) in a piece of its own, its lines from `top` on, at most
// `maxLines` of them (0: all).
std::shared_ptr<TextLayout::Piece> layPiece(const AttributedText& text, qsizetype start, qsizetype end,
                                            const TextStyle& style, ColorScheme scheme, std::optional<double> width,
                                            int maxLines, double top, std::optional<Qt::LayoutDirection> direction,
                                            double lineSpacing, bool* truncated)
{
    auto piece = std::make_shared<TextLayout::Piece>();
    piece->textStart = start;
    const QString s = forLayout(start == 0 && end == text.length() ? text.string() : text.string().mid(start, end - start));
    piece->layout = std::make_unique<QTextLayout>(s, style.font.toQFont());
    piece->layout->setFormats(start == 0 && end == text.length()
                                  ? buildFormats(s, text.spans(), style, scheme, &piece->customTable)
                                  : buildFormats(s, spansWithin(text, start, end), style, scheme, &piece->customTable));
    piece->formats = piece->layout->formats();
    const double lineBoxScale = monospacedLineBoxScale(*piece->layout);

    QTextOption option;
    option.setWrapMode(!width               ? QTextOption::NoWrap
                       : isUnbreakableRun(s) ? QTextOption::WrapAnywhere
                                             : QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setAlignment(Qt::AlignLeft);
    option.setUseDesignMetrics(true);
    if (direction) option.setTextDirection(*direction);
    piece->layout->setTextOption(option);
    piece->layout->setCacheEnabled(true);

    const double lineWidth = width ? std::max(0.0, *width) + kWidthSlack : kUnboundedWidth;
    const int textLength = int(s.size());
    double y = top;
    int lines = 0;
    if (truncated) *truncated = false;
    piece->layout->beginLayout();
    for (;;) {
        QTextLine line = piece->layout->createLine();
        if (!line.isValid()) break;
        line.setLeadingIncluded(true);
        line.setLineWidth(lineWidth);
        // The line box may be tighter than Qt's (monospaced text): Qt draws the baseline at its
        // own ascent below the position, so the position moves up by the difference.
        const double ascent = line.ascent() * lineBoxScale;
        const double boxHeight = line.height() * lineBoxScale;
        line.setPosition(QPointF(0, y - (line.ascent() - ascent)));
        piece->boxes.push_back({y, ascent, boxHeight});
        piece->widths.push_back(line.naturalTextWidth());
        y += boxHeight + lineSpacing;
        ++lines;
        if (maxLines > 0 && lines == maxLines) {
            if (truncated) *truncated = line.textStart() + line.textLength() < textLength;
            break;
        }
    }
    piece->layout->endLayout();
    piece->lines.resize(piece->boxes.size());
    piece->built.assign(piece->boxes.size(), false);
    return piece;
}

} // namespace

TextLayout::TextLayout(const AttributedText& text, const TextStyle& style, ColorScheme scheme,
                       std::optional<double> width, int maxLines)
    : source_(text), alignment_(style.alignment), lineSpacing_(style.lineSpacing), wraps_(width.has_value()),
      scheme_(scheme), style_(style), width_(width)
{
    layoutFrom(text, style, scheme, width, maxLines, 0, 0);
    if (truncated_) truncateTail(text, style, scheme, width, maxLines);
    finish();
}

bool TextLayout::extends(const TextLayout& base, const TextStyle& style, ColorScheme scheme,
                         std::optional<double> width, int maxLines)
{
    if (maxLines != 0 || !width || base.truncated_ || !base.wraps_ || base.lineCount_ == 0) return false;
    if (style.alignment != TextAlignment::leading || base.scheme_ != scheme || !(base.style_ == style)) return false;
    return base.width_ == width;
}

TextLayout::TextLayout(std::shared_ptr<const TextLayout> base, const AttributedText& text, const TextStyle& style,
                       ColorScheme scheme, std::optional<double> width)
    : source_(text), alignment_(style.alignment), lineSpacing_(style.lineSpacing), wraps_(width.has_value()),
      scheme_(scheme), style_(style), width_(width)
{
    int keep = 0;
    if (base && extends(*base, style, scheme, width, 0)) {
        direction_ = base->direction_;
        const QString& now = text.string();
        const qsizetype change = firstChange(base->source_, text);
        const bool appended = change >= base->source_.length();
        if (appended && now.size() == base->source_.length()) {
            // The same text: every line is kept.
            pieces_ = base->pieces_;
            lineCount_ = base->lineCount_;
            finish();
            return;
        }
        const int k = base->lineAtOffset(change);
        // Lines that end before the word the change falls in are final: each broke before a
        // word that lies wholly before the change. In a word longer than a line, broken anywhere
        // already before the change, so are the lines up to the one before the change's.
        const qsizetype limit = k >= 1 ? base->lineStartOf(k - 1) : 0;
        qsizetype wordStart = std::min(change, now.size());
        while (wordStart > limit && !now[wordStart - 1].isSpace()) --wordStart;
        if (wordStart > limit) {
            const int holder = base->lineAtOffset(wordStart);
            keep = std::min(k - 1, base->lineStartOf(holder) == wordStart ? holder - 1 : holder);
        } else if (k >= 1) {
            const bool brokenInWord = base->lineStartOf(k) < change || (limit > 0 && !now[limit - 1].isSpace());
            keep = brokenInWord && appended ? k - 1 : k - 2;
        }
        keep = std::max(0, keep);
        if (keep > 0) {
            // Kept pieces end at a line; one too short to keep is laid out again whole.
            for (const PieceRef& ref : base->pieces_) {
                if (ref.firstLine >= keep) break;
                PieceRef kept = ref;
                kept.lines = std::min(ref.lines, keep - ref.firstLine);
                pieces_.push_back(kept);
            }
            if (pieces_.size() > 1 && pieces_.back().lines < kPieceLinesKept) pieces_.pop_back();
            if (pieces_.size() == 1 && pieces_.back().lines < kPieceLinesKept && pieces_.back().lines < keep) pieces_.clear();
            keep = pieces_.empty() ? 0 : pieces_.back().firstLine + pieces_.back().lines;
        }
    }
    if (keep == 0) {
        pieces_.clear();
        layoutFrom(text, style, scheme, width, 0, 0, 0);
    } else {
        lineCount_ = keep;
        const PieceRef& last = pieces_.back();
        layoutFrom(text, style, scheme, width, 0, last.piece->lineStart(last.lines), last.piece->boxes[std::size_t(last.lines)].top);
    }
    finish();
}

TextLayout::~TextLayout() = default;

void TextLayout::layoutFrom(const AttributedText& text, const TextStyle& style, ColorScheme scheme,
                            std::optional<double> width, int maxLines, qsizetype start, double top)
{
    const qsizetype n = text.length();
    // The paragraph's direction is its own, not that of a piece's first strong character.
    if (!direction_ && width && n > kPieceCharacters)
        direction_ = text.string().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    const bool piecewise = width && maxLines == 0 && alignment_ == TextAlignment::leading;
    qsizetype span = kPieceCharacters;
    for (;;) {
        const qsizetype end = piecewise ? std::min(n, start + span) : n;
        bool truncated = false;
        auto piece = layPiece(text, start, end, style, scheme, width, maxLines, top, direction_, lineSpacing_, &truncated);
        const int lines = int(piece->boxes.size());
        if (end == n) {
            truncated_ = truncated;
            pieces_.push_back({std::move(piece), lines, lineCount_});
            lineCount_ += lines;
            return;
        }
        // Too few lines to tell a final one (very wide lines): a longer piece.
        if (lines < 2) {
            span *= 2;
            continue;
        }
        // Every line but the last is final; the last is laid out again at the start of the next.
        const qsizetype next = piece->lineStart(lines - 1);
        const double nextTop = piece->boxes[std::size_t(lines - 1)].top;
        pieces_.push_back({std::move(piece), lines - 1, lineCount_});
        lineCount_ += lines - 1;
        start = next;
        top = nextTop;
        span = kPieceCharacters;
    }
}

void TextLayout::finish()
{
    if (lineCount_ == 0) {
        size_ = QSizeF(0, 0);
        firstBaseline_ = lastBaseline_ = 0;
        return;
    }
    double widest = 0;
    for (const PieceRef& ref : pieces_)
        for (int i = 0; i < ref.lines; ++i) widest = std::max(widest, ref.piece->widths[std::size_t(i)]);
    // Only a text of one piece is aligned other than leading.
    if (alignment_ != TextAlignment::leading && pieces_.size() == 1) {
        const double factor = alignment_ == TextAlignment::center ? 0.5 : 1.0;
        QTextLayout& layout = *pieces_.front().piece->layout;
        for (int i = 0; i < layout.lineCount(); ++i) {
            QTextLine line = layout.lineAt(i);
            line.setPosition(QPointF((widest - line.naturalTextWidth()) * factor, line.position().y()));
        }
    }
    const LineBox& first = box(0);
    const LineBox& last = box(lineCount_ - 1);
    size_ = QSizeF(widest, last.top + last.height);
    firstBaseline_ = first.top + first.ascent;
    lastBaseline_ = last.top + last.ascent;
}

std::pair<const TextLayout::PieceRef*, int> TextLayout::locate(int index) const
{
    const auto it = std::upper_bound(pieces_.begin(), pieces_.end(), index,
                                     [](int i, const PieceRef& ref) { return i < ref.firstLine; });
    const PieceRef* ref = &*std::prev(it);
    return {ref, index - ref->firstLine};
}

const TextLayout::LineBox& TextLayout::box(int index) const
{
    const auto [ref, i] = locate(index);
    return ref->piece->boxes[std::size_t(i)];
}

qsizetype TextLayout::lineStartOf(int index) const
{
    const auto [ref, i] = locate(index);
    return ref->piece->lineStart(i);
}

int TextLayout::lineAtOffset(qsizetype offset) const
{
    if (lineCount_ == 0) return 0;
    // The last line whose start is at or before the offset.
    int lo = 0, hi = lineCount_ - 1;
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (lineStartOf(mid) <= offset) lo = mid;
        else hi = mid - 1;
    }
    return lo;
}

int TextLayout::lineBelow(double y) const
{
    int lo = 0, hi = lineCount_;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const LineBox& b = box(mid);
        if (b.top + b.height > y) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

const QTextLayout& TextLayout::qtLayout() const { return *pieces_.front().piece->layout; }

QString TextLayout::displayedText() const
{
    if (truncated_ || pieces_.size() == 1) return pieces_.front().piece->layout->text();
    return forLayout(source_.string());
}

void TextLayout::truncateTail(const AttributedText& text, const TextStyle& style, ColorScheme scheme,
                              std::optional<double> width, int maxLines)
{
    const QTextLayout& layout = *pieces_.front().piece->layout;
    const QTextLine last = layout.lineAt(layout.lineCount() - 1);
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
        pieces_.clear();
        lineCount_ = 0;
        layoutFrom(withEllipsis, style, scheme, width, 0, 0, 0);
        if (lineCount_ <= maxLines || end <= lineStart) break;
        cut = end - 1; // the ellipsis pushed a line over the limit: give up one more character
    }
    truncated_ = true;
}

int TextLayout::linesFitting(double height) const
{
    int fitting = 0;
    for (int i = 0; i < lineCount_; ++i) {
        const LineBox& b = box(i);
        if (b.top + b.height > height + 0.5) break;
        ++fitting;
    }
    return std::max(1, fitting);
}

void TextLayout::draw(QPainter& painter, QPointF origin, QRectF clip) const
{
    if (pieces_.size() == 1 && pieces_.front().lines == pieces_.front().piece->layout->lineCount()) {
        pieces_.front().piece->layout->draw(&painter, origin, {}, clip);
        return;
    }
    const int first = clip.isEmpty() ? 0 : lineBelow(clip.top());
    for (int i = first; i < lineCount_; ++i) {
        const auto [ref, local] = locate(i);
        if (!clip.isEmpty() && ref->piece->boxes[std::size_t(local)].top > clip.bottom()) break;
        ref->piece->layout->lineAt(local).draw(&painter, origin);
    }
}

void TextLayout::drawSilhouette(QPainter& painter, QPointF origin, const QColor& ink) const
{
    // Glyphs cover roughly a third of their line box.
    QColor bar = ink;
    bar.setAlphaF(ink.alphaF() * 0.35);
    for (const PieceRef& ref : pieces_)
        for (int i = 0; i < ref.lines; ++i) {
            const QTextLine line = ref.piece->layout->lineAt(i);
            const LineBox& b = ref.piece->boxes[std::size_t(i)];
            painter.fillRect(QRectF(origin.x() + line.x(), origin.y() + b.top, line.naturalTextWidth(), b.height), bar);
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

const TextLine& TextLayout::Piece::line(int i) const
{
    if (built[std::size_t(i)]) return lines[std::size_t(i)];
    built[std::size_t(i)] = true;
    const QTextLine qline = layout->lineAt(i);
    const LineBox& box = boxes[std::size_t(i)];
    TextLine& out = lines[std::size_t(i)];
    out.bounds = QRectF(qline.x(), box.top, qline.naturalTextWidth(), box.height);
    out.baseline = box.top + box.ascent;
    const qsizetype lineStart = qline.textStart();
    const qsizetype lineEnd = lineStart + qline.textLength();
    // The format ranges are ordered and do not overlap: the line's are found by position.
    auto range = std::upper_bound(formats.begin(), formats.end(), lineStart,
                                  [](qsizetype at, const QTextLayout::FormatRange& r) { return at < r.start + r.length; });
    for (; range != formats.end() && range->start < lineEnd; ++range) {
        const qsizetype start = std::max<qsizetype>(lineStart, range->start);
        const qsizetype end = std::min<qsizetype>(lineEnd, range->start + range->length);
        if (start >= end) continue;
        TextRun run;
        run.start = textStart + start;
        run.length = end - start;
        const QVariant custom = range->format.property(kCustomProperty);
        if (custom.isValid()) {
            const int index = custom.toInt();
            if (index >= 0 && std::size_t(index) < customTable.size()) run.attributes = customTable[std::size_t(index)];
        }
        run.foreground = range->format.foreground().color();
        if (range->format.hasProperty(QTextFormat::BackgroundBrush)) run.background = range->format.background().color();
        run.underline = range->format.fontUnderline();
        run.strikethrough = range->format.fontStrikeOut();
        run.font = range->format.font();
        run.ascent = box.ascent;
        run.descent = box.height - box.ascent;
        const QList<QGlyphRun> glyphRuns = layout->glyphRuns(int(start), int(end - start));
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
    // Back-pointers once the runs no longer move.
    for (TextRun& r : out.runs)
        for (GlyphSlice& g : r.slices) g.run = &r;
    return out;
}

const TextLine& TextLayout::line(int index) const
{
    const auto [ref, i] = locate(index);
    return ref->piece->line(i);
}

const std::vector<TextLine>& TextLayout::lines() const
{
    if (allLinesBuilt_) return allLines_;
    allLinesBuilt_ = true;
    allLines_.clear();
    allLines_.reserve(std::size_t(lineCount_));
    for (int i = 0; i < lineCount_; ++i) allLines_.push_back(line(i));
    // Back-pointers into the copies.
    for (TextLine& l : allLines_)
        for (TextRun& r : l.runs)
            for (GlyphSlice& g : r.slices) g.run = &r;
    return allLines_;
}

int TextLayout::lineIndexAt(double y) const
{
    if (lineCount_ == 0) return -1;
    int lo = 0, hi = lineCount_ - 1;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const LineBox& b = box(mid);
        if (y < b.top + b.height + lineSpacing_ / 2) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

qsizetype TextLayout::cursorAt(QPointF point) const
{
    const int i = lineIndexAt(point.y());
    if (i < 0) return 0;
    const auto [ref, local] = locate(i);
    return ref->piece->textStart + ref->piece->layout->lineAt(local).xToCursor(point.x(), QTextLine::CursorBetweenCharacters);
}

double TextLayout::cursorX(qsizetype index) const
{
    if (lineCount_ == 0) return 0;
    int i = lineAtOffset(index);
    // An offset at a line's end belongs to that line, not the next.
    if (i > 0 && lineStartOf(i) == index) --i;
    const auto [ref, local] = locate(i);
    const QTextLine line = ref->piece->layout->lineAt(local);
    return line.cursorToX(int(std::max<qsizetype>(index - ref->piece->textStart, line.textStart())));
}

std::vector<QRectF> TextLayout::selectionRects(qsizetype start, qsizetype end) const
{
    std::vector<QRectF> rects;
    if (start > end) std::swap(start, end);
    if (lineCount_ == 0) return rects;
    for (int i = lineAtOffset(start); i < lineCount_; ++i) {
        const auto [ref, local] = locate(i);
        const QTextLine line = ref->piece->layout->lineAt(local);
        const qsizetype base = ref->piece->textStart;
        const qsizetype lineStart = base + line.textStart();
        const qsizetype lineEnd = lineStart + line.textLength();
        if (lineStart >= end) break;
        const qsizetype s = std::max(start, lineStart);
        const qsizetype e = std::min(end, lineEnd);
        if (s >= e) continue;
        const double x0 = line.cursorToX(int(s - base));
        const double x1 = line.cursorToX(int(e - base));
        const LineBox& b = ref->piece->boxes[std::size_t(local)];
        rects.emplace_back(std::min(x0, x1), b.top, std::abs(x1 - x0), b.height);
    }
    return rects;
}

} // namespace lq::ui
