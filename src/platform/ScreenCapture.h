#pragma once
// Screen capture: the Screen Recording preflight and request, the shareable content of the screen
// and single-window screenshots (text recognition of a picture is TextRecognizer's).
//
// The content and screenshot calls block the calling thread until the system answers, so they
// run on worker threads. Frames are in window-server space (origin upper left, y down), in points.
//
// Every implementation honours one contract: a screenshot shows the window's own content only.
// Where the platform can only read the screen, the parts other windows cover are blanked.

#include "platform/Availability.h"

#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace lq {

struct ShareableWindow {
    std::uint32_t windowID = 0;
    QRectF frame;
    std::optional<QString> title;
    std::optional<std::int32_t> owningProcessIdentifier;
    std::optional<QString> owningBundleIdentifier;
    bool isOnScreen = true;
};

struct ShareableDisplay {
    std::uint32_t displayID = 0;
    QRectF frame;
};

struct ShareableContent {
    std::vector<ShareableWindow> windows;
    std::vector<ShareableDisplay> displays;
};

/// An error of the capture framework with its user-facing description.
struct ScreenCaptureError {
    std::int32_t code = 0;
    QString localizedDescription;
};

/// The output of a single-window screenshot.
struct ScreenshotConfiguration {
    int width = 0;  ///< pixels
    int height = 0; ///< pixels
    bool showsCursor = false;
};

/// A captured picture of one window.
struct CapturedImage {
    int width = 0;  ///< pixels
    int height = 0; ///< pixels
    /// Pixels per point of the window's display.
    double scale = 1.0;
    /// The window it shows.
    std::uint32_t windowID = 0;
    /// The pixels; a simulated screenshot leaves them empty and draws its lines on demand.
    QImage image;
    /// The text a simulated screenshot shows, line by line; none for a picture of real pixels.
    std::optional<QStringList> shownLines;
    /// Draws the pixels of a picture that has none yet (simulated screenshots).
    std::function<QImage()> draw;

    /// The pixels, drawn first when needed (a null image when there is nothing to draw).
    QImage pixels() const { return !image.isNull() || !draw ? image : draw(); }
};

class ScreenCapture {
public:
    ScreenCapture(const ScreenCapture&) = delete;
    ScreenCapture& operator=(const ScreenCapture&) = delete;
    virtual ~ScreenCapture() = default;

    /// Whether this desktop gives the application pictures of windows at all (a Wayland
    /// compositor without a capture protocol does not), whatever the permission says.
    virtual Availability availability() const { return Availability::here(); }

    /// Whether this process may record the screen (never asks the user).
    virtual bool preflightScreenCaptureAccess() = 0;
    /// Asks the user for Screen Recording when it is missing; the answer is the state now.
    virtual bool requestScreenCaptureAccess() = 0;

    /// The windows and displays that can be captured, or the framework's error (it fails when
    /// Screen Recording is not granted).
    virtual std::variant<ShareableContent, ScreenCaptureError> shareableContent(bool excludingDesktopWindows,
                                                                                bool onScreenWindowsOnly) = 0;
    /// Points-to-pixels scale of a single-window content filter (the scale of the window's display).
    virtual double pointPixelScale(const ShareableWindow& window) = 0;
    /// One screenshot of one window.
    virtual std::variant<CapturedImage, ScreenCaptureError> captureImage(const ShareableWindow& window,
                                                                          const ScreenshotConfiguration& configuration) = 0;

protected:
    ScreenCapture() = default;
};

} // namespace lq
