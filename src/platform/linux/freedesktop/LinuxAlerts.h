#pragma once
// Alerts as Qt message boxes: modal, with the message as the text, the informative text below it
// and the buttons in the order given, the first one the default. Needs a QApplication (message
// boxes are widgets); without one nothing can be shown, which is logged, and the answer is the
// last button: by convention the one that declines (a first, default button would accept what
// the user never saw).

#include "platform/Alerts.h"

#include <vector>

class QWidget;

namespace lq {

class LinuxAlerts final : public Alerts {
public:
    int runModal(const AlertRequest& request) override;
    std::vector<QRectF> shownFrames() const override;

private:
    /// The message boxes running now, the innermost last.
    std::vector<const QWidget*> shown_;
};

} // namespace lq
