#pragma once
// Where a request was triggered, in AppKit screen coordinates (origin at the lower left of the
// primary screen, y up). Taken when a shortcut fires; placement stands the panel beside it.

#include <QDateTime>
#include <QPointF>
#include <QRectF>

#include <optional>

namespace lq {

struct AnchorContext {
    /// The selected text's rectangle, when known.
    std::optional<QRectF> selectionRect;
    /// The target application's focused window, when known.
    std::optional<QRectF> focusedWindowFrame;
    QPointF mouseAtTrigger;
    QDateTime capturedAt;
    /// Whether `mouseAtTrigger` is where the pointer was: Xwayland sees the pointer only over its
    /// own windows and elsewhere keeps where it last saw it. An unseen pointer never places a card.
    bool pointerSeen = true;
};

} // namespace lq
