#include "platform/linux/x11/X11ScreenCapture.h"

#include "platform/linux/x11/X11Connection.h"

#include <QImage>
#include <QPainter>
#include <QSet>
#include <QVariantMap>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace lq {
namespace {

ScreenCaptureError noDisplay() { return {1, QStringLiteral("The X display cannot be reached.")}; }

// A window that vanished between listing and reading is simply left out.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

/// The root's child that holds `window`: its window-manager frame, or itself when unmanaged.
Window topLevelOf(Display* display, Window window)
{
    const Window root = DefaultRootWindow(display);
    for (int depth = 0; depth < 64 && window; ++depth) {
        Window rootReturn = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count)) return 0;
        if (children) XFree(children);
        if (parent == root) return window;
        window = parent;
    }
    return 0;
}

/// The pixels of a ZPixmap image as an RGB picture: rows copied as they are in the usual 32-bit
/// layout, converted pixel by pixel in any other.
QImage pictureOf(XImage* image, QSize size)
{
    QImage picture(size, QImage::Format_RGB32);
    const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xff0000
        && image->green_mask == 0xff00 && image->blue_mask == 0xff && Q_BYTE_ORDER == Q_LITTLE_ENDIAN;
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        if (direct) {
            const auto* source = reinterpret_cast<const quint32*>(image->data + std::ptrdiff_t(y) * image->bytes_per_line);
            for (int x = 0; x < size.width(); ++x) line[x] = 0xff000000u | source[x];
            continue;
        }
        for (int x = 0; x < size.width(); ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            const auto channel = [&](unsigned long mask) {
                if (!mask) return 0;
                const int shift = __builtin_ctzl(mask);
                const unsigned long max = mask >> shift;
                return int(((pixel & mask) >> shift) * 255 / max);
            };
            line[x] = qRgb(channel(image->red_mask), channel(image->green_mask), channel(image->blue_mask));
        }
    }
    return picture;
}

} // namespace

X11ScreenCapture::X11ScreenCapture(std::function<std::optional<QString>(std::int32_t)> identify)
    : identify_(std::move(identify))
{
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) display_ = openX11Display(nullptr);
}

X11ScreenCapture::~X11ScreenCapture()
{
    if (display_) closeX11Display(display_);
}

bool X11ScreenCapture::preflightScreenCaptureAccess() { return display_ != nullptr; }

bool X11ScreenCapture::requestScreenCaptureAccess() { return display_ != nullptr; }

std::variant<ShareableContent, ScreenCaptureError> X11ScreenCapture::shareableContent(bool excludingDesktopWindows,
                                                                                      bool onScreenWindowsOnly)
{
    if (!display_) return noDisplay();
    const std::uint32_t exclude = excludingDesktopWindows ? WindowListOption::excludeDesktopElements : 0;
    const auto listed = windowList_.copyWindowInfo(exclude | (onScreenWindowsOnly ? WindowListOption::onScreenOnly : 0));
    const auto onScreen = windowList_.copyWindowInfo(exclude | WindowListOption::onScreenOnly);
    if (!listed || !onScreen) return ScreenCaptureError{2, QStringLiteral("The window manager lists no windows.")};
    QSet<std::uint32_t> visible;
    for (const QVariant& entry : *onScreen) visible.insert(entry.toMap().value(WindowInfoKey::number).toUInt());

    ShareableContent content;
    for (const QVariant& item : *listed) {
        const QVariantMap entry = item.toMap();
        const QVariantMap bounds = entry.value(WindowInfoKey::bounds).toMap();
        ShareableWindow window;
        window.windowID = entry.value(WindowInfoKey::number).toUInt();
        window.frame = QRectF(bounds.value(QStringLiteral("X")).toDouble(), bounds.value(QStringLiteral("Y")).toDouble(),
                              bounds.value(QStringLiteral("Width")).toDouble(),
                              bounds.value(QStringLiteral("Height")).toDouble());
        if (entry.contains(WindowInfoKey::name)) window.title = entry.value(WindowInfoKey::name).toString();
        if (entry.contains(WindowInfoKey::ownerPID)) {
            window.owningProcessIdentifier = std::int32_t(entry.value(WindowInfoKey::ownerPID).toLongLong());
            if (identify_) window.owningBundleIdentifier = identify_(*window.owningProcessIdentifier);
        }
        window.isOnScreen = visible.contains(window.windowID);
        content.windows.push_back(std::move(window));
    }
    std::lock_guard lock(mutex_);
    const ::Screen* screen = DefaultScreenOfDisplay(display_);
    content.displays.push_back({std::uint32_t(XScreenNumberOfScreen(const_cast<::Screen*>(screen))),
                                QRectF(0, 0, WidthOfScreen(screen), HeightOfScreen(screen))});
    return content;
}

