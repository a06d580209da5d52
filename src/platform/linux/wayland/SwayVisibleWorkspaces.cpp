/*
 * Tracks which sway workspace each output shows and which one is focused. The constructor
 * subscribes to workspace events and queries get_workspaces on a background thread, parses the
 * reply with fromWorkspaces, and posts the result to the main thread. Later workspace events are
 * folded in with apply, and onChanged_ runs whenever apply reports a change. The shared alive_
 * flag, held weakly by the thread and the posted task, lets the posted result see that the object
 * is already gone.
 */
#include "platform/linux/wayland/SwayVisibleWorkspaces.h"

#include "base/Main.h"

#include <QJsonArray>
#include <QJsonObject>

namespace lq {

// Each visible workspace is recorded under its output, and the last focused entry wins; e.g.
// [{name "1", output "A", visible, focused}, {name "2", output "A", not visible}] gives byOutput
// {A: "1"} and focused "1".
SwayVisibleWorkspaces::Shown SwayVisibleWorkspaces::fromWorkspaces(const QJsonDocument& reply)
{
    Shown shown;
    for (const QJsonValue& value : reply.array()) {
        const QJsonObject workspace = value.toObject();
        const QString name = workspace.value(QStringLiteral("name")).toString();
        if (workspace.value(QStringLiteral("visible")).toBool())
            shown.byOutput[workspace.value(QStringLiteral("output")).toString()] = name;
        if (workspace.value(QStringLiteral("focused")).toBool()) shown.focused = name;
    }
    return shown;
}

// Only "focus" and "rename" events alter the state; every other change returns false.
bool SwayVisibleWorkspaces::apply(Shown& shown, const QJsonDocument& event)
{
    const QJsonObject object = event.object();
    const QString change = object.value(QStringLiteral("change")).toString();
    const QJsonObject current = object.value(QStringLiteral("current")).toObject();
    const QString name = current.value(QStringLiteral("name")).toString();
    const QString output = current.value(QStringLiteral("output")).toString();
    // A focused workspace is the one its output shows; a renamed one keeps its place.
    if (change == QLatin1String("focus") && !name.isEmpty()) {
        // e.g. focused "1" shown on A, then a focus event with current {name "2", output "A"}:
        // both the focused name and A's entry become "2", and the result is true.
        const bool changed = shown.focused != name || shown.byOutput[output] != name;
        shown.focused = name;
        shown.byOutput[output] = name;
        return changed;
    }
    if (change == QLatin1String("rename")) {
        const QString old = object.value(QStringLiteral("old")).toObject().value(QStringLiteral("name")).toString();
        // Only a renamed workspace that some output shows counts as a change; renaming just the
        // focused name returns false.
        bool changed = false;
        for (auto& [on, workspace] : shown.byOutput)
            if (workspace == old) {
                workspace = name;
                changed = true;
            }
        if (shown.focused == old) shown.focused = name;
        return changed;
    }
    return false;
}

SwayVisibleWorkspaces::SwayVisibleWorkspaces(std::function<void()> onChanged, QString socketPath)
    : onChanged_(std::move(onChanged)), alive_(std::make_shared<bool>(true))
{
    events_ = std::make_unique<SwayEventStream>(
        [this](std::uint32_t type, const QJsonDocument& event) {
            // Events that arrive while shown_ is still empty are dropped.
            if (type != swayipc::kWorkspaceEvent || !shown_) return;
            if (apply(*shown_, event) && onChanged_) onChanged_();
        },
        [] {});
    const std::weak_ptr<bool> alive = alive_;
    connecting_ = std::thread([this, alive, socketPath] {
        const QString socket = socketPath.isEmpty() ? swayipc::findSocket() : socketPath;
        // Without a socket, or when the subscription fails, the thread ends and shown_ stays
        // empty, so isShown answers true for every workspace.
        if (socket.isEmpty() || !events_->open(socket, {QStringLiteral("workspace")})) return;
        // Subscribed first: no change between the answer and the first event is missed.
        const auto reply = SwayIpc(socket).query(swayipc::getWorkspaces);
        if (!reply) return;
        // The reply is parsed on this thread; only the assignment and the callback run on the main
        // thread.
        Main::post([this, alive, shown = fromWorkspaces(*reply)] {
            if (alive.expired()) return;
            shown_ = shown;
            if (onChanged_) onChanged_();
        });
    });
}

SwayVisibleWorkspaces::~SwayVisibleWorkspaces()
{
    // alive_ is reset first so that a result posted later is ignored. The join then waits for the
    // thread, which may still be waiting on sway.
    alive_.reset();
    if (connecting_.joinable()) connecting_.join();
    events_->close();
}

std::optional<QString> SwayVisibleWorkspaces::focused() const
{
    return shown_ ? shown_->focused : std::nullopt;
}

bool SwayVisibleWorkspaces::isShown(const QString& workspace) const
{
    // An empty output map is treated as unknown, like no answer at all.
    if (!shown_ || shown_->byOutput.empty()) return true;
    for (const auto& [output, name] : shown_->byOutput)
        if (name == workspace) return true;
    return false;
}

} // namespace lq
