#pragma once
// Window pictures on KDE Plasma: KWin's screenshot service (org.kde.KWin.ScreenShot2 on the session
// bus, CaptureArea over the window's geometry), which KWin answers only for a program whose
// installed desktop entry declares X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2 and
// only with compositing on. The pixels come through a pipe the caller reads, bounded in time.
// The windows listed are KDE's window list's. Call from workers: every call waits on KWin.

#include "platform/ScreenCapture.h"
#include "platform/linux/wayland/WaylandWindowSource.h"

#include <functional>

namespace lq {

class KdeScreenShot final : public ScreenCapture {
public:
    KdeScreenShot(const WaylandWindowSource* windows, std::function<std::optional<QString>(std::int32_t)> identify = {});

    Availability availability() const override;
    bool preflightScreenCaptureAccess() override;
    bool requestScreenCaptureAccess() override;
    std::variant<ShareableContent, ScreenCaptureError> shareableContent(bool excludingDesktopWindows,
                                                                        bool onScreenWindowsOnly) override;
    double pointPixelScale(const ShareableWindow& window) override;
    std::variant<CapturedImage, ScreenCaptureError> captureImage(const ShareableWindow& window,
                                                                  const ScreenshotConfiguration& configuration) override;

    /// The picture of `area` of the screen, as KWin composes it.
    static std::variant<QImage, ScreenCaptureError> captureArea(const QRect& area);

private:
    const WaylandWindowSource* windows_;
    std::function<std::optional<QString>(std::int32_t)> identify_;
};

} // namespace lq
