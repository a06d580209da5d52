/*
 * Captures windows through KWin's ScreenShot2 D-Bus service. The window list comes from a
 * WaylandWindowSource, a window's bounds from that list, and its picture from CaptureArea over
 * those bounds. KWin writes raw pixels into a pipe whose writing end travels with the call. The
 * reply gives width, height, stride and format, from which the bytes are wrapped and copied into
 * an RGB32 image. No separate access is asked for: both access checks only report whether the
 * window list is available.
 */
#include "platform/linux/wayland/KdeScreenShot.h"

#include "platform/linux/wayland/WaylandPipes.h"
#include "platform/linux/wayland/WindowPictures.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QVariantMap>

namespace lq {
namespace {

const QString kScreenShotService = QStringLiteral("org.kde.KWin.ScreenShot2");
const QString kScreenShotPath = QStringLiteral("/org/kde/KWin/ScreenShot2");
constexpr int kCallTimeoutMs = 3000;

} // namespace

KdeScreenShot::KdeScreenShot(const WaylandWindowSource* windows, std::function<std::optional<QString>(std::int32_t)> identify)
    : windows_(windows), identify_(std::move(identify))
{
}

Availability KdeScreenShot::availability() const
{
    // Without a window source, nothing can be listed or located.
    if (!windows_) return Availability::missing(QStringLiteral("KWin lists no windows to this program."));
    if (const Availability listed = windows_->availability(); !listed) return listed;
    return Availability::here();
}

bool KdeScreenShot::preflightScreenCaptureAccess() { return availability().available; }

bool KdeScreenShot::requestScreenCaptureAccess() { return availability().available; }

std::variant<ShareableContent, ScreenCaptureError> KdeScreenShot::shareableContent(bool, bool onScreenWindowsOnly)
{
    // The first argument is ignored. Minimised windows are left out only when onScreenWindowsOnly
    // is set.
    if (const Availability here = availability(); !here) return windowpictures::failure(1, here.reason);
    ShareableContent content;
    for (const WaylandWindow& listed : windows_->windows()) {
        if (onScreenWindowsOnly && listed.minimized) continue;
        content.windows.push_back(windowpictures::shareable(listed, identify_));
    }
    return content;
}

// Points and pixels are taken as equal here; the ratio of an actual capture comes from the
// picture's width in captureImage.
double KdeScreenShot::pointPixelScale(const ShareableWindow&) { return 1.0; }

std::variant<CapturedImage, ScreenCaptureError> KdeScreenShot::captureImage(const ShareableWindow& window,
                                                                           const ScreenshotConfiguration& configuration)
{
    if (const Availability here = availability(); !here) return windowpictures::failure(1, here.reason);
    std::optional<QRect> bounds;
    for (const WaylandWindow& listed : windows_->windows())
        if (listed.number == window.windowID && !listed.minimized) bounds = listed.bounds;
    if (!bounds || bounds->isEmpty()) return windowpictures::failure(3, QStringLiteral("The window is not on the screen."));
    auto captured = captureArea(*bounds);
    if (auto* error = std::get_if<ScreenCaptureError>(&captured)) return *error;
    QImage picture = std::get<QImage>(std::move(captured));
    // The scale is picture pixels per logical pixel. For example, bounds 800 wide with a picture
    // 1600 wide give 2.0.
    const double scale = double(picture.width()) / bounds->width();
    return windowpictures::captured(std::move(picture), scale, window.windowID, configuration);
}

std::variant<QImage, ScreenCaptureError> KdeScreenShot::captureArea(const QRect& area)
{
    auto pipe = waylandpipes::Pipe::open();
    if (!pipe) return windowpictures::failure(4, QStringLiteral("No pipe for the picture."));
    QDBusMessage call =
        QDBusMessage::createMethodCall(kScreenShotService, kScreenShotPath, kScreenShotService, QStringLiteral("CaptureArea"));
    // x and y go as int and width and height as uint, with the cursor left out of the picture.
    call << area.x() << area.y() << uint(area.width()) << uint(area.height())
         << QVariantMap{{QStringLiteral("include-cursor"), false}, {QStringLiteral("native-resolution"), false}}
         << QVariant::fromValue(QDBusUnixFileDescriptor(pipe->write));
    // The deadline is taken before the call, so the call and the pipe read together stay within
    // kCallTimeoutMs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCallTimeoutMs);
    // This blocks the calling thread for up to kCallTimeoutMs.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, kCallTimeoutMs);
    // The message holds a copy of the pipe's writing end: the picture's end is seen only once
    // every copy on our side is closed.
    call = QDBusMessage();
    pipe->closeWrite();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return windowpictures::failure(5, QStringLiteral("KWin gave no picture (its screenshot service answers only a program whose "
                                         "desktop entry declares X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2, "
                                         "with compositing on): %1")
                              .arg(reply.errorMessage()));
    }
    const QVariantMap results = qdbus_cast<QVariantMap>(reply.arguments().constFirst());
    // Reads until KWin closes its end or the deadline passes.
    const auto bytes = waylandpipes::readAll(pipe->read, deadline);
    const int width = results.value(QStringLiteral("width")).toInt();
    const int height = results.value(QStringLiteral("height")).toInt();
    const int stride = results.value(QStringLiteral("stride")).toInt();
    // KWin's format number is taken directly as a QImage::Format value.
    const auto format = QImage::Format(results.value(QStringLiteral("format")).toInt());
    // Fewer bytes than stride × height are rejected, so the view never reads past the buffer. For
    // example, stride 4000 and height 300 need 1,200,000 bytes.
    if (!bytes || width <= 0 || height <= 0 || stride <= 0 || bytes->size() < qsizetype(stride) * height)
        return windowpictures::failure(4, QStringLiteral("KWin's picture did not arrive in time."));
    // The view borrows bytes without owning them, so the image is copied and converted to RGB32
    // before they are freed.
    const QImage view(reinterpret_cast<const uchar*>(bytes->constData()), width, height, stride, format);
    return view.copy().convertToFormat(QImage::Format_RGB32); // the bytes go away
}

} // namespace lq
