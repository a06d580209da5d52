#pragma once
// Finds where a selection lies in the document sent in tier 3, and marks it there inline.

#include "base/Text.h"

#include <QString>

#include <optional>

namespace lq {

inline constexpr QStringView kSelectionStartMarker = u"⟦SELECTION_START⟧";
inline constexpr QStringView kSelectionEndMarker = u"⟦SELECTION_END⟧";

enum class SelectionPlacement {
    known,       // the capture's own range, within the document
    exact,       // first literal occurrence
    approximate, // found only after whitespace normalisation or by its first 100 characters
    notFound,
};

struct SelectionLocation {
    SelectionPlacement placement = SelectionPlacement::notFound;
    std::optional<text::CharacterRange> range; // absent only when not found
};

struct MarkedDocument {
    text::GraphemeIndex text;
    /// From the start of the start marker to the end of the end marker.
    text::CharacterRange range;
};

namespace locating {

/// Splits on whitespace and newlines, drops empty segments, joins with one blank.
QString whitespaceNormalized(QStringView text);

/// Known range (its end within the document), else the first exact occurrence, else an
/// approximate place, else not found.
SelectionLocation locateSelection(const text::GraphemeIndex& selection, const text::GraphemeIndex& document,
                                  std::optional<text::CharacterRange> knownRange);

/// Whether the document's text in `range` is the selection, literally or after whitespace normalisation.
bool rangeHoldsSelection(const text::GraphemeIndex& document, text::CharacterRange range,
                         const text::GraphemeIndex& selection);

/// Whether the document already carries either marker.
bool containsSelectionMarker(QStringView document);

/// The end marker inserted at the range's end, then the start marker at its start; none when the
/// range does not lie within the document.
std::optional<MarkedDocument> insertSelectionMarkers(const text::GraphemeIndex& document, text::CharacterRange range);

} // namespace locating
} // namespace lq
