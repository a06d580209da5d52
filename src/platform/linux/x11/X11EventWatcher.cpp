#include "platform/linux/x11/X11EventWatcher.h"

#include "platform/linux/x11/X11Connection.h"

#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace lq {

X11EventWatcher::X11EventWatcher() : display_(openX11Display(nullptr)) {}

X11EventWatcher::~X11EventWatcher()
{
    stop();
    for (int fd : wakeFds_)
        if (fd >= 0) ::close(fd);
    if (display_) closeX11Display(display_);
}

bool X11EventWatcher::start(std::function<void(const XEvent&)> onEvent, std::function<void()> onStart)
{
    if (!display_ || thread_.joinable() || ::pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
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

void X11EventWatcher::limitWaits(WaitLimit limit) { waitLimit_ = std::move(limit); }

bool X11EventWatcher::post(std::function<void()> task)
{
    {
        std::lock_guard lock(postedMutex_);
        if (!thread_.joinable() || stopping_) return false;
        posted_.push_back(std::move(task));
    }
    const char byte = 0;
    [[maybe_unused]] const auto written = ::write(wakeFds_[1], &byte, 1);
    return true;
}

void X11EventWatcher::stop()
{
    {
        std::lock_guard lock(postedMutex_);
        if (!thread_.joinable() || stopping_) return;
        stopping_ = true;
    }
    const char byte = 0;
    [[maybe_unused]] const auto written = ::write(wakeFds_[1], &byte, 1);
    thread_.join();
}

bool X11EventWatcher::runPosted()
{
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard lock(postedMutex_);
        if (stopping_) return false;
        tasks.swap(posted_);
    }
    for (const auto& task : tasks) task();
    return true;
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

int X11EventWatcher::waitTimeout(int tickTimeout) const
{
    const std::optional<std::chrono::milliseconds> limit = waitLimit_ ? waitLimit_() : std::nullopt;
    if (!limit) return tickTimeout;
    const int limitMs = int(std::max<std::chrono::milliseconds::rep>(limit->count(), 0));
    return tickTimeout < 0 ? limitMs : std::min(tickTimeout, limitMs);
}

void X11EventWatcher::run(const std::function<void(const XEvent&)>& onEvent)
{
    std::array<pollfd, 2> fds{pollfd{ConnectionNumber(display_), POLLIN, 0}, pollfd{wakeFds_[0], POLLIN, 0}};
    auto nextTick = std::chrono::steady_clock::now();
    for (;;) {
        if (!runPosted()) return;
        // The tick's and the tasks' requests may queue events: read them before waiting again.
        const int tickTimeout = tickIfDue(nextTick);
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            onEvent(event);
        }
        if (x11ServerGone()) return; // the connection is dead: its socket would wake the poll for ever
        if (::poll(fds.data(), fds.size(), waitTimeout(tickTimeout)) < 0 && errno != EINTR) return;
        if (fds[1].revents) {
            char buffer[64];
            while (::read(wakeFds_[0], buffer, sizeof buffer) > 0) {
            }
        }
    }
}

} // namespace lq
