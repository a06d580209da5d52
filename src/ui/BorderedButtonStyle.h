#pragma once
// The platform's bordered push button: the label in the control font on a light bezel with a
// hairline edge (a raised grey one in the dark scheme), darker while pressed, dimmed while
// disabled.

#include "ui/ButtonStyle.h"
#include "ui/View.h"

namespace lq::ui {

struct BorderedButtonBody {
    ButtonStyleConfiguration configuration;
    View body(ViewContext& ctx) const;
};

struct BorderedButtonStyle {
    View makeBody(const ButtonStyleConfiguration& configuration) const { return BorderedButtonBody{configuration}; }
};

} // namespace lq::ui
