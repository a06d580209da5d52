#pragma once
// What the Wayland picture takers (sway's screencopy, KWin's screenshot service) share: the
// compositor's window list as shareable windows, and a taken picture sized as asked.

#include "platform/ScreenCapture.h"
#include "platform/linux/wayland/WaylandWindowSource.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <optional>

namespace lq::windowpictures {

/// Names an application identifier for a process.
using Identify = std::function<std::optional<QString>(std::int32_t)>;

/// `listed` as a shareable window: its number, place, title, process and application.
ShareableWindow shareable(const WaylandWindow& listed, const Identify& identify);

/// `picture` of `windowID`, taken at `scale` pixels a point, scaled to the configured size when
/// one is asked for.
CapturedImage captured(QImage picture, double scale, std::uint32_t windowID, const ScreenshotConfiguration& configuration);

} // namespace lq::windowpictures
