#pragma once
// Lays out a view the way a host does and finds frames by accessibility identifier.

#include "base/ManualScheduler.h"
#include "ui/ViewHost.h"
#include "ui/Views.h"

#include <gtest/gtest.h>

#include <functional>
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

/// A host running in virtual time: updates, animation frames and timelines happen as the test
/// advances the scheduler. Animation changes are recorded.
struct Scene {
    explicit Scene(std::function<View()> root, ProposedSize proposal = {}, double scale = 1)
        : host(std::move(root))
    {
        host.setScheduler(&scheduler);
        host.setDisplayScale(scale);
        host.setProposal(proposal);
        host.recordAnimations();
        settle();
    }

    /// Runs what is due now (the update after a change, its callbacks).
    void settle() { scheduler.runUntilIdle(); }
    void advance(double seconds) { scheduler.advance(lq::Duration(seconds)); }
    /// Re-evaluates after a change of something the root reads directly.
    void refresh()
    {
        host.invalidate();
        settle();
    }
    QRectF operator[](const char* id) const
    {
        auto f = host.frameOf(QString::fromUtf8(id));
        EXPECT_TRUE(f.has_value()) << "no view identified as " << id;
        return f.value_or(QRectF());
    }
    bool has(const char* id) const { return host.frameOf(QString::fromUtf8(id)).has_value(); }
    /// The recorded changes of one value.
    std::vector<AnimationEvent> changesOf(const QString& view, const QString& property)
    {
        std::vector<AnimationEvent> out;
        for (const auto& e : host.animationLog())
            if (e.view == view && e.property == property) out.push_back(e);
        return out;
    }

    lq::ManualScheduler scheduler;
    ViewHost host;
};

} // namespace lq::ui::testing
