#pragma once
// The outlines of the layer's shapes. Continuous corners follow the platform's smooth rounded
// rectangle: each corner starts about 1.53 radii from the vertex and eases into a curvature that
// never jumps, instead of a quarter circle meeting a straight edge.

#include <QPainterPath>
#include <QRectF>

#include <cstdint>
#include <functional>
#include <optional>

namespace lq::ui {

enum class RoundedCornerStyle : std::uint8_t { circular, continuous };

class ShapeGeometry {
public:
    enum class Kind : std::uint8_t { rectangle, roundedRectangle, capsule, circle, ellipse, custom };

    static ShapeGeometry rectangle() { return ShapeGeometry(Kind::rectangle); }
    static ShapeGeometry roundedRectangle(double cornerRadius, RoundedCornerStyle style = RoundedCornerStyle::continuous)
    {
        ShapeGeometry g(Kind::roundedRectangle);
        g.cornerRadius_ = cornerRadius;
        g.style_ = style;
        return g;
    }
    static ShapeGeometry capsule(RoundedCornerStyle style = RoundedCornerStyle::circular)
    {
        ShapeGeometry g(Kind::capsule);
        g.style_ = style;
        return g;
    }
    static ShapeGeometry circle() { return ShapeGeometry(Kind::circle); }
    static ShapeGeometry ellipse() { return ShapeGeometry(Kind::ellipse); }
    static ShapeGeometry custom(std::function<QPainterPath(const QRectF&)> path)
    {
        ShapeGeometry g(Kind::custom);
        g.custom_ = std::move(path);
        return g;
    }

    Kind kind() const { return kind_; }
    double cornerRadius() const { return cornerRadius_; }

    /// The outline `amount` inside this one on every side (negative: outside): drawn in the smaller
    /// rectangle, with corner radii smaller by the same amount.
    ShapeGeometry inset(double amount) const
    {
        ShapeGeometry g = *this;
        g.inset_ += amount;
        return g;
    }
    /// The part of the outline between the fractions `from` and `to` of its length (clamped to
    /// 0...1; from >= to leaves nothing). Trimming again trims the whole outline anew.
    ShapeGeometry trimmed(double from, double to) const
    {
        ShapeGeometry g = *this;
        g.trimFrom_ = from;
        g.trimTo_ = to;
        return g;
    }
    double insetAmount() const { return inset_; }
    /// Whether only part of the outline is left.
    bool isTrimmed() const { return trimFrom_ > 0 || trimTo_ < 1; }
    /// Whether the outline is the kind's own outline of the rectangle it is given.
    bool isPlain() const { return inset_ == 0 && !isTrimmed(); }

    /// The outline in `rect`.
    QPainterPath path(const QRectF& rect) const;
    /// How far from the top and the bottom of `rect` the outline's corners reach, below and above
    /// which its sides run straight up and down; none for outlines without straight sides.
    std::optional<double> cornerReach(const QRectF& rect) const;
    /// Whether the outline is the rectangle itself (so clipping to it needs no mask).
    bool isRectangular() const
    {
        return isPlain() && (kind_ == Kind::rectangle || (kind_ == Kind::roundedRectangle && cornerRadius_ <= 0));
    }

private:
    explicit ShapeGeometry(Kind k) : kind_(k) {}

    QPainterPath untrimmedPath(const QRectF& rect) const;

    Kind kind_;
    double cornerRadius_ = 0;
    RoundedCornerStyle style_ = RoundedCornerStyle::circular;
    double inset_ = 0;
    double trimFrom_ = 0;
    double trimTo_ = 1;
    std::function<QPainterPath(const QRectF&)> custom_;
};

/// A rounded rectangle with continuous corners (exposed for tests and custom shapes).
QPainterPath continuousRoundedRect(const QRectF& rect, double radius);

} // namespace lq::ui
