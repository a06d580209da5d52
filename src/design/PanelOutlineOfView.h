#pragma once
// The visible outline of a floating panel taken from one of its laid-out views: a notice tells
// its panel where its card lies, so a desktop without a compositor shows the card and nothing of
// the transparent margin around it. Main thread only.

#include "platform/FloatingPanel.h"

#include <QString>

namespace lq {

/// Lays the panel's views out and sets its outline to the frame of the view with `identifier`,
/// rounded by `cornerRadius`; none (the whole panel) when there is no such view.
void outlinePanelByView(FloatingPanel& panel, const QString& identifier, double cornerRadius);

} // namespace lq
