#include "platform/linux/wayland/SwayTree.h"


#include <QJsonArray>
#include <QJsonDocument>

#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace lq::swaytree {
namespace {

constexpr std::uint32_t kGetTree = 4;
const QByteArray kMagic("i3-ipc");

QRect rectOf(const QJsonValue& value)
{
    const QJsonObject rect = value.toObject();
    return QRect(rect.value(QStringLiteral("x")).toInt(), rect.value(QStringLiteral("y")).toInt(),
                 rect.value(QStringLiteral("width")).toInt(), rect.value(QStringLiteral("height")).toInt());
}

void collect(const QJsonObject& node, const QString& output, const QRect& outputRect, bool visible,
             std::vector<WaylandWindow>& windows)
{
    QString currentOutput = output;
    QRect currentOutputRect = outputRect;
    const QString type = node.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("output")) {
        currentOutput = node.value(QStringLiteral("name")).toString();
        currentOutputRect = rectOf(node.value(QStringLiteral("rect")));
    }
    // The scratchpad lives on the hidden output "__i3"; its windows are not on screen.
    if (type == QLatin1String("output") && currentOutput.startsWith(QLatin1String("__"))) visible = false;
    const bool isView = node.contains(QStringLiteral("pid")) && (type == QLatin1String("con") || type == QLatin1String("floating_con"))
        && node.value(QStringLiteral("nodes")).toArray().isEmpty();
    if (isView) {
        WaylandWindow window;
        window.number = std::uint32_t(node.value(QStringLiteral("id")).toInteger());
        window.title = node.value(QStringLiteral("name")).toString();
        window.appId = node.value(QStringLiteral("app_id")).toString();
        if (window.appId.isEmpty())
            window.appId = node.value(QStringLiteral("window_properties")).toObject().value(QStringLiteral("class")).toString();
        window.activated = node.value(QStringLiteral("focused")).toBool();
        window.minimized = !visible || !node.value(QStringLiteral("visible")).toBool(true);
        window.processIdentifier = std::int32_t(node.value(QStringLiteral("pid")).toInt());
        window.bounds = rectOf(node.value(QStringLiteral("rect")));
        window.outputName = currentOutput;
        if (!currentOutput.isEmpty()) window.outputBounds = currentOutputRect;
        windows.push_back(std::move(window));
    }
    for (const char* children : {"nodes", "floating_nodes"})
        for (const QJsonValue& child : node.value(QLatin1String(children)).toArray())
            collect(child.toObject(), currentOutput, currentOutputRect, visible, windows);
}

int millisecondsUntil(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : int(left.count());
}

/// Reads exactly `size` bytes before `deadline`.
std::optional<QByteArray> readExactly(int fd, qsizetype size, std::chrono::steady_clock::time_point deadline)
{
    QByteArray bytes(size, Qt::Uninitialized);
    qsizetype done = 0;
    while (done < size) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, millisecondsUntil(deadline)) <= 0) return std::nullopt;
        const ssize_t got = ::read(fd, bytes.data() + done, size_t(size - done));
        if (got <= 0) return std::nullopt;
        done += got;
    }
    return bytes;
}

} // namespace

std::vector<WaylandWindow> windowsOf(const QJsonObject& tree)
{
    std::vector<WaylandWindow> windows;
    collect(tree, QString(), QRect(), true, windows);
    return windows;
}

std::optional<QJsonObject> getTree(const QByteArray& socketPath, std::chrono::milliseconds timeout)
{
    const QByteArray path = socketPath.isEmpty() ? qgetenv("SWAYSOCK") : socketPath;
    sockaddr_un address{};
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path) return std::nullopt;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::optional<QJsonObject> tree;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        QByteArray request = kMagic;
        const std::uint32_t header[2] = {0, kGetTree};
        request.append(reinterpret_cast<const char*>(header), sizeof header);
        if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size()) {
            if (const auto head = readExactly(fd, kMagic.size() + 8, deadline); head && head->startsWith(kMagic)) {
                std::uint32_t length = 0;
                std::memcpy(&length, head->constData() + kMagic.size(), sizeof length);
                if (const auto body = readExactly(fd, qsizetype(length), deadline))
                    tree = QJsonDocument::fromJson(*body).object();
            }
        }
    }
    ::close(fd);
    return tree;
}

} // namespace lq::swaytree
