#pragma once
// Styled text laid out with Qt's text engine: wrapping to a width, line spacing, tracking,
// multi-line alignment and a line limit with tail truncation. Positions are in points relative
// to the text's top-left corner.

#include "ui/AttributedText.h"
#include "ui/Environment.h"

#include <QFont>
#include <QRawFont>
#include <QTextLayout>

#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace lq::ui {

/// The typographic bounds of a glyph: its origin on the baseline, its advance width, ascent and
/// descent.
struct TypographicBounds {
    QPointF origin;
    double width = 0;
    double ascent = 0;
    double descent = 0;

    /// The rectangle from ascent to descent over the advance.
    QRectF rect() const { return QRectF(origin.x(), origin.y() - ascent, width, ascent + descent); }
};

struct TextRun;

/// One glyph of a laid-out run.
struct GlyphSlice {
    quint32 glyph = 0;
    QPointF position;      // on the baseline, in the layout's coordinates
    double advance = 0;
    int font = 0;          // index into the run's fonts
    const TextRun* run = nullptr;

    TypographicBounds typographicBounds() const;
};

/// Characters of one line that share their attributes, with their glyphs in order.
struct TextRun {
    qsizetype start = 0;   // in the laid-out string (UTF-16)
    qsizetype length = 0;
    std::vector<CustomTextAttribute> attributes;
    QColor foreground;
    std::optional<QColor> background;
    bool underline = false;
    bool strikethrough = false;
    QFont font;                    // for decorations' metrics
    std::vector<QRawFont> fonts;   // the faces its glyphs come from (fallbacks included)
    std::vector<GlyphSlice> slices;
    double ascent = 0;             // of the line box the run sits in
    double descent = 0;

    /// The value of a custom attribute on this run's characters.
    std::optional<std::int64_t> attribute(const TextAttributeKey& key) const
    {
        for (const auto& a : attributes)
            if (a.key == &key) return a.value;
        return std::nullopt;
    }
};

struct TextLine {
    std::vector<TextRun> runs;
    QRectF bounds;       // the line box
    double baseline = 0; // y of the baseline
};

/// The defaults of one text view, resolved from its environment and its own settings.
struct TextStyle {
    Font font = Font::system(13);
    Color foreground = Color::primary();
    double tracking = 0;
    double lineSpacing = 0;
    TextAlignment alignment = TextAlignment::leading;
    bool underline = false;
    bool strikethrough = false;
};

class TextLayout {
public:
    /// Lays out `text` at `width` (absent: no wrapping) with at most `maxLines` lines (0: no
    /// limit); text beyond the limit is cut at the tail with an ellipsis.
    TextLayout(const AttributedText& text, const TextStyle& style, ColorScheme scheme, std::optional<double> width,
               int maxLines);
    ~TextLayout();
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    QSizeF size() const { return size_; }
    double firstBaseline() const { return firstBaseline_; }
    double lastBaseline() const { return lastBaseline_; }
    int lineCount() const { return layout_->lineCount(); }
    bool isTruncated() const { return truncated_; }
    /// How many lines fit in `height` (at least one).
    int linesFitting(double height) const;
    /// The text as laid out (with the ellipsis when truncated).
    QString displayedText() const { return layout_->text(); }

    /// The laid-out lines and glyphs, for renderers that draw per glyph.
    const QTextLayout& qtLayout() const { return *layout_; }
    /// Lines, runs and glyph slices (built on first use and kept with the layout).
    const std::vector<TextLine>& lines() const;
    /// `clip`, in the layout's coordinates, skips the lines wholly outside it; empty: every line.
    void draw(QPainter& painter, QPointF origin, QRectF clip = {}) const;

    // Cursor geometry, in the laid-out string's UTF-16 offsets.
    /// The cursor position nearest to `point` (layout coordinates).
    qsizetype cursorAt(QPointF point) const;
    /// The x of the cursor at `index` on its line.
    double cursorX(qsizetype index) const;
    /// The rectangles covering the characters from `start` to `end`, one per line.
    std::vector<QRectF> selectionRects(qsizetype start, qsizetype end) const;
    /// The lines as translucent bars: the text's shape for wide blurs, without its glyphs.
    void drawSilhouette(QPainter& painter, QPointF origin, const QColor& ink) const;

private:
    void layoutLines(std::optional<double> width, int maxLines);
    void truncateTail(const AttributedText& text, const TextStyle& style, ColorScheme scheme,
                      std::optional<double> width, int maxLines);

    struct LineBox {
        double top;
        double ascent;
        double height;
    };

    void buildLines() const;
    int lineIndexAt(double y) const;

    std::unique_ptr<QTextLayout> layout_;
    std::vector<LineBox> lineBoxes_;
    std::vector<std::vector<CustomTextAttribute>> customTable_; // indexed by the formats' property
    mutable std::vector<TextLine> lines_;
    mutable bool linesBuilt_ = false;
    double lineBoxScale_ = 1.0;
    TextAlignment alignment_;
    double lineSpacing_;
    QSizeF size_;
    double firstBaseline_ = 0;
    double lastBaseline_ = 0;
    bool truncated_ = false;
};

/// Draws laid-out text; installed in the environment to change how text is drawn (per glyph).
class TextRenderer {
public:
    virtual ~TextRenderer() = default;
    virtual void draw(QPainter& painter, const TextLayout& layout, QPointF origin, const Environment& environment) const = 0;
    /// How far the drawing may reach beyond the text's frame (offset or blurred glyphs), so that
    /// it is neither culled nor clipped.
    virtual EdgeInsets displayPadding() const { return {}; }
};

} // namespace lq::ui
