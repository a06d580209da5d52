#include "design/GrowingTextLines.h"

#include "design/ChunkRevealRenderer.h"
#include "ui/Element.h"
#include "ui/TextLayoutCache.h"
#include "ui/ViewNodes.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <deque>
#include <tuple>

namespace lq {

using namespace ui;

namespace {

bool sameStyle(const TextStyle& a, const TextStyle& b)
{
    return a.font == b.font && a.foreground == b.foreground && a.tracking == b.tracking && a.lineSpacing == b.lineSpacing
           && a.alignment == b.alignment && a.underline == b.underline && a.strikethrough == b.strikethrough;
}

// Characters [from, to) of `text` with the spans over them, in their order.
AttributedText slice(const AttributedText& text, qsizetype from, qsizetype to)
{
    AttributedText part(text.string().mid(from, to - from));
    for (const AttributedText::Span& s : text.spans()) {
        const qsizetype a = std::max(s.start, from);
        const qsizetype b = std::min(s.start + s.length, to);
        if (a < b) part.addSpan(a - from, b - a, s.attributes);
    }
    return part;
}

// Calls `each` with every span of `text` over [0, end), cut to it, in order.
template<typename Each>
bool spansBefore(const AttributedText& text, qsizetype end, Each&& each)
{
    for (const AttributedText::Span& s : text.spans()) {
        const qsizetype b = std::min(s.start + s.length, end);
        if (s.start < b && !each(AttributedText::Span{s.start, b - s.start, s.attributes})) return false;
    }
    return true;
}

// The first character still revealing (a chunk mark on it), from `from` on; the end when none.
qsizetype firstRevealing(const AttributedText& text)
{
    qsizetype first = text.length();
    for (const AttributedText::Span& s : text.spans())
        for (const CustomTextAttribute& c : s.attributes.custom)
            if (c.key == &kChunkReveal) first = std::min(first, s.start);
    return first;
}

// Whether any character of `text` reads right to left or sets a direction of its own: where one
// does, how a line is ordered depends on the text around it, and the text is laid out whole.
bool ordersItsOwnWay(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.unicode() < 0x0590) continue;
        char32_t code = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            code = QChar::surrogateToUcs4(c, text[++i]);
        switch (QChar::direction(code)) {
        case QChar::DirR: case QChar::DirAL: case QChar::DirAN: case QChar::DirRLE: case QChar::DirRLO:
        case QChar::DirLRE: case QChar::DirLRO: case QChar::DirPDF: case QChar::DirRLI: case QChar::DirLRI:
        case QChar::DirFSI: case QChar::DirPDI:
            return true;
        default: break;
        }
    }
    return false;
}

// Exactly equal, not nearly (QPointF's and QRectF's own comparisons allow a little).
bool same(QPointF a, QPointF b) { return a.x() == b.x() && a.y() == b.y(); }
bool same(const QRectF& a, const QRectF& b) { return same(a.topLeft(), b.topLeft()) && same(a.bottomRight(), b.bottomRight()); }

// Whether two runs draw alike: the same glyphs at the same places, in the same look.
bool drawAlike(const TextRun& a, const TextRun& b)
{
    if (a.attributes != b.attributes || a.foreground != b.foreground || a.background != b.background
        || a.underline != b.underline || a.strikethrough != b.strikethrough || !(a.font == b.font) || a.fonts != b.fonts
        || a.ascent != b.ascent || a.descent != b.descent || a.slices.size() != b.slices.size())
        return false;
    for (std::size_t k = 0; k < a.slices.size(); ++k) {
        const GlyphSlice& x = a.slices[k];
        const GlyphSlice& y = b.slices[k];
        if (x.glyph != y.glyph || !same(x.position, y.position) || x.advance != y.advance || x.font != y.font) return false;
    }
    return true;
}

// The runs of a line that draw anything (a space where a line wraps has no glyph).
std::vector<const TextRun*> drawnRuns(const TextLine& line)
{
    std::vector<const TextRun*> runs;
    for (const TextRun& run : line.runs)
        if (!run.slices.empty()) runs.push_back(&run);
    return runs;
}

