#pragma once
// Screen capture and text recognition: the Screen Recording preflight and request, the shareable
// content of the screen, single-window screenshots and on-screen text recognition of a picture.
//
// The content, screenshot and recognition calls block the calling thread until the system
// answers, so they run on worker threads. Frames are in window-server space (origin upper left,
// y down), in points.

#include <QByteArray>
#include <QRectF>
#include <QString>

#include <cstdint>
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

/// A captured picture. Its pixel data is in the implementation's own encoding and is only handed
/// back to recognizeText.
struct CapturedImage {
    int width = 0;
    int height = 0;
    QByteArray pixels;
};

enum class TextRecognitionLevel { accurate, fast };

/// One recognised piece of text, in the order the recogniser returns them.
struct TextObservation {
    /// The best candidate string; none when the recogniser has no candidate for the region.
    std::optional<QString> topCandidate;
};

class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;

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
    /// Recognises the text in a picture; none when the request cannot be performed.
    virtual std::optional<std::vector<TextObservation>> recognizeText(const CapturedImage& image,
                                                                       TextRecognitionLevel level,
                                                                       bool usesLanguageCorrection) = 0;
};

} // namespace lq
