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
    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

class TextLayout {
public:
    /// Lays out `text` at `width` (absent: no wrapping) with at most `maxLines` lines (0: no
    /// limit); text beyond the limit is cut at the tail with an ellipsis. A long wrapped text is
    /// laid out in pieces of a few thousand characters, each piece's last line laid out again at
    /// the start of the next, so that no line is ever measured against more than a piece of text
    /// (Qt measures an unbreakable run against all of it).
    TextLayout(const AttributedText& text, const TextStyle& style, ColorScheme scheme, std::optional<double> width,
               int maxLines);
    /// Lays out `text` as `base` would be laid out had it been given `text`: the lines of `base`
    /// that what changed cannot reach are kept (shared, not copied), and only the lines from the
    /// last one it may reach are built. Falls back to a whole layout where nothing can be kept.
    TextLayout(std::shared_ptr<const TextLayout> base, const AttributedText& text, const TextStyle& style,
               ColorScheme scheme, std::optional<double> width);
    ~TextLayout();
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    /// Whether `base` may serve a layout of another text (the extending constructor): laid out
    /// with this style, scheme and width, wrapped, leading-aligned, uncut.
    static bool extends(const TextLayout& base, const TextStyle& style, ColorScheme scheme, std::optional<double> width,
                        int maxLines);

    QSizeF size() const { return size_; }
    double firstBaseline() const { return firstBaseline_; }
    double lastBaseline() const { return lastBaseline_; }
    int lineCount() const { return lineCount_; }
    bool isTruncated() const { return truncated_; }
    /// How many lines fit in `height` (at least one).
    int linesFitting(double height) const;
    /// The text as laid out (with the ellipsis when truncated).
    QString displayedText() const;
    /// The styled text the layout was made of.
    const AttributedText& source() const { return source_; }

    /// The Qt layout of the first piece (the whole text unless it is long or was extended).
    const QTextLayout& qtLayout() const;
    /// Lines, runs and glyph slices (built on first use and kept with the layout).
    const std::vector<TextLine>& lines() const;
    /// Line `index` alone, built on first use and kept with the piece that holds it (pieces are
    /// shared with the layouts that extend this one).
    const TextLine& line(int index) const;
    /// The first line whose box reaches below `y` (lineCount() when none does).
    int lineBelow(double y) const;
    /// The line holding text offset `offset` (the last line for the end of the text).
    int lineAtOffset(qsizetype offset) const;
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

    /// Pieces of Qt layout this layout is made of (for tests and measurements).
    std::size_t pieceCount() const { return pieces_.size(); }

    struct LineBox {
        double top;
        double ascent;
        double height;
    };
    struct Piece;

private:
    void truncateTail(const AttributedText& text, const TextStyle& style, ColorScheme scheme,
                      std::optional<double> width, int maxLines);
    /// Lays out `text` from `start` (a line start) at `top`, in pieces, after the pieces kept.
    void layoutFrom(const AttributedText& text, const TextStyle& style, ColorScheme scheme, std::optional<double> width,
                    int maxLines, qsizetype start, double top);
    void finish();

    struct PieceRef {
        std::shared_ptr<const Piece> piece;
        int lines = 0;     // the piece's lines used, from its first
        int firstLine = 0; // the index of its first line in the whole text
    };
    /// The piece holding line `index`, and the line's index within it.
    std::pair<const PieceRef*, int> locate(int index) const;
    const LineBox& box(int index) const;
    /// The text offset line `index` starts at.
    qsizetype lineStartOf(int index) const;
    /// The line nearest `y` (its box and half the line spacing below it); -1 without lines.
    int lineIndexAt(double y) const;

    AttributedText source_;
    std::vector<PieceRef> pieces_;
    int lineCount_ = 0;
    mutable std::vector<TextLine> allLines_;
    mutable bool allLinesBuilt_ = false;
    TextAlignment alignment_;
    double lineSpacing_;
    bool wraps_ = false;
    ColorScheme scheme_ = ColorScheme::light;
    TextStyle style_;
    std::optional<double> width_;
    std::optional<Qt::LayoutDirection> direction_;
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
