#pragma once
// A switch toggle (the platform's switch style): the label at the leading edge, the switch at the
// trailing edge, on in the tint colour. A click anywhere on the row flips the bound value; a
// disabled toggle (disabled()) shows its state and ignores clicks. Assistive technology reads it
// as a "switch" whose value is "on" or "off".

#include "ui/Binding.h"
#include "ui/View.h"

#include <QString>

namespace lq::ui {

struct Toggle {
    QString label;
    Binding<bool> isOn;
    View body(ViewContext& ctx) const;
};

} // namespace lq::ui
