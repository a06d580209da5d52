// Text views: the Text value and the element that lays it out and draws it.

#include "ui/Interaction.h"
#include "ui/TextLayout.h"
#include "ui/TextLayoutCache.h"
#include "ui/ViewNodes.h"
#include "ui/Views.h"

#include <QPainter>

#include <cmath>

namespace lq::ui {

using namespace internal;

namespace {

// The node shares the attributed text pointer with the Text value; the defaults are stored
// unresolved and only meet the environment when the element is built.
std::shared_ptr<const ViewNode> makeTextNode(std::shared_ptr<const AttributedText> text, const TextAttributes& defaults)
{
    auto node = std::make_shared<TextNode>();
    node->text = std::move(text);
    node->defaults = defaults;
    return node;
}

// Font modifiers apply in a fixed order over the explicit font or the environment's: size, weight,
// design, then bold, italic and monospaced digits. Bold only raises the weight: light becomes
// bold, while black stays black. Foreground and tracking fall back to the environment; line
// spacing and alignment come from the environment alone.
TextStyle resolveStyle(const Environment& env, const TextAttributes& d)
{
    TextStyle s;
    Font f = d.font.value_or(env.font);
    if (d.size) f = f.size(*d.size);
    if (d.weight) f = f.weight(*d.weight);
    if (d.design) f = f.design(*d.design);
    if (d.bold && f.weight() < FontWeight::bold) f = f.weight(FontWeight::bold);
    if (d.italic) f = f.italic();
    if (d.monospacedDigits) f = f.monospacedDigit();
    s.font = f;
    s.foreground = d.foreground.value_or(env.foreground());
    s.tracking = d.tracking.value_or(env.tracking);
    s.lineSpacing = env.lineSpacing;
    s.alignment = env.multilineTextAlignment;
    s.underline = d.underline;
    s.strikethrough = d.strikethrough;
    return s;
}

// A text; with text selection on, also a target that selects with the pointer and copies.
class TextElement final : public Element, public PointerTarget, public KeyTarget {
public:
    // The style is resolved once here, and a missing environment line limit is stored as 0.
    // selectable_ needs both the environment flag and a graph, and the methods that read graph_
    // for selection check selectable_ first.
    TextElement(std::shared_ptr<const Environment> env, std::shared_ptr<const TextNode> node, TextLayoutCache* shared,
                std::uint64_t identity, ViewGraph* graph)
        : Element(std::move(env)), node_(std::move(node)), style_(resolveStyle(environment(), node_->defaults)),
          lineLimit_(environment().lineLimit.value_or(0)), shared_(shared), identity_(identity),
          selectable_(environment().textSelectionEnabled && graph), graph_(graph)
    {
    }

    // Selection.
    std::uint64_t targetIdentity() const override { return identity_; }
    bool targetEnabled() const override { return selectable_; }
    bool isPointerTarget() const override { return selectable_; }
    bool takesFocus() const override { return selectable_; }
    // A press collapses the selection to the pressed offset, then records this text as the drag in
    // progress so that following drags reach pointerDragged.
    void pointerPressed(QPointF p, ViewGraph& graph) override
    {
        TextEditRecord& r = record(graph);
        r.anchor = r.cursor = currentLayout().cursorAt(p);
        graph.dragging = identity_;
        if (graph.invalidate) graph.invalidate();
    }
    // Only the cursor moves while dragging; the anchor stays where the press put it, so the
    // selection spans press to pointer.
    void pointerDragged(QPointF p, ViewGraph& graph) override
    {
        record(graph).cursor = currentLayout().cursorAt(p);
        if (graph.invalidate) graph.invalidate();
    }
    std::uint64_t keyIdentity() const override { return identity_; }
    // Only Control shortcuts are handled. Ctrl+A selects up to the length of the displayed string,
    // and Ctrl+C returns false when nothing is selected so the key can go elsewhere.
    bool keyPressed(const KeyEvent& event, ViewGraph& graph) override
    {
        if (!selectable_ || !(event.modifiers & Qt::ControlModifier)) return false;
        TextEditRecord& r = record(graph);
        if (event.key == Qt::Key_A) {
            r.anchor = 0;
            r.cursor = currentLayout().displayedText().size();
            if (graph.invalidate) graph.invalidate();
            return true;
        }
        if (event.key == Qt::Key_C) {
            const auto selected = selectedText();
            if (!selected) return false;
            if (graph.writePasteboard) graph.writePasteboard(*selected);
            return true;
        }
        return false;
    }
    // Anchor and cursor may come in either order: with "hello world", anchor 7 and cursor 3 give
    // start 3 and end 7, so "lo w" is returned.
    std::optional<QString> selectedText() const override
    {
        if (!selectable_) return std::nullopt;
        const TextEditRecord* r = graph_->textEdits.find(identity_);
        if (!r || r->anchor == r->cursor) return std::nullopt;
        // Offsets of the laid-out string are those of the source up to any truncation.
        const QString& source = node_->text->string();
        // The record's offsets can lie past the end of the source, so both ends are clamped before
        // slicing.
        const qsizetype start = std::clamp<qsizetype>(std::min(r->anchor, r->cursor), 0, source.size());
        const qsizetype end = std::clamp<qsizetype>(std::max(r->anchor, r->cursor), 0, source.size());
        if (start >= end) return std::nullopt;
        return source.mid(start, end - start);
    }
    // Collapsing the anchor onto the cursor removes the highlight but keeps the cursor position.
    void focusLost(ViewGraph& graph) override
    {
        TextEditRecord& r = record(graph);
        r.anchor = r.cursor;
        if (graph.invalidate) graph.invalidate();
    }

