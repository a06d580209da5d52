#pragma once
// Styled text laid out with Qt's text engine: wrapping to a width, line spacing, tracking,
// multi-line alignment and a line limit with tail truncation. Positions are in points relative
// to the text's top-left corner.

#include "ui/AttributedText.h"
#include "ui/Environment.h"

#include <QTextLayout>

#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace lq::ui {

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
    void draw(QPainter& painter, QPointF origin) const;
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

    std::unique_ptr<QTextLayout> layout_;
    std::vector<LineBox> lineBoxes_;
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
};

} // namespace lq::ui
