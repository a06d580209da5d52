/*
 * Runs one Wayland connection with a dispatch thread of its own. The constructor connects, lists
 * the globals with one roundtrip through onGlobal, and binds the first seat, whose listener asks
 * for the keyboard whose keymap onKeymap keeps; then it starts loop(). Other threads reach the
 * connection only through post(), which queues a task under mutex_ and bumps the eventfd wake_.
 * loop() alternates between reading compositor events and draining that queue in runQueued(). The
 * destructor sets stopping_, wakes and joins the thread, and only then destroys the proxies.
 */
#include "platform/linux/wayland/WaylandClient.h"

#include <QLoggingCategory>

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

namespace lq {
namespace {

Q_LOGGING_CATEGORY(waylandLog, "lq.wayland")

const wl_registry_listener kRegistryListener{&WaylandClient::onGlobal, &WaylandClient::onGlobalRemove};

} // namespace

void WaylandClient::onGlobal(void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version)
{
    auto* self = static_cast<WaylandClient*>(data);
    std::lock_guard lock(self->mutex_);
    // Duplicate names are not checked. A removal deletes every entry with that name.
    self->globals_.push_back({name, interface, version});
}

void WaylandClient::onGlobalRemove(void* data, wl_registry*, std::uint32_t name)
{
    auto* self = static_cast<WaylandClient*>(data);
    std::lock_guard lock(self->mutex_);
    std::erase_if(self->globals_, [&](const Global& g) { return g.name == name; });
}

void WaylandClient::onCapabilities(void* data, wl_seat* seat, std::uint32_t capabilities)
{
    // Only the keymap event is used; the other five handlers are empty.
    static const wl_keyboard_listener keyboardListener{
        &WaylandClient::onKeymap,
        [](void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {},
        [](void*, wl_keyboard*, std::uint32_t, wl_surface*) {},
        [](void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {},
        [](void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {},
        [](void*, wl_keyboard*, std::int32_t, std::int32_t) {},
    };
    auto* self = static_cast<WaylandClient*>(data);
    const bool hasKeyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
    // The keyboard is asked for once, when the capability appears, and destroyed when the seat
    // loses it.
    if (hasKeyboard && !self->keyboard_) {
        self->keyboard_ = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(self->keyboard_, &keyboardListener, self);
    } else if (!hasKeyboard && self->keyboard_) {
        wl_keyboard_destroy(self->keyboard_);
        self->keyboard_ = nullptr;
    }
}

void WaylandClient::onSeatName(void*, wl_seat*, const char*) {}

void WaylandClient::onKeymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size)
{
    auto* self = static_cast<WaylandClient*>(data);
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
        // The fd comes with the event and belongs to this client, so it is closed on every path,
        // including an unknown format or a failed mmap.
        void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped != MAP_FAILED) {
            // The text ends with its NUL inside `size`.
            std::string text(static_cast<const char*>(mapped), ::strnlen(static_cast<const char*>(mapped), size));
            ::munmap(mapped, size);
            std::lock_guard lock(self->mutex_);
            self->keymap_ = std::move(text);
        }
    }
    ::close(fd);
}

WaylandClient::WaylandClient(const char* displayName)
{
    // An unset WAYLAND_DISPLAY is refused before any connection attempt is made.
    if (!displayName && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        error_ = QStringLiteral("No Wayland display is set (WAYLAND_DISPLAY is empty).");
        return;
    }
    display_ = wl_display_connect(displayName);
    if (!display_) {
        error_ = QStringLiteral("The Wayland compositor cannot be reached (%1).").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &kRegistryListener, this);
    // The roundtrip fills globals_ through onGlobal, so bind() below can find the seat. A failure
    // still starts the thread, which then only runs queued tasks.
    if (wl_display_roundtrip(display_) < 0) {
        error_ = QStringLiteral("The Wayland compositor closed the connection.");
        failed_ = true;
    } else {
        seat_ = static_cast<wl_seat*>(bind(&wl_seat_interface, 5));
    }
    // Every path that sets display_ reaches this line, so the destructor's join always has a
    // thread.
    thread_ = std::thread([this] { loop(); });
}

WaylandClient::~WaylandClient()
{
    if (!display_) return;
    stopping_ = true;
    const std::uint64_t one = 1;
    // The eventfd write ends the thread's poll at once instead of after its 200 ms timeout.
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
    thread_.join();
    if (keyboard_) wl_keyboard_destroy(keyboard_);
    if (seat_) wl_seat_destroy(seat_);
    if (registry_) wl_registry_destroy(registry_);
    wl_display_disconnect(display_);
    ::close(wake_);
}

std::optional<WaylandClient::Global> WaylandClient::global(const char* interface) const
{
    std::lock_guard lock(mutex_);
    for (const Global& g : globals_)
        if (g.interface == interface) return g;
    return std::nullopt;
}

void* WaylandClient::bind(const wl_interface* interface, std::uint32_t version)
{
    const auto offered = global(interface->name);
    if (!offered || !registry_) return nullptr;
    void* proxy = wl_registry_bind(registry_, offered->name, interface, std::min(version, offered->version));
    // Only the first seat gets the capabilities listener; the constructor binds it before seat_ is
    // set.
    if (interface == &wl_seat_interface && proxy && !seat_) {
        static const wl_seat_listener seatListener{&WaylandClient::onCapabilities, &WaylandClient::onSeatName};
        wl_seat_add_listener(static_cast<wl_seat*>(proxy), &seatListener, this);
    }
    return proxy;
}

std::vector<WaylandClient::Global> WaylandClient::globals() const
{
    std::lock_guard lock(mutex_);
    return globals_;
}

void* WaylandClient::bindName(const Global& global, const wl_interface* interface, std::uint32_t version)
{
    if (!registry_) return nullptr;
    return wl_registry_bind(registry_, global.name, interface, std::min(version, global.version));
}

std::optional<std::string> WaylandClient::keymap() const
{
    std::lock_guard lock(mutex_);
    return keymap_;
}

void WaylandClient::post(std::function<void()> task)
{
    if (!display_) return;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    const std::uint64_t one = 1;
    // Each write adds to the eventfd counter; runQueued reads it back to zero and drains the whole
    // queue, so one wake-up covers many posts.
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
}

void WaylandClient::roundtrip()
{
    if (!failed_ && wl_display_roundtrip(display_) < 0) failed_ = true;
}

void WaylandClient::runQueued()
{
    std::uint64_t count = 0;
    // The eventfd is non-blocking, so a read with nothing pending returns at once.
    [[maybe_unused]] const auto read = ::read(wake_, &count, sizeof count);
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) break;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        // The task runs outside the lock, so it may post further tasks, which this same drain
        // picks up.
        task();
    }
    // EAGAIN means only that the socket buffer is full; the remaining requests go out with a later
    // flush.
    if (!failed_ && wl_display_flush(display_) < 0 && errno != EAGAIN) failed_ = true;
}

