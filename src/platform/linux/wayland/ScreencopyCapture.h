#pragma once
// Window pictures on a wlroots compositor: screencopy (zwlr_screencopy_manager_v1) of the region
// of the window's output that the window covers, the rectangle told by the compositor's window
// source (sway's IPC tree). The picture is of the screen, so what covers the window shows in it;
// on a tiling desktop nothing does. The windows listed are the source's.
// The frames are asked for and answered on the client's dispatch thread; callers wait for them
// (up to two seconds) on their own thread, never the main one.

#include "platform/ScreenCapture.h"
#include "platform/linux/wayland/WaylandWindowSource.h"

#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

struct zwlr_screencopy_manager_v1;
struct wl_shm;
struct wl_output;

namespace lq {

class WaylandClient;

class ScreencopyCapture final : public ScreenCapture {
public:
    /// `identify` gives the application identifier of a process for the window entries.
    ScreencopyCapture(WaylandClient& client, const WaylandWindowSource* windows,
                      std::function<std::optional<QString>(std::int32_t)> identify = {});
    ~ScreencopyCapture() override;

    Availability availability() const override;
    bool preflightScreenCaptureAccess() override;
    bool requestScreenCaptureAccess() override;
    std::variant<ShareableContent, ScreenCaptureError> shareableContent(bool excludingDesktopWindows,
                                                                        bool onScreenWindowsOnly) override;
    double pointPixelScale(const ShareableWindow& window) override;
    std::variant<CapturedImage, ScreenCaptureError> captureImage(const ShareableWindow& window,
                                                                  const ScreenshotConfiguration& configuration) override;

    /// A picture of `region` of the output named `output` (none: the first), in that output's
    /// coordinates; the compositor's error otherwise.
    std::variant<QImage, ScreenCaptureError> captureOutputRegion(const QString& output, const QRect& region);

    struct Output {
        wl_output* proxy = nullptr;
        QString name;
        /// Pixels a point, as the compositor tells (its integer scale); read on any thread.
        std::atomic<int> scale{1};
    };

private:
    WaylandClient& client_;
    const WaylandWindowSource* windows_;
    std::function<std::optional<QString>(std::int32_t)> identify_;
    QString unavailableReason_;
    // Dispatch thread only.
    zwlr_screencopy_manager_v1* manager_ = nullptr;
    wl_shm* shm_ = nullptr;
    std::vector<std::unique_ptr<Output>> outputs_;
};

} // namespace lq