// Whether `count` lines of `a` from `aFirst` are those of `b` from `bFirst`: the same characters
// (`a`'s offsets `shift` units after `b`'s; `a`'s last line may leave out the `dropped` spaces
// `b`'s wraps after), placed alike, drawing the same glyphs.
bool sameLines(const TextLayout& a, int aFirst, const TextLayout& b, int bFirst, int count, qsizetype shift,
               qsizetype dropped = 0)
{
    if (a.lineCount() - aFirst < count || b.lineCount() - bFirst < count) return false;
    const auto& la = a.lines();
    const auto& lb = b.lines();
    for (int i = 0; i < count; ++i) {
        const TextLine& x = la[std::size_t(aFirst + i)];
        const TextLine& y = lb[std::size_t(bFirst + i)];
        if (a.lineStart(aFirst + i) != b.lineStart(bFirst + i) || !same(x.bounds, y.bounds) || x.baseline != y.baseline)
            return false;
        const QTextLine qa = a.qtLayout().lineAt(aFirst + i);
        const QTextLine qb = b.qtLayout().lineAt(bFirst + i);
        const qsizetype left = i == count - 1 ? dropped : 0;
        if (qa.textStart() + shift != qb.textStart() || qa.textLength() + left != qb.textLength()) return false;
        const auto ra = drawnRuns(x);
        const auto rb = drawnRuns(y);
        if (ra.size() != rb.size()) return false;
        for (std::size_t r = 0; r < ra.size(); ++r)
            if (!drawAlike(*ra[r], *rb[r])) return false;
    }
    return true;
}

} // namespace

void GrowingTextLines::reset(const TextStyle& style, ColorScheme scheme, double width)
{
    if (width != width_ || scheme != scheme_ || !sameStyle(style, style_)) {
        refused_ = false;
        failures_ = 0;
    }
    parts_.clear();
    keptText_.clear();
    keptSpans_.clear();
    last_ = {};
    style_ = style;
    scheme_ = scheme;
    width_ = width;
}

bool GrowingTextLines::keepsStartOf(const AttributedText& text) const
{
    const qsizetype end = keptText_.size();
    if (text.length() < end || QStringView(text.string()).first(end) != keptText_) return false;
    std::size_t k = 0;
    const bool same = spansBefore(text, end, [&](const AttributedText::Span& s) {
        return k < keptSpans_.size() && keptSpans_[k++] == s;
    });
    return same && k == keptSpans_.size();
}

GrowingTextLines::Arrangement GrowingTextLines::arrange(const AttributedText& text, const TextStyle& style,
                                                        ColorScheme scheme, double width)
{
    const bool sameLook = width == width_ && scheme == scheme_ && sameStyle(style, style_);
    if (sameLook && !last_.parts.empty() && text == lastText_) return last_;
    if (!sameLook || !keepsStartOf(text)) reset(style, scheme, width);
    last_ = arrangeAnew(text);
    lastText_ = text;
    return last_;
}

GrowingTextLines::Arrangement GrowingTextLines::arrangeAnew(const AttributedText& text)
{
    const TextStyle& style = style_;
    const ColorScheme scheme = scheme_;
    const double width = width_;
    const qsizetype from = parts_.empty() ? 0 : parts_.back().end;
    if (ordersItsOwnWay(QStringView(text.string()).sliced(from))) {
        reset(style, scheme, width);
        auto whole = std::make_shared<const TextLayout>(text, style, scheme, width, 0);
        return {{whole}, whole->size(), whole->firstBaseline(), whole->lastBaseline()};
    }
    auto rest = std::make_shared<const TextLayout>(slice(text, from, text.length()), style, scheme, width, 0,
                                                   parts_.empty() ? 0.0 : parts_.back().nextStart);
    // (With tracking, the last glyph of a text takes its spacing differently from the last glyph
    // of a line the text wraps after: a part's lines would differ from the whole's.)
    if (!refused_ && style.tracking == 0 && rest->lineCount() > kLinesPerPart + kLinesLeft) keepPartOf(text, rest);

    Arrangement a;
    double widest = 0;
    for (const Part& part : parts_) {
        a.parts.push_back(part.layout);
        widest = std::max(widest, part.layout->size().width());
    }
    const TextLayout& first = *(parts_.empty() ? rest : parts_.front().layout);
    a.firstBaseline = first.firstBaseline();
    if (rest->lineCount() > 0 || parts_.empty()) {
        a.parts.push_back(rest);
        widest = std::max(widest, rest->size().width());
        a.size = QSizeF(widest, rest->size().height());
        a.lastBaseline = rest->lastBaseline();
    } else {
        // The text ends where the parts kept do.
        a.size = QSizeF(widest, parts_.back().layout->size().height());
        a.lastBaseline = parts_.back().layout->lastBaseline();
    }
    return a;
}