void WaylandClient::loop()
{
    // A broken connection still runs queued tasks (their requests go nowhere), so that no caller
    // of run() waits for ever.
    while (!stopping_) {
        if (failed_) {
            pollfd wake{wake_, POLLIN, 0};
            ::poll(&wake, 1, 200);
            runQueued();
            continue;
        }
        // prepare_read refuses while events are already queued, so those are dispatched first.
        while (wl_display_prepare_read(display_) != 0) {
            if (wl_display_dispatch_pending(display_) < 0) break;
        }
        wl_display_flush(display_);
        pollfd fds[2] = {{wl_display_get_fd(display_), POLLIN, 0}, {wake_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, 200);
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            if (wl_display_read_events(display_) < 0) failed_ = true;
        } else {
            // Without readable data, the prepared read must be cancelled before the next prepare.
            wl_display_cancel_read(display_);
        }
        if (fds[0].revents & (POLLERR | POLLHUP)) failed_ = true;
        if (!failed_ && wl_display_dispatch_pending(display_) < 0) failed_ = true;
        if (failed_) {
            qCWarning(waylandLog) << "The Wayland connection broke:" << std::strerror(wl_display_get_error(display_));
        }
        runQueued();
    }
    // Tasks queued before the stop still run, so no run() caller is left waiting on its future.
    runQueued();
}

} // namespace lq
