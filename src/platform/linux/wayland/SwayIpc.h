#pragma once
// sway's IPC (the i3 protocol): a Unix socket named by $SWAYSOCK carrying messages of "i3-ipc",
// a 32-bit payload length, a 32-bit type and a JSON payload, in the machine's byte order.
//
// Requests go out on a connection opened for each and wait a bounded time for their reply: the
// compositor answers at once or is hung, and a hung compositor must not hang us. They block for
// that time, so they never run on the main thread. Events (binding runs, shutdown) come on a
// connection of their own, read on a thread of its own and handed to the main thread.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace lq {

namespace swayipc {

enum MessageType : std::uint32_t {
    runCommand = 0,
    getWorkspaces = 1,
    subscribe = 2,
    getTree = 4,
    getVersion = 7,
    getConfig = 9,
};
inline constexpr std::uint32_t kWorkspaceEvent = 0x80000000;
inline constexpr std::uint32_t kWindowEvent = 0x80000003;
inline constexpr std::uint32_t kBindingEvent = 0x80000005;
inline constexpr std::uint32_t kShutdownEvent = 0x80000006;

QByteArray encode(std::uint32_t type, const QByteArray& payload);
/// The first whole message in `buffer`, taken out of it; none while it is incomplete.
std::optional<std::pair<std::uint32_t, QByteArray>> take(QByteArray& buffer);
/// Whether `buffer` cannot be the start of a message (another protocol on the socket).
bool isGarbage(const QByteArray& buffer);

/// The socket of the running sway: $SWAYSOCK when it exists, else the newest
/// "sway-ipc.<uid>.*.sock" beside it or in $XDG_RUNTIME_DIR (a restarted sway has a new name).
QString findSocket();

/// A rectangle of sway's tree ("rect", "window_rect": x, y, width, height) as a QRect.
QRect rectOf(const QJsonValue& value);

/// Where sway shows the native Wayland window of `processIdentifier` (the focused one when it has
/// several): its content's frame in screen coordinates, from a `get_tree` reply. None for an
/// application with only Xwayland windows or none at all.
std::optional<QRect> nativeWindowFrame(const QJsonDocument& tree, std::int32_t processIdentifier);

} // namespace swayipc

/// One command's outcome, as sway reports it.
struct SwayCommandResult {
    bool success = false;
    QString error;
};

class SwayIpc {
public:
    explicit SwayIpc(QString socketPath) : socketPath_(std::move(socketPath)) {}

    const QString& socketPath() const { return socketPath_; }
    void setSocketPath(QString path) { socketPath_ = std::move(path); }

    /// Sends one request; the reply's payload, none when sway did not answer within `timeoutMs`.
    std::optional<QByteArray> request(std::uint32_t type, const QByteArray& payload, int timeoutMs = kTimeoutMs) const;
    /// Runs one command line (commands separated by ";" or ","); one result per command, empty
    /// when sway did not answer.
    std::vector<SwayCommandResult> run(const QString& commands) const;
    /// A request whose reply is JSON; none when there was no (well-formed) reply.
    std::optional<QJsonDocument> query(std::uint32_t type) const;

    static constexpr int kTimeoutMs = 500;

private:
    QString socketPath_;
};

/// A subscription to sway's events, read on a thread of its own. `onEvent` and `onLost` run on
/// the main thread (Main::post), never after the stream is closed or destroyed.
class SwayEventStream {
public:
    SwayEventStream(std::function<void(std::uint32_t type, const QJsonDocument& event)> onEvent, std::function<void()> onLost);
    ~SwayEventStream();
    SwayEventStream(const SwayEventStream&) = delete;
    SwayEventStream& operator=(const SwayEventStream&) = delete;

    /// Told on the stream's own thread of each event as it arrives, before `onEvent` is queued
    /// for the main thread: for state that other threads read at once. Set before `open`.
    void setOnArrival(std::function<void(std::uint32_t type)> onArrival) { onArrival_ = std::move(onArrival); }

    /// Connects to `socketPath` and subscribes to `events` (names such as "binding"); false when
    /// sway did not accept the subscription within the request time-out, which this call waits
    /// for: never on the main thread.
    bool open(const QString& socketPath, const QStringList& events);
    /// Any thread.
    bool isOpen() const;
    void close();

private:
    struct Reader;
    void read(Reader& reader, QByteArray buffer, std::weak_ptr<int> token);

    std::function<void(std::uint32_t, const QJsonDocument&)> onEvent_;
    std::function<void()> onLost_;
    std::function<void(std::uint32_t)> onArrival_;
    mutable std::mutex mutex_;
    std::unique_ptr<Reader> reader_; // under mutex_
};

} // namespace lq
