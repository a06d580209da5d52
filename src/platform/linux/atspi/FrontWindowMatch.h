#pragma once
// Which of an application's windows is the one in front. An office suite's documents are windows
// of one process, and its toolkit may leave another document's window marked active: the window
// system's own front window (its title, else its frame) tells them apart. Pure; any thread.

#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace lq {

/// The window the window system has in front: its owner, title and frame on screen.
struct FrontWindow {
    std::int32_t processIdentifier = 0;
    QString title;
    QRect frame;
};
/// Asks the window system for its front window; none when it tells none.
using FrontWindowProbe = std::function<std::optional<FrontWindow>()>;

namespace atspi {

/// What the accessibility tree tells of one of an application's windows.
struct WindowFacts {
    QString name;
    std::optional<QRect> extents;
    bool active = false;
};

/// The index of the window in front among an application's `windows`, given the window system's
/// front window when it is one of this application's: the window named by its title (among
/// several so named, the one whose frame overlaps its frame most), else the one whose frame covers
/// most of its frame (at least half), else the first marked active, else the first. None without
/// windows.
std::optional<std::size_t> frontWindowIndex(const std::vector<WindowFacts>& windows, const std::optional<FrontWindow>& front);

} // namespace atspi
} // namespace lq
