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

/// An anchor without a selection rectangle gets `window` as its focused window (when it has none),
/// the window the card then stands beside or within; where the pointer was not seen it is marked
/// so, with the centre of `window` as its mouse location (for the choice of screen). An anchor
/// with a rectangle is returned unchanged.
AnchorContext anchorForUnseenPointer(AnchorContext anchor, bool pointerSeen, std::optional<QRectF> window);

/// The same with the front window of `targetPID`, asked of `frontWindowFrame` only for an anchor
/// with neither a rectangle nor a window.
Task<AnchorContext> anchorForUnseenPointer(AnchorContext anchor, bool pointerSeen, std::optional<std::int32_t> targetPID,
                                           FrontWindowFrame frontWindowFrame);

} // namespace lq
