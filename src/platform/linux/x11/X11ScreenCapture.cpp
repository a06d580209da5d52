/*
 * Captures windows on an X11 display and lists what can be captured. shareableContent turns
 * windowList_'s entries into windows, marks each as on screen from a second, on-screen-only query,
 * and adds one display for the default screen. captureImage clips the window's frame to the screen
 * and finds the viewable windows stacked above it. If those cover the window completely it makes a
 * blank picture; otherwise it reads the area through readScreen and paints the covering rectangles
 * white. It then fits the picture to the configured size. readScreen prefers a shared-memory
 * segment set up by sharedPixels and falls back to XGetImage; display work in captureImage happens
 * under mutex_.
 */
#include "platform/linux/x11/X11ScreenCapture.h"

#include "platform/linux/common/ScreenshotFit.h"

#include "platform/linux/x11/X11Connection.h"

#include "base/ComponentLog.h"
#include "base/Log.h"

#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QScopeGuard>
#include <QSet>
#include <QVariantMap>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>

namespace lq {
namespace {

// Log for this component; the debug line in captureImage reports lookup and read times.
constexpr auto captureLog = &componentLog<"ScreenCapture">;

// Error code 1; the other failures use codes 2 to 4.
ScreenCaptureError noDisplay() { return {1, QStringLiteral("The X display cannot be reached.")}; }

// A window that vanished between listing and reading is simply left out.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

/// The root's child that holds `window`: its window-manager frame, or itself when unmanaged.
Window topLevelOf(Display* display, Window window)
{
    const Window root = DefaultRootWindow(display);
    // The walk is bounded at 64 levels: a deeper chain, or a failed XQueryTree on a vanished
    // window, gives 0, which windowsAbove treats as having no windows above.
    for (int depth = 0; depth < 64 && window; ++depth) {
        Window rootReturn = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count)) return 0;
        // Only the parent is needed; the child list XQueryTree allocates is freed at once.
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
    // The fast path applies only to 32-bit little-endian 0xRRGGBB pixels on a little-endian host,
    // which is already QRgb's layout apart from alpha.
    const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xff0000
        && image->green_mask == 0xff00 && image->blue_mask == 0xff && Q_BYTE_ORDER == Q_LITTLE_ENDIAN;
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        if (direct) {
            const auto* source = reinterpret_cast<const quint32*>(image->data + std::ptrdiff_t(y) * image->bytes_per_line);
            // The top byte of the source is ignored and replaced with opaque alpha.
            for (int x = 0; x < size.width(); ++x) line[x] = 0xff000000u | source[x];
            continue;
        }
        for (int x = 0; x < size.width(); ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            const auto channel = [&](unsigned long mask) {
                if (!mask) return 0;
                const int shift = __builtin_ctzl(mask);
                const unsigned long max = mask >> shift;
                // Scales a channel to 0..255: a 565 green mask 0x7e0 gives shift 5 and max 63, so
                // a value of 32 becomes 32 × 255 / 63 = 129.
                return int(((pixel & mask) >> shift) * 255 / max);
            };
            line[x] = qRgb(channel(image->red_mask), channel(image->green_mask), channel(image->blue_mask));
        }
    }
    return picture;
}

// Whether the server refused the shared segment it was last asked to attach (the refusal comes
// back as an error event).
bool attachFailed = false;
int noteAttachError(Display*, XErrorEvent*)
{
    // The flag is global, not tied to one display, and is set only while this handler is
    // installed.
    attachFailed = true;
    return 0;
}

} // namespace

// The screen's pixels handed over in memory shared with the X server: a picture read over the
// connection comes in pieces, each a turn of the client and the server, and on a busy machine
// those turns took 0.6 s for a screenful. Made once the first picture is taken, sized for the
// screen; where the server cannot share memory (a remote display) pictures go over the connection.
struct X11ScreenCapture::SharedPixels {
    XShmSegmentInfo segment{};
    std::size_t capacity = 0;
    bool attached = false;

    ~SharedPixels()
    {
        // Only our own mapping is removed here; -1 is shmat's failure value. The server's
        // attachment is released by XShmDetach in the owner's code.
        if (segment.shmaddr && segment.shmaddr != reinterpret_cast<char*>(-1)) shmdt(segment.shmaddr);
    }
};

namespace {

/// Whether the windows above leave nothing of `area` to be seen.
bool coversWhole(const std::vector<QRect>& above, const QRect& area)
{
    QRegion shown(area);
    for (const QRect& rect : above) shown -= rect;
    return shown.isEmpty();
}

} // namespace

X11ScreenCapture::X11ScreenCapture(std::function<std::optional<QString>(std::int32_t)> identify)
    : identify_(std::move(identify))
{
    // Without DISPLAY, display_ stays null: every query returns noDisplay and both access checks
    // report false.
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) display_ = openX11Display(nullptr);
}

