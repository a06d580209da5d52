#pragma once
// The base of modifiers that draw their child through a transform (a scale about an anchor, an
// offset): bounds, hit points and child rectangles all go through the same transform as the
// drawing, so what is seen is what is hit. Internal to the ui module.

#include "ui/Element.h"

#include <QTransform>

namespace lq::ui {

class TransformingElement : public PassThroughElement {
public:
    using PassThroughElement::PassThroughElement;

    QRectF computeVisualBounds() override { return transform().mapRect(Element::computeVisualBounds()); }
    QPointF mapToChild(const Element& c, QPointF p) const override
    {
        return transform().inverted().map(p) - c.frame().topLeft();
    }
    QRectF mapRectFromChild(const Element& c, const QRectF& r) const override
    {
        return transform().mapRect(r.translated(c.frame().topLeft()));
    }

protected:
    /// From the child's coordinates to this element's.
    virtual QTransform transform() const = 0;

    /// A scale by `scale` about `anchor` (a point of this element), then a move by `offset`.
    QTransform scaledAbout(UnitPoint anchor, double scale, QPointF offset = {}) const
    {
        const QPointF a = anchor.in(localRect(*this));
        return QTransform::fromTranslate(-a.x(), -a.y()) * QTransform::fromScale(scale, scale)
            * QTransform::fromTranslate(a.x() + offset.x(), a.y() + offset.y());
    }
};

} // namespace lq::ui