    QString accessibilityText() const override { return node_->text->string(); }

    // The truncation flag is read from the placed layout, so before placeChildren it reports
    // false.
    std::optional<ShownText> shownText() const override
    {
        return ShownText{node_->text->string(), placed_ && placed_->isTruncated(), environment().truncationMode.has_value()};
    }

    // For example, four lines of 15 points at the offered width against one line give a vertical
    // flexibility of 45.
    double flexibility(Axis axis, const ProposedSize& p) override
    {
        // Text can shrink to nothing by truncation and grow to its ideal width; vertically it
        // ranges from one line to all lines at the offered width.
        if (axis == Axis::horizontal) return layoutFor(std::nullopt, lineLimit_).size().width();
        const TextLayout& full = layoutFor(widthOf(p), lineLimit_);
        const TextLayout& one = layoutFor(widthOf(p), 1);
        return full.size().height() - one.size().height();
    }

    // A text renderer's display padding widens the bounds on each side beyond the frame.
    QRectF computeVisualBounds() override
    {
        QRectF r(QPointF(0, 0), frame().size());
        if (const auto& renderer = environment().textRenderer) {
            const EdgeInsets pad = renderer->displayPadding();
            r.adjust(-pad.leading, -pad.top, pad.trailing, pad.bottom);
        }
        return r;
    }

protected:
    QSizeF computeSize(const ProposedSize& p) override
    {
        // Offered no width at all (a stack asking for the least a text takes), a text shrinks to
        // nothing: answered without laying out one character per line.
        if (p.width && *p.width <= 0) return {0, layoutFor(std::nullopt, lineLimit_).size().height()};
        return layoutForProposal(p).size();
    }
    bool hitsSelf(QPointF p) const override { return localRect(*this).contains(p); }

    // placed_ points at a layout owned through a shared_ptr in cache_, so later push_backs to
    // cache_ do not move it.
    void placeChildren(QSizeF size) override { placed_ = &layoutForSize(size); }

    std::optional<double> computeExplicitAlignment(const AlignmentID& guide, QSizeF size) override
    {
        if (&guide == &guides::firstTextBaseline) return layoutForSize(size).firstBaseline();
        if (&guide == &guides::lastTextBaseline) return layoutForSize(size).lastBaseline();
        return std::nullopt;
    }

