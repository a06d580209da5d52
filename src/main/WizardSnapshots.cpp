#include "WizardSnapshots.h"

#include "design/DSColor.h"
#include "ui/Views.h"
#include "ui/WindowKeySource.h"
#include "wizard/HeroMeshBand.h"
#include "wizard/InstallWizardView.h"

#include <memory>

namespace lq {

namespace {

using ui::View;

// A wizard-sized window surface.
View inWindow(View content, double height = InstallWizardView::kShortHeight)
{
    return ui::ZStack({View(ui::Color::windowBackground()), std::move(content)}).frame(InstallWizardView::kWidth, height).clipped();
}

// The band in a window that is key, so that it drifts.
View keyBand()
{
    static const auto window = [] {
        auto source = std::make_shared<ui::WindowKeySource>();
        source->setKey(true);
        return source;
    }();
    return inWindow(View(HeroMeshBand{}).frame(InstallWizardView::kWidth, 120), 120)
        .environment<ui::HostWindowKey>(window);
}

} // namespace

std::vector<WizardSnapshot> wizardSnapshots()
{
    std::vector<WizardSnapshot> s{
        {"wizard-band-rest", [] { return inWindow(View(HeroMeshBand{}).frame(InstallWizardView::kWidth, 120), 120); }},
        {"wizard-band-drift", keyBand, 5.75},
        {"wizard-finishing", [] { return inWindow(InstallWizardView::finishingContent()); }, 0.3},
        {"wizard-confirmation",
         [] {
             return inWindow(ui::ZStack({View(ui::Text("Understand anything on your screen.")).padding(24),
                                         View(SkipConfirmView{[] {}, [] {}})}));
         }},
        {"wizard-confirmation-legacy",
         [] {
             return inWindow(ui::ZStack({View(ui::Text("Understand anything on your screen.")).padding(24),
                                         View(SkipConfirmView{[] {}, [] {}})}));
         },
         0, true},
    };
    return s;
}

} // namespace lq