double X11ScreenCapture::pointPixelScale(const ShareableWindow&) { return 1.0; }

std::variant<CapturedImage, ScreenCaptureError> X11ScreenCapture::captureImage(const ShareableWindow& window,
                                                                              const ScreenshotConfiguration& configuration)
{
    QImage picture;
    QRect area;
    std::vector<QRect> covering;
    {
        std::lock_guard lock(mutex_);
        if (!display_) return noDisplay();
        const Window root = DefaultRootWindow(display_);
        const ::Screen* screen = DefaultScreenOfDisplay(display_);
        // Only the part of the window on the screen can be read.
        area = window.frame.toAlignedRect().intersected(QRect(0, 0, WidthOfScreen(screen), HeightOfScreen(screen)));
        if (area.isEmpty()) return ScreenCaptureError{3, QStringLiteral("The window is not on the screen.")};
        covering = windowsAbove(Window(window.windowID));
        XImage* image = XGetImage(display_, root, area.x(), area.y(), unsigned(area.width()), unsigned(area.height()),
                                  AllPlanes, ZPixmap);
        if (!image) return ScreenCaptureError{4, QStringLiteral("The X server gave no picture of the window.")};
        picture = pictureOf(image, area.size());
        XDestroyImage(image);
    }
    if (!covering.empty()) {
        QPainter painter(&picture);
        for (const QRect& rect : covering) painter.fillRect(rect.translated(-area.topLeft()), Qt::white);
    }
    if (configuration.width > 0 && configuration.height > 0 && picture.size() != QSize(configuration.width, configuration.height))
        picture = picture.scaled(configuration.width, configuration.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    CapturedImage captured;
    captured.width = picture.width();
    captured.height = picture.height();
    captured.scale = pointPixelScale(window);
    captured.windowID = window.windowID;
    captured.image = std::move(picture);
    return captured;
}

std::vector<QRect> X11ScreenCapture::windowsAbove(unsigned long window) const
{
    // The root's children run bottom to top: window-manager frames and the override-redirect
    // windows (menus, tooltips, notifications) the window manager never lists.
    std::vector<QRect> above;
    auto* previous = XSetErrorHandler(ignoreErrors);
    const Window root = DefaultRootWindow(display_);
    const Window topLevel = topLevelOf(display_, Window(window));
    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (topLevel && XQueryTree(display_, root, &rootReturn, &parent, &children, &count)) {
        bool passed = false;
        for (unsigned int i = 0; i < count; ++i) {
            if (children[i] == topLevel) {
                passed = true;
                continue;
            }
            XWindowAttributes attributes;
            if (!passed || !XGetWindowAttributes(display_, children[i], &attributes)) continue;
            if (attributes.map_state != IsViewable || attributes.c_class == InputOnly) continue;
            above.emplace_back(attributes.x, attributes.y, attributes.width + 2 * attributes.border_width,
                               attributes.height + 2 * attributes.border_width);
        }
    }
    if (children) XFree(children);
    XSync(display_, False);
    XSetErrorHandler(previous);
    return above;
}

} // namespace lq