X11ScreenCapture::~X11ScreenCapture()
{
    // The server lets go of the segment first, and XSync waits until it has before our mapping is
    // removed.
    if (display_ && shared_ && shared_->attached) {
        XShmDetach(display_, &shared_->segment);
        XSync(display_, False);
    }
    shared_.reset();
    if (display_) closeX11Display(display_);
}

X11ScreenCapture::SharedPixels* X11ScreenCapture::sharedPixels(std::size_t bytes)
{
    // Once refused, sharing is not tried again by this object; every later picture goes over the
    // connection.
    if (sharingRefused_) return nullptr;
    // A segment large enough is reused; a larger need replaces it, and the old one is detached
    // first.
    if (shared_ && shared_->capacity >= bytes) return shared_.get();
    if (shared_ && shared_->attached) XShmDetach(display_, &shared_->segment);
    shared_.reset();
    if (!XShmQueryExtension(display_)) {
        sharingRefused_ = true;
        return nullptr;
    }
    auto shared = std::make_unique<SharedPixels>();
    // A private segment, readable and writable only by our user.
    shared->segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shared->segment.shmid < 0) {
        sharingRefused_ = true;
        return nullptr;
    }
    shared->segment.shmaddr = static_cast<char*>(shmat(shared->segment.shmid, nullptr, 0));
    shared->segment.readOnly = False;
    if (shared->segment.shmaddr == reinterpret_cast<char*>(-1)) {
        shmctl(shared->segment.shmid, IPC_RMID, nullptr);
        sharingRefused_ = true;
        return nullptr;
    }
    attachFailed = false;
    // The handler is swapped in around the attach and XSync, so that a refusal arrives during the
    // sync and sets attachFailed instead of reaching the previous handler.
    auto* previous = XSetErrorHandler(noteAttachError);
    const bool asked = XShmAttach(display_, &shared->segment);
    XSync(display_, False);
    XSetErrorHandler(previous);
    // Marked for removal at once: it goes when the last of us and the server lets go of it.
    shmctl(shared->segment.shmid, IPC_RMID, nullptr);
    if (!asked || attachFailed) {
        sharingRefused_ = true;
        return nullptr;
    }
    shared->attached = true;
    shared->capacity = bytes;
    shared_ = std::move(shared);
    return shared_.get();
}

QImage X11ScreenCapture::readScreen(const QRect& area)
{
    const Window root = DefaultRootWindow(display_);
    ::Screen* screen = DefaultScreenOfDisplay(display_);
    // The segment is sized for the whole screen at 4 bytes a pixel, so any on-screen area fits:
    // 1920×1080 needs 8294400 bytes.
    const std::size_t screenBytes = std::size_t(WidthOfScreen(screen)) * std::size_t(HeightOfScreen(screen)) * 4;
    if (SharedPixels* shared = sharedPixels(screenBytes)) {
        XImage* image = XShmCreateImage(display_, DefaultVisualOfScreen(screen), unsigned(DefaultDepthOfScreen(screen)),
                                        ZPixmap, nullptr, &shared->segment, unsigned(area.width()), unsigned(area.height()));
        // An image whose rows need more than the segment holds is not read into it and goes to
        // XGetImage instead.
        if (image && std::size_t(image->bytes_per_line) * std::size_t(area.height()) <= shared->capacity) {
            image->data = shared->segment.shmaddr;
            QImage picture;
            // A failed shared read leaves picture null, so control falls through to the XGetImage
            // path.
            if (XShmGetImage(display_, root, image, area.x(), area.y(), AllPlanes)) picture = pictureOf(image, area.size());
            XDestroyImage(image); // the shared pixels stay: only the description goes
            if (!picture.isNull()) return picture;
        } else if (image) {
            XDestroyImage(image);
        }
    }
    XImage* image = XGetImage(display_, root, area.x(), area.y(), unsigned(area.width()), unsigned(area.height()), AllPlanes,
                              ZPixmap);
    if (!image) return {};
    QImage picture = pictureOf(image, area.size());
    XDestroyImage(image);
    return picture;
}

bool X11ScreenCapture::preflightScreenCaptureAccess() { return display_ != nullptr; }

bool X11ScreenCapture::requestScreenCaptureAccess() { return display_ != nullptr; }

