#pragma once
// sway's layout tree (get_tree over its IPC), read for what the
// Wayland protocols do not tell a client: each window's process and rectangle, and its output.

#include "base/Clock.h"
#include "platform/linux/wayland/WaylandWindowSource.h"

#include <QByteArray>
#include <QJsonObject>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace lq::swaytree {

/// The windows (views) of a get_tree answer: title, app_id (else the X11 class), pid, rect,
/// focused state, output. Minimised has no meaning on sway (hidden scratchpad windows are).
std::vector<WaylandWindow> windowsOf(const QJsonObject& tree);

/// Asks sway for its tree on `socketPath` (none: the running sway's), waiting no longer than
/// sway's request time-out; none without sway or in time.
std::optional<QJsonObject> getTree(const QString& socketPath = {});

} // namespace lq::swaytree

namespace lq {

class SwayEventStream;

/// sway's tree as last read, kept until sway tells of a change. Each get_tree costs sway 30-230 ms
/// on a busy desktop, and a press asked for it at every placement: one subscription to sway's
/// window, workspace, output and binding events marks the tree changed and reads the new one in
/// the background, so that a press (which starts with a binding) finds it read or in flight.
/// Changes sway does not announce (a floating window dragged or resized) are bounded by
/// `kLifetime`. Without the subscription (no sway, or sway restarted) every read asks sway.
///
/// `tree()` blocks for at most sway's request time-out: never on the main thread. Any thread.
class SwayTreeCache {
public:
    /// `socketPath`: sway's IPC socket (none: the running sway's). `clock` outlives this object.
    SwayTreeCache(const Clock& clock, QString socketPath = {});
    ~SwayTreeCache();
    SwayTreeCache(const SwayTreeCache&) = delete;
    SwayTreeCache& operator=(const SwayTreeCache&) = delete;

    /// The tree as sway shows it now; none without sway or in time.
    std::optional<QJsonObject> tree();
    /// How many get_tree requests went to sway.
    std::uint64_t requests() const;

    /// A drag of a floating window tells nobody; a press seconds after it still finds it moved.
    static constexpr Duration kLifetime{5.0};

private:
    struct State;
    void changed();
    void ensureSubscribed();

    const Clock& clock_;
    QString socketPath_;
    std::shared_ptr<State> state_;
    std::unique_ptr<SwayEventStream> events_;
    std::mutex subscribing_;
};

} // namespace lq