void GrowingTextLines::keepPartOf(const AttributedText& text, std::shared_ptr<const TextLayout>& rest)
{
    const qsizetype from = parts_.empty() ? 0 : parts_.back().end;
    const double top = parts_.empty() ? 0.0 : parts_.back().nextStart;
    const qsizetype revealing = firstRevealing(text);
    const int lines = rest->lineCount();
    // The latest lines that start after a word and a space (a soft wrap, not a line break) and
    // before the chunks still revealing (their glyphs reveal in one order across every line
    // they take).
    int tried = 0;
    for (int j = lines - kLinesLeft; j >= 1 && tried < kTriesPerFrame; --j) {
        const qsizetype end = from + rest->qtLayout().lineAt(j).textStart();
        if (end > revealing || text.string()[end - 1] != u' ') continue;
        // The spaces a line wraps after take no room in it; at the end of a text they would.
        qsizetype partEnd = end;
        while (partEnd > from && text.string()[partEnd - 1] == u' ') --partEnd;
        // (A line that ends in a digit or a sign may take room after it that a text's end gives
        // up: a letter does not.)
        if (partEnd == from || !text.string()[partEnd - 1].isLetter()) continue;
        ++tried;
        auto part = std::make_shared<const TextLayout>(slice(text, from, partEnd), style_, scheme_, width_, 0, top);
        auto after = std::make_shared<const TextLayout>(slice(text, end, text.length()), style_, scheme_, width_, 0,
                                                        rest->lineStart(j));
        // Laid out on their own, the part and what follows it must give the lines the whole
        // gives; a text whose lines keep depending on their neighbours keeps no part at this width.
        if (part->lineCount() != j || after->lineCount() != lines - j
            || !sameLines(*part, 0, *rest, 0, j, 0, end - partEnd) || !sameLines(*after, 0, *rest, j, lines - j, end - from)) {
            refused_ = ++failures_ >= kFailuresAllowed;
            continue;
        }
        failures_ = 0;
        parts_.push_back({end, rest->lineStart(j), std::move(part)});
        keptText_ = text.string().left(end);
        keptSpans_.clear();
        spansBefore(text, end, [&](const AttributedText::Span& s) {
            keptSpans_.push_back(s);
            return true;
        });
        rest = std::move(after);
        return;
    }
}

namespace {

struct GrowingTextNode final : ViewNode {
    AttributedText text;
    TextStyle style;
    std::shared_ptr<GrowingTextLines> lines;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

// Takes a Text's size, baselines and pointer hits; draws its arrangement's layouts with the
// environment's renderer, skipping the parts outside the area being drawn.
class GrowingTextElement final : public Element {
public:
    GrowingTextElement(std::shared_ptr<const Environment> env, std::shared_ptr<const GrowingTextNode> node,
                       TextLayoutCache* shared)
        : Element(std::move(env)), node_(std::move(node)), shared_(shared)
    {
        style_ = node_->style;
        style_.alignment = environment().multilineTextAlignment;
    }

    QString accessibilityText() const override { return node_->text.string(); }
    std::optional<ShownText> shownText() const override
    {
        return ShownText{node_->text.string(), false, environment().truncationMode.has_value()};
    }

    double flexibility(Axis axis, const ProposedSize& p) override
    {
        if (axis == Axis::horizontal) return whole(std::nullopt, 0)->size().width();
        const std::optional<double> width = widthOf(p);
        return whole(width, 0)->size().height() - whole(width, 1)->size().height();
    }

protected:
    QSizeF computeSize(const ProposedSize& p) override
    {
        // Offered no width at all, a text shrinks to nothing (as a Text does).
        if (p.width && *p.width <= 0) return {0, whole(std::nullopt, 0)->size().height()};
        return arrangementAt(widthOf(p)).size;
    }

    void placeChildren(QSizeF size) override { placed_ = &arrangementFor(size); }

    std::optional<double> computeExplicitAlignment(const AlignmentID& guide, QSizeF size) override
    {
        if (&guide == &guides::firstTextBaseline) return arrangementFor(size).firstBaseline;
        if (&guide == &guides::lastTextBaseline) return arrangementFor(size).lastBaseline;
        return std::nullopt;
    }

    QRectF computeVisualBounds() override
    {
        QRectF r(QPointF(0, 0), frame().size());
        const EdgeInsets pad = padding();
        return r.adjusted(-pad.leading, -pad.top, pad.trailing, pad.bottom);
    }

    bool hitsSelf(QPointF p) const override { return localRect(*this).contains(p); }

