#pragma once
// The growing text of the block still being written. Each time the text grows, the new part
// becomes a chunk that fades in glyph by glyph (ChunkRevealRenderer) within a quarter of a
// second; text that was already there stays put. Only the newest three chunks keep their marks,
// so older text and all text once the reveal has caught up draw as plain text.
//
// Chunk starts are counted in characters (grapheme clusters), and the text shared by the old and
// new strings is found character by character under canonical equivalence. The text is not
// selectable while it reveals.

#include "ui/AttributedText.h"
#include "ui/Color.h"
#include "ui/Font.h"
#include "ui/View.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

namespace lq {

struct StreamingRevealText {
    struct Style {
        ui::Font font;
        double lineSpacing = 0;
        double tracking = 0;
        ui::Color color;

        static const Style body;
        static const Style lede;
        static const Style heading;
        static const Style quote;
        friend bool operator==(const Style&, const Style&) = default;
    };

    /// Chunk `chunk` begins at character `start` of the text.
    struct Segment {
        qsizetype start = 0;
        std::int64_t chunk = 0;
        friend bool operator==(const Segment&, const Segment&) = default;
    };

    /// The view's own state besides the animated progress.
    struct Chunks {
        std::vector<Segment> segments;
        std::int64_t chunkCount = 0;
        friend bool operator==(const Chunks&, const Chunks&) = default;
    };

    /// Where the characters of a growing text start, found again only where the text changed:
    /// the longest start of it in which every UTF-16 unit is a character of its own, so that a
    /// character count there is an offset. A long text in flight then costs the reveal its newest
    /// characters, not an index of all of them.
    class CharacterStarts {
    public:
        /// Follows `text`, checking only the units after what it shares with the last text.
        void follow(const QString& text);
        const QString& text() const { return text_; }
        /// Units 0 to this less one are each a character, and each starts one (0 for none).
        qsizetype simplePrefix() const { return simple_; }
        /// The UTF-16 offset of character `index` of the text; none beyond its end.
        std::optional<qsizetype> offsetOf(qsizetype index) const;
        /// The number of characters of the text.
        qsizetype characterCount() const;

    private:
        QString text_;
        qsizetype simple_ = 0;
    };

    ui::AttributedText text;
    Style style;

    ui::View body(ui::ViewContext& ctx) const;

    /// Leading characters that `a` and `b` share, compared cluster by cluster in canonical form.
    static qsizetype commonPrefixLength(QStringView a, QStringView b);
    /// Applies a change of the plain text; true when a chunk was added (progress should move to
    /// the new chunkCount). `starts`, when given, follows `newText` already.
    static bool textDidChange(Chunks& chunks, QStringView newText, QStringView oldText,
                              const CharacterStarts* starts = nullptr);
    /// Whether a segment of `chunk` no longer keeps its mark once `chunkCount` chunks exist.
    static bool isExpired(std::int64_t chunk, std::int64_t chunkCount) { return chunk <= chunkCount - 3; }
    /// `text` with each valid segment's characters marked with its chunk number. `starts`, when
    /// given, follows `text` already.
    static ui::AttributedText chunkedText(const ui::AttributedText& text, const std::vector<Segment>& segments,
                                          const CharacterStarts* starts = nullptr);
};

} // namespace lq
