#pragma once
// AT-SPI counts text offsets in Unicode code points; the accessibility interface above it counts
// UTF-16 code units. These convert between the two over one text, surrogate pairs included.

#include "base/Text.h"

#include <QString>

namespace lq::codepoints {

/// The UTF-16 offset of code point `offset` in `text` (clamped to the text).
qsizetype toUtf16(const QString& text, qsizetype offset);
/// The code point that starts at or contains UTF-16 offset `offset` (clamped to the text).
qsizetype fromUtf16(const QString& text, qsizetype offset);
/// The number of code points in `text`.
qsizetype count(const QString& text);

/// A code point range [start, end) as a UTF-16 range of `text`.
text::Utf16Range toUtf16Range(const QString& text, qsizetype start, qsizetype end);
/// The code point range [start, end) that covers a UTF-16 range of `text`: a range that ends
/// inside a surrogate pair takes the whole character.
std::pair<qsizetype, qsizetype> fromUtf16Range(const QString& text, text::Utf16Range range);

/// The unit one application's text offsets count in. AT-SPI asks for code points, but some
/// toolkits (Qt 6.4) count UTF-16 units; the two differ only in texts with surrogate pairs, and
/// there the character count the application reports tells which it uses.
struct TextUnits {
    bool utf16 = false;

    /// From a text as the application gave it and the character count it reported for it.
    static TextUnits detect(const QString& text, qsizetype reportedCount)
    {
        return {reportedCount == text.size() && count(text) != text.size()};
    }
    /// An application range [start, end) as a UTF-16 range of `text`.
    text::Utf16Range toUtf16Range(const QString& text, qsizetype start, qsizetype end) const;
    /// A UTF-16 range as an application range [start, end).
    std::pair<qsizetype, qsizetype> fromUtf16Range(const QString& text, text::Utf16Range range) const;
};

} // namespace lq::codepoints