std::variant<ShareableContent, ScreenCaptureError> X11ScreenCapture::shareableContent(bool excludingDesktopWindows,
                                                                                      bool onScreenWindowsOnly)
{
    if (!display_) return noDisplay();
    const std::uint32_t exclude = excludingDesktopWindows ? WindowListOption::excludeDesktopElements : 0;
    // listed follows the caller's options; onScreen always asks for on-screen windows and only
    // decides isOnScreen.
    const auto listed = windowList_.copyWindowInfo(exclude | (onScreenWindowsOnly ? WindowListOption::onScreenOnly : 0));
    const auto onScreen = windowList_.copyWindowInfo(exclude | WindowListOption::onScreenOnly);
    if (!listed || !onScreen) return ScreenCaptureError{2, QStringLiteral("The window manager lists no windows.")};
    QSet<std::uint32_t> visible;
    // Window numbers shown on screen, looked up per listed window below.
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
            // The identifier is looked up only when an owner pid exists and an identify callback
            // was given.
            if (identify_) window.owningBundleIdentifier = identify_(*window.owningProcessIdentifier);
        }
        window.isOnScreen = visible.contains(window.windowID);
        content.windows.push_back(std::move(window));
    }
    // The lock covers only display access; the window list above does not use display_.
    std::lock_guard lock(mutex_);
    const ::Screen* screen = DefaultScreenOfDisplay(display_);
    // One display per connection, at the origin and sized to the default screen; const_cast
    // because Xlib's call takes a non-const Screen.
    content.displays.push_back({std::uint32_t(XScreenNumberOfScreen(const_cast<::Screen*>(screen))),
                                QRectF(0, 0, WidthOfScreen(screen), HeightOfScreen(screen))});
    return content;
}

// X11 works in pixels, so points and pixels are the same here.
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
        const ::Screen* screen = DefaultScreenOfDisplay(display_);
        // Only the part of the window on the screen can be read.
        area = window.frame.toAlignedRect().intersected(QRect(0, 0, WidthOfScreen(screen), HeightOfScreen(screen)));
        if (area.isEmpty()) return ScreenCaptureError{3, QStringLiteral("The window is not on the screen.")};
        const auto start = std::chrono::steady_clock::now();
        // windowID is used as an X window id.
        covering = windowsAbove(Window(window.windowID));
        const auto asked = std::chrono::steady_clock::now();
        const auto ms = [](auto from, auto to) { return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count()); };
        // The guard logs on every exit from here on, the error return included.
        const auto logged = qScopeGuard([&] {
            captureLog().debug(QStringLiteral("window %1: %2 windows above found in %3 ms, pixels read in %4 ms%5")
                                   .arg(window.windowID)
                                   .arg(covering.size())
                                   .arg(ms(start, asked))
                                   .arg(ms(asked, std::chrono::steady_clock::now()))
                                   .arg(shared_ ? QStringLiteral(" through shared memory") : QString()));
        });
        if (coversWhole(covering, area)) {
            // Nothing of the window shows: its picture is blank, without the screen's pixels read.
            picture = QImage(area.size(), QImage::Format_RGB32);
            picture.fill(Qt::white);
            // Cleared so that no white rectangles are painted afterwards.
            covering.clear();
        } else {
            picture = readScreen(area);
            if (picture.isNull()) return ScreenCaptureError{4, QStringLiteral("The X server gave no picture of the window.")};
        }
    }
    // Painting happens outside the lock, since it touches only local pictures.
    if (!covering.empty()) {
        QPainter painter(&picture);
        // Covering rectangles are in root coordinates: a rect at (300, 200) over an area at (100,
        // 50) is painted at (200, 150).
        for (const QRect& rect : covering) painter.fillRect(rect.translated(-area.topLeft()), Qt::white);
    }
    picture = screenshotfit::fitted(std::move(picture), QSize(configuration.width, configuration.height));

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
    // Windows can vanish between the listing and the attribute reads; their errors are ignored
    // until the XSync below.
    auto* previous = XSetErrorHandler(ignoreErrors);
    const Window root = DefaultRootWindow(display_);
    const Window topLevel = topLevelOf(display_, Window(window));
    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (topLevel && XQueryTree(display_, root, &rootReturn, &parent, &children, &count)) {
        // The root's children run bottom to top, so only those after the top-level window are
        // above it.
        bool passed = false;
        for (unsigned int i = 0; i < count; ++i) {
            if (children[i] == topLevel) {
                passed = true;
                continue;
            }
            XWindowAttributes attributes;
            // Windows below, and windows whose attributes can no longer be read, are skipped.
            if (!passed || !XGetWindowAttributes(display_, children[i], &attributes)) continue;
            if (attributes.map_state != IsViewable || attributes.c_class == InputOnly) continue;
            // x and y mark the outer corner of the border, while width and height exclude it, so
            // twice the border is added.
            above.emplace_back(attributes.x, attributes.y, attributes.width + 2 * attributes.border_width,
                               attributes.height + 2 * attributes.border_width);
        }
    }
    if (children) XFree(children);
    // XSync makes pending errors arrive while ignoreErrors is still installed, before the previous
    // handler is restored.
    XSync(display_, False);
    XSetErrorHandler(previous);
    return above;
}

} // namespace lq
