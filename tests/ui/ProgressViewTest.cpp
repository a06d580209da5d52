// The indeterminate progress indicator: its sizes, its role, and its ticking in virtual time.

#include "UiTestSupport.h"

#include "ui/ProgressView.h"

#include <cmath>
#include <numbers>

using namespace lq::ui;
using namespace lq::ui::testing;

namespace {

TEST(ProgressIndicator, TakesItsControlSizeAndReportsItsRole)
{
    EXPECT_EQ(layOut(ProgressView()).size(), QSizeF(32, 32));
    EXPECT_EQ(layOut(ProgressView().controlSize(ControlSize::small)).size(), QSizeF(16, 16));
    // Its size does not follow what it is offered.
    EXPECT_EQ(layOut(ProgressView().controlSize(ControlSize::small), ProposedSize(100, 100)).size(), QSizeF(16, 16));
    const Laid laid = layOut(ProgressView().accessibilityIdentifier("spinner"));
    const auto item = laid.host->accessibilityItem("spinner");
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->role, "progressIndicator");
}

// A regular indicator at scale 2 that can be removed, with Reduce Motion read from `reduce`.
struct SpinnerFixture {
    bool present = true;
    bool reduce = false;
    Scene scene{[this] { return present ? View(ProgressView()) : View(Color::clear()).frame(32.0, 32.0); }};

    SpinnerFixture()
    {
        Environment e;
        e.displayScale = 2;
        e.reduceMotionReader = [this] { return reduce; };
        scene.host.setEnvironment(e);
        scene.settle();
    }

    // The tick drawn strongest: 0 points up, counted clockwise.
    int brightestTick()
    {
        const QImage image = scene.host.render();
        int best = -1, bestAlpha = -1;
        for (int i = 0; i < 12; ++i) {
            const double angle = 2 * std::numbers::pi * i / 12;
            const QPointF at = QPointF(16 + 11 * std::sin(angle), 16 - 11 * std::cos(angle)) * 2;
            const int alpha = qAlpha(image.pixel(at.toPoint()));
            if (alpha > bestAlpha) best = i, bestAlpha = alpha;
        }
        return best;
    }
};

TEST(ProgressIndicator, StepsClockwiseOnceRoundPerSecond)
{
    SpinnerFixture f;
    const int start = f.brightestTick();
    f.scene.advance(0.25 + 1e-6);
    EXPECT_EQ(f.brightestTick(), (start + 3) % 12);
    f.scene.advance(0.75);
    EXPECT_EQ(f.brightestTick(), start);
    // Under Reduce Motion, at half the speed.
    f.reduce = true;
    f.scene.refresh();
    const int slow = f.brightestTick();
    f.scene.advance(0.5 + 1e-6);
    EXPECT_EQ(f.brightestTick(), (slow + 3) % 12);
}

TEST(ProgressIndicator, StopsTickingWhenRemoved)
{
    SpinnerFixture f;
    int evaluations = f.scene.host.evaluationCount();
    f.scene.advance(1.0 + 1e-6);
    EXPECT_EQ(f.scene.host.evaluationCount() - evaluations, 12);
    f.present = false;
    f.scene.refresh();
    evaluations = f.scene.host.evaluationCount();
    f.scene.advance(2.0);
    EXPECT_EQ(f.scene.host.evaluationCount(), evaluations);
}

} // namespace
