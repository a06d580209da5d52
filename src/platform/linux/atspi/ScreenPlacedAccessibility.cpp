#include "platform/linux/atspi/ScreenPlacedAccessibility.h"

#include "platform/AccessibilityNames.h"

#include <cmath>

namespace lq {

namespace {

// A toolkit's shadow margin is a few dozen pixels; more means the sizes measure different things.
constexpr double kMaxMargin = 64;
// How far the two sides' scales, and a scale from its quarter step, may differ (window
// decorations and rounding).
constexpr double kScaleTolerance = 0.08;

bool isPlaced(QStringView name)
{
    return name == AXAttribute::position || name == AXAttribute::frame || name == AXAttribute::size;
}

} // namespace

ScreenPlacedAccessibility::ScreenPlacedAccessibility(Accessibility& inner, Positions positions, WindowFrame windowFrame,
                                                     const Clock& clock)
    : inner_(inner), positions_(positions), windowFrame_(std::move(windowFrame)), clock_(clock)
{
}

double ScreenPlacedAccessibility::scaleOf(const QSizeF& onScreen, const QSizeF& reported)
{
    if (reported.width() <= 0 || reported.height() <= 0 || onScreen.isEmpty()) return 1;
    const double across = onScreen.width() / reported.width(), down = onScreen.height() / reported.height();
    if (std::abs(across - down) > kScaleTolerance * across) return 1;
    const double step = std::round((across + down) * 2) / 4;
    if (step < 1.25 || step > 4 || std::abs(across - step) > kScaleTolerance * step) return 1;
    return step;
}

std::optional<ScreenPlacedAccessibility::Placement> ScreenPlacedAccessibility::placementFor(const AXElement& element)
{
    const auto pid = inner_.processIdentifier(element);
    // A window-relative place of a window no one can name would be shown as a screen position.
    if (!pid) return positions_ == Positions::windowRelative ? std::optional(Placement{{}, 1, true, std::nullopt}) : std::nullopt;
    const Duration lifetime = positions_ == Positions::windowRelative ? kWindowLifetime : kScaleLifetime;
    {
        std::lock_guard lock(mutex_);
        const auto cached = placements_.find(*pid);
        if (cached != placements_.end() && clock_.now() - cached->second.readAt < lifetime) return cached->second.placement;
    }
    const std::optional<Placement> placement = measure(element, *pid);
    std::lock_guard lock(mutex_);
    placements_[*pid] = Measured{placement, clock_.now()};
    return placement;
}

std::optional<ScreenPlacedAccessibility::Placement> ScreenPlacedAccessibility::measure(const AXElement& element,
                                                                                       std::int32_t pid)
{
    const auto window = windowOf(element, pid);
    const QString title = window ? inner_.attribute(*window, AXAttribute::title).string().value_or(QString()) : QString();
    const WindowPlace place = windowFrame_(pid, title);
    if (place.unknown) return Placement{{}, 1, true, std::nullopt};
    const auto& frame = place.frame;
    if (!frame) return std::nullopt;
    if (place.surface) return Placement{QPointF(frame->topLeft()), 1, false, QRectF(*frame)};
    const auto reported = window ? inner_.attribute(*window, AXAttribute::size).size() : std::nullopt;
    if (positions_ == Positions::scaledScreen) {
        // GTK 4 places its elements within its window on X11 too: its window element stands at
        // the screen's corner while the window manager shows the window elsewhere.
        const auto origin = window ? inner_.attribute(*window, AXAttribute::position).point() : std::nullopt;
        if (origin && origin->isNull() && frame->topLeft().manhattanLength() > kMaxMargin)
            return Placement{QPointF(frame->topLeft()) + contentOffset(QSizeF(frame->size()), reported), 1, false, std::nullopt};
        const double scale = reported ? scaleOf(QSizeF(frame->size()), *reported) : 1;
        if (scale == 1) return std::nullopt;
        return Placement{QPointF(), scale, false, std::nullopt};
    }
    return Placement{QPointF(frame->topLeft()) + contentOffset(QSizeF(frame->size()), reported), 1, false, QRectF(*frame)};
}

std::optional<AXElement> ScreenPlacedAccessibility::windowOf(const AXElement& element, std::int32_t pid)
{
    if (positions_ == Positions::windowRelative)
        if (auto focused = inner_.attribute(inner_.applicationElement(pid), AXAttribute::focusedWindow).element()) return focused;
    return inner_.attribute(element, AXAttribute::window).element();
}

QPointF ScreenPlacedAccessibility::contentOffset(const QSizeF& frame, const std::optional<QSizeF>& reported)
{
    if (!reported) return {};
    const double x = (reported->width() - frame.width()) / 2, y = (reported->height() - frame.height()) / 2;
    // The toolkit's shadow around the frame.
    if (x >= 0 && y >= 0 && x <= kMaxMargin && y <= kMaxMargin) return {-x, -y};
    // The compositor's decorations: a border each side, as wide below, a title bar above.
    const double border = -x, title = -2 * y - border;
    if (border >= 0 && title >= 0 && border <= kMaxMargin && title <= kMaxMargin) return {border, title};
    return {};
}

AXResult ScreenPlacedAccessibility::placed(AXResult result, const std::optional<Placement>& placement, bool textRange)
{
    if (!placement) return result;
    if (placement->withheld) return result.size() ? result : AXResult(AXError::noValue);
    const auto place = [&](QPointF point) { return point * placement->scale + placement->offset; };
    if (const auto point = result.point()) return AXValue(place(*point));
    if (const auto rect = result.rect()) {
        const QRectF onScreen(place(rect->topLeft()), rect->size() * placement->scale);
        // Text that would stand nowhere on its window (an application measuring from another
        // corner than its surface's) points at the wrong place: the card then goes by the window.
        const QRectF reach = onScreen.adjusted(0, 0, 1, 1);
        if (textRange && placement->window && !placement->window->intersects(reach)) return AXResult(AXError::noValue);
        return AXValue(onScreen);
    }
    if (const auto size = result.size()) return AXValue(*size * placement->scale);
    return result;
}

AXResult ScreenPlacedAccessibility::attribute(const AXElement& element, QStringView name)
{
    AXResult result = inner_.attribute(element, name);
    if (!isPlaced(name) || !result.succeeded()) return result;
    return placed(std::move(result), placementFor(element));
}

AXResult ScreenPlacedAccessibility::parameterizedAttribute(const AXElement& element, QStringView name, const AXValue& parameter)
{
    AXResult result = inner_.parameterizedAttribute(element, name, parameter);
    const auto bounds = result.rect();
    if (!bounds) return result;
    // Konsole measures a range from its terminal view's corner, not from its window's as its view
    // is: bounds outside the element holding them that lie in it once moved by its corner are so.
    if (positions_ == Positions::windowRelative && name == AXParameterizedAttribute::boundsForRange)
        if (const auto frame = inner_.attribute(element, AXAttribute::frame).rect(); frame && !frame->isEmpty()) {
            const QPointF middle = bounds->center();
            if (!frame->contains(middle) && frame->contains(middle + frame->topLeft()))
                result = AXValue(bounds->translated(frame->topLeft()));
        }
    return placed(std::move(result), placementFor(element), true);
}

AXTreeSnapshot ScreenPlacedAccessibility::readTree(const AXElement& root, const AXTreeRequest& request, double timeoutSeconds)
{
    AXTreeSnapshot snapshot = inner_.readTree(root, request, timeoutSeconds);
    // One application per tree: its placement once.
    std::optional<std::optional<Placement>> placement;
    snapshot.transform([&](const AXElement& element, QStringView name, AXResult& result) {
        if (!isPlaced(name) || !result.succeeded()) return;
        if (!placement) placement = placementFor(element);
        result = placed(std::move(result), *placement);
    });
    return snapshot;
}

} // namespace lq