    void draw(PaintContext& ctx) override
    {
        const GrowingTextLines::Arrangement& a = placed_ ? *placed_ : arrangementFor(frame().size());
        const QRectF cull = localCull(ctx);
        const EdgeInsets pad = padding();
        const QColor ink = style_.foreground.toQColor(environment().colorScheme);
        for (const auto& part : a.parts) {
            if (part->lineCount() == 0) continue;
            const QRectF drawn = QRectF(QPointF(0, part->lineStart(0)), QPointF(frame().width(), part->size().height()))
                                     .adjusted(-pad.leading - kReach, -pad.top - kReach, pad.trailing + kReach,
                                               pad.bottom + kReach);
            if (!cull.isEmpty() && !cull.intersects(drawn)) continue;
            if (ctx.silhouette)
                part->drawSilhouette(ctx.painter, QPointF(0, 0), ink);
            else if (const auto& renderer = environment().textRenderer)
                renderer->draw(ctx.painter, *part, QPointF(0, 0), environment());
            else
                part->draw(ctx.painter, QPointF(0, 0), cull);
        }
    }

private:
    // Glyphs reach past their line boxes (accents, descenders) by less than this.
    static constexpr double kReach = 16;

    EdgeInsets padding() const
    {
        const auto& renderer = environment().textRenderer;
        return renderer ? renderer->displayPadding() : EdgeInsets{};
    }

    static QRectF localCull(const PaintContext& ctx)
    {
        if (ctx.deviceCull.isEmpty()) return {};
        bool invertible = false;
        const QTransform toLocal = ctx.painter.deviceTransform().inverted(&invertible);
        return invertible ? toLocal.mapRect(ctx.deviceCull) : QRectF();
    }

    static std::optional<double> widthOf(const ProposedSize& p)
    {
        if (!p.width || std::isinf(*p.width)) return std::nullopt;
        return std::max(0.0, *p.width);
    }

    // The whole text laid out at once, as a Text lays it out.
    std::shared_ptr<const TextLayout> whole(std::optional<double> width, int maxLines)
    {
        for (const auto& [w, lines, layout] : wholes_)
            if (w == width && lines == maxLines) return layout;
        const ColorScheme scheme = environment().colorScheme;
        wholes_.push_back({width, maxLines,
                           shared_ ? shared_->layout(node_->text, style_, scheme, width, maxLines)
                                   : std::make_shared<const TextLayout>(node_->text, style_, scheme, width, maxLines)});
        return std::get<2>(wholes_.back());
    }

    const GrowingTextLines::Arrangement& arrangementAt(std::optional<double> width)
    {
        for (const auto& [w, a] : arrangements_)
            if (w == width) return a;
        GrowingTextLines::Arrangement a;
        if (width && style_.alignment == TextAlignment::leading && !environment().lineLimit) {
            a = node_->lines->arrange(node_->text, style_, environment().colorScheme, *width);
        } else {
            const auto layout = whole(width, environment().lineLimit.value_or(0));
            a = {{layout}, layout->size(), layout->firstBaseline(), layout->lastBaseline()};
        }
        arrangements_.push_back({width, std::move(a)});
        return arrangements_.back().second;
    }

    // The arrangement whose size is `size` (the one the parent was answered with), else one at
    // that width.
    const GrowingTextLines::Arrangement& arrangementFor(QSizeF size)
    {
        for (const auto& [w, a] : arrangements_)
            if (std::abs(a.size.width() - size.width()) < 1e-6 && std::abs(a.size.height() - size.height()) < 1e-6)
                return a;
        return arrangementAt(size.width());
    }

    std::shared_ptr<const GrowingTextNode> node_;
    TextLayoutCache* shared_;
    TextStyle style_;
    std::vector<std::tuple<std::optional<double>, int, std::shared_ptr<const TextLayout>>> wholes_;
    std::deque<std::pair<std::optional<double>, GrowingTextLines::Arrangement>> arrangements_;
    const GrowingTextLines::Arrangement* placed_ = nullptr;
};

std::unique_ptr<Element> GrowingTextNode::resolve(ResolveContext& ctx) const
{
    return std::make_unique<GrowingTextElement>(ctx.environment(),
                                                std::static_pointer_cast<const GrowingTextNode>(shared_from_this()),
                                                ctx.textCache());
}

} // namespace

View growingText(AttributedText text, TextStyle style, std::shared_ptr<GrowingTextLines> lines)
{
    auto node = std::make_shared<GrowingTextNode>();
    node->text = std::move(text);
    node->style = std::move(style);
    node->lines = std::move(lines);
    return View(std::shared_ptr<const ViewNode>(std::move(node)));
}

} // namespace lq
