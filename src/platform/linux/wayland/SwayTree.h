#pragma once
// sway's layout tree (get_tree over its IPC), read for what the
// Wayland protocols do not tell a client: each window's process and rectangle, and its output.

#include "platform/linux/wayland/WaylandWindowSource.h"

#include <QByteArray>
#include <QJsonObject>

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
