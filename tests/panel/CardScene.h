#pragma once
// An answer card hosted the way a panel hosts it, in virtual time: the sim pasteboard behind a
// private arbiter, the scheduler for the card's delayed steps, switchable Reduce Motion and
// legacy material, and every callback recorded.

#include "base/ManualScheduler.h"
#include "capture/CaptureArbiter.h"
#include "design/DSLegacyMaterial.h"
#include "design/DSScheduler.h"
#include "panel/ExplanationView.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimWorkspace.h"
#include "ui/Link.h"
#include "ui/ViewHost.h"
#include "ui/Views.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace lq::testing {

struct CardScene {
    explicit CardScene(bool reduceMotion = false, bool legacyMaterial = false)
        : reduceMotion(reduceMotion), legacyMaterial(legacyMaterial)
    {
    }

    /// Hosts the card; the model can be set up before.
    void show()
    {
        host = std::make_unique<ui::ViewHost>([this] {
            return ui::View(ExplanationView{
                &model, [this] { ++dismissals; }, [] {}, [this](const QString& t) { pasted.push_back(t); },
                [this](const QString& q) { asked.push_back(q); }, [this] { ++pinToggles; }, [this] { ++retries; },
                [this](double h) { reportedHeights.push_back(h); }});
        });
        ui::Environment e;
        e.reduceMotionReader = [this] { return this->reduceMotion; };
        e.set<DSSchedulerKey>(&scheduler);
        e.set<CardPasteboardKey>(&desktop.pasteboard());
        e.set<CardArbiterKey>(&arbiter);
        e.set<DSLegacyMaterialReader>([this] { return this->legacyMaterial; });
        // As the panel's window does: addresses open through the workspace.
        e.set<ui::OpenURLKey>([this](const QString& url) { desktop.workspace().openURL(url); });
        host->setScheduler(&scheduler);
        host->setEnvironment(e);
        host->recordAnimations();
        host->update();
        settle();
    }

    void settle() { scheduler.runUntilIdle(); }
    void advance(double seconds) { scheduler.advance(Duration(seconds)); }
    bool has(const char* id) const { return host->frameOf(QString::fromUtf8(id)).has_value(); }
    QRectF frame(const char* id) const
    {
        auto f = host->frameOf(QString::fromUtf8(id));
        EXPECT_TRUE(f.has_value()) << "no view identified as " << id;
        return f.value_or(QRectF());
    }
    std::vector<ui::AnimationEvent> changesOf(const char* view, const char* property) const
    {
        std::vector<ui::AnimationEvent> out;
        for (const auto& e : host->animationLog())
            if (e.view == QString::fromUtf8(view) && e.property == QString::fromUtf8(property)) out.push_back(e);
        return out;
    }

    bool reduceMotion;
    bool legacyMaterial;
    ManualScheduler scheduler;
    SimDesktop desktop{scheduler};
    CaptureArbiter arbiter;
    ExplanationViewModel model;
    std::unique_ptr<ui::ViewHost> host;

    int dismissals = 0, pinToggles = 0, retries = 0;
    std::vector<QString> pasted, asked;
    std::vector<double> reportedHeights;
};

} // namespace lq::testing
