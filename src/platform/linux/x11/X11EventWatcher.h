#pragma once
// A connection of its own to the X display and a thread that reads its events: what the
// workspace (active window, client list) and the pasteboard (selection owners) follow. The
// owner selects the events it wants on display() before start(); from then on only the thread
// uses the connection. What the server announces by no event (the displays' power level) is
// asked for by a periodic tick on the same thread. Destroying the watcher wakes the thread
// (through a pipe), joins it and closes the connection.

#include <chrono>
#include <functional>
#include <thread>

typedef struct _XDisplay Display;
typedef union _XEvent XEvent;

namespace lq {

class X11EventWatcher {
public:
    /// Connects to the display named by $DISPLAY; display() is null when there is none.
    X11EventWatcher();
    ~X11EventWatcher();
    X11EventWatcher(const X11EventWatcher&) = delete;
    X11EventWatcher& operator=(const X11EventWatcher&) = delete;

    Display* display() const { return display_; }

    /// Runs `onStart`, then `onEvent` for every event of the connection, on the watcher's thread
    /// until the watcher is destroyed. False (nothing runs) without a display or a wake pipe.
    bool start(std::function<void(const XEvent&)> onEvent, std::function<void()> onStart = {});
    /// Also calls `onTick` every `period` on the watcher's thread. Before start().
    void tickEvery(std::chrono::milliseconds period, std::function<void()> onTick);

private:
    void run(const std::function<void(const XEvent&)>& onEvent);
    /// Runs the tick when due; the poll's time-out until the next one (-1: no tick).
    int tickIfDue(std::chrono::steady_clock::time_point& next);

    std::chrono::milliseconds tickPeriod_{0};
    std::function<void()> onTick_;

    Display* display_ = nullptr;
    int wakeFds_[2] = {-1, -1};
    std::thread thread_;
};

} // namespace lq
