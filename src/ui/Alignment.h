/*
 * Defines alignment guides as records holding a name, an axis and a default-position function,
 * together with the standard horizontal and vertical guides. The alignment values refer to a guide
 * by pointer. The function is a plain pointer that captureless lambdas convert to, which keeps
 * AlignmentID usable in constexpr definitions.
 */
#pragma once
// Alignment guides. A guide has a default position derived from a view's size (leading = 0,
// centre = width / 2, ...); a view may report an explicit value instead (text reports its
// baselines, alignmentGuide() sets one). Custom guides are AlignmentIDs defined by their users:
//
//     inline constexpr lq::ui::AlignmentID markerCentre{"markerCentre", lq::ui::Axis::vertical,
//                                                        [](double, double h) { return h / 2; }};

#include "ui/Geometry.h"

namespace lq::ui {

struct AlignmentID {
    const char* name;
    Axis axis;
    // Takes width and height and returns the guide's offset along its axis; for example, hcenter
    // on a 120 by 40 view gives 60.
    double (*defaultValue)(double width, double height);

    double defaultFor(QSizeF s) const { return defaultValue(s.width(), s.height()); }
};

namespace guides {
inline constexpr AlignmentID leading{"leading", Axis::horizontal, [](double, double) { return 0.0; }};
inline constexpr AlignmentID hcenter{"center", Axis::horizontal, [](double w, double) { return w / 2; }};
inline constexpr AlignmentID trailing{"trailing", Axis::horizontal, [](double w, double) { return w; }};
inline constexpr AlignmentID top{"top", Axis::vertical, [](double, double) { return 0.0; }};
// Both centre guides share the name "center"; they differ only by axis and by address.
inline constexpr AlignmentID vcenter{"center", Axis::vertical, [](double, double h) { return h / 2; }};
inline constexpr AlignmentID bottom{"bottom", Axis::vertical, [](double, double h) { return h; }};
// A view without text has its baselines at its bottom edge.
inline constexpr AlignmentID firstTextBaseline{"firstTextBaseline", Axis::vertical,
                                               [](double, double h) { return h; }};
inline constexpr AlignmentID lastTextBaseline{"lastTextBaseline", Axis::vertical,
                                              [](double, double h) { return h; }};
} // namespace guides

struct HorizontalAlignment {
    // Equality compares this pointer, so two alignments match only when they name the same
    // AlignmentID object, not merely one with equal fields. The default is the horizontal centre.
    const AlignmentID* id = &guides::hcenter;

    static constexpr HorizontalAlignment leading() { return {&guides::leading}; }
    static constexpr HorizontalAlignment center() { return {&guides::hcenter}; }
    static constexpr HorizontalAlignment trailing() { return {&guides::trailing}; }
    friend bool operator==(const HorizontalAlignment&, const HorizontalAlignment&) = default;
};

struct VerticalAlignment {
    // Defaults to the vertical centre; the baseline choices resolve to the bottom edge for views
    // that report no explicit baseline.
    const AlignmentID* id = &guides::vcenter;

    static constexpr VerticalAlignment top() { return {&guides::top}; }
    static constexpr VerticalAlignment center() { return {&guides::vcenter}; }
    static constexpr VerticalAlignment bottom() { return {&guides::bottom}; }
    static constexpr VerticalAlignment firstTextBaseline() { return {&guides::firstTextBaseline}; }
    static constexpr VerticalAlignment lastTextBaseline() { return {&guides::lastTextBaseline}; }
    friend bool operator==(const VerticalAlignment&, const VerticalAlignment&) = default;
};

struct Alignment {
    HorizontalAlignment horizontal;
    VerticalAlignment vertical;

    // The default-constructed value, centred on both axes. Leading and trailing keep the vertical
    // centre, while top and bottom keep the horizontal centre.
    static constexpr Alignment center() { return {}; }
    static constexpr Alignment leading() { return {HorizontalAlignment::leading(), VerticalAlignment::center()}; }
    static constexpr Alignment trailing() { return {HorizontalAlignment::trailing(), VerticalAlignment::center()}; }
    static constexpr Alignment top() { return {HorizontalAlignment::center(), VerticalAlignment::top()}; }
    static constexpr Alignment bottom() { return {HorizontalAlignment::center(), VerticalAlignment::bottom()}; }
    static constexpr Alignment topLeading() { return {HorizontalAlignment::leading(), VerticalAlignment::top()}; }
    static constexpr Alignment topTrailing() { return {HorizontalAlignment::trailing(), VerticalAlignment::top()}; }
    static constexpr Alignment bottomLeading() { return {HorizontalAlignment::leading(), VerticalAlignment::bottom()}; }
    static constexpr Alignment bottomTrailing() { return {HorizontalAlignment::trailing(), VerticalAlignment::bottom()}; }
    friend bool operator==(const Alignment&, const Alignment&) = default;
};

// A plain enum, unlike the guide-based alignments above, with no AlignmentID behind it.
enum class TextAlignment : std::uint8_t { leading, center, trailing };

} // namespace lq::ui
