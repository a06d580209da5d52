#include "platform/linux/wayland/WindowPictures.h"

namespace lq::windowpictures {

ShareableWindow shareable(const WaylandWindow& listed, const Identify& identify)
{
    ShareableWindow window;
    window.windowID = listed.number;
    if (listed.bounds) window.frame = QRectF(*listed.bounds);
    if (!listed.title.isEmpty()) window.title = listed.title;
    window.owningProcessIdentifier = listed.processIdentifier;
    if (listed.processIdentifier && identify) window.owningBundleIdentifier = identify(*listed.processIdentifier);
    window.isOnScreen = !listed.minimized;
    return window;
}

CapturedImage captured(QImage picture, double scale, std::uint32_t windowID, const ScreenshotConfiguration& configuration)
{
    if (configuration.width > 0 && configuration.height > 0 && picture.size() != QSize(configuration.width, configuration.height))
        picture = picture.scaled(configuration.width, configuration.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    CapturedImage image;
    image.width = picture.width();
    image.height = picture.height();
    image.scale = scale;
    image.windowID = windowID;
    image.image = std::move(picture);
    return image;
}

} // namespace lq::windowpictures
