#include "platform/linux/x11/X11EventWatcher.h"

#include "platform/linux/x11/X11Connection.h"

#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace lq {

X11EventWatcher::X11EventWatcher() : display_(openX11Display(nullptr)) {}

X11EventWatcher::~X11EventWatcher()
{
    if (thread_.joinable()) {
        const char byte = 0;
        [[maybe_unused]] const auto written = ::write(wakeFds_[1], &byte, 1);
        thread_.join();
    }
    for (int fd : wakeFds_)
        if (fd >= 0) ::close(fd);
    if (display_) closeX11Display(display_);
}

bool X11EventWatcher::start(std::function<void(const XEvent&)> onEvent, std::function<void()> onStart)
{
    if (!display_ || thread_.joinable() || ::pipe2(wakeFds_, O_CLOEXEC) != 0) return false;
    XFlush(display_);
    thread_ = std::thread([this, onEvent = std::move(onEvent), onStart = std::move(onStart)] {
        if (onStart) onStart();
        run(onEvent);
    });
    return true;
}

void X11EventWatcher::tickEvery(std::chrono::milliseconds period, std::function<void()> onTick)
{
    tickPeriod_ = period;
    onTick_ = std::move(onTick);
}

int X11EventWatcher::tickIfDue(std::chrono::steady_clock::time_point& next)
{
    if (!onTick_) return -1;
    const auto now = std::chrono::steady_clock::now();
    if (now >= next) {
        onTick_();
        next = now + tickPeriod_;
    }
    return int(std::chrono::ceil<std::chrono::milliseconds>(next - now).count());
}

void X11EventWatcher::run(const std::function<void(const XEvent&)>& onEvent)
{
    std::array<pollfd, 2> fds{pollfd{ConnectionNumber(display_), POLLIN, 0}, pollfd{wakeFds_[0], POLLIN, 0}};
    auto nextTick = std::chrono::steady_clock::now();
    for (;;) {
        // The tick's requests may queue events: read them before waiting again.
        const int timeout = tickIfDue(nextTick);
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            onEvent(event);
        }
        if (x11ServerGone()) return; // the connection is dead: its socket would wake the poll for ever
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return;
        if (fds[1].revents) return;
    }
}

} // namespace lq
