#pragma once
// A one-point rule between sections, as wide as offered.

#include "ui/View.h"

namespace lq {

struct DSDivider {
    ui::View body() const;
};

} // namespace lq
