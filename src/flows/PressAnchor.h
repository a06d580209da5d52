#pragma once
// Where a press's card opens when the desktop did not see the pointer: Xwayland sees it only over
// X windows and elsewhere keeps the place where it last left them, so a card "at the pointer"
// would open wherever the pointer was long ago. The window the request is about stands for it.

#include "base/Task.h"
#include "panel/AnchorContext.h"

#include <QRectF>

#include <cstdint>
#include <functional>
#include <optional>

namespace lq {

/// The front window of a process on screen as the window list places it; none where it gives no
/// place. Read off the main thread.
using FrontWindowFrame = std::function<Task<std::optional<QRectF>>(std::int32_t pid)>;

/// `anchor` with the centre of `window` as its mouse location where the pointer was not seen and
/// the anchor has no selection rectangle; otherwise, or without a window, `anchor` unchanged.
AnchorContext anchorForUnseenPointer(AnchorContext anchor, bool pointerSeen, std::optional<QRectF> window);

/// The same with the front window of `targetPID`, asked of `frontWindowFrame` only where the rule
/// needs it.
Task<AnchorContext> anchorForUnseenPointer(AnchorContext anchor, bool pointerSeen, std::optional<std::int32_t> targetPID,
                                           FrontWindowFrame frontWindowFrame);

} // namespace lq
