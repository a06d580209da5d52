#pragma once
// A long text in flight, laid out as a Text would lay it out, but at the cost of its last lines:
// the lines at its start that can no longer change (the text only grows after them and the width
// is the same) are laid out once, in parts of some lines each, and kept between frames; each
// frame lays out the rest, placed from where the kept lines end, so every line lands where a
// layout of the whole text puts it. A part is kept only where the text breaks at a space after
// the chunks still revealing, and only after it was laid out on its own and found to give the
// same lines and glyphs as the whole; a text that changes before a kept part drops it.
//
//     growingText(markedText, style, lines)   // drawn with the environment's text renderer
//
// Left-to-right text with leading alignment and no tracking only (the lede's tracking of -0.1 is
// not kept yet); anything else is laid out whole every frame.
// Main thread.

#include "ui/AttributedText.h"
#include "ui/Environment.h"
#include "ui/TextLayout.h"
#include "ui/View.h"

#include <memory>
#include <vector>

namespace lq {

class GrowingTextLines {
public:
    /// The layouts that draw the text at a width: the kept parts, then the rest.
    struct Arrangement {
        std::vector<std::shared_ptr<const ui::TextLayout>> parts;
        QSizeF size;
        double firstBaseline = 0;
        double lastBaseline = 0;
    };

    /// `text` at `width`, from the parts kept for it, keeping more where its lines settled.
    Arrangement arrange(const ui::AttributedText& text, const ui::TextStyle& style, ui::ColorScheme scheme,
                        double width);

    /// Lines the rest is left with, at least, when a part is kept.
    static constexpr int kLinesLeft = 2;
    /// Lines of the rest past which a part is kept.
    static constexpr int kLinesPerPart = 12;

    std::size_t keptParts() const { return parts_.size(); }

private:
    struct Part {
        qsizetype end = 0;     // UTF-16 offset in the text after the part's last character
        double nextStart = 0;  // where the line after it is placed from
        std::shared_ptr<const ui::TextLayout> layout;
    };

    Arrangement arrangeAnew(const ui::AttributedText& text);
    void reset(const ui::TextStyle& style, ui::ColorScheme scheme, double width);
    bool keepsStartOf(const ui::AttributedText& text) const;
    void keepPartOf(const ui::AttributedText& text, std::shared_ptr<const ui::TextLayout>& rest);

    std::vector<Part> parts_;
    ui::TextStyle style_;
    ui::ColorScheme scheme_{};
    double width_ = -1;
    // The text last arranged, and how: the frames of a reveal between two chunks lay out nothing.
    ui::AttributedText lastText_;
    Arrangement last_;
    // The start of the text the parts were laid out from, with the spans over it.
    QString keptText_;
    std::vector<ui::AttributedText::Span> keptSpans_;
    // Parts laid out on their own that differed from the whole, one after another; past a few,
    // none is kept at this width.
    int failures_ = 0;
    bool refused_ = false;
    static constexpr int kFailuresAllowed = 8;
    static constexpr int kTriesPerFrame = 2;
};

/// `text` laid out with `style` and drawn by the environment's text renderer, as a Text of it
/// would be, its settled lines kept in `lines`.
ui::View growingText(ui::AttributedText text, ui::TextStyle style, std::shared_ptr<GrowingTextLines> lines);

} // namespace lq
