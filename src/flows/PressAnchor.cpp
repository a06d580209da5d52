/*
 * Fills in a press's anchor when the pointer may be stale: first from a focused frame the anchor
 * already has, otherwise from the target's front window.
 */
#include "flows/PressAnchor.h"

namespace lq {

AnchorContext anchorForUnseenPointer(AnchorContext anchor, bool pointerSeen, std::optional<QRectF> window)
{
    if (anchor.selectionRect) return anchor;
    // A focused frame already on the anchor wins over window.
    if (!anchor.focusedWindowFrame) anchor.focusedWindowFrame = window;
    if (!pointerSeen) {
        anchor.pointerSeen = false;
        // Only to choose the screen; placement never stands a card by an unseen pointer.
        if (window) anchor.mouseAtTrigger = window->center();
    }
    return anchor;
}

Task<AnchorContext> anchorForUnseenPointer(AnchorContext anchor, bool pointerSeen, std::optional<std::int32_t> targetPID,
                                           FrontWindowFrame frontWindowFrame)
{
    if (anchor.selectionRect) co_return anchor;
    std::optional<QRectF> window = anchor.focusedWindowFrame;
    // The front window is asked for only when both a pid and a provider are given.
    if (!window && targetPID && frontWindowFrame) window = co_await frontWindowFrame(*targetPID);
    co_return anchorForUnseenPointer(anchor, pointerSeen, window);
}

} // namespace lq
