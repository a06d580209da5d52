#pragma once
// What the Wayland picture takers (sway's screencopy, KWin's screenshot service) share: the
// compositor's window list as shareable windows, and a taken picture sized as asked.

#include "platform/ScreenCapture.h"
#include "platform/linux/wayland/WaylandWindowSource.h"

#include <QImage>
#include <QRect>

#include <cstdint>
#include <functional>
#include <optional>

namespace lq::windowpictures {

/// Names an application identifier for a process.
using Identify = std::function<std::optional<QString>(std::int32_t)>;

/// `listed` as a shareable window: its number, place, title, process and application.
ShareableWindow shareable(const WaylandWindow& listed, const Identify& identify);

/// A picture of a window of `window` points of which only `shown` (in the window's points) was
/// on its output, taken of that part at `scale` pixels a point: the window's whole picture, the
/// part where it lies and the rest blank. Stretched whole into the asked size instead, the part
/// of a window running off a scaled output was drawn taller or wider than the window shows it.
QImage wholeWindow(const QImage& part, const QRect& shown, const QSize& window, double scale);

/// `picture` of `windowID`, taken at `scale` pixels a point, fitted into the configured size when
/// one is asked for (screenshotfit).
CapturedImage captured(QImage picture, double scale, std::uint32_t windowID, const ScreenshotConfiguration& configuration);

/// A picture not taken: `code` and the words the user reads.
inline ScreenCaptureError failure(std::int32_t code, const QString& description) { return {code, description}; }

} // namespace lq::windowpictures
