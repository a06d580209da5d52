#pragma once
// One keyboard shortcut's display text on a small key cap, read aloud as one phrase.

#include "ui/View.h"

#include <QString>

namespace lq {

struct KeycapBadge {
    QString label;

    ui::View body(ui::ViewContext& ctx) const;
};

} // namespace lq
