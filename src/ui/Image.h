#pragma once
// Images. A system symbol is drawn from the built-in catalogue (SymbolCatalogue.h) and behaves like
// a glyph of the environment's font:
//
//     Image::systemName("exclamationmark.triangle")
//         .font(Font::system(16, FontWeight::medium)).foregroundColor(DSColor::warning)
//
// - size: the font's cap height spans the symbol's middle three quarters (about as tall as the
//   font's ascent); the width is the symbol's own;
// - weight: heavier weights draw thicker lines;
// - baseline: it reports its first and last text baselines, so a stack aligned on them lines it up
//   with the text beside it;
// - colour: the foreground colour;
// - accessibility: an image labelled from the symbol ("Warning"), unless hidden.
//
// An unknown name draws nothing in the room of a square symbol and is logged once per name. The
// draw-on and draw-off transitions (Transition::symbolEffectDrawOn/Off) reveal and hide the lines
// of the symbols they carry along their length.

#include "ui/View.h"

#include <QString>

namespace lq::ui {

class Image : public View {
public:
    /// A symbol of the built-in catalogue by its system name ("doc.on.doc", "xmark", ...).
    static Image systemName(const QString& name);

private:
    explicit Image(std::shared_ptr<const ViewNode> node) : View(std::move(node)) {}
};

} // namespace lq::ui
