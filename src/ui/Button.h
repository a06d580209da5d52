#pragma once
// A button: its label dressed by the button style in effect (ButtonStyle.h), its action run when
// it is clicked: pressed and released with the pointer inside. A disabled button (disabled())
// shows as its style says and runs nothing.
//
//     Button(Text("Paste"), onPaste).buttonStyle(DSPrimaryButtonStyle{}).help("Paste into the previous app")

#include "ui/ButtonStyle.h"
#include "ui/View.h"

#include <functional>

namespace lq::ui {

class Button : public View {
public:
    Button(View label, std::function<void()> action);
    /// A button whose label is the text `title`.
    Button(const QString& title, std::function<void()> action);
};

} // namespace lq::ui
