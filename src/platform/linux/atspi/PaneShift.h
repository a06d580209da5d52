#pragma once
// Where an application's content pane really is when it reports it elsewhere. LibreOffice's GTK
// face hosts its own widgets (a root pane) in a GTK widget below GTK's menu bar, but places them
// from the window's corner until a pointer event reaches them: after the window opens or moves,
// every element it reports (cells, paragraphs, text ranges) lies a menu bar's height above where
// it is drawn. The root pane fills its host, so the host's place tells how far. Pure; any thread.

#include <QPoint>
#include <QRect>

#include <optional>

namespace lq::atspi {

/// How far a root pane reported at `pane` lies from where it is drawn, given the extents of the
/// widget hosting it: the host's corner less the pane's when the two have the same size (the pane
/// fills its host), else nothing (a host holding more than the pane tells nothing).
QPoint paneShift(const std::optional<QRect>& pane, const std::optional<QRect>& host);

} // namespace lq::atspi
