#pragma once
// Points, sizes and proposals of the view layer. Sizes are in points; a proposal dimension that is
// absent asks for the view's ideal size, 0 for its minimum and infinity for its maximum.

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <limits>
#include <optional>

namespace lq::ui {

inline constexpr double infinity = std::numeric_limits<double>::infinity();

enum class Axis : std::uint8_t { horizontal, vertical };

inline Axis crossAxis(Axis a) { return a == Axis::horizontal ? Axis::vertical : Axis::horizontal; }
inline double along(QSizeF s, Axis a) { return a == Axis::horizontal ? s.width() : s.height(); }
inline double along(QPointF p, Axis a) { return a == Axis::horizontal ? p.x() : p.y(); }
inline QSizeF makeSize(Axis a, double alongValue, double crossValue)
{
    return a == Axis::horizontal ? QSizeF(alongValue, crossValue) : QSizeF(crossValue, alongValue);
}
inline QPointF makePoint(Axis a, double alongValue, double crossValue)
{
    return a == Axis::horizontal ? QPointF(alongValue, crossValue) : QPointF(crossValue, alongValue);
}

/// The size a parent offers a child.
struct ProposedSize {
    std::optional<double> width;
    std::optional<double> height;

    ProposedSize() = default;
    ProposedSize(std::optional<double> w, std::optional<double> h) : width(w), height(h) {}
    explicit ProposedSize(QSizeF s) : width(s.width()), height(s.height()) {}

    static ProposedSize zero() { return {0.0, 0.0}; }

    std::optional<double> along(Axis a) const { return a == Axis::horizontal ? width : height; }
    ProposedSize with(Axis a, std::optional<double> v) const
    {
        ProposedSize p = *this;
        (a == Axis::horizontal ? p.width : p.height) = v;
        return p;
    }
    friend bool operator==(const ProposedSize&, const ProposedSize&) = default;
};

/// Insets per edge; leading and trailing are left and right (the layer lays out left to right).
struct EdgeInsets {
    double top = 0;
    double leading = 0;
    double bottom = 0;
    double trailing = 0;

    static EdgeInsets all(double v) { return {v, v, v, v}; }
    static EdgeInsets symmetric(double horizontal, double vertical)
    {
        return {vertical, horizontal, vertical, horizontal};
    }
    double horizontal() const { return leading + trailing; }
    double vertical() const { return top + bottom; }
    friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

/// A set of edges, for padding(Edges, length).
enum class Edges : std::uint8_t {
    top = 1,
    leading = 2,
    bottom = 4,
    trailing = 8,
    horizontal = leading | trailing,
    vertical = top | bottom,
    all = top | leading | bottom | trailing,
};
inline constexpr Edges operator|(Edges a, Edges b)
{
    return static_cast<Edges>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
inline constexpr bool contains(Edges set, Edges e)
{
    return (static_cast<std::uint8_t>(set) & static_cast<std::uint8_t>(e)) != 0;
}

/// A point in a view's unit square: (0,0) top leading, (1,1) bottom trailing.
struct UnitPoint {
    double x = 0.5;
    double y = 0.5;

    static constexpr UnitPoint topLeading() { return {0, 0}; }
    static constexpr UnitPoint top() { return {0.5, 0}; }
    static constexpr UnitPoint topTrailing() { return {1, 0}; }
    static constexpr UnitPoint leading() { return {0, 0.5}; }
    static constexpr UnitPoint center() { return {0.5, 0.5}; }
    static constexpr UnitPoint trailing() { return {1, 0.5}; }
    static constexpr UnitPoint bottomLeading() { return {0, 1}; }
    static constexpr UnitPoint bottom() { return {0.5, 1}; }
    static constexpr UnitPoint bottomTrailing() { return {1, 1}; }

    QPointF in(const QRectF& r) const { return {r.x() + x * r.width(), r.y() + y * r.height()}; }
    friend bool operator==(const UnitPoint&, const UnitPoint&) = default;
};

/// The width of a one-device-pixel line: one point on ordinary screens, one pixel on dense ones.
inline double hairlineWidth(double displayScale) { return 1.0 / (displayScale > 1.0 ? displayScale : 1.0); }

} // namespace lq::ui
