/*
 * Implements GeometryReader as a view node whose element waits to build its content until layout
 * places it, so the content function sees the final size. The node keeps the content function. The
 * element keeps the node and a detached resolve context, and rebuilds its single child whenever it
 * is placed at a new size.
 */
#include "ui/GeometryReader.h"

#include "ui/ViewNodes.h"

#include <cmath>

namespace lq::ui {

using namespace internal;

namespace {

constexpr double kDefaultLength = 10;

struct GeometryReaderNode final : ViewNode {
    std::function<View(const GeometryProxy&)> content;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

// Evaluates its content when it is placed, for the size it got; again when placed at another size.
class GeometryReaderElement final : public Element {
public:
    GeometryReaderElement(std::shared_ptr<const Environment> env, ResolveContext context,
                          std::shared_ptr<const GeometryReaderNode> node)
        : Element(std::move(env)), context_(std::move(context)), node_(std::move(node))
    {
    }
    double flexibility(Axis, const ProposedSize&) override { return infinity; }

protected:
    QSizeF computeSize(const ProposedSize& p) override
    {
        // A finite proposal is taken as is, clamped at 0; an absent or infinite one becomes 10
        // points. For example, width absent and height 300 give 10 by 300, and width infinity with
        // height −5 give 10 by 0.
        auto length = [](std::optional<double> v) { return v && !std::isinf(*v) ? std::max(0.0, *v) : kDefaultLength; };
        return {length(p.width), length(p.height)};
    }

    void placeChildren(QSizeF size) override
    {
        // The content is built at the first placement and again only when the size changes;
        // placing at the same size reuses the child already resolved. An empty content function
        // yields an empty View.
        if (!built_ || builtFor_ != size) {
            children_.clear();
            const View body = node_->content ? node_->content(GeometryProxy{size}) : View();
            children_.push_back(context_.resolveContent(body));
            built_ = true;
            builtFor_ = size;
        }
        Element& c = *children_.front();
        c.place(QRectF(QPointF(0, 0), c.sizeThatFits(ProposedSize(size))));
    }

    QRectF computeVisualBounds() override { return childrenVisualBounds() | localRect(*this); }

private:
    ResolveContext context_;
    std::shared_ptr<const GeometryReaderNode> node_;
    bool built_ = false;
    QSizeF builtFor_;
};

} // namespace

std::unique_ptr<Element> GeometryReaderNode::resolve(ResolveContext& ctx) const
{
    return std::make_unique<GeometryReaderElement>(ctx.environment(), ctx.detached(),
                                                   std::static_pointer_cast<const GeometryReaderNode>(shared_from_this()));
}

View GeometryReader(std::function<View(const GeometryProxy&)> content)
{
    auto node = std::make_shared<GeometryReaderNode>();
    node->content = std::move(content);
    return View(std::move(node));
}

} // namespace lq::ui
