#include "panel/PanelRootView.h"

#include "panel/ExplanationViewModel.h"
#include "ui/Views.h"

#include <algorithm>

namespace lq {
namespace {
constexpr double kCardWidth = 480;
constexpr double kLeftInset = 40;
constexpr double kTopInset = 40;
constexpr double kBottomInset = 64;
constexpr double kMinCardHeight = 76;
constexpr double kCornerRadius = 16;
} // namespace

ui::View makePanelRootView(const ExplanationViewModel& model, double cardHeight, const PanelCardActions& actions)
{
    const double height = std::clamp(cardHeight, kMinCardHeight, std::max(kMinCardHeight, model.maxCardHeight()));
    const bool growsUp = model.growthDirection() == PanelGrowthDirection::up;
    ui::View close = ui::View(ui::Rectangle().fill(ui::Color::gray(0, 0.001)))
                         .frame(24, 24)
                         .onTapGesture([dismiss = actions.dismiss] {
                             if (dismiss) dismiss();
                         })
                         .accessibilityIdentifier(QStringLiteral("panel.close"));
    ui::View card = ui::View(ui::ZStack(ui::Alignment::topTrailing(),
                                        {ui::RoundedRectangle(kCornerRadius).fill(ui::Color::sRGB(0.11, 0.11, 0.12, 0.94)),
                                         close.padding(8)}))
                        .frame(kCardWidth, height)
                        .accessibilityIdentifier(QStringLiteral("panel.card"));
    const ui::EdgeInsets insets = growsUp ? ui::EdgeInsets{0, kLeftInset, kBottomInset, 0}
                                          : ui::EdgeInsets{kTopInset, kLeftInset, 0, 0};
    const ui::Alignment alignment = growsUp ? ui::Alignment::bottomLeading() : ui::Alignment::topLeading();
    return ui::View(card.padding(insets)).frame({.maxWidth = ui::infinity, .maxHeight = ui::infinity, .alignment = alignment});
}

} // namespace lq
