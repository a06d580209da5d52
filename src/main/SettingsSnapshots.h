#pragma once
// The settings window's pages in the states worth looking at, for lumenquill-snapshots.

#include "ui/View.h"
#include "ui/ViewHost.h"

#include <QString>

#include <functional>
#include <vector>

namespace lq {

struct SettingsSnapshot {
    QString name;
    std::function<ui::View()> view;
    /// Pointer and keys before the picture.
    std::function<void(ui::ViewHost&)> interact;
};

std::vector<SettingsSnapshot> settingsSnapshots();

} // namespace lq
