// Masks: the content drawn through the coverage of another view. Both are drawn into offscreen
// layers over the part of the screen where they overlap, and the content layer keeps each pixel
// times the mask's alpha there.

#include "ui/Layer.h"
#include "ui/ViewNodes.h"

#include <QPainter>

namespace lq::ui {

using namespace internal;

namespace {

struct MaskNode final : ViewNode {
    View content;
    View mask;
    Alignment alignment;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

class MaskElement final : public AttachmentElement {
public:
    using AttachmentElement::AttachmentElement;
    bool isSpacer() const override { return content().isSpacer(); }
    bool isEmpty() const override { return content().isEmpty(); }
    // Pointer events go to the content as if there were no mask; the mask's views take none.
    std::span<const std::unique_ptr<Element>> eventChildren() const override { return {children_.data(), 1}; }

protected:
    // Only where both draw can anything show.
    QRectF computeVisualBounds() override { return boundsOf(content()) & boundsOf(mask()); }

    void draw(PaintContext& ctx) override
    {
        QPainter& p = ctx.painter;
        QRectF area = visualBounds();
        if (!ctx.deviceCull.isEmpty()) area &= p.deviceTransform().inverted().mapRect(ctx.deviceCull);
        if (area.isEmpty()) return;
        Layer shown(p, area);
        Layer coverage(p, area);
        if (shown.isEmpty() || coverage.isEmpty()) return;
        drawInto(shown, content(), ctx.silhouette);
        drawInto(coverage, mask(), ctx.silhouette);
        QPainter lp(&shown.image());
        lp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        lp.drawImage(0, 0, coverage.image());
        lp.end();
        shown.composite(p);
    }

private:
    Element& content() const { return main(); }
    Element& mask() const { return attached(); }

    static QRectF boundsOf(Element& child) { return child.visualBounds().translated(child.frame().topLeft()); }

    static void drawInto(Layer& layer, Element& child, bool silhouette)
    {
        QPainter lp;
        layer.beginPainting(lp);
        PaintContext sub{lp, QRectF(layer.image().rect()), silhouette};
        child.paint(sub);
        lp.end();
    }
};

} // namespace

std::unique_ptr<Element> MaskNode::resolve(ResolveContext& ctx) const
{
    auto c = ctx.resolveChild(content, 0);
    auto m = ctx.resolveChild(mask, 1);
    return std::make_unique<MaskElement>(ctx.environment(), std::move(c), std::move(m), alignment);
}

View View::mask(const View& mask, Alignment alignment) const
{
    auto node = std::make_shared<MaskNode>();
    node->content = *this;
    // The mask only shapes the content: assistive technology does not see its views.
    node->mask = mask.accessibilityHidden();
    node->alignment = alignment;
    return View(std::move(node));
}

} // namespace lq::ui
