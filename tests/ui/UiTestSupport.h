#pragma once
// Lays out a view the way a host does and finds frames by accessibility identifier.

#include "ui/ViewHost.h"
#include "ui/Views.h"

#include <gtest/gtest.h>

#include <memory>

namespace lq::ui::testing {

struct Laid {
    std::unique_ptr<ViewHost> host;

    QRectF operator[](const char* id) const
    {
        auto f = host->frameOf(QString::fromUtf8(id));
        EXPECT_TRUE(f.has_value()) << "no view identified as " << id;
        return f.value_or(QRectF());
    }
    QSizeF size() const { return host->size(); }
};

inline Laid layOut(View view, ProposedSize proposal = {}, double scale = 1)
{
    Laid l{std::make_unique<ViewHost>([view] { return view; })};
    l.host->setDisplayScale(scale);
    l.host->setProposal(proposal);
    l.host->update();
    return l;
}

/// A fixed-size box that can be found by `id`.
inline View box(const char* id, double w, double h)
{
    return Rectangle().fill(Color::gray(0.5)).frame(w, h).accessibilityIdentifier(QString::fromUtf8(id));
}

} // namespace lq::ui::testing
