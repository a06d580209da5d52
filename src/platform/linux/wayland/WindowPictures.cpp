/*
 * Turns what a Wayland compositor reports into the shared capture types. It makes a shareable
 * window from a listed one, places a partial picture on a white canvas the size of the window, and
 * turns a finished picture into a captured image fitted to the configured size.
 */
#include "platform/linux/wayland/WindowPictures.h"

#include "platform/linux/common/ScreenshotFit.h"

#include <QPainter>

#include <cmath>

namespace lq::windowpictures {

ShareableWindow shareable(const WaylandWindow& listed, const Identify& identify)
{
    ShareableWindow window;
    window.windowID = listed.number;
    if (listed.bounds) window.frame = QRectF(*listed.bounds);
    if (!listed.title.isEmpty()) window.title = listed.title;
    window.owningProcessIdentifier = listed.processIdentifier;
    // The application identifier is asked for only when both a process and a namer are known;
    // otherwise it stays unset.
    if (listed.processIdentifier && identify) window.owningBundleIdentifier = identify(*listed.processIdentifier);
    window.isOnScreen = !listed.minimized;
    return window;
}

QImage wholeWindow(const QImage& part, const QRect& shown, const QSize& window, double scale)
{
    // Example: a window of 800×600 points at scale 1.5 gives a 1200×900 canvas, and a part shown
    // from point x 100 is drawn from pixel 150.
    const QSize pixels(int(std::lround(window.width() * scale)), int(std::lround(window.height() * scale)));
    if (pixels.isEmpty() || part.isNull()) return part;
    QImage whole(pixels, QImage::Format_RGB32);
    whole.fill(Qt::white);
    QPainter painter(&whole);
    painter.drawImage(QPoint(int(std::lround(shown.x() * scale)), int(std::lround(shown.y() * scale))), part);
    painter.end();
    return whole;
}

CapturedImage captured(QImage picture, double scale, std::uint32_t windowID, const ScreenshotConfiguration& configuration)
{
    picture = screenshotfit::fitted(std::move(picture), QSize(configuration.width, configuration.height));
    CapturedImage image;
    image.width = picture.width();
    image.height = picture.height();
    image.scale = scale;
    image.windowID = windowID;
    image.image = std::move(picture);
    return image;
}

} // namespace lq::windowpictures
