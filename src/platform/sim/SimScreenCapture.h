#pragma once
// Simulated screen capture. A window's screenshot carries the text it shows (SimWindowSetup::
// screenText, else the text of its visible elements) as lines, which SimTextRecognizer reads back;
// its pixels are those lines drawn with Qt, made only when asked for, so a real recogniser can
// read a simulated screenshot too. Content and capture cost virtual time.

#include "platform/ScreenCapture.h"

#include "base/Clock.h"

#include <optional>

namespace lq {

class SimDesktop;

class SimScreenCapture final : public ScreenCapture {
public:
    explicit SimScreenCapture(SimDesktop& desktop);

    Availability availability() const override;
    bool preflightScreenCaptureAccess() override;
    bool requestScreenCaptureAccess() override;
    std::variant<ShareableContent, ScreenCaptureError> shareableContent(bool excludingDesktopWindows,
                                                                        bool onScreenWindowsOnly) override;
    double pointPixelScale(const ShareableWindow& window) override;
    std::variant<CapturedImage, ScreenCaptureError> captureImage(const ShareableWindow& window,
                                                                  const ScreenshotConfiguration& configuration) override;

    // --- Scripting --------------------------------------------------------------------------
    /// The content enumeration fails with this error (none: it works when permitted).
    void setShareableContentError(std::optional<ScreenCaptureError> error);
    void setShareableContentLatency(Duration latency);
    /// The desktop gives no window pictures at all (a Wayland desktop without a capture
    /// protocol), or gives them again.
    void setAvailability(Availability availability);
    int capturesTaken() const;
    /// Draws `lines` as a screenshot of `width` × `height` pixels at `scale`: dark text on white.
    static QImage drawLines(const QStringList& lines, int width, int height, double scale);

private:
    SimDesktop& desktop_;
    std::optional<ScreenCaptureError> contentError_;
    Availability availability_;
    Duration contentLatency_{0};
    int captures_ = 0;
};

} // namespace lq
