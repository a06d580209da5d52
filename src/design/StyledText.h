#pragma once
// Styled text: plain characters plus attributes on ranges of them, the form in which answer
// paragraphs, list items, quotes and table cells reach the block views. It does not depend on the
// view layer: a font or colour names a design token (the drawer resolves it for the appearance it
// draws in) or gives an explicit value.
//
// Drawing conventions: emphasized runs are italic, strongly emphasized runs bold, strikethrough
// runs struck through; a run's font, colours and underline take precedence over the block's
// defaults. A hard line break is the character "\n" and must break the line (for QTextLayout,
// draw it as QChar::LineSeparator); a soft break is an ordinary space.

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace lq {

/// Inline flags that the markdown parse puts on characters. The values are those of the
/// platform's inline presentation intents (code is 4).
enum class InlineIntent : std::uint16_t {
    emphasized = 1 << 0,
    stronglyEmphasized = 1 << 1,
    code = 1 << 2,
    strikethrough = 1 << 5,
    softBreak = 1 << 6,
    lineBreak = 1 << 7,
    inlineHTML = 1 << 8,
    blockHTML = 1 << 9,
};

/// A set of inline flags.
class InlineIntents {
public:
    constexpr InlineIntents() = default;
    constexpr InlineIntents(InlineIntent flag) : bits_(static_cast<std::uint16_t>(flag)) {}

    constexpr bool contains(InlineIntent flag) const
    {
        return (bits_ & static_cast<std::uint16_t>(flag)) != 0;
    }
    constexpr InlineIntents with(InlineIntent flag) const
    {
        InlineIntents result = *this;
        result.bits_ |= static_cast<std::uint16_t>(flag);
        return result;
    }
    constexpr bool isEmpty() const { return bits_ == 0; }
    constexpr std::uint16_t rawValue() const { return bits_; }

    friend constexpr bool operator==(InlineIntents, InlineIntents) = default;

private:
    std::uint16_t bits_ = 0;
};

/// The design-token font a run uses; `custom` when it is none of them.
enum class FontRole : std::uint8_t {
    lede,
    body,
    eyebrow,
    callout,
    footnote,
    button,
    caption,
    codeBlock,
    codeInline,
    title,
    custom,
};

enum class FontWeight : std::uint8_t {
    ultraLight,
    thin,
    light,
    regular,
    medium,
    semibold,
    bold,
    heavy,
    black,
};

/// A system font: the token it stands for plus that token's metrics, so that a drawer without
/// the token table still draws it right.
struct StyledFont {
    FontRole role = FontRole::custom;
    double pointSize = 0;
    FontWeight weight = FontWeight::regular;
    bool monospaced = false;

    /// The font of inline code spans (the codeInline design token: 11.5 pt, regular, monospaced).
    static constexpr StyledFont codeInline()
    {
        return {FontRole::codeInline, 11.5, FontWeight::regular, true};
    }

    friend bool operator==(const StyledFont&, const StyledFont&) = default;
};

/// The named design colours. Several of them depend on the appearance (light or dark) they are
/// drawn in, which is why a run names the token instead of carrying a resolved value.
enum class ColorToken : std::uint8_t {
    shadow,
    accent,
    accentHover,
    textPrimary,
    textSecondary,
    textTertiary,
    fillSubtle,
    hairline,
    surface,
    surfaceHover,
    windowBackground,
    separator,
    divider,
    success,
    warning,
};

/// An explicit colour in sRGB, components on a 0-1 scale.
struct SrgbColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double opacity = 1;

    friend bool operator==(const SrgbColor&, const SrgbColor&) = default;
};

using StyledColor = std::variant<ColorToken, SrgbColor>;

enum class UnderlineStyle : std::uint8_t { none, single };

/// Everything a run of styled text carries. The markdown parse sets the inline intents and the
/// link; font, colours and underline are restyling on top.
struct TextAttributes {
    InlineIntents inlineIntents;
    /// The link destination as written in the markdown.
    std::optional<QString> link;
    std::optional<StyledFont> font;
    std::optional<StyledColor> foregroundColor;
    std::optional<StyledColor> backgroundColor;
    UnderlineStyle underline = UnderlineStyle::none;

    friend bool operator==(const TextAttributes&, const TextAttributes&) = default;
};

/// Characters with attributes. Offsets are UTF-16 code units of `string()`.
///
/// Invariant: the runs cover the string exactly, in order, none is empty and no two neighbours
/// have equal attributes; so two styled texts are equal exactly when they look the same.
class StyledText {
public:
    struct Run {
        qsizetype start = 0;
        qsizetype length = 0;
        TextAttributes attributes;

        qsizetype end() const { return start + length; }
        friend bool operator==(const Run&, const Run&) = default;
    };

    StyledText() = default;
    /// Plain text without attributes.
    explicit StyledText(QString plain);

    /// The plain characters.
    const QString& string() const { return string_; }
    const std::vector<Run>& runs() const { return runs_; }
    qsizetype length() const { return string_.size(); }
    bool isEmpty() const { return string_.isEmpty(); }

    void append(QStringView text, const TextAttributes& attributes = {});

    /// Lets `change` edit the attributes of every run, then merges neighbours that became equal.
    template <typename Change>
    void updateRuns(Change&& change)
    {
        for (Run& run : runs_)
            change(run.attributes);
        mergeEqualNeighbours();
    }

    friend bool operator==(const StyledText&, const StyledText&) = default;

private:
    void mergeEqualNeighbours();

    QString string_;
    std::vector<Run> runs_;
};

} // namespace lq
