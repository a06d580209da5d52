#pragma once
// The install wizard's screens in the states worth looking at, for lumenquill-snapshots.

#include "ui/View.h"
#include "ui/ViewHost.h"

#include <QString>

#include <functional>
#include <vector>

namespace lq {

struct WizardSnapshot {
    QString name;
    std::function<ui::View()> view;
    /// Seconds of virtual time before the picture.
    double advance = 0;
    /// The legacy-material switch.
    bool legacyMaterial = false;
    /// Puts the models in the state pictured, after the first evaluation.
    std::function<void(ui::ViewHost&)> interact = {};
    /// Lets go of what the picture's host lent (its scheduler goes with it).
    std::function<void()> afterPicture = {};
};

std::vector<WizardSnapshot> wizardSnapshots();

} // namespace lq
