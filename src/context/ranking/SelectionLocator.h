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

/// A document with both markers in, held as the document's own units before `source`, `text`
/// (the units of `source` with the markers in) and the document's own units after `source`.
struct MarkedStretch {
    text::GraphemeIndex text;
    text::Utf16Range source; // in the unmarked document
    /// From the start of the start marker to the end of the end marker, in characters of the
    /// whole marked document.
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

/// The document's units from the paragraph break ("\n\n") before the range to the one after it,
/// breaks included, or to the document's ends: marking the range inside them leaves every
/// paragraph and character outside them as it was. None when the range does not lie within the
/// document.
std::optional<text::Utf16Range> paragraphsAround(const text::GraphemeIndex& document, text::CharacterRange range);

/// insertSelectionMarkers with only `source` copied and marked: the whole document, or units
/// from paragraphsAround. The joined text, its characters and the range are those of the whole
/// marked document.
std::optional<MarkedStretch> insertSelectionMarkers(const text::GraphemeIndex& document, text::CharacterRange range,
                                                    text::Utf16Range source);

} // namespace locating
} // namespace lq
