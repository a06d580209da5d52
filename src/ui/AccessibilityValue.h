#pragma once
// Gives a view the role and value of a control for assistive technology (and for tests reading
// ViewHost::accessibilityItems): a switch's "on"/"off", a permission row's "Granted". The view's
// layout, drawing and input are unchanged.

#include "ui/View.h"

#include <QString>

namespace lq::ui {

/// `content` described as a control of kind `role` whose current value is `value`.
View accessibilityValue(const View& content, const QString& role, const QString& value);

} // namespace lq::ui
