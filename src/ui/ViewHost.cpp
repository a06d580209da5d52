#include "ui/ViewHost.h"

#include "ui/ViewNodes.h"

#include <QPaintDevice>
#include <QPainter>

#include <cmath>

namespace lq::ui {

ViewHost::ViewHost(std::function<View()> root) : rootBuilder_(std::move(root))
{
    states_.setOnChange([this] { invalidate(); });
}

ViewHost::~ViewHost() = default;

void ViewHost::setEnvironment(Environment environment)
{
    environment_ = std::move(environment);
    invalidate();
}

void ViewHost::setColorScheme(ColorScheme scheme)
{
    if (environment_.colorScheme == scheme) return;
    environment_.colorScheme = scheme;
    invalidate();
}

void ViewHost::setDisplayScale(double scale)
{
    if (environment_.displayScale == scale) return;
    environment_.displayScale = scale;
    invalidate();
}

void ViewHost::setProposal(ProposedSize proposal)
{
    if (proposal_ == proposal) return;
    proposal_ = proposal;
    invalidate();
}

void ViewHost::invalidate()
{
    dirty_ = true;
    if (notified_) return;
    notified_ = true;
    if (onInvalidate) onInvalidate();
}

void ViewHost::update()
{
    if (!dirty_) return;
    evaluate();
}

void ViewHost::evaluate()
{
    dirty_ = false;
    notified_ = false;
    ++evaluations_;
    // Views built for the old tree may be held by its elements: drop the old tree first.
    root_.reset();
    states_.beginEvaluation();
    ResolveContext ctx(states_, std::make_shared<const Environment>(environment_), &textCache_);
    const View root = rootBuilder_ ? rootBuilder_() : View();
    root_ = ctx.resolveChild(root, 0);
    states_.endEvaluation();

    const QSizeF size = root_->sizeThatFits(proposal_);
    root_->place(QRectF(QPointF(0, 0), size));
    textCache_.endEvaluation();
    const bool changed = size != size_;
    size_ = size;
    if (changed && onSizeChange) onSizeChange(size_);
}

void ViewHost::paint(QPainter& painter)
{
    update();
    if (!root_) return;
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    QRectF cull;
    if (QPaintDevice* device = painter.device())
        cull = QRectF(0, 0, device->width() * device->devicePixelRatioF(), device->height() * device->devicePixelRatioF());
    PaintContext ctx{painter, cull, false};
    root_->paint(ctx);
}

QImage ViewHost::render(const QColor& background)
{
    update();
    const double scale = environment_.displayScale;
    const QSize pixels(std::max(1, int(std::ceil(size_.width() * scale - 1e-6))),
                       std::max(1, int(std::ceil(size_.height() * scale - 1e-6))));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(background);
    QPainter painter(&image);
    paint(painter);
    painter.end();
    return image;
}

namespace {

void collect(const Element& e, QPointF origin, std::vector<AccessibilityItem>& out, bool insideLabelled)
{
    const QPointF at = origin + e.frame().topLeft();
    const QString label = e.accessibilityLabel();
    const QString identifier = e.accessibilityIdentifier();
    // Stacked modifiers on one view form one item: report the outermost.
    const bool labelled = !label.isEmpty() || !identifier.isEmpty();
    if (labelled && !insideLabelled) out.push_back({label, identifier, QRectF(at, e.frame().size())});
    if (e.accessibilityIgnoresChildren()) return;
    for (const auto& c : e.children()) {
        const bool sameView = labelled && dynamic_cast<const detail::AccessibilityElement*>(c.get()) != nullptr;
        collect(*c, at, out, sameView);
    }
}

} // namespace

std::vector<AccessibilityItem> ViewHost::accessibilityItems() const
{
    std::vector<AccessibilityItem> out;
    if (root_) collect(*root_, QPointF(0, 0), out, false);
    return out;
}

std::optional<QRectF> ViewHost::frameOf(const QString& identifier) const
{
    for (const auto& item : accessibilityItems())
        if (item.identifier == identifier) return item.frame;
    return std::nullopt;
}

} // namespace lq::ui
