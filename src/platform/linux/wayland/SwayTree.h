#pragma once
// sway's IPC (the i3 protocol on $SWAYSOCK): the layout tree of get_tree, read for what the
// Wayland protocols do not tell a client: each window's process and rectangle, and its output.

#include "platform/linux/wayland/WaylandWindowSource.h"

#include <QByteArray>
#include <QJsonObject>

#include <chrono>
#include <optional>
#include <vector>

namespace lq::swaytree {

/// The windows (views) of a get_tree answer: title, app_id (else the X11 class), pid, rect,
/// focused state, output. Minimised has no meaning on sway (hidden scratchpad windows are).
std::vector<WaylandWindow> windowsOf(const QJsonObject& tree);

/// Asks sway for its tree on `socketPath` (none: $SWAYSOCK), waiting no longer than `timeout`;
/// none without sway or in time.
std::optional<QJsonObject> getTree(const QByteArray& socketPath = {},
                                   std::chrono::milliseconds timeout = std::chrono::milliseconds(500));

} // namespace lq::swaytree
