#pragma once
// The system symbols this layer draws itself: each one a small vector drawing on a grid 20 units
// tall (y down). The grid is placed against the text it accompanies: the font's cap height spans
// y 2.5 … 17.5, so the baseline lies at y 17.5 and round shapes overshoot it a little, as glyphs do.
//
// A design is centre lines and areas. Centre lines are stroked with round caps and joins at a width
// that follows the font weight; areas are filled and their outlines stroked the same way, so a
// heavier weight thickens both. Cut lines and cut areas are knocked out of the areas (the check mark
// inside a filled circle).

#include "ui/Font.h"

#include <QPainterPath>
#include <QString>
#include <QStringList>

#include <memory>

namespace lq::ui {

struct SymbolDesign {
    double width = 20;       // grid units; the height is always kGridHeight
    QPainterPath strokes;    // centre lines, in the order a pen would draw them
    QPainterPath fills;      // areas
    QPainterPath cutStrokes; // centre lines knocked out of the areas
    QPainterPath cutFills;   // areas knocked out of the areas
    QString label;           // what assistive technology reads
};

/// A design turned into points for one size and stroke width.
struct SymbolOutline {
    /// The centre lines, for drawing a part of them (draw-on effects).
    QPainterPath strokes;
    /// The areas with their stroked outlines, cuts removed.
    QPainterPath areas;
    /// Everything the symbol covers, filled in one pass (translucent colours do not double up
    /// where lines cross).
    QPainterPath whole;
    double strokeWidth = 0;

    /// The outline of the part `from`…`to` of the centre lines (fractions of their whole length,
    /// lines taken in drawing order).
    QPainterPath trimmedLines(double from, double to) const;
};

class SymbolCatalogue {
public:
    static constexpr double kGridHeight = 20;
    static constexpr double kCapTop = 2.5;
    static constexpr double kBaseline = 17.5;

    /// The design of `name`; null for a name the catalogue does not have.
    static const SymbolDesign* design(const QString& name);
    /// Every name in the catalogue, sorted.
    static QStringList names();

    /// The outline of `design` with one grid unit `unit` points long and lines `strokeWidth`
    /// points wide (cached for the sizes in use).
    static std::shared_ptr<const SymbolOutline> outline(const QString& name, double unit, double strokeWidth);

    /// The line width of symbols at `weight`, as a fraction of the font size: close to the stems
    /// of the system font at that weight.
    static double strokeFraction(FontWeight weight);

    /// The label of a name the catalogue does not have: its words ("wifi.slash" -> "wifi slash").
    static QString labelFromName(const QString& name);
};

} // namespace lq::ui
