#pragma once
// The views that lumenquill-snapshots draws, in named groups, and the rendering of one of them
// in virtual time with the texts it cuts. The snapshot tests render the same views. Main thread
// only (a QGuiApplication must exist).

#include "ui/View.h"
#include "ui/ViewHost.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace lq {

struct Snapshot {
    QString name;
    std::function<ui::View()> view;
    double advance = 0; // seconds of virtual time before the picture (animated views)
    bool legacyMaterial = true;
    std::function<void(ui::ViewHost&)> interact = {}; // pointer and keys before the picture
    std::function<void()> afterPicture = {};          // lets go of what the picture's host lent
};

/// The groups, in the order they are drawn: rim, markdown, notices, recorder, card, settings, wizard.
const QStringList& snapshotGroups();
/// The snapshots of one group in the light or the dark scheme (empty for an unknown group).
std::vector<Snapshot> snapshotsOf(const QString& group, bool light);

struct RenderedSnapshot {
    QImage image;
    /// Every text the picture cuts (ellipsised or clipped), intended or not.
    std::vector<ui::CutText> cuts;
};

/// Draws a snapshot at `scale` after its interaction and its advance of virtual time.
RenderedSnapshot renderSnapshot(const Snapshot& snapshot, bool light, double scale);

} // namespace lq
