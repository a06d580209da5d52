/*
 * Answers screen-capture requests from the simulated desktop. Availability, shareable content and
 * each capture first spend their scripted latency with the lock released, then check the Screen
 * Recording permission under the desktop's mutex. Windows and displays are listed in window-server
 * space. A capture carries its text lines and a draw callback that renders them with QPainter only
 * when called.
 */
#include "platform/sim/SimScreenCapture.h"

#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimPermissions.h"
#include "platform/sim/SimScreens.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace lq {

namespace {

// Both enumeration and capture return this same failure whenever Screen Recording is not granted.
ScreenCaptureError declined()
{
    return {-3801, QStringLiteral("The user declined TCCs for application, window, display capture")};
}

} // namespace

SimScreenCapture::SimScreenCapture(SimDesktop& desktop) : desktop_(desktop) {}

Availability SimScreenCapture::availability() const
{
    std::lock_guard lock(desktop_.mutex());
    return availability_;
}

void SimScreenCapture::setAvailability(Availability availability)
{
    std::lock_guard lock(desktop_.mutex());
    availability_ = std::move(availability);
}

bool SimScreenCapture::preflightScreenCaptureAccess()
{
    // Both the availability must test true and the permission must be granted.
    return availability() && desktop_.permissions().isGranted(SimPermission::screenRecording);
}

bool SimScreenCapture::requestScreenCaptureAccess()
{
    // The lock is held while isGranted locks it again, which promptLocked expects. The return
    // value is the state before the prompt, so a grant from the prompt shows only in later calls.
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
        // The latency is copied so the lock is released while it is spent.
        latency = contentLatency_;
    }
    desktop_.spend(latency);
    std::lock_guard lock(desktop_.mutex());
    // The permission is checked after the wait, so a revocation during the latency is seen.
    if (!desktop_.permissions().isGranted(SimPermission::screenRecording)) return declined();
    if (contentError_) return *contentError_;
    ShareableContent content;
    for (const auto& window : desktop_.windowsLocked()) {
        // Off-screen windows are left out only when asked; the first parameter is ignored.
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
    // Displays are numbered from 1 in the order of the screen list.
    std::uint32_t displayID = 1;
    const auto screens = desktop_.screens().screens();
    // Traced: a 1440 × 900 primary at the origin gives 900; a 1920 × 1080 screen at AppKit y 100
    // then gets window-server y 900 − 100 − 1080 = −280.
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
        // An unknown window id costs no latency and then fails below as not found.
        if (auto* record = desktop_.windowLocked(window.windowID)) latency = record->setup.captureLatency;
    }
    desktop_.spend(latency);
    std::lock_guard lock(desktop_.mutex());
    if (!desktop_.permissions().isGranted(SimPermission::screenRecording)) return declined();
    const SimWindowRecord* record = desktop_.windowLocked(window.windowID);
    // Failures are checked in this order: permission, then a missing or off-screen window, then a
    // scripted capture failure.
    if (!record || !record->setup.onScreen) return ScreenCaptureError{-3815, QStringLiteral("The window could not be found.")};
    if (record->setup.captureFails) return ScreenCaptureError{-3805, QStringLiteral("The stream failed to capture a frame.")};
    // Only successful captures are counted.
    ++captures_;
    QStringList lines;
    // Scripted screen text wins. Otherwise the element's visible text is used when the owning app
    // is known and the element is non-zero; otherwise the list stays empty.
    if (record->setup.screenText) {
        lines = *record->setup.screenText;
    } else if (auto* app = desktop_.applicationLocked(record->pid); app && record->element != 0) {
        lines = app->visibleTextLocked(record->element);
    }
    CapturedImage image;
    image.width = configuration.width;
    image.height = configuration.height;
    // The scale never drops below 1, even on a screen reporting less.
    image.scale = std::max(1.0, desktop_.screens().scaleAt(record->setup.bounds.center()));
    image.windowID = window.windowID;
    image.shownLines = lines;
    // The callback holds its own copies of the lines and sizes, so it can be called after the
    // window and the lock are gone.
    image.draw = [lines, width = image.width, height = image.height, scale = image.scale] {
        return drawLines(lines, width, height, scale);
    };
    return image;
}

QImage SimScreenCapture::drawLines(const QStringList& lines, int width, int height, double scale)
{
    // Each side is at least one pixel, so a zero size still yields an image.
    QImage picture(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    // At scale 2 the font is 30 pixels and the margin 24.
    font.setPixelSize(int(std::lround(15 * scale)));
    painter.setFont(font);
    painter.setPen(QColor(20, 20, 20));
    const QFontMetrics metrics(font);
    const int margin = int(std::lround(12 * scale));
    int baseline = margin + metrics.ascent();
    for (const QString& line : lines) {
        // Drawing stops once a baseline passes the bottom edge; a line whose baseline still fits
        // is drawn even if it is clipped. Lines are 1.5 font heights apart.
        if (baseline > picture.height()) break;
        painter.drawText(margin, baseline, line);
        baseline += int(std::lround(metrics.height() * 1.5));
    }
    return picture;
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

int SimScreenCapture::capturesTaken() const
{
    std::lock_guard lock(desktop_.mutex());
    return captures_;
}

} // namespace lq
