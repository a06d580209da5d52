#pragma once
// Our own Wayland client, without a surface: one connection to the compositor and one thread that
// dispatches its events. Every request is made on that thread (run() marshals a function to it
// and waits for its answer; post() only queues it), so the facilities built on it (data-control,
// the virtual keyboard, the toplevel list, screencopy) share no proxy across threads and never
// block the Qt main thread. Reads that depend on another client (a clipboard owner writing into a
// pipe) are done by their callers, never on the dispatch thread.
//
// The globals are listed once at connection (one roundtrip); facilities bind what they need on the
// dispatch thread. The seat's keyboard keymap is kept as the compositor sends it.

#include <wayland-client.h>

#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lq {

class WaylandClient {
public:
    struct Global {
        std::uint32_t name = 0;
        std::string interface;
        std::uint32_t version = 0;
    };

    /// Connects to `displayName` (none: $WAYLAND_DISPLAY) and starts the dispatch thread.
    explicit WaylandClient(const char* displayName = nullptr);
    ~WaylandClient();
    WaylandClient(const WaylandClient&) = delete;
    WaylandClient& operator=(const WaylandClient&) = delete;

    bool isConnected() const { return display_ != nullptr; }
    /// Why there is no connection; empty with one.
    QString connectionError() const { return error_; }
    /// Whether the connection broke since (the compositor quit or refused a request).
    bool hasFailed() const { return failed_.load(); }

    /// The global offering `interface`, when the compositor lists one.
    std::optional<Global> global(const char* interface) const;
    /// Every global the compositor lists.
    std::vector<Global> globals() const;
    /// Binds one listed global at `version` or its own, if lower. Dispatch thread only.
    void* bindName(const Global& global, const wl_interface* interface, std::uint32_t version);
    /// Binds the global offering `interface` at `version` or the compositor's, if lower. Dispatch
    /// thread only; null without such a global.
    void* bind(const wl_interface* interface, std::uint32_t version);
    /// The first seat (bound at connection), dispatch thread only; null without one.
    wl_seat* seat() const { return seat_; }
    /// The keymap (XKB text) the seat's keyboard last announced; none before any or without one.
    std::optional<std::string> keymap() const;

    /// Runs `task` on the dispatch thread, then flushes the requests it made. Returns at once.
    void post(std::function<void()> task);
    /// Runs `task` on the dispatch thread and returns its result; none without a connection. A
    /// broken connection still runs it (its requests go nowhere), so that objects are released.
    /// Never call it from the dispatch thread itself.
    template <class F>
    auto run(F task) -> std::optional<decltype(task())>
    {
        using R = decltype(task());
        if (!display_) return std::nullopt;
        auto promise = std::make_shared<std::promise<R>>();
        auto answer = promise->get_future();
        post([promise, task = std::move(task)]() mutable { promise->set_value(task()); });
        return answer.get();
    }
    /// A roundtrip to the compositor: every request made before is handled and its events
    /// dispatched. Dispatch thread only.
    void roundtrip();

    // The compositor's events, on the dispatch thread.
    static void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                         std::uint32_t version);
    static void onGlobalRemove(void* data, wl_registry* registry, std::uint32_t name);
    static void onCapabilities(void* data, wl_seat* seat, std::uint32_t capabilities);
    static void onSeatName(void* data, wl_seat* seat, const char* name);
    static void onKeymap(void* data, wl_keyboard* keyboard, std::uint32_t format, std::int32_t fd, std::uint32_t size);

private:
    void loop();
    void runQueued();

    wl_display* display_ = nullptr;
    QString error_;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_keyboard* keyboard_ = nullptr;
    mutable std::mutex mutex_; ///< guards globals_, keymap_ and queue_
    std::vector<Global> globals_;
    std::optional<std::string> keymap_;
    std::deque<std::function<void()>> queue_;
    int wake_ = -1; ///< an eventfd that wakes the dispatch thread for queued tasks
    std::atomic<bool> stopping_{false};
    std::atomic<bool> failed_{false};
    std::thread thread_;
};

} // namespace lq
