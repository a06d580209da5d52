#include "ui/ProgressView.h"

#include "ui/TimelineView.h"
#include "ui/ViewNodes.h"

#include <QPainter>

#include <cmath>
#include <numbers>

namespace lq::ui {

using namespace internal;

namespace {

constexpr int kTicks = 12;
constexpr double kRevolution = 1.0;        // seconds per turn
constexpr double kReducedRevolution = 2.0; // under Reduce Motion
// Proportions of the indicator's side: where a tick starts and how thick it is.
constexpr double kInnerRadius = 0.46 / 2;
constexpr double kTickWidth = 0.09;
// The tick furthest behind the brightest keeps this much of the colour.
constexpr double kFaintest = 0.25;

// The ticks, drawn as one element: `lead` is the brightest, those behind it fade anticlockwise.
class SpinnerElement final : public Element {
public:
    SpinnerElement(std::shared_ptr<const Environment> env, int lead) : Element(std::move(env)), lead_(lead) {}
    double flexibility(Axis, const ProposedSize&) override { return 0; }
    QString accessibilityRole() const override { return QStringLiteral("progressIndicator"); }

protected:
    QSizeF computeSize(const ProposedSize&) override
    {
        const double side = progressIndicatorSize(environment().get<ControlSizeKey>());
        return {side, side};
    }

    void draw(PaintContext& ctx) override
    {
        const QSizeF size = frame().size();
        const double side = std::min(size.width(), size.height());
        if (side <= 0) return;
        QPainter& p = ctx.painter;
        const QPointF center(size.width() / 2, size.height() / 2);
        const double width = side * kTickWidth;
        const double inner = side * kInnerRadius;
        const double outer = side / 2 - width / 2; // the round cap ends at the edge
        const QColor base = Color::secondary().toQColor(environment().colorScheme);
        for (int i = 0; i < kTicks; ++i) {
            const int behind = ((lead_ - i) % kTicks + kTicks) % kTicks;
            QColor c = base;
            c.setAlphaF(float(base.alphaF() * (1 - (1 - kFaintest) * behind / double(kTicks - 1))));
            // Tick 0 points up; the others follow clockwise.
            const double angle = 2 * std::numbers::pi * i / kTicks;
            const QPointF direction(std::sin(angle), -std::cos(angle));
            p.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(center + direction * inner, center + direction * outer);
        }
    }

private:
    int lead_;
};

struct SpinnerNode final : ViewNode {
    int lead = 0;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override
    {
        return std::make_unique<SpinnerElement>(ctx.environment(), lead);
    }
};

struct Spinner {
    View body(ViewContext& ctx) const
    {
        const double step = (ctx.reduceMotion() ? kReducedRevolution : kRevolution) / kTicks;
        return TimelineView(step, false, [step](const TimelineContext& t) {
            auto node = std::make_shared<SpinnerNode>();
            // Every indicator on screen shows the same tick (small slack: ticks land on the step).
            node->lead = int(std::fmod(std::floor(t.time.seconds / step + 1e-6), double(kTicks)));
            return View(std::move(node));
        });
    }
};

} // namespace

double progressIndicatorSize(ControlSize size)
{
    switch (size) {
    case ControlSize::small: return 16;
    case ControlSize::regular: return 32;
    }
    return 32;
}

ProgressView::ProgressView() : View(Spinner{}) {}

View View::controlSize(ControlSize size) const { return environment<ControlSizeKey>(size); }

} // namespace lq::ui
