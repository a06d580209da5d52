#pragma once
// A connection of its own to the X display and a thread that reads its events: what the
// workspace (active window, client list) and the pasteboard (selection owners, and serving our
// own selection) follow. The owner selects the events it wants on display() before start(); from
// then on only the thread uses the connection, and other threads hand it work with post(). What
// the server announces by no event (the displays' power level) is asked for by a periodic tick on
// the same thread. stop() (or destroying the watcher) wakes the thread through a pipe and joins it;
// the destructor closes the connection.

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

typedef struct _XDisplay Display;
typedef union _XEvent XEvent;

namespace lq {

class X11EventWatcher {
public:
    /// How long the thread may wait for the next event before asking again; none: no limit.
    using WaitLimit = std::function<std::optional<std::chrono::milliseconds>()>;

    /// Connects to the display named by $DISPLAY; display() is null when there is none.
    X11EventWatcher();
    ~X11EventWatcher();
    X11EventWatcher(const X11EventWatcher&) = delete;
    X11EventWatcher& operator=(const X11EventWatcher&) = delete;

    Display* display() const { return display_; }

    /// Runs `onStart`, then `onEvent` for every event of the connection, on the watcher's thread
    /// until stop(). False (nothing runs) without a display or a wake pipe.
    bool start(std::function<void(const XEvent&)> onEvent, std::function<void()> onStart = {});
    /// Also calls `onTick` every `period` on the watcher's thread. Before start().
    void tickEvery(std::chrono::milliseconds period, std::function<void()> onTick);
    /// Asks `limit` before every wait how long the thread may sleep (work that expires without
    /// an event, such as a reader that stopped taking pieces). Before start().
    void limitWaits(WaitLimit limit);
    /// Runs `task` on the watcher's thread before it next waits; false (dropped) when the
    /// thread is not running. Callable from any thread.
    bool post(std::function<void()> task);
    /// Wakes the thread and joins it; tasks not run yet are dropped. Not from the watcher's thread.
    void stop();

private:
    void run(const std::function<void(const XEvent&)>& onEvent);
    /// Runs the tasks posted so far; false once stop() asked the thread to end.
    bool runPosted();
    /// Runs the tick when due; the poll's time-out until the next one (-1: no tick).
    int tickIfDue(std::chrono::steady_clock::time_point& next);
    /// The poll's time-out: the tick's, shortened to what `waitLimit_` allows.
    int waitTimeout(int tickTimeout) const;

    std::chrono::milliseconds tickPeriod_{0};
    std::function<void()> onTick_;
    WaitLimit waitLimit_;

    Display* display_ = nullptr;
    int wakeFds_[2] = {-1, -1};
    std::thread thread_;

    std::mutex postedMutex_; ///< guards the two below
    std::vector<std::function<void()>> posted_;
    bool stopping_ = false;
};

} // namespace lq
