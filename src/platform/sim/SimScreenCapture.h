#pragma once
// Simulated screen capture and text recognition. A window's "pixels" carry the text its
// screenshot shows (SimWindowSetup::screenText, else the text of its visible elements), and
// recognition returns that text line by line. Content, capture and recognition cost virtual time.

#include "platform/ScreenCapture.h"

#include "base/Clock.h"

#include <optional>

namespace lq {

class SimDesktop;

class SimScreenCapture final : public ScreenCapture {
public:
    explicit SimScreenCapture(SimDesktop& desktop);

    bool preflightScreenCaptureAccess() override;
    bool requestScreenCaptureAccess() override;
    std::variant<ShareableContent, ScreenCaptureError> shareableContent(bool excludingDesktopWindows,
                                                                        bool onScreenWindowsOnly) override;
    double pointPixelScale(const ShareableWindow& window) override;
    std::variant<CapturedImage, ScreenCaptureError> captureImage(const ShareableWindow& window,
                                                                  const ScreenshotConfiguration& configuration) override;
    std::optional<std::vector<TextObservation>> recognizeText(const CapturedImage& image, TextRecognitionLevel level,
                                                              bool usesLanguageCorrection) override;

    // --- Scripting --------------------------------------------------------------------------
    /// The content enumeration fails with this error (none: it works when permitted).
    void setShareableContentError(std::optional<ScreenCaptureError> error);
    void setShareableContentLatency(Duration latency);
    void setRecognitionLatency(Duration latency);
    int capturesTaken() const;
    int recognitionsRun() const;

private:
    SimDesktop& desktop_;
    std::optional<ScreenCaptureError> contentError_;
    Duration contentLatency_{0};
    Duration recognitionLatency_{0};
    int captures_ = 0;
    int recognitions_ = 0;
};

} // namespace lq
