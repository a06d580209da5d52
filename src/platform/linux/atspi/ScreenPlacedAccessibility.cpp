#include "platform/linux/atspi/ScreenPlacedAccessibility.h"

#include "platform/AccessibilityNames.h"

namespace lq {

namespace {

// A toolkit's shadow margin is a few dozen pixels; more means the sizes measure different things.
constexpr double kMaxMargin = 64;

bool isPlaced(QStringView name)
{
    return name == AXAttribute::position || name == AXAttribute::frame;
}

} // namespace

ScreenPlacedAccessibility::ScreenPlacedAccessibility(Accessibility& inner, WindowFrame windowFrame, const Clock& clock)
    : inner_(inner), windowFrame_(std::move(windowFrame)), clock_(clock)
{
}

std::optional<QPointF> ScreenPlacedAccessibility::offsetFor(const AXElement& element)
{
    const auto pid = inner_.processIdentifier(element);
    if (!pid) return std::nullopt;
    {
        std::lock_guard lock(mutex_);
        const auto cached = origins_.find(*pid);
        if (cached != origins_.end() && clock_.now() - cached->second.readAt < kOriginLifetime) return cached->second.offset;
    }
    std::optional<QPointF> offset;
    if (const auto frame = windowFrame_(*pid)) {
        QPointF margin;
        const auto window = inner_.attribute(element, AXAttribute::window).element();
        if (const auto measured = window ? inner_.attribute(*window, AXAttribute::size).size() : std::nullopt) {
            const double x = (measured->width() - frame->width()) / 2, y = (measured->height() - frame->height()) / 2;
            if (x >= 0 && y >= 0 && x <= kMaxMargin && y <= kMaxMargin) margin = QPointF(x, y);
        }
        offset = QPointF(frame->topLeft()) - margin;
    }
    std::lock_guard lock(mutex_);
    origins_[*pid] = Origin{offset, clock_.now()};
    return offset;
}

AXResult ScreenPlacedAccessibility::moved(AXResult result, const std::optional<QPointF>& offset) const
{
    if (!offset) return result;
    if (const auto point = result.point()) return AXValue(*point + *offset);
    if (const auto rect = result.rect()) return AXValue(rect->translated(*offset));
    return result;
}

AXResult ScreenPlacedAccessibility::attribute(const AXElement& element, QStringView name)
{
    AXResult result = inner_.attribute(element, name);
    if (!isPlaced(name) || !result.succeeded()) return result;
    return moved(std::move(result), offsetFor(element));
}

AXResult ScreenPlacedAccessibility::parameterizedAttribute(const AXElement& element, QStringView name, const AXValue& parameter)
{
    AXResult result = inner_.parameterizedAttribute(element, name, parameter);
    if (!result.rect()) return result;
    return moved(std::move(result), offsetFor(element));
}

AXTreeSnapshot ScreenPlacedAccessibility::readTree(const AXElement& root, const AXTreeRequest& request, double timeoutSeconds)
{
    AXTreeSnapshot snapshot = inner_.readTree(root, request, timeoutSeconds);
    // One application per tree: its offset once.
    std::optional<std::optional<QPointF>> offset;
    snapshot.transform([&](const AXElement& element, QStringView name, AXResult& result) {
        if (!isPlaced(name) || !result.succeeded()) return;
        if (!offset) offset = offsetFor(element);
        result = moved(std::move(result), *offset);
    });
    return snapshot;
}

} // namespace lq
