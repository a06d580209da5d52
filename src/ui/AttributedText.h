#pragma once
// Styled text: one string and attribute spans over it. Attributes that a span leaves unset take
// the text view's defaults (its font, colour, ...); set attributes take precedence over them.
// Answers parsed from markdown arrive in this form too: their spans carry the inline intents the
// markdown gave (emphasis, code, breaks) beside the attributes that draw them. A hard line break
// is the character "\n" and breaks the line; a soft break is an ordinary space.

#include "ui/Color.h"
#include "ui/Font.h"

#include <QString>
#include <QStringView>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace lq::ui {

/// The key of a custom attribute: marks characters with an integer that a text renderer reads per
/// run (TextRun::attribute). Declare one per meaning:
///
///     inline constexpr TextAttributeKey kChunkReveal{"chunkReveal"};
///     text.append(chunk, {.custom = {{&kChunkReveal, 3}}});
/// What a run of text is, as the markdown it came from says (the platform's inline presentation
/// intents; code is 4). The flags describe; the other attributes draw.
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
    constexpr InlineIntents(InlineIntent flag) : bits_(static_cast<std::uint16_t>(flag)) {} // NOLINT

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

struct TextAttributeKey {
    const char* name;
};

struct CustomTextAttribute {
    const TextAttributeKey* key = nullptr;
    std::int64_t value = 0;
    friend bool operator==(const CustomTextAttribute&, const CustomTextAttribute&) = default;
};

struct TextAttributes {
    std::optional<Font> font{};          // replaces the default font (size, weight, design)
    std::optional<double> size{};        // then adjusts it
    std::optional<FontWeight> weight{};
    std::optional<FontDesign> design{};
    bool bold = false;                 // at least bold weight
    bool italic = false;
    bool monospacedDigits = false;
    std::optional<Color> foreground{};
    std::optional<Color> background{};
    bool underline = false;
    bool strikethrough = false;
    std::optional<double> tracking{};    // extra advance after each character, points
    std::optional<QString> link{};       // a link target; its look comes from the other attributes
    std::vector<CustomTextAttribute> custom{}; // at most one value per key
    InlineIntents inlineIntents{};       // what the text is; drawn through the attributes above

    /// Sets (or replaces) a custom attribute.
    TextAttributes& setCustom(const TextAttributeKey& key, std::int64_t value)
    {
        for (auto& c : custom)
            if (c.key == &key) {
                c.value = value;
                return *this;
            }
        custom.push_back({&key, value});
        return *this;
    }

    friend bool operator==(const TextAttributes&, const TextAttributes&) = default;
};

class AttributedText {
public:
    /// Attributes as spans hold them: shared, never changed, so spans of equal style (every
    /// link of a set, every tag of an answer) hold one copy and a span stays a few words.
    using SharedAttributes = std::shared_ptr<const TextAttributes>;

    struct Span {
        qsizetype start = 0;
        qsizetype length = 0;
        SharedAttributes shared{};

        const TextAttributes& attributes() const
        {
            static const TextAttributes none;
            return shared ? *shared : none;
        }
        friend bool operator==(const Span& a, const Span& b)
        {
            return a.start == b.start && a.length == b.length
                   && (a.shared == b.shared || a.attributes() == b.attributes());
        }
    };

    /// Shares `attributes` among the spans given them.
    static SharedAttributes share(TextAttributes attributes)
    {
        return std::make_shared<const TextAttributes>(std::move(attributes));
    }

    AttributedText() = default;
    AttributedText(QString plain) : text_(std::move(plain)) {} // NOLINT: plain text converts
    AttributedText(const char* plain) : text_(QString::fromUtf8(plain)) {} // NOLINT

    /// Appends a run; runs without attributes add no span, and a run that continues a span with
    /// equal attributes extends it, so texts that look the same compare equal.
    AttributedText& append(QStringView run, const TextAttributes& attributes = {})
    {
        if (run.isEmpty()) return *this;
        if (attributes != TextAttributes{}) {
            if (continuesLastSpan(attributes))
                spans_.back().length += run.size();
            else
                spans_.push_back({text_.size(), run.size(), share(attributes)});
        }
        text_ += run;
        return *this;
    }
    /// As above, with attributes already shared (none: plain text).
    AttributedText& append(QStringView run, const SharedAttributes& attributes)
    {
        if (run.isEmpty()) return *this;
        if (attributes && *attributes != TextAttributes{}) {
            if (continuesLastSpan(*attributes))
                spans_.back().length += run.size();
            else
                spans_.push_back({text_.size(), run.size(), attributes});
        }
        text_ += run;
        return *this;
    }
    AttributedText& append(const QString& run, const TextAttributes& attributes = {})
    {
        return append(QStringView(run), attributes);
    }
    AttributedText& append(const char16_t* run, const TextAttributes& attributes = {})
    {
        return append(QStringView(run), attributes);
    }
    AttributedText& append(const char* run, const TextAttributes& attributes = {})
    {
        return append(QString::fromUtf8(run), attributes);
    }
    AttributedText& append(const AttributedText& other)
    {
        const qsizetype base = text_.size();
        text_ += other.text_;
        for (Span s : other.spans_) {
            s.start += base;
            spans_.push_back(std::move(s));
        }
        return *this;
    }
    /// Appends `other`, extending this text's last span where `other` continues it with equal
    /// attributes, as appending its runs one by one would (spans in order, as append makes them).
    AttributedText& appendRuns(const AttributedText& other)
    {
        qsizetype at = 0;
        for (const Span& s : other.spans_) {
            append(QStringView(other.text_).sliced(at, s.start - at));
            append(QStringView(other.text_).sliced(s.start, s.length), s.shared);
            at = s.start + s.length;
        }
        return append(QStringView(other.text_).sliced(at));
    }
    /// Keeps the first `length` characters and the spans over them.
    void truncate(qsizetype length)
    {
        text_.truncate(length);
        while (!spans_.empty() && spans_.back().start >= length)
            spans_.pop_back();
        if (!spans_.empty())
            spans_.back().length = std::min(spans_.back().length, length - spans_.back().start);
    }
    /// Sets attributes on a range (later spans win where they overlap earlier ones).
    AttributedText& addSpan(qsizetype start, qsizetype length, TextAttributes attributes)
    {
        spans_.push_back({start, length, share(std::move(attributes))});
        return *this;
    }
    AttributedText& addSpan(qsizetype start, qsizetype length, SharedAttributes attributes)
    {
        spans_.push_back({start, length, std::move(attributes)});
        return *this;
    }

    const QString& string() const { return text_; }
    const std::vector<Span>& spans() const { return spans_; }
    bool isEmpty() const { return text_.isEmpty(); }
    qsizetype length() const { return text_.size(); }
    void reserve(qsizetype length) { text_.reserve(length); }
    /// Room for `count` spans, for a text built span by span whose count is known beforehand.
    void reserveSpans(std::size_t count) { spans_.reserve(count); }

    friend bool operator==(const AttributedText&, const AttributedText&) = default;

private:
    // Whether a run with `attributes` appended now would continue the last span.
    bool continuesLastSpan(const TextAttributes& attributes) const
    {
        if (spans_.empty() || spans_.back().start + spans_.back().length != text_.size())
            return false;
        const SharedAttributes& last = spans_.back().shared;
        return last.get() == &attributes || spans_.back().attributes() == attributes;
    }

    QString text_;
    std::vector<Span> spans_;
};

} // namespace lq::ui
