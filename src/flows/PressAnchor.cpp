#include "flows/PressAnchor.h"

namespace lq {

AnchorContext anchorForUnseenPointer(AnchorContext anchor, bool pointerSeen, std::optional<QRectF> window)
{
    if (!pointerSeen && !anchor.selectionRect && window) anchor.mouseAtTrigger = window->center();
    return anchor;
}

Task<AnchorContext> anchorForUnseenPointer(AnchorContext anchor, bool pointerSeen, std::optional<std::int32_t> targetPID,
                                           FrontWindowFrame frontWindowFrame)
{
    if (pointerSeen || anchor.selectionRect || !targetPID || !frontWindowFrame) co_return anchor;
    const std::optional<QRectF> window = co_await frontWindowFrame(*targetPID);
    co_return anchorForUnseenPointer(anchor, pointerSeen, window);
}

} // namespace lq
