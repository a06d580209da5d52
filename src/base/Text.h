#pragma once
// Unicode text as users see it. Every length, offset, cap and budget on captured or assembled
// text counts characters, i.e. extended grapheme clusters ("\r\n", "é" as e + U+0301 and a family
// emoji are one character each). Ranges at the accessibility boundary are UTF-16 code units.
//
// Counting characters is linear; do it once per text with a GraphemeIndex, never repeatedly from
// the start of a string.

#include <QString>
#include <QStringView>

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace lq::text {

/// The most any one text holds: a walk over a captured document, the context text sent with a
/// request, a streamed answer. Sharing it keeps capture from collecting what could never be sent.
inline constexpr qsizetype kCharacterCap = 200'000;

/// A range of characters (extended grapheme clusters).
struct CharacterRange {
    qsizetype location = 0;
    qsizetype length = 0;
    qsizetype end() const { return location + length; }
    friend bool operator==(const CharacterRange&, const CharacterRange&) = default;
};

/// A range of UTF-16 code units, as the accessibility interface speaks.
struct Utf16Range {
    qsizetype location = 0;
    qsizetype length = 0;
    qsizetype end() const { return location + length; }
    friend bool operator==(const Utf16Range&, const Utf16Range&) = default;
};

/// The character boundaries of one text, found once. Offsets, slices and range conversions are
/// O(1) afterwards (UTF-16 offset -> character index is O(log n)). Texts in which every UTF-16
/// unit is a character of its own (ASCII without "\r\n", most CJK and Latin text) store no
/// table; other texts store one 32-bit offset per character.
class GraphemeIndex {
public:
    GraphemeIndex() = default;
    explicit GraphemeIndex(QString text);

    const QString& text() const { return text_; }
    /// Whether every UTF-16 unit is a character of its own (no table is kept).
    bool isOneUnitPerCharacter() const { return starts_.empty(); }
    /// UTF-16 offset of each character start plus the end; empty when every unit is a character.
    std::span<const quint32> boundaryTable() const { return starts_; }
    /// Number of characters.
    qsizetype size() const;
    bool isEmpty() const { return text_.isEmpty(); }

    /// UTF-16 offset of the start of character `index`; `size()` maps to the text's UTF-16 length.
    /// Indices are clamped to [0, size()].
    qsizetype utf16Offset(qsizetype index) const;
    /// Character index of a UTF-16 offset that lies on a character boundary; none otherwise.
    std::optional<qsizetype> characterIndex(qsizetype utf16Offset) const;
    /// The same, searched for from character `from` on, which should start at or before the
    /// offset (else the whole text is searched): walking forward through a large text costs the
    /// distance walked, not a search of the whole table each time.
    std::optional<qsizetype> characterIndex(qsizetype utf16Offset, qsizetype from) const;
    bool isBoundary(qsizetype utf16Offset) const { return characterIndex(utf16Offset).has_value(); }

    /// Characters [from, to), clamped to the text.
    QStringView view(qsizetype from, qsizetype to) const;
    QString slice(qsizetype from, qsizetype to) const { return view(from, to).toString(); }
    QString prefix(qsizetype count) const { return slice(0, count); }
    QString suffix(qsizetype count) const
    {
        return slice(size() - std::clamp<qsizetype>(count, 0, size()), size());
    }

    /// The index of this text with `insertion` put in at `utf16Offset`, which must be a character
    /// boundary: the boundaries away from the two seams are carried over, only the seams are
    /// segmented again. None when the offset is not a boundary.
    std::optional<GraphemeIndex> inserting(qsizetype utf16Offset, QStringView insertion) const;
    /// Two insertions at once, `first` at `firstOffset` and `second` at `secondOffset` (at or after
    /// it, both in this text's offsets): the index of inserting `second` and then `first`, with
    /// the text copied once. None when that order of single insertions gives none.
    std::optional<GraphemeIndex> inserting(qsizetype firstOffset, QStringView first, qsizetype secondOffset,
                                           QStringView second) const;

    /// UTF-16 range -> character range; none when it leaves the text or cuts a character.
    std::optional<CharacterRange> toCharacterRange(Utf16Range range) const;
    /// Character range (its intersection with the text) -> UTF-16 range.
    Utf16Range toUtf16Range(CharacterRange range) const;

    /// First occurrence of `needle` starting at or after character `from` whose both ends fall on
    /// character boundaries. Linear in text + needle. Case-insensitive matching uses simple case
    /// folding. An empty needle is not found.
    std::optional<CharacterRange> find(QStringView needle, qsizetype from = 0,
                                       Qt::CaseSensitivity cs = Qt::CaseSensitive) const;

private:
    QString text_;
    // UTF-16 offset of each character start plus the end; empty when every unit is a character.
    // 32 bits halve the table of multi-megabyte texts; a text beyond 4 G units (8 GB) is counted
    // in code units instead.
    std::vector<quint32> starts_;
};

/// Number of characters of `text` (linear).
qsizetype characterCount(QStringView text);

/// Whether every UTF-16 unit of `text` is a character of its own, decided without the boundary
/// rules (a bitmap test per unit).
bool isOneUnitPerCharacter(QStringView text);

/// Whether `c` is one of the common BMP units (ASCII, Latin, Greek, Cyrillic, CJK, Hangul
/// syllables, common punctuation) between two of which there is always a boundary, except inside
/// "\r\n". Replacing such a letter by another such letter leaves every boundary where it was.
bool isSimpleUnit(QChar c);

/// The platform's character properties: White_Space characters excluding the newlines below;
/// newlines are U+000A–U+000D, U+0085, U+2028 and U+2029.
bool isNewline(char32_t c);
bool isWhitespace(char32_t c);
bool isWhitespaceOrNewline(char32_t c);

/// `text` without leading and trailing whitespace and newline characters.
QString trimmed(QStringView text);

/// What a shortened text shows where it was cut.
inline const QString kEllipsis = QStringLiteral("...");

/// `text`, or none when it is empty.
std::optional<QString> nonEmpty(std::optional<QString> text);

/// Default Unicode case mappings, full and per code point ("ß" upper-cases to "SS"; no
/// final-sigma context rule).
QString lowercased(QStringView text);
QString uppercased(QStringView text);

/// The text without C0 and C1 controls other than the tab and the line breaks, and without
/// surrogates that lack their partner. One linear pass.
QString withoutStrayControls(QStringView text);
/// The normal form of every captured selection and document text: stray controls removed
/// (withoutStrayControls), leading and trailing whitespace and newlines removed, then every run of
/// three or more line feeds shortened to two (the same result as replacing "\n\n\n" by "\n\n"
/// until none is left). Linear.
QString normalizeCapturedText(QStringView text);

} // namespace lq::text
