#pragma once
// Screen capture on X11: the windows the window manager lists (EwmhWindowList), the root window
// as the one display, and a window's picture read from the X server as the pixels of its
// rectangle on screen. X keeps no picture of a window of its own without a compositor, so the
// parts of that rectangle that windows stacked above it cover are blanked (white): managed windows
// and the override-redirect ones (menus, tooltips, notifications) alike, so a screenshot shows the
// window's own content only; a window covered whole is not read at all. The pixels come through
// memory shared with the server where it offers that (MIT-SHM). X11 asks no permission for
// reading the screen: access is granted wherever the display is reachable. Callable from any thread.

#include "platform/ScreenCapture.h"
#include "platform/linux/x11/EwmhWindowList.h"

#include <QImage>
#include <QRect>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

typedef struct _XDisplay Display;

namespace lq {

class X11ScreenCapture final : public ScreenCapture {
public:
    /// `identify` gives the application identifier of a process for the window entries.
    explicit X11ScreenCapture(std::function<std::optional<QString>(std::int32_t)> identify = {});
    ~X11ScreenCapture() override;

    bool preflightScreenCaptureAccess() override;
    bool requestScreenCaptureAccess() override;
    std::variant<ShareableContent, ScreenCaptureError> shareableContent(bool excludingDesktopWindows,
                                                                        bool onScreenWindowsOnly) override;
    double pointPixelScale(const ShareableWindow& window) override;
    std::variant<CapturedImage, ScreenCaptureError> captureImage(const ShareableWindow& window,
                                                                  const ScreenshotConfiguration& configuration) override;

private:
    struct SharedPixels;
    /// Rectangles of the mapped windows stacked above `window`'s top-level window; under mutex_.
    std::vector<QRect> windowsAbove(unsigned long window) const;
    /// The pixels of `area` of the screen; a null picture when the server gives none. Under mutex_.
    QImage readScreen(const QRect& area);
    /// Memory shared with the server holding at least `bytes`; none where it cannot be shared. Under mutex_.
    SharedPixels* sharedPixels(std::size_t bytes);

    std::function<std::optional<QString>(std::int32_t)> identify_;
    EwmhWindowList windowList_;
    std::mutex mutex_;
    Display* display_ = nullptr;
    std::unique_ptr<SharedPixels> shared_;
    bool sharingRefused_ = false;
};

} // namespace lq
