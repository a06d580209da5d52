#include "platform/linux/wayland/SwayTree.h"

#include "platform/linux/wayland/SwayIpc.h"


#include <QJsonArray>
#include <QJsonDocument>



namespace lq::swaytree {
namespace {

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

} // namespace

std::vector<WaylandWindow> windowsOf(const QJsonObject& tree)
{
    std::vector<WaylandWindow> windows;
    collect(tree, QString(), QRect(), true, windows);
    return windows;
}

std::optional<QJsonObject> getTree(const QString& socketPath)
{
    const SwayIpc ipc(socketPath.isEmpty() ? swayipc::findSocket() : socketPath);
    const auto tree = ipc.query(swayipc::getTree);
    if (!tree || !tree->isObject()) return std::nullopt;
    return tree->object();
}

} // namespace lq::swaytree
