#pragma once
// Substring tests that honour character boundaries: a match counts only when both of its ends fall
// between characters (extended grapheme clusters), the way the captured text is measured.

#include "base/Text.h"

#include <QStringView>

#include <optional>

namespace lq::chars {

/// The first place of `needle` with both ends on character boundaries, as GraphemeIndex::find
/// gives it; linear in text + needle. An empty needle is not found.
std::optional<text::CharacterRange> find(const text::GraphemeIndex& text, QStringView needle);

/// `needle` occurs in the text with both ends on character boundaries. An empty needle never matches.
bool contains(const text::GraphemeIndex& text, QStringView needle);

/// The text starts with `needle` and a character boundary follows it.
bool startsWith(const text::GraphemeIndex& text, QStringView needle);

/// Character index of the last boundary at or before a UTF-16 offset (clamped to the text).
qsizetype indexAtOrBefore(const text::GraphemeIndex& text, qsizetype utf16Offset);
/// Character index of the first boundary at or after a UTF-16 offset (clamped to the text).
qsizetype indexAtOrAfter(const text::GraphemeIndex& text, qsizetype utf16Offset);

} // namespace lq::chars
