#pragma once
// A link: an underlined text label that hands its address to the environment's URL opener when
// clicked (the window installs the platform's; without one a click does nothing). Font and colour
// come from the environment, so a surrounding .font()/.foregroundColor() sets them.
//
//     Link{"Website", "https://example.com/"}

#include "ui/Environment.h"
#include "ui/View.h"

#include <QString>

#include <functional>

namespace lq::ui {

/// Opens an address with the system's default handler.
struct OpenURLKey {
    using Value = std::function<void(const QString& url)>;
    static Value defaultValue() { return {}; }
};

struct Link {
    QString title;
    QString url;
    View body(ViewContext& ctx) const;
};

} // namespace lq::ui
