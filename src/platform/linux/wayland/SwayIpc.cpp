/*
 * Speaks sway's i3-style IPC over its Unix socket: each message is the six-byte magic, a 32-bit
 * payload length, a 32-bit type and the payload, with both numbers in host byte order.
 * SwayIpc::request opens a fresh nonblocking connection for each call, sends one message and reads
 * until a reply of the same type arrives, all within one deadline. SwayEventStream keeps a
 * subscription socket open on its own thread and posts each event to onEvent_ through Main::post.
 * It posts onLost_ when the connection ends, and close stops the thread through an eventfd.
 * nativeWindowFrame reads a get_tree reply to find a process's window rectangle.
 */
#include "platform/linux/wayland/SwayIpc.h"

#include "base/Main.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace lq {

namespace swayipc {

namespace {
// A brace list without a terminating zero, so sizeof is 6 and the header is 14 bytes.
constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr int kHeaderSize = int(sizeof(kMagic)) + 8;
// Replies larger than this (a tree of thousands of windows is far smaller) mean a broken stream.
constexpr std::uint32_t kMaxPayload = 64 * 1024 * 1024;
} // namespace

// Length, then type, as raw native integers; for example, a 3-byte payload gives a 17-byte
// message.
QByteArray encode(std::uint32_t type, const QByteArray& payload)
{
    QByteArray message(kMagic, sizeof(kMagic));
    const auto size = static_cast<std::uint32_t>(payload.size());
    message.append(reinterpret_cast<const char*>(&size), 4);
    message.append(reinterpret_cast<const char*>(&type), 4);
    message.append(payload);
    return message;
}

// Only the bytes received so far are compared with the magic, so a partial header is not garbage,
// and an empty buffer compares zero bytes and passes. Once the header is whole, a length above
// kMaxPayload marks the stream as broken.
bool isGarbage(const QByteArray& buffer)
{
    const qsizetype compared = std::min<qsizetype>(buffer.size(), sizeof(kMagic));
    if (std::memcmp(buffer.constData(), kMagic, size_t(compared)) != 0) return true;
    if (buffer.size() < kHeaderSize) return false;
    std::uint32_t size = 0;
    std::memcpy(&size, buffer.constData() + sizeof(kMagic), 4);
    return size > kMaxPayload;
}

// Gives nullopt both for an incomplete message and for garbage, so callers test isGarbage first to
// tell them apart. It removes exactly one message and leaves any following bytes for the next
// call.
std::optional<std::pair<std::uint32_t, QByteArray>> take(QByteArray& buffer)
{
    if (buffer.size() < kHeaderSize || isGarbage(buffer)) return std::nullopt;
    std::uint32_t size = 0, type = 0;
    std::memcpy(&size, buffer.constData() + sizeof(kMagic), 4);
    std::memcpy(&type, buffer.constData() + sizeof(kMagic) + 4, 4);
    if (buffer.size() < kHeaderSize + qsizetype(size)) return std::nullopt;
    QByteArray payload = buffer.mid(kHeaderSize, size);
    buffer.remove(0, kHeaderSize + size);
    return std::make_pair(type, payload);
}

// SWAYSOCK wins if that file exists. Otherwise its folder and then XDG_RUNTIME_DIR are searched
// for sway-ipc.*.sock: QDir::System is needed because sockets are not regular files, and
// QDir::Time puts the newest first. The result is empty when nothing is found.
QString findSocket()
{
    const QString named = qEnvironmentVariable("SWAYSOCK");
    if (!named.isEmpty() && QFileInfo::exists(named)) return named;
    QStringList folders;
    if (!named.isEmpty()) folders << QFileInfo(named).absolutePath();
    if (const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR"); !runtime.isEmpty()) folders << runtime;
    for (const QString& folder : folders) {
        const QFileInfoList sockets = QDir(folder).entryInfoList({QStringLiteral("sway-ipc.*.sock")}, QDir::System, QDir::Time);
        if (!sockets.isEmpty()) return sockets.front().absoluteFilePath();
    }
    return {};
}

// Missing keys read as 0, so an absent rectangle becomes (0, 0, 0, 0).
QRect rectOf(const QJsonValue& value)
{
    const QJsonObject r = value.toObject();
    return {r.value(QStringLiteral("x")).toInt(), r.value(QStringLiteral("y")).toInt(), r.value(QStringLiteral("width")).toInt(),
            r.value(QStringLiteral("height")).toInt()};
}

namespace {

// Depth-first over tiled and floating children; only nodes with the process's pid and shell
// "xdg_shell" are kept, so Xwayland windows of the same process are not.
void collectWindows(const QJsonObject& node, std::int32_t pid, std::vector<QJsonObject>& found)
{
    if (node.value(QStringLiteral("pid")).toInteger() == pid && node.value(QStringLiteral("shell")) == QLatin1String("xdg_shell"))
        found.push_back(node);
    for (const char* children : {"nodes", "floating_nodes"})
        for (const QJsonValue& child : node.value(QLatin1String(children)).toArray()) collectWindows(child.toObject(), pid, found);
}

} // namespace

std::optional<QRect> nativeWindowFrame(const QJsonDocument& tree, std::int32_t processIdentifier)
{
    std::vector<QJsonObject> windows;
    collectWindows(tree.object(), processIdentifier, windows);
    if (windows.empty()) return std::nullopt;
    const auto focused = std::find_if(windows.begin(), windows.end(),
                                      [](const QJsonObject& w) { return w.value(QStringLiteral("focused")).toBool(); });
    // The focused match is preferred; otherwise the first one in traversal order.
    const QJsonObject& window = focused != windows.end() ? *focused : windows.front();
    // "rect" is the container without its title bar; "window_rect" the content within it.
    const QRect container = rectOf(window.value(QStringLiteral("rect")));
    const QRect content = rectOf(window.value(QStringLiteral("window_rect")));
    // window_rect is relative to rect; for example, rect (100, 50, 800, 630) and window_rect (0,
    // 30, 800, 600) give (100, 80, 800, 600).
    return content.translated(container.topLeft());
}

} // namespace swayipc

namespace {

// A connection to sway's socket within `deadline`; -1 when there is none.
int connectWithin(const QString& path, const QDeadlineTimer& deadline)
{
    const QByteArray name = path.toUtf8();
    sockaddr_un address{};
    // The path must leave room for a terminating zero; the zero-initialised address supplies it
    // after the memcpy.
    if (name.isEmpty() || size_t(name.size()) >= sizeof(address.sun_path)) return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    // A nonblocking connect may finish at once; otherwise, after EINPROGRESS or EAGAIN, it waits
    // for writability and reads SO_ERROR for the outcome.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) return fd;
    if (errno == EINPROGRESS || errno == EAGAIN) {
        pollfd waiting{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof(error);
        // A forever deadline gives remainingTime -1, which makes poll wait without limit; an
        // expired one gives 0, so poll only checks.
        if (::poll(&waiting, 1, int(deadline.remainingTime())) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0
            && error == 0)
            return fd;
    }
    ::close(fd);
    return -1;
}

bool sendAll(int fd, const QByteArray& message, const QDeadlineTimer& deadline)
{
    qsizetype sent = 0;
    while (sent < message.size()) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of SIGPIPE; partial sends
        // continue from where they stopped.
        const ssize_t n = ::send(fd, message.constData() + sent, size_t(message.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        // EAGAIN and EINTR, or a zero-byte send, wait for writability within the deadline instead
        // of failing.
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        pollfd waiting{fd, POLLOUT, 0};
        if (::poll(&waiting, 1, int(deadline.remainingTime())) != 1) return false;
    }
    return true;
}

// Reads until a whole message of `type` is in `buffer` or the deadline passes; messages of other
// types (events that came first) are dropped.
std::optional<QByteArray> replyWithin(int fd, std::uint32_t type, QByteArray& buffer, const QDeadlineTimer& deadline)
{
    for (;;) {
        // The buffer belongs to the caller, so bytes read after the wanted reply stay in it; open
        // hands such leftover events to its reader thread.
        if (swayipc::isGarbage(buffer)) return std::nullopt;
        while (auto message = swayipc::take(buffer))
            if (message->first == type) return message->second;
        pollfd waiting{fd, POLLIN, 0};
        if (deadline.hasExpired() || ::poll(&waiting, 1, int(deadline.remainingTime())) != 1) return std::nullopt;
        char chunk[16384];
        const ssize_t n = ::read(fd, chunk, sizeof(chunk));
        // A read of 0 means sway closed the socket; EAGAIN and EINTR only loop back to poll again.
        if (n <= 0 && !(n < 0 && (errno == EAGAIN || errno == EINTR))) return std::nullopt;
        if (n > 0) buffer.append(chunk, n);
    }
}

} // namespace

std::optional<QByteArray> SwayIpc::request(std::uint32_t type, const QByteArray& payload, int timeoutMs) const
{
    // One deadline covers connecting, sending and the reply, and the socket is closed whatever the
    // outcome.
    const QDeadlineTimer deadline(timeoutMs);
    const int fd = connectWithin(socketPath_, deadline);
    if (fd < 0) return std::nullopt;
    QByteArray buffer;
    auto reply = sendAll(fd, swayipc::encode(type, payload), deadline) ? replyWithin(fd, type, buffer, deadline) : std::nullopt;
    ::close(fd);
    return reply;
}

std::vector<SwayCommandResult> SwayIpc::run(const QString& commands) const
{
    std::vector<SwayCommandResult> results;
    // The results follow the order of the reply's array; there are none when no reply comes or the
    // reply is not an array.
    const auto reply = request(swayipc::runCommand, commands.toUtf8());
    if (!reply) return results;
    for (const QJsonValue& entry : QJsonDocument::fromJson(*reply).array()) {
        const QJsonObject object = entry.toObject();
        results.push_back({object.value(QStringLiteral("success")).toBool(), object.value(QStringLiteral("error")).toString()});
    }
    return results;
}

std::optional<QJsonDocument> SwayIpc::query(std::uint32_t type) const
{
    // Sent with an empty payload; nullopt on no reply or on a reply that is not valid JSON.
    const auto reply = request(type, {});
    if (!reply) return std::nullopt;
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(*reply, &error);
    if (error.error != QJsonParseError::NoError) return std::nullopt;
    return document;
}

// One subscription: its socket, the eventfd that stops its thread, and the token that queued
// callbacks check (dropped on close, so that none runs afterwards).
struct SwayEventStream::Reader {
    int fd = -1;
    int wake = -1;
    std::atomic<bool> open{true};
    // Posted callbacks hold weak_ptr copies of it, which expire when close resets it.
    std::shared_ptr<int> token = std::make_shared<int>(0);
    std::thread thread;
};

SwayEventStream::SwayEventStream(std::function<void(std::uint32_t, const QJsonDocument&)> onEvent, std::function<void()> onLost)
    : onEvent_(std::move(onEvent)), onLost_(std::move(onLost))
{
}

SwayEventStream::~SwayEventStream()
{
    close();
}

bool SwayEventStream::open(const QString& socketPath, const QStringList& events)
{
    // Any earlier stream is closed first, so at most one reader thread exists per object.
    close();
    const QDeadlineTimer deadline(SwayIpc::kTimeoutMs);
    const int fd = connectWithin(socketPath, deadline);
    if (fd < 0) return false;
    QByteArray buffer;
    // The subscription's own reply comes first; events follow it.
    const QByteArray request = QJsonDocument(QJsonArray::fromStringList(events)).toJson(QJsonDocument::Compact);
    const auto reply = sendAll(fd, swayipc::encode(swayipc::subscribe, request), deadline)
        ? replyWithin(fd, swayipc::subscribe, buffer, deadline)
        : std::nullopt;
    // The subscription counts only if sway's reply reports success; otherwise the socket is
    // closed.
    if (!reply || !QJsonDocument::fromJson(*reply).object().value(QStringLiteral("success")).toBool()) {
        ::close(fd);
        return false;
    }
    auto reader = std::make_unique<Reader>();
    reader->fd = fd;
    // close writes to this eventfd to wake the reader's poll.
    reader->wake = ::eventfd(0, EFD_CLOEXEC);
    Reader& started = *reader;
    // The thread keeps a reference to the Reader, which stays at one heap address when the
    // unique_ptr moves into reader_; events already read after the reply travel along in the
    // copied buffer.
    started.thread = std::thread([this, &started, buffer, token = std::weak_ptr<int>(started.token)]() mutable {
        read(started, std::move(buffer), std::move(token));
    });
    std::lock_guard lock(mutex_);
    reader_ = std::move(reader);
    return true;
}

bool SwayEventStream::isOpen() const
{
    std::lock_guard lock(mutex_);
    return reader_ && reader_->open;
}

// The reader is taken out under the lock and joined outside it, so isOpen does not block during
// the join. The token is reset before the wake so callbacks already posted do nothing, and the
// descriptors are closed only after the thread has ended.
void SwayEventStream::close()
{
    std::unique_ptr<Reader> reader;
    {
        std::lock_guard lock(mutex_);
        reader = std::move(reader_);
    }
    if (!reader) return;
    reader->token.reset();
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(reader->wake, &one, sizeof(one));
    reader->thread.join();
    ::close(reader->fd);
    ::close(reader->wake);
}

// Runs on the reader thread: onArrival_ is called here for each message type at once, while each
// parsed event goes to onEvent_ through Main::post and is dropped if the token has expired by
// then.
void SwayEventStream::read(Reader& reader, QByteArray buffer, std::weak_ptr<int> token)
{
    const auto deliver = [&token](std::function<void()> work) {
        Main::post([token, work = std::move(work)] {
            if (token.lock()) work();
        });
    };
    for (;;) {
        if (swayipc::isGarbage(buffer)) break;
        while (auto message = swayipc::take(buffer)) {
            if (onArrival_) onArrival_(message->first);
            if (onEvent_) deliver([this, type = message->first, event = QJsonDocument::fromJson(message->second)] {
                if (onEvent_) onEvent_(type, event);
            });
        }
        pollfd waiting[2] = {{reader.fd, POLLIN, 0}, {reader.wake, POLLIN, 0}};
        // A signal interrupting poll only restarts the loop.
        if (::poll(waiting, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // A readable eventfd means close() was called, so the thread returns without marking the
        // stream closed or posting onLost_.
        if (waiting[1].revents) return; // closed by us: nobody is told
        char chunk[16384];
        const ssize_t n = ::read(reader.fd, chunk, sizeof(chunk));
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        // End of file or a read error ends the loop; a broken stream also leaves it, through the
        // garbage check.
        if (n <= 0) break;
        buffer.append(chunk, n);
    }
    // Marked closed before onLost_ is posted, so isOpen is already false when onLost_ runs.
    reader.open = false;
    deliver([this] {
        if (onLost_) onLost_();
    });
}

} // namespace lq
