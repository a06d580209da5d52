#pragma once
// PNG pictures of a live answer panel: its card (with room for the shadow) in the light and dark
// schemes at 1x and 2x, drawn from the panel's own view host, so the streamed reveal and the
// card's state are exactly what the panel shows at that moment.

#include <QString>
#include <QStringList>

namespace lq {

class OverlayPanelController;

/// Writes "<directory>/<moment>-<light|dark>-<1|2>x.png" for the panel; the paths written. Fails
/// (empty list, `error` set) when the panel is hidden or a file cannot be written.
QStringList writePanelSnapshots(OverlayPanelController& controller, const QString& directory, const QString& moment,
                                QString* error = nullptr);

} // namespace lq
