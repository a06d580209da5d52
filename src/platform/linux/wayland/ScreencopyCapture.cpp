/*
 * Takes window pictures with wlroots screencopy: the window's rectangle from the window source is
 * translated into its output's coordinates and asked for with capture_output_region. The
 * compositor copies it into a shared-memory buffer, which is then turned into a QImage. Protocol
 * objects are made and used on the client's dispatch thread. captureOutputRegion sets up a Frame
 * there, waits on the frame's condition variable on the caller's own thread until a frame event
 * finishes it or kFrameWait passes, and then reads and releases the buffer back on the dispatch
 * thread. The constructor binds the manager, wl_shm and each wl_output (for names and scales), and
 * availability() gates each public call.
 */
#include "platform/linux/wayland/ScreencopyCapture.h"

#include "platform/linux/wayland/WaylandClient.h"
#include "platform/linux/wayland/WindowPictures.h"

#include "wlr-screencopy-unstable-v1-client-protocol.h"

#include <condition_variable>
#include <memory>

#include <sys/mman.h>
#include <unistd.h>

namespace lq {
namespace {

// When the wait runs out, the frame is released unread and the caller gets error 4.
constexpr auto kFrameWait = std::chrono::seconds(2);

// One frame's state, shared by the dispatch thread (events) and the waiting caller.
struct Frame {
    std::mutex mutex;
    std::condition_variable answered;
    // Set only by finish; `failed` means something only once `done` is true, and the waiter reads
    // both under `mutex`.
    bool done = false;
    bool failed = false;
    // Filled by the buffer event; copy sizes the buffer from them and pictureOf reads it with
    // them.
    std::uint32_t format = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stride = 0;
    bool yInverted = false;
    // Dispatch thread only.
    WaylandClient* client = nullptr;
    wl_shm* shm = nullptr;
    // The manager's version: below 3 the buffer event alone starts the copy, from 3 on buffer_done
    // does.
    int version = 1;
    zwlr_screencopy_frame_v1* proxy = nullptr;
    wl_shm_pool* pool = nullptr;
    wl_buffer* buffer = nullptr;
    void* pixels = nullptr;
    size_t size = 0;

    // Called on ready (success), on the compositor's failed event and when copy cannot build a
    // buffer. The state is set under the lock before notify_all, so the waiter's predicate sees
    // `done`.
    void finish(bool failure)
    {
        std::lock_guard lock(mutex);
        done = true;
        failed = failure;
        answered.notify_all();
    }

    /// Gives the compositor a buffer of the size it asked for and has the frame copied into it.
    void copy()
    {
        // The compositor's stride times height, widened to size_t first; for example, stride 7680
        // and height 1080 give 8,294,400 bytes.
        size = size_t(stride) * height;
        // Each failure in setting up the buffer finishes the frame as failed, so the waiting
        // caller returns at once instead of waiting out kFrameWait.
        const int fd = ::memfd_create("lumenquill-screencopy", MFD_CLOEXEC);
        if (fd < 0 || ::ftruncate(fd, off_t(size)) != 0) {
            if (fd >= 0) ::close(fd);
            finish(true);
            return;
        }
        pixels = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (pixels == MAP_FAILED) {
            pixels = nullptr;
            ::close(fd);
            finish(true);
            return;
        }
        // The descriptor can be closed after the pool is made: the mapping in `pixels` stays valid
        // after close.
        pool = wl_shm_create_pool(shm, fd, std::int32_t(size));
        ::close(fd);
        // One buffer at offset 0 in exactly the compositor's format and layout; copy asks for it
        // to be filled, and the compositor answers with ready or failed.
        buffer = wl_shm_pool_create_buffer(pool, 0, std::int32_t(width), std::int32_t(height), std::int32_t(stride), format);
        zwlr_screencopy_frame_v1_copy(proxy, buffer);
    }

