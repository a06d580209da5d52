#include "platform/linux/wayland/SwayIpc.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocalSocket>

#include <algorithm>
#include <cstring>

#include <unistd.h>

namespace lq {

namespace swayipc {

namespace {
constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr int kHeaderSize = int(sizeof(kMagic)) + 8;
// Replies larger than this (a tree of thousands of windows is far smaller) mean a broken stream.
constexpr std::uint32_t kMaxPayload = 64 * 1024 * 1024;
} // namespace

QByteArray encode(std::uint32_t type, const QByteArray& payload)
{
    QByteArray message(kMagic, sizeof(kMagic));
    const auto size = static_cast<std::uint32_t>(payload.size());
    message.append(reinterpret_cast<const char*>(&size), 4);
    message.append(reinterpret_cast<const char*>(&type), 4);
    message.append(payload);
    return message;
}

bool isGarbage(const QByteArray& buffer)
{
    const qsizetype compared = std::min<qsizetype>(buffer.size(), sizeof(kMagic));
    if (std::memcmp(buffer.constData(), kMagic, size_t(compared)) != 0) return true;
    if (buffer.size() < kHeaderSize) return false;
    std::uint32_t size = 0;
    std::memcpy(&size, buffer.constData() + sizeof(kMagic), 4);
    return size > kMaxPayload;
}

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

namespace {

QRect rectOf(const QJsonValue& value)
{
    const QJsonObject r = value.toObject();
    return {r.value(QStringLiteral("x")).toInt(), r.value(QStringLiteral("y")).toInt(), r.value(QStringLiteral("width")).toInt(),
            r.value(QStringLiteral("height")).toInt()};
}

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
    const QJsonObject& window = focused != windows.end() ? *focused : windows.front();
    // "rect" is the container without its title bar; "window_rect" the content within it.
    const QRect container = rectOf(window.value(QStringLiteral("rect")));
    const QRect content = rectOf(window.value(QStringLiteral("window_rect")));
    return content.translated(container.topLeft());
}

} // namespace swayipc

std::optional<QByteArray> SwayIpc::request(std::uint32_t type, const QByteArray& payload, int timeoutMs) const
{
    if (socketPath_.isEmpty()) return std::nullopt;
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    const QDeadlineTimer deadline(timeoutMs);
    if (!socket.waitForConnected(int(deadline.remainingTime()))) return std::nullopt;
    socket.write(swayipc::encode(type, payload));
    QByteArray buffer;
    while (!deadline.hasExpired()) {
        if (!socket.waitForReadyRead(int(deadline.remainingTime()))) break;
        buffer += socket.readAll();
        if (swayipc::isGarbage(buffer)) return std::nullopt;
        while (auto message = swayipc::take(buffer))
            if (message->first == type) return message->second;
    }
    return std::nullopt;
}

std::vector<SwayCommandResult> SwayIpc::run(const QString& commands) const
{
    std::vector<SwayCommandResult> results;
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
    const auto reply = request(type, {});
    if (!reply) return std::nullopt;
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(*reply, &error);
    if (error.error != QJsonParseError::NoError) return std::nullopt;
    return document;
}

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
    close();
    socket_ = std::make_unique<QLocalSocket>();
    socket_->connectToServer(socketPath);
    const QDeadlineTimer deadline(SwayIpc::kTimeoutMs);
    if (!socket_->waitForConnected(int(deadline.remainingTime()))) {
        close();
        return false;
    }
    socket_->write(swayipc::encode(swayipc::subscribe, QJsonDocument(QJsonArray::fromStringList(events)).toJson(QJsonDocument::Compact)));
    // The subscription's own reply comes first; events follow it.
    std::optional<std::pair<std::uint32_t, QByteArray>> reply;
    while (!reply && !deadline.hasExpired() && socket_->waitForReadyRead(int(deadline.remainingTime()))) {
        buffer_ += socket_->readAll();
        reply = swayipc::take(buffer_);
    }
    if (!reply || reply->first != swayipc::subscribe
        || !QJsonDocument::fromJson(reply->second).object().value(QStringLiteral("success")).toBool()) {
        close();
        return false;
    }
    QObject::connect(socket_.get(), &QLocalSocket::readyRead, socket_.get(), [this] { readEvents(); });
    QObject::connect(socket_.get(), &QLocalSocket::disconnected, socket_.get(), [this] {
        // Told on the next turn of the loop: the stream may be closed or reopened from onLost.
        QMetaObject::invokeMethod(socket_.get(), [this, alive = std::weak_ptr<int>(alive_), socket = socket_.get()] {
            if (alive.expired() || socket_.get() != socket) return;
            close();
            if (onLost_) onLost_();
        }, Qt::QueuedConnection);
    });
    if (!buffer_.isEmpty())
        QMetaObject::invokeMethod(socket_.get(), [this, alive = std::weak_ptr<int>(alive_)] {
            if (!alive.expired()) readEvents();
        }, Qt::QueuedConnection);
    return true;
}

bool SwayEventStream::isOpen() const
{
    return socket_ && socket_->state() == QLocalSocket::ConnectedState;
}

void SwayEventStream::close()
{
    if (!socket_) return;
    socket_->disconnect();
    socket_->abort();
    // Deleted on the loop's next turn: close() may run inside one of the socket's own signals.
    socket_.release()->deleteLater();
    buffer_.clear();
}

void SwayEventStream::readEvents()
{
    if (!socket_) return;
    buffer_ += socket_->readAll();
    if (swayipc::isGarbage(buffer_)) {
        close();
        if (onLost_) onLost_();
        return;
    }
    while (auto message = swayipc::take(buffer_)) {
        if (onEvent_) onEvent_(message->first, QJsonDocument::fromJson(message->second));
        if (!socket_) return; // closed by the handler
    }
}

} // namespace lq
