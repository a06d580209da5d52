#pragma once
// The built-in views: stacks, spacer, text, shapes, groups.

#include "ui/AttributedText.h"
#include "ui/StrokeStyle.h"
#include "ui/View.h"

#include <functional>
#include <vector>

namespace lq::ui {

/// Children top to bottom. Spacing absent: 8 points between neighbours.
class VStack : public View {
public:
    explicit VStack(std::vector<View> children);
    VStack(std::optional<double> spacing, HorizontalAlignment alignment, std::vector<View> children);
};

/// Children leading to trailing. Spacing absent: 8 points between neighbours.
class HStack : public View {
public:
    explicit HStack(std::vector<View> children);
    HStack(std::optional<double> spacing, VerticalAlignment alignment, std::vector<View> children);
};

/// Children on top of each other, later ones in front.
class ZStack : public View {
public:
    explicit ZStack(std::vector<View> children);
    ZStack(Alignment alignment, std::vector<View> children);
};

/// Takes the free length along its stack's axis (at least minLength; absent: 8).
class Spacer : public View {
public:
    explicit Spacer(std::optional<double> minLength = std::nullopt);
};

/// Nothing; takes no room and no spacing.
class EmptyView : public View {
public:
    EmptyView() = default;
};

/// Several views that join the children of the stack they are in.
class Group : public View {
public:
    explicit Group(std::vector<View> children);
};

/// One view per index from 0 to count - 1, identified by the index.
View ForEach(qsizetype count, const std::function<View(qsizetype)>& make);

/// Text: plain or styled. Text-level settings are the text's defaults (spans of a styled text
/// take precedence); settings not made here come from the environment.
class Text : public View {
public:
    Text(const QString& plain); // NOLINT
    Text(const char* plain); // NOLINT
    Text(AttributedText text); // NOLINT

    Text font(const Font& font) const;
    Text fontWeight(FontWeight weight) const;
    Text bold() const;
    Text italic() const;
    Text monospacedDigit() const;
    Text foregroundColor(const Color& color) const;
    Text tracking(double tracking) const;
    Text underline(bool on = true) const;
    Text strikethrough(bool on = true) const;

private:
    Text(std::shared_ptr<const AttributedText> text, TextAttributes defaults);
    Text with(const std::function<void(TextAttributes&)>& change) const;

    std::shared_ptr<const AttributedText> text_;
    TextAttributes defaults_;
};

/// A shape is a view that fills its frame with the foreground colour; fill, stroke and
/// strokeBorder paint it otherwise. It also serves as the outline for clipShape and background.
class Shape : public View {
public:
    explicit Shape(ShapeGeometry geometry);

    View fill(const ShapeStyle& style) const;
    /// A stroke centred on the outline (half of it lies outside the frame).
    View stroke(const ShapeStyle& style, double lineWidth = 1) const;
    View stroke(const ShapeStyle& style, const StrokeStyle& strokeStyle) const;
    /// A stroke inside the outline: the outline inset by half the line width.
    View strokeBorder(const ShapeStyle& style, double lineWidth = 1) const;
    View strokeBorder(const ShapeStyle& style, const StrokeStyle& strokeStyle) const;
    /// The part of the outline between the fractions `from` and `to` of its length (0...1).
    Shape trim(double from, double to) const { return Shape(geometry_.trimmed(from, to)); }
    /// The outline of the frame made smaller by `amount` on every side.
    Shape inset(double amount) const { return Shape(geometry_.inset(amount)); }

    const ShapeGeometry& geometry() const { return geometry_; }
    operator const ShapeGeometry&() const { return geometry_; } // NOLINT

private:
    ShapeGeometry geometry_;
};

class Rectangle : public Shape {
public:
    Rectangle() : Shape(ShapeGeometry::rectangle()) {}
};

class RoundedRectangle : public Shape {
public:
    explicit RoundedRectangle(double cornerRadius, RoundedCornerStyle style = RoundedCornerStyle::circular)
        : Shape(ShapeGeometry::roundedRectangle(cornerRadius, style))
    {
    }
};

class Capsule : public Shape {
public:
    Capsule() : Shape(ShapeGeometry::capsule()) {}
};

class Circle : public Shape {
public:
    Circle() : Shape(ShapeGeometry::circle()) {}
};

class Ellipse : public Shape {
public:
    Ellipse() : Shape(ShapeGeometry::ellipse()) {}
};

} // namespace lq::ui
