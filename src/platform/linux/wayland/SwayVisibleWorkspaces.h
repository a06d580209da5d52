#pragma once
// The workspaces sway shows now, one per output, followed through its workspace events. sway
// draws an X11 override-redirect window (every panel of ours on a Wayland session) over whatever
// workspace is shown, so a panel that belongs to one workspace is hidden by us while another is.
//
// Connecting and the first get_workspaces wait for sway on a thread of their own; the names and
// the change callback live on the main thread. Until sway has answered (or without sway) nothing
// is known and every workspace counts as shown.
//
// Main thread only.

#include "platform/linux/wayland/SwayIpc.h"

#include <QJsonDocument>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>

namespace lq {

class SwayVisibleWorkspaces {
public:
    /// `onChanged` runs on the main thread whenever the shown workspaces change. `socketPath`
    /// empty: the running sway's.
    explicit SwayVisibleWorkspaces(std::function<void()> onChanged, QString socketPath = {});
    ~SwayVisibleWorkspaces();
    SwayVisibleWorkspaces(const SwayVisibleWorkspaces&) = delete;
    SwayVisibleWorkspaces& operator=(const SwayVisibleWorkspaces&) = delete;

    /// The focused workspace's name; none while unknown.
    std::optional<QString> focused() const;
    /// Whether `workspace` is shown on some output (true while nothing is known).
    bool isShown(const QString& workspace) const;

    /// The shown workspace of each output and the focused one, from a get_workspaces reply.
    struct Shown {
        std::map<QString, QString> byOutput; // output name -> workspace name
        std::optional<QString> focused;
    };
    static Shown fromWorkspaces(const QJsonDocument& reply);
    /// `shown` after one workspace event (its "change", "current" and "old"); false when the event
    /// changes nothing that is shown.
    static bool apply(Shown& shown, const QJsonDocument& event);

private:
    std::function<void()> onChanged_;
    std::optional<Shown> shown_;
    std::shared_ptr<bool> alive_;
    std::unique_ptr<SwayEventStream> events_;
    std::thread connecting_;
};

} // namespace lq