    // In a silhouette pass the text is drawn in its foreground colour only. Otherwise the
    // selection is filled first, so the glyphs paint over it.
    void draw(PaintContext& ctx) override
    {
        const TextLayout& layout = placed_ ? *placed_ : layoutForSize(frame().size());
        if (ctx.silhouette) {
            layout.drawSilhouette(ctx.painter, QPointF(0, 0), style_.foreground.toQColor(environment().colorScheme));
            return;
        }
        if (selectable_) drawSelection(ctx.painter, layout);
        if (const auto& renderer = environment().textRenderer)
            renderer->draw(ctx.painter, layout, QPointF(0, 0), environment());
        else
            layout.draw(ctx.painter, QPointF(0, 0), localCull(ctx));
    }

private:
    // What of the text can show, in its own coordinates: a long text drawn uncached (a code block
    // taller than any kept picture) skips the lines outside the visible area.
    static QRectF localCull(const PaintContext& ctx)
    {
        // An empty device cull, or a device transform that cannot be inverted such as a zero
        // scale, yields an empty rectangle.
        if (ctx.deviceCull.isEmpty()) return {};
        bool invertible = false;
        const QTransform toLocal = ctx.painter.deviceTransform().inverted(&invertible);
        return invertible ? toLocal.mapRect(ctx.deviceCull) : QRectF();
    }

    // A missing width means the layout was made unwrapped, with no width limit.
    struct Entry {
        std::optional<double> width;
        int maxLines;
        std::shared_ptr<const TextLayout> layout;
    };

    // A missing or infinite proposal becomes an unwrapped request; a negative width clamps to 0.
    static std::optional<double> widthOf(const ProposedSize& p)
    {
        if (!p.width || std::isinf(*p.width)) return std::nullopt;
        return std::max(0.0, *p.width);
    }

    // An exact match on line count and width, within 1e-9, is reused first. Then a wider or
    // unwrapped untruncated layout that already fits is reused: one made at 300 that came out 240
    // wide serves a request at 250. Otherwise a layout is made through the shared cache, keyed by
    // this element's identity, or owned here, and appended.
    const TextLayout& layoutFor(std::optional<double> width, int maxLines)
    {
        for (const Entry& e : cache_) {
            if (e.maxLines != maxLines || e.width.has_value() != width.has_value()) continue;
            if (!width || std::abs(*e.width - *width) < 1e-9) return *e.layout;
        }
        // Unwrapped text offered at least its own width lays out the same as unwrapped; text
        // wrapped at a width lays out the same at any narrower width its lines still fit (a
        // parent placing it at the width it answered).
        if (width) {
            for (const Entry& e : cache_)
                if (e.maxLines == maxLines && (!e.width || *e.width >= *width) && !e.layout->isTruncated()
                    && e.layout->size().width() <= *width)
                    return *e.layout;
        }
        const ColorScheme scheme = environment().colorScheme;
        cache_.push_back({width, maxLines,
                          shared_ ? shared_->layout(*node_->text, style_, scheme, width, maxLines, identity_)
                                  : std::make_shared<const TextLayout>(*node_->text, style_, scheme, width, maxLines)});
        return *cache_.back().layout;
    }

    // A layout made at a wider width whose result is exactly the offered width is reused. For
    // example, one made at 400 whose lines came to 312.5 serves a proposal of 312.5, and its
    // height must also match when a finite height is offered.
    const TextLayout& layoutForProposal(const ProposedSize& p)
    {
        const std::optional<double> width = widthOf(p);
        // Offered the very size it answered with (a parent placing it), a text keeps that layout:
        // laid out again at a width a line overflowed to, a long paragraph would cost a second
        // layout every evaluation.
        if (width)
            for (const Entry& e : cache_)
                if (e.maxLines == lineLimit_ && e.width && *e.width < *width && e.layout->size().width() == *width
                    && (!p.height || std::isinf(*p.height) || e.layout->size().height() == *p.height))
                    return *e.layout;
        const TextLayout& natural = layoutFor(width, lineLimit_);
        // When a finite height is too short for a multi-line layout, a layout with only the lines
        // that fit is made. Five lines with room for three become layoutFor(width, 3). The
        // half-point margin keeps rounding from dropping a line.
        if (p.height && !std::isinf(*p.height) && natural.size().height() > *p.height + 0.5 && natural.lineCount() > 1) {
            const int fitting = natural.linesFitting(*p.height);
            if (fitting < natural.lineCount()) return layoutFor(width, fitting);
        }
        return natural;
    }

