#pragma once
// A one-line text field drawn by the view layer itself (no native widget): the placeholder while
// empty, the text scrolled to keep the cursor in view, the selection and a caret while focused.
// Every keystroke writes the whole text through the binding; Return runs the onSubmit action; a
// disabled field (disabled()) keeps its text, takes no focus and ignores keys. Focus follows the
// pointer (a click focuses the field) and a .focused() binding, both ways.
//
//     TextField("Ask a follow-up…", bind(model.followupInput))
//         .font(DSFont::footnote)
//         .focused(isFocused.binding())
//         .onSubmit(submit)
//         .disabled(isLoading)
//
// Keys: typing inserts (line breaks become spaces), Backspace and Delete remove a character (a
// grapheme cluster) or the selection, Left/Right/Home/End move (with Shift: select), Control+A
// selects all, Control+C/X/V copy, cut and paste through the host's pasteboard.
//
// Input methods: their commits edit the text like typing (replacing the range they name around
// the caret); the text they are still composing shows underlined at the caret, outside the
// binding, until committed. Return while composing does not submit; a press in the field keeps
// the composed text; losing the focus drops it.

#include "ui/Binding.h"
#include "ui/View.h"

namespace lq::ui {

class TextField : public View {
public:
    TextField(const QString& placeholder, Binding<QString> text);
};

} // namespace lq::ui
