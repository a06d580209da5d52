#pragma once
// Draws a laid-out text glyph by glyph while its newest chunks fade in. Characters marked with a
// chunk number (kChunkReveal) reveal while the animated progress runs from c - 1 to c: each glyph
// rises 2 points into place, sharpens from a blur of 6 and loses an accent tint, one after
// another across the chunk. Everything else is drawn whole.
//
// The drawing is written against any context with the GraphicsContext operations (copies,
// opacity, translation, blur, layers, blend modes, fills), so that a test can count what a frame
// costs on a recording context.

#include "design/DSColor.h"
#include "ui/AttributedText.h"
#include "ui/GraphicsContext.h"
#include "ui/TextLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>

namespace lq {

/// Marks the characters of one chunk with the chunk's number.
inline constexpr ui::TextAttributeKey kChunkReveal{"chunkReveal"};

/// The number of a chunk on a run (ChunkRevealAttribute's one field).
struct ChunkRevealAttribute {
    std::int64_t chunk = 0;
    friend bool operator==(const ChunkRevealAttribute&, const ChunkRevealAttribute&) = default;

    static std::optional<ChunkRevealAttribute> of(const ui::TextRun& run)
    {
        if (auto v = run.attribute(kChunkReveal)) return ChunkRevealAttribute{*v};
        return std::nullopt;
    }
    /// Attributes that mark characters as belonging to this chunk.
    ui::TextAttributes attributes() const { return ui::TextAttributes{}.setCustom(kChunkReveal, chunk); }
};

/// How one glyph of a revealing chunk is drawn.
struct GlyphReveal {
    double stagger = 0; // s: where in the chunk's reveal the glyph starts
    double t = 0;       // 0 invisible, 1 drawn as plain text

    /// Strength of the accent tint: above 0 only while t < kTintUntil. A glyph that is still
    /// faint and blurred shows only a fraction of its tint, so the tint starts strong and lasts
    /// into the glyph's visible half (a strength of 0.15 until t = 0.4 left at most 2/255 of it).
    double tint() const { return t < kTintUntil ? kTintStrength * (1 - t / kTintUntil) : 0; }
    static constexpr double kTintStrength = 0.85;
    static constexpr double kTintUntil = 0.8;
    double opacity() const { return t; }
    double drop() const { return 2 * (1 - t); }
    double blur() const { return 6 * (1 - t); }

    /// Glyph `index` of a chunk numbered `chunk` with `glyphCount` glyphs at `progress`.
    static GlyphReveal at(double progress, std::int64_t chunk, std::int64_t index, std::int64_t glyphCount)
    {
        const std::int64_t n = glyphCount >= 2 ? glyphCount : 1;
        GlyphReveal g;
        g.stagger = n >= 2 ? 0.35 * double(index) / double(n - 1) : 0;
        const double raw = (progress - double(chunk - 1) - g.stagger) / 0.65;
        g.t = std::isnan(raw) || raw <= 0 ? 0 : std::min(raw, 1.0);
        return g;
    }
};

class ChunkRevealRenderer : public ui::GlyphRenderer {
public:
    /// `accent`: DSColor.accent resolved in the colour scheme the text is drawn in.
    ChunkRevealRenderer(double progress, QColor accent) : progress_(progress), accent_(accent) {}

    double progress() const { return progress_; }

    void draw(const ui::TextLayout& layout, ui::GraphicsContext& context) const override
    {
        drawLayout(layout, context, progress_, accent_);
    }
    ui::EdgeInsets displayPadding() const override { return {12, 12, 14, 12}; }

    /// The reveal of `layout` at `progress` into any context of the GraphicsContext kind. Only
    /// the lines that can show are drawn, and only the lines of marked characters (the newest
    /// chunks, at the end of the text) are walked to count their glyphs.
    template<typename Context>
    static void drawLayout(const ui::TextLayout& layout, Context& context, double progress, const QColor& accent)
    {
        const int count = layout.lineCount();
        int first = 0, end = count;
        if constexpr (requires { context.visibleRect(); }) {
            if (const std::optional<QRectF> area = context.visibleRect()) {
                // Glyphs revealing sit up to 2 points low and blur 6 beyond their boxes.
                constexpr double kReach = 16;
                first = layout.lineBelow(area->top() - kReach);
                end = std::max(first, layout.lineBelow(area->bottom() + kReach));
                if (end < count) ++end;
            }
        }
        const int marked = firstMarkedLine(layout);

        std::map<std::int64_t, std::int64_t> glyphs;
        for (int i = marked; i < count; ++i)
            for (const ui::TextRun& run : layout.line(i).runs)
                if (auto mark = ChunkRevealAttribute::of(run)) glyphs[mark->chunk] += std::int64_t(run.slices.size());

        if (glyphs.empty() || progress >= double(glyphs.rbegin()->first)) {
            for (int i = first; i < end; ++i)
                for (const ui::TextRun& run : layout.line(i).runs) context.draw(run);
            return;
        }

        std::map<std::int64_t, std::int64_t> drawn;
        for (int i = std::min(first, marked); i < end; ++i) {
            const bool shows = i >= first;
            for (const ui::TextRun& run : layout.line(i).runs) {
                const auto mark = ChunkRevealAttribute::of(run);
                if (!mark) {
                    if (shows) context.draw(run);
                    continue;
                }
                const std::int64_t c = mark->chunk;
                if (!shows) {
                    drawn[c] += std::int64_t(run.slices.size());
                    continue;
                }
                for (const ui::GlyphSlice& slice : run.slices) {
                    const GlyphReveal g = GlyphReveal::at(progress, c, drawn[c]++, glyphs[c]);
                    if (g.t >= 1) {
                        context.draw(slice);
                        continue;
                    }
                    if (g.t <= 0) continue;
                    Context copy = context;
                    copy.setOpacity(g.opacity());
                    copy.translateBy(0, g.drop());
                    copy.addFilter(ui::GraphicsFilter::blur(g.blur()));
                    const ui::GlyphDrawOptions exact{.disablesSubpixelQuantization = true};
                    const double a = g.tint();
                    if (a > 0)
                        drawTinted(copy, slice, accent, a, exact);
                    else
                        copy.draw(slice, exact);
                }
            }
        }
    }

    /// The first line holding a character marked with a chunk (lineCount() when none is).
    static int firstMarkedLine(const ui::TextLayout& layout)
    {
        qsizetype first = -1;
        for (const ui::AttributedText::Span& span : layout.source().spans())
            for (const ui::CustomTextAttribute& custom : span.attributes().custom)
                if (custom.key == &kChunkReveal && span.length > 0 && (first < 0 || span.start < first)) first = span.start;
        return first < 0 ? layout.lineCount() : layout.lineAtOffset(first);
    }

private:
    // The glyph in a layer of its own, then the accent source-atop over its typographic box grown
    // by 1: only the glyph's own pixels take the tint.
    template<typename Context>
    static void drawTinted(Context& copy, const ui::GlyphSlice& slice, const QColor& accent, double strength,
                           const ui::GlyphDrawOptions& options)
    {
        copy.drawLayer([&](Context& layer) {
            layer.draw(slice, options);
            QPainterPath box;
            box.addRect(slice.typographicBounds().rect().adjusted(-1, -1, 1, 1));
            QColor tint = accent;
            tint.setAlphaF(float(accent.alphaF() * strength));
            layer.setBlendMode(ui::GraphicsContext::BlendMode::sourceAtop);
            layer.fill(box, tint);
        });
    }

    double progress_;
    QColor accent_;
};

} // namespace lq
