#pragma once
// What the answer card shows when a request fails: an icon telling a connection problem from
// other failures, the message verbatim, and the actions the failure allows (Retry and Dismiss for
// a connection or server failure, Dismiss alone otherwise). It shakes briefly when it comes on
// screen and whenever the message changes, unless Reduce Motion is on.

#include "panel/ExplanationState.h"
#include "ui/View.h"

#include <QString>

#include <functional>

namespace lq {

struct CenteredErrorView {
    QString message;
    ErrorKind kind = ErrorKind::plain;
    std::function<void()> onRetry;
    std::function<void()> onDismiss;

    static QString iconSymbol(ErrorKind kind);
    /// Whether the Retry action is offered.
    static bool offersRetry(ErrorKind kind) { return kind == ErrorKind::network; }

    ui::View body(ui::ViewContext& ctx) const;
};

} // namespace lq