    // The layout whose size is `size` (the one the parent was answered with), else a layout at
    // that width.
    const TextLayout& layoutForSize(QSizeF size)
    {
        // Width and height are compared within 1e-6, so the layout answered to the parent is found
        // again without a new layout.
        for (const Entry& e : cache_) {
            const QSizeF s = e.layout->size();
            if (std::abs(s.width() - size.width()) < 1e-6 && std::abs(s.height() - size.height()) < 1e-6)
                return *e.layout;
        }
        return layoutForProposal(ProposedSize(size));
    }

    const TextLayout& currentLayout() { return placed_ ? *placed_ : layoutForSize(frame().size()); }
    TextEditRecord& record(ViewGraph& graph) { return graph.textEdits.touch(identity_, graph.generation); }

    // The highlight is drawn only while this text has focus and a non-empty selection, in a
    // translucent blue at 28% alpha resolved for the colour scheme.
    void drawSelection(QPainter& painter, const TextLayout& layout) const
    {
        const TextEditRecord* r = graph_->textEdits.find(identity_);
        if (!r || r->anchor == r->cursor || graph_->focused != identity_) return;
        const QColor highlight = Color::sRGB(0.0, 0.478, 1.0, 0.28).toQColor(environment().colorScheme);
        for (const QRectF& rect : layout.selectionRects(r->anchor, r->cursor)) painter.fillRect(rect, highlight);
    }

    std::shared_ptr<const TextNode> node_;
    TextStyle style_;
    int lineLimit_;
    // Layouts computed by this element, each keyed by proposed width and line count.
    std::vector<Entry> cache_;
    const TextLayout* placed_ = nullptr;
    TextLayoutCache* shared_;
    std::uint64_t identity_;
    bool selectable_;
    ViewGraph* graph_;
};

} // namespace

// With a graph and selection on, the text registers as focusable and touches its edit record under
// its identity. The element receives the shared layout cache.
std::unique_ptr<Element> TextNode::resolve(ResolveContext& ctx) const
{
    ViewGraph* graph = ctx.graph();
    if (graph && ctx.environment()->textSelectionEnabled) {
        registerFocusable(ctx, true);
        graph->textEdits.touch(ctx.identity(), graph->generation);
    }
    return std::make_unique<TextElement>(ctx.environment(), std::static_pointer_cast<const TextNode>(shared_from_this()),
                                         ctx.textCache(), ctx.identity(), graph);
}

Text::Text(const QString& plain) : Text(AttributedText(plain)) {}

Text::Text(const char* plain) : Text(AttributedText(QString::fromUtf8(plain))) {}

Text::Text(AttributedText text) : Text(std::make_shared<const AttributedText>(std::move(text)), TextAttributes{}) {}

Text::Text(std::shared_ptr<const AttributedText> text, TextAttributes defaults)
    : View(makeTextNode(text, defaults)), text_(std::move(text)), defaults_(std::move(defaults))
{
}

// Each modifier copies the defaults, applies the change and makes a new Text sharing the same
// attributed text, so the original value is unchanged.
Text Text::with(const std::function<void(TextAttributes&)>& change) const
{
    TextAttributes d = defaults_;
    change(d);
    return Text(text_, std::move(d));
}

// Setting a font clears earlier size, weight and design overrides, so the new font's own values
// win. The bold, italic and digit flags are kept, and modifiers applied afterwards still override
// it.
Text Text::font(const Font& font) const
{
    return with([&](TextAttributes& d) {
        d.font = font;
        d.size.reset();
        d.weight.reset();
        d.design.reset();
    });
}
Text Text::fontWeight(FontWeight weight) const { return with([&](TextAttributes& d) { d.weight = weight; }); }
Text Text::bold() const { return with([](TextAttributes& d) { d.bold = true; }); }
Text Text::italic() const { return with([](TextAttributes& d) { d.italic = true; }); }
Text Text::monospacedDigit() const { return with([](TextAttributes& d) { d.monospacedDigits = true; }); }
Text Text::foregroundColor(const Color& color) const { return with([&](TextAttributes& d) { d.foreground = color; }); }
Text Text::tracking(double tracking) const { return with([&](TextAttributes& d) { d.tracking = tracking; }); }
Text Text::underline(bool on) const { return with([&](TextAttributes& d) { d.underline = on; }); }
Text Text::strikethrough(bool on) const { return with([&](TextAttributes& d) { d.strikethrough = on; }); }

} // namespace lq::ui