    // Destroys only what exists and nulls each pointer, so calling it on a frame that never got a
    // buffer, or calling it twice, does nothing more.
    void release()
    {
        if (proxy) zwlr_screencopy_frame_v1_destroy(proxy);
        if (buffer) wl_buffer_destroy(buffer);
        if (pool) wl_shm_pool_destroy(pool);
        if (pixels) ::munmap(pixels, size);
        proxy = nullptr;
        buffer = nullptr;
        pool = nullptr;
        pixels = nullptr;
    }
};

Frame* frameOf(void* data) { return static_cast<Frame*>(data); }

// The slots follow the protocol's event order: buffer, flags, ready, failed, damage, linux_dmabuf,
// buffer_done. Damage and dmabuf offers are ignored.
const zwlr_screencopy_frame_v1_listener kFrameListener{
    [](void* data, zwlr_screencopy_frame_v1*, std::uint32_t format, std::uint32_t width, std::uint32_t height,
       std::uint32_t stride) {
        Frame* frame = frameOf(data);
        frame->format = format;
        frame->width = width;
        frame->height = height;
        frame->stride = stride;
        // Before version 3 the shared-memory buffer is the only one announced.
        if (frame->version < 3) frame->copy();
    },
    [](void* data, zwlr_screencopy_frame_v1*, std::uint32_t flags) {
        // Remembered so that pictureOf can flip the rows.
        frameOf(data)->yInverted = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
    },
    [](void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) { frameOf(data)->finish(false); },
    [](void* data, zwlr_screencopy_frame_v1*) { frameOf(data)->finish(true); },
    [](void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {},
    [](void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {},
    [](void* data, zwlr_screencopy_frame_v1*) {
        Frame* frame = frameOf(data);
        // buffer_done: width and height are nonzero only if a shared-memory buffer was offered;
        // with only a dmabuf offered, which is not read here, the frame fails.
        if (frame->width && frame->height) frame->copy();
        else frame->finish(true);
    },
};

// Geometry, mode, done and description are ignored. The scale is kept at least 1, so
// pointPixelScale never gives less than 1. The name (version 4) is what outputs are matched by.
const wl_output_listener kOutputListener{
    [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, const char*, const char*,
       std::int32_t) {},
    [](void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {},
    [](void*, wl_output*) {},
    [](void* data, wl_output*, std::int32_t scale) { static_cast<ScreencopyCapture::Output*>(data)->scale = std::max(scale, 1); },
    [](void* data, wl_output*, const char* name) {
        static_cast<ScreencopyCapture::Output*>(data)->name = QString::fromUtf8(name);
    },
    [](void*, wl_output*, const char*) {},
};

/// The frame's pixels as a picture; null in a pixel format we do not read.
QImage pictureOf(const Frame& frame)
{
    // The four wl_shm byte layouts map to their QImage equivalents; for example, XRGB8888 is
    // QImage's RGB32. Any other format gives a null image, which captureOutputRegion reports as no
    // picture.
    QImage::Format format = QImage::Format_Invalid;
    switch (frame.format) {
    case WL_SHM_FORMAT_XRGB8888: format = QImage::Format_RGB32; break;
    case WL_SHM_FORMAT_ARGB8888: format = QImage::Format_ARGB32; break;
    case WL_SHM_FORMAT_XBGR8888: format = QImage::Format_RGBX8888; break;
    case WL_SHM_FORMAT_ABGR8888: format = QImage::Format_RGBA8888; break;
    default: return {};
    }
    // Wraps the mapped buffer without copying it, so it must not outlive release().
    const QImage view(static_cast<const uchar*>(frame.pixels), int(frame.width), int(frame.height), int(frame.stride), format);
    // A deep copy: the buffer goes away (a conversion to the same format would share it).
    QImage picture = view.copy().convertToFormat(QImage::Format_RGB32);
    // mirrored(false, true) flips the picture vertically.
    return frame.yInverted ? picture.mirrored(false, true) : picture;
}

} // namespace

// Checks the connection, then the screencopy global, then the window source; the first that fails
// sets unavailableReason_ and nothing is bound.
ScreencopyCapture::ScreencopyCapture(WaylandClient& client, const WaylandWindowSource* windows,
                                     std::function<std::optional<QString>(std::int32_t)> identify)
    : client_(client), windows_(windows), identify_(std::move(identify))
{
    if (!client_.isConnected()) {
        unavailableReason_ = client_.connectionError();
        return;
    }
    if (!client_.global(zwlr_screencopy_manager_v1_interface.name)) {
        unavailableReason_ = QStringLiteral("This compositor gives no program pictures of the screen (screencopy is "
                                            "missing): windows are not read by text recognition.");
        return;
    }
    // Without a working window source there is no rectangle to cut out, so its reason is shown
    // instead.
    if (!windows_ || !windows_->availability()) {
        unavailableReason_ = windows_ ? windows_->availability().reason
                                      : QStringLiteral("This compositor does not tell where windows are.");
        return;
    }
    client_.run([this] {
        // Version 3 is asked for, so buffer_done may arrive and the Frame's version picks the
        // path.
        manager_ = static_cast<zwlr_screencopy_manager_v1*>(client_.bind(&zwlr_screencopy_manager_v1_interface, 3));
        shm_ = static_cast<wl_shm*>(client_.bind(&wl_shm_interface, 1));
        // Every output, each with its name (wl_output version 4) to match the compositor's layout.
        for (const auto& global : client_.globals()) {
            if (global.interface != wl_output_interface.name) continue;
            auto output = std::make_unique<Output>();
            output->proxy = static_cast<wl_output*>(client_.bindName(global, &wl_output_interface, 4));
            wl_output_add_listener(output->proxy, &kOutputListener, output.get());
            outputs_.push_back(std::move(output));
        }
        // Brings each output's scale and name events before the constructor goes on.
        client_.roundtrip();
        return true;
    });
    // If either bind gave nothing, the object stays unavailable even though the global was
    // advertised.
    if (!manager_ || !shm_) unavailableReason_ = QStringLiteral("The compositor refused screen pictures to this program.");
}

// Outputs bound at a version with release tell the compositor; older ones only destroy the local
// proxy.
ScreencopyCapture::~ScreencopyCapture()
{
    client_.run([this] {
        for (const auto& output : outputs_) {
            if (wl_output_get_version(output->proxy) >= WL_OUTPUT_RELEASE_SINCE_VERSION) wl_output_release(output->proxy);
            else wl_output_destroy(output->proxy);
        }
        outputs_.clear();
        if (shm_) wl_shm_destroy(shm_);
        if (manager_) zwlr_screencopy_manager_v1_destroy(manager_);
        return true;
    });
}

Availability ScreencopyCapture::availability() const
{
    return unavailableReason_.isEmpty() ? Availability::here() : Availability::missing(unavailableReason_);
}

// There is no permission prompt here; both the check and the request just report availability.
bool ScreencopyCapture::preflightScreenCaptureAccess() { return availability().available; }

bool ScreencopyCapture::requestScreenCaptureAccess() { return availability().available; }

// excludingDesktopWindows is ignored. Each distinct output rectangle becomes a display, numbered
// in the order first met; for example, windows on outputs A, B, A give displays 0 (A) and 1 (B).
std::variant<ShareableContent, ScreenCaptureError> ScreencopyCapture::shareableContent(bool, bool onScreenWindowsOnly)
{
    if (!availability()) return windowpictures::failure(1, unavailableReason_);
    ShareableContent content;
    for (const WaylandWindow& listed : windows_->windows()) {
        if (onScreenWindowsOnly && listed.minimized) continue;
        content.windows.push_back(windowpictures::shareable(listed, identify_));
        if (listed.outputBounds) {
            const bool known = std::any_of(content.displays.begin(), content.displays.end(),
                                           [&](const ShareableDisplay& d) { return d.frame == QRectF(*listed.outputBounds); });
            if (!known) content.displays.push_back({std::uint32_t(content.displays.size()), QRectF(*listed.outputBounds)});
        }
    }
    return content;
}

// Finds the window's output name by matching its number to windowID, then takes a scale on the
// dispatch thread. With no match, the first output's scale is used; with no outputs, 1.
double ScreencopyCapture::pointPixelScale(const ShareableWindow& window)
{
    if (!availability()) return 1.0;
    // Pictures are taken in the output's pixels: asked for at a point a pixel, a scaled output's
    // picture was shrunk to half its pixels before recognition read it.
    QString outputName;
    for (const WaylandWindow& listed : windows_ ? windows_->windows() : std::vector<WaylandWindow>())
        if (listed.number == window.windowID) outputName = listed.outputName;
    std::optional<int> scale;
    client_.run([&] {
        for (const auto& output : outputs_)
            if (!scale || output->name == outputName) scale = output->scale.load();
        return true;
    });
    return double(scale.value_or(1));
}

std::variant<CapturedImage, ScreenCaptureError> ScreencopyCapture::captureImage(const ShareableWindow& window,
                                                                               const ScreenshotConfiguration& configuration)
{
    if (!availability()) return windowpictures::failure(1, unavailableReason_);
    std::optional<WaylandWindow> listed;
    for (WaylandWindow& candidate : windows_->windows())
        if (candidate.number == window.windowID) listed = std::move(candidate);
    if (!listed) return windowpictures::failure(2, QStringLiteral("The window is gone."));
    if (!listed->bounds || listed->minimized) return windowpictures::failure(3, QStringLiteral("The window is not on the screen."));
    // Bounds are in layout coordinates and are moved into output coordinates. Example: an output
    // at (1920, 0) of 2560×1440 and a window at (4300, 100, 800, 600) give whole (2380, 100, 800,
    // 600), clipped to region (2380, 100, 180, 600).
    const QPoint origin = listed->outputBounds ? listed->outputBounds->topLeft() : QPoint();
    const QRect whole = listed->bounds->translated(-origin);
    QRect region = whole;
    if (listed->outputBounds) region = region.intersected(QRect(QPoint(), listed->outputBounds->size()));
    // Empty when the window lies wholly outside its output.
    if (region.isEmpty()) return windowpictures::failure(3, QStringLiteral("The window is not on the screen."));

    auto captured = captureOutputRegion(listed->outputName, region);
    if (auto* error = std::get_if<ScreenCaptureError>(&captured)) return *error;
    QImage picture = std::get<QImage>(std::move(captured));
    // The picture's pixels per point; for example, a region 180 wide returned as a picture 360
    // wide gives 2.0.
    const double scale = region.width() > 0 ? double(picture.width()) / region.width() : 1.0;
    // The output shows only part of the window: the picture is still the window's, the part shown
    // where it lies in it.
    if (region != whole)
        picture = windowpictures::wholeWindow(picture, region.translated(-whole.topLeft()), whole.size(), scale);
    return windowpictures::captured(std::move(picture), scale, window.windowID, configuration);
}

std::variant<QImage, ScreenCaptureError> ScreencopyCapture::captureOutputRegion(const QString& outputName, const QRect& region)
{
    // Checked here too, because this public method can be called apart from captureImage.
    if (!manager_ || !shm_) return windowpictures::failure(1, unavailableReason_);
    auto frame = std::make_shared<Frame>();
    const bool asked = client_
                           .run([&] {
                               wl_output* output = nullptr;
                               // The first output is used unless one has the given name, so an
                               // empty or unknown name falls back to the first; with no outputs
                               // the request is not made and error 4 follows.
                               for (const auto& candidate : outputs_)
                                   if (!output || candidate->name == outputName) output = candidate->proxy;
                               if (!output) return false;
                               frame->client = &client_;
                               frame->shm = shm_;
                               frame->version = int(zwlr_screencopy_manager_v1_get_version(manager_));
                               // The 0 asks for the picture without the cursor.
                               frame->proxy = zwlr_screencopy_manager_v1_capture_output_region(
                                   manager_, 0, output, region.x(), region.y(), region.width(), region.height());
                               // frame.get() is the listener data; the shared_ptr held here and in
                               // the release lambda keeps the Frame alive until release() has run.
                               zwlr_screencopy_frame_v1_add_listener(frame->proxy, &kFrameListener, frame.get());
                               return true;
                           })
                           .value_or(false);
    if (!asked) return windowpictures::failure(4, QStringLiteral("The compositor has no output to take a picture of."));
    bool ready = false;
    {
        std::unique_lock lock(frame->mutex);
        // wait_for with a predicate returns false on timeout; the frame counts as ready only when
        // it finished and did not fail.
        ready = frame->answered.wait_for(lock, kFrameWait, [&] { return frame->done; }) && !frame->failed;
    }
    // Read and released on the dispatch thread, where the frame's events run.
    QImage picture = client_
                         .run([frame, ready] {
                             QImage copy = ready && frame->pixels ? pictureOf(*frame) : QImage();
                             frame->release();
                             return copy;
                         })
                         .value_or(QImage());
    // A null picture covers timeout, failure, an unread pixel format and run giving no value.
    if (picture.isNull()) return windowpictures::failure(4, QStringLiteral("The compositor gave no picture of the window."));
    return picture;
}

} // namespace lq
