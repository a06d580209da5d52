#include "platform/sim/SimScreenCapture.h"

#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimPermissions.h"
#include "platform/sim/SimScreens.h"

namespace lq {

namespace {

// A simulated picture: a tag, a flag telling whether recognition fails on it, then the lines of
// text it shows.
const QByteArray kImageTag = QByteArrayLiteral("LQSIM-SCREEN\n");

QByteArray encodeImage(const QStringList& lines, bool recognitionFails)
{
    return kImageTag + (recognitionFails ? "F\n" : "T\n") + lines.join(QLatin1Char('\n')).toUtf8();
}

ScreenCaptureError declined()
{
    return {-3801, QStringLiteral("The user declined TCCs for application, window, display capture")};
}

} // namespace

SimScreenCapture::SimScreenCapture(SimDesktop& desktop) : desktop_(desktop) {}

bool SimScreenCapture::preflightScreenCaptureAccess()
{
    return desktop_.permissions().isGranted(SimPermission::screenRecording);
}

bool SimScreenCapture::requestScreenCaptureAccess()
{
    std::lock_guard lock(desktop_.mutex());
    const bool granted = desktop_.permissions().isGranted(SimPermission::screenRecording);
    if (!granted) desktop_.permissions().promptLocked(SimPermission::screenRecording);
    return granted;
}

std::variant<ShareableContent, ScreenCaptureError> SimScreenCapture::shareableContent(bool, bool onScreenWindowsOnly)
{
    Duration latency;
    {
        std::lock_guard lock(desktop_.mutex());
        latency = contentLatency_;
    }
    desktop_.spend(latency);
    std::lock_guard lock(desktop_.mutex());
    if (!desktop_.permissions().isGranted(SimPermission::screenRecording)) return declined();
    if (contentError_) return *contentError_;
    ShareableContent content;
    for (const auto& window : desktop_.windowsLocked()) {
        if (onScreenWindowsOnly && !window.setup.onScreen) continue;
        ShareableWindow shareable;
        shareable.windowID = window.number;
        shareable.frame = window.setup.bounds;
        shareable.title = window.setup.title;
        shareable.owningProcessIdentifier = window.pid;
        if (auto* app = desktop_.applicationLocked(window.pid)) shareable.owningBundleIdentifier = app->info().bundleIdentifier;
        shareable.isOnScreen = window.setup.onScreen;
        content.windows.push_back(std::move(shareable));
    }
    std::uint32_t displayID = 1;
    const auto screens = desktop_.screens().screens();
    const double primaryMaxY = screens.empty() ? 0 : screens.front().frame.y() + screens.front().frame.height();
    for (const auto& screen : screens) {
        // Displays are listed in window-server space, like the windows.
        const QRectF frame(screen.frame.x(), primaryMaxY - screen.frame.y() - screen.frame.height(), screen.frame.width(),
                           screen.frame.height());
        content.displays.push_back({displayID++, frame});
    }
    return content;
}

double SimScreenCapture::pointPixelScale(const ShareableWindow& window)
{
    return desktop_.screens().scaleAt(window.frame.center());
}

std::variant<CapturedImage, ScreenCaptureError> SimScreenCapture::captureImage(const ShareableWindow& window,
                                                                                const ScreenshotConfiguration& configuration)
{
    Duration latency{0};
    {
        std::lock_guard lock(desktop_.mutex());
        if (auto* record = desktop_.windowLocked(window.windowID)) latency = record->setup.captureLatency;
    }
    desktop_.spend(latency);
    std::lock_guard lock(desktop_.mutex());
    if (!desktop_.permissions().isGranted(SimPermission::screenRecording)) return declined();
    const SimWindowRecord* record = desktop_.windowLocked(window.windowID);
    if (!record || !record->setup.onScreen) return ScreenCaptureError{-3815, QStringLiteral("The window could not be found.")};
    if (record->setup.captureFails) return ScreenCaptureError{-3805, QStringLiteral("The stream failed to capture a frame.")};
    ++captures_;
    QStringList lines;
    if (record->setup.screenText) {
        lines = *record->setup.screenText;
    } else if (auto* app = desktop_.applicationLocked(record->pid); app && record->element != 0) {
        lines = app->visibleTextLocked(record->element);
    }
    return CapturedImage{configuration.width, configuration.height, encodeImage(lines, record->setup.recognitionFails)};
}

std::optional<std::vector<TextObservation>> SimScreenCapture::recognizeText(const CapturedImage& image,
                                                                            TextRecognitionLevel, bool)
{
    Duration latency;
    {
        std::lock_guard lock(desktop_.mutex());
        latency = recognitionLatency_;
        ++recognitions_;
    }
    desktop_.spend(latency);
    if (!image.pixels.startsWith(kImageTag)) return std::nullopt;
    const QByteArray rest = image.pixels.mid(kImageTag.size());
    if (rest.startsWith("F\n")) return std::nullopt;
    std::vector<TextObservation> observations;
    const QString text = QString::fromUtf8(rest.mid(2));
    if (text.isEmpty()) return observations;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // A blank region has no candidate.
        if (line.trimmed().isEmpty()) observations.push_back({std::nullopt});
        else observations.push_back({line});
    }
    return observations;
}

void SimScreenCapture::setShareableContentError(std::optional<ScreenCaptureError> error)
{
    std::lock_guard lock(desktop_.mutex());
    contentError_ = std::move(error);
}

void SimScreenCapture::setShareableContentLatency(Duration latency)
{
    std::lock_guard lock(desktop_.mutex());
    contentLatency_ = latency;
}

void SimScreenCapture::setRecognitionLatency(Duration latency)
{
    std::lock_guard lock(desktop_.mutex());
    recognitionLatency_ = latency;
}

int SimScreenCapture::capturesTaken() const
{
    std::lock_guard lock(desktop_.mutex());
    return captures_;
}

int SimScreenCapture::recognitionsRun() const
{
    std::lock_guard lock(desktop_.mutex());
    return recognitions_;
}

} // namespace lq
