#pragma once
// Window pictures on a desktop that gives a program without the user's consent none (GNOME on
// Wayland: only its interactive screenshot portal): no windows, every call answered with the
// reason, which the capture notes carry.

#include "platform/ScreenCapture.h"

namespace lq {

class UnavailableScreenCapture final : public ScreenCapture {
public:
    explicit UnavailableScreenCapture(QString reason) : reason_(std::move(reason)) {}

    Availability availability() const override { return Availability::missing(reason_); }
    bool preflightScreenCaptureAccess() override { return false; }
    bool requestScreenCaptureAccess() override { return false; }
    std::variant<ShareableContent, ScreenCaptureError> shareableContent(bool, bool) override
    {
        return ScreenCaptureError{1, reason_};
    }
    double pointPixelScale(const ShareableWindow&) override { return 1.0; }
    std::variant<CapturedImage, ScreenCaptureError> captureImage(const ShareableWindow&,
                                                                  const ScreenshotConfiguration&) override
    {
        return ScreenCaptureError{1, reason_};
    }

private:
    QString reason_;
};

} // namespace lq
