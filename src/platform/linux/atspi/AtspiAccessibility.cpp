/*
 * Serves accessibility requests for other applications over AT-SPI. Each call first passes the
 * same guards: a null element, the system-wide element, or no bus connection. It then builds a
 * Reader bounded by a time-out, resolves the element's handle to an AT-SPI object through the
 * shared Bus, and hands the read, write or tree walk to that object. Points and rectangles for
 * position, frame and range bounds are moved by the reader's pane shift before they are returned.
 */
#include "platform/linux/atspi/AtspiAccessibility.h"

#include "platform/AccessibilityNames.h"
#include "platform/linux/atspi/AtspiBus.h"
#include "platform/linux/atspi/AtspiReader.h"
#include "platform/linux/atspi/AtspiTreeReader.h"

namespace lq {

using atspi::Reader;
using atspi::resolve;
using atspi::TreeReader;

namespace {

/// A place `obj`'s application reported, moved to where it is drawn.
AXResult placedInPane(Reader& reader, const atspi::Obj& obj, AXResult result)
{
    const auto point = result.point();
    const auto rect = result.rect();
    // Errors and values that are neither a point nor a rect pass through unchanged.
    if (!point && !rect) return result;
    const QPoint shift = reader.paneShift(obj);
    if (shift.isNull()) return result;
    // With a shift of (10,-5), a point (100,200) becomes (110,195); a rect moves its origin the
    // same way and keeps its size.
    if (point) return AXValue(*point + shift);
    return AXValue(rect->translated(shift));
}

} // namespace

AtspiAccessibility::AtspiAccessibility(std::size_t elementCapacity, std::function<bool()> switchedOnProbe,
                                       FrontWindowProbe frontWindow)
    : bus_(std::make_unique<Bus>(elementCapacity, std::move(frontWindow))), switchedOnProbe_(std::move(switchedOnProbe))
{
}

std::size_t AtspiAccessibility::elementTableSize() const { return bus_->tableSize(); }

AtspiAccessibility::~AtspiAccessibility() = default;

// connection() blocks on its first call until the start-up connect has finished.
bool AtspiAccessibility::isProcessTrusted() const { return bus_->connection() != nullptr && switchedOn(); }

bool AtspiAccessibility::switchedOn() const
{
    // Asked of the session bus at most once per interval: the permission is read on every
    // status refresh, and the switch changes rarely.
    std::lock_guard lock(switchLock_);
    const auto now = std::chrono::steady_clock::now();
    // The first call always probes. Later calls reuse the answer until 2 s have passed, and a
    // missing probe counts as switched on.
    if (!switchCheckedAt_ || now - *switchCheckedAt_ >= kSwitchCheckInterval) {
        switchOn_ = !switchedOnProbe_ || switchedOnProbe_();
        switchCheckedAt_ = now;
    }
    return switchOn_;
}

// The prompt flag is ignored, so the answer is always the same as isProcessTrusted.
bool AtspiAccessibility::isProcessTrustedWithOptions(bool) { return isProcessTrusted(); }

AXElement AtspiAccessibility::systemWideElement() { return AXElement::make(0, AXElement::kSystemWideNode); }

AXElement AtspiAccessibility::applicationElement(std::int32_t processIdentifier)
{
    return AXElement::make(processIdentifier, AXElement::kApplicationNode);
}

double AtspiAccessibility::timeoutFor(const AXElement& element) const
{
    // The element's own time-out wins, then the process-wide one, then the default. Zero at either
    // level means unset.
    if (element.messagingTimeout() > 0) return element.messagingTimeout();
    if (processWideTimeout_.load() > 0) return processWideTimeout_.load();
    return kDefaultMessagingTimeout.count();
}

AXResult AtspiAccessibility::attribute(const AXElement& element, QStringView name)
{
    if (element.isNull()) return AXError::illegalArgument;
    if (!bus_->connection()) return AXError::apiDisabled;
    Reader reader(*bus_, timeoutFor(element));
    // The system-wide element has no AT-SPI object to resolve, so it is read directly and never
    // shifted.
    if (element.isSystemWide()) return reader.readSystemWide(name);
    // reason is returned when resolve yields no object; invalidUIElement stands unless resolve
    // sets something else.
    AXError reason = AXError::invalidUIElement;
    const auto obj = resolve(*bus_, reader, element, reason);
    if (!obj) return reason;
    AXResult result = reader.read(*obj, name);
    // Only position and frame are moved into the pane; every other attribute is returned as read.
    if (name == AXAttribute::position || name == AXAttribute::frame) return placedInPane(reader, *obj, std::move(result));
    return result;
}

AXResult AtspiAccessibility::parameterizedAttribute(const AXElement& element, QStringView name,
                                                    const AXValue& parameter)
{
    if (element.isNull()) return AXError::illegalArgument;
    // This check comes before the connection check, so the system-wide element reports unsupported
    // even with no bus.
    if (element.isSystemWide()) return AXError::parameterizedAttributeUnsupported;
    if (!bus_->connection()) return AXError::apiDisabled;
    Reader reader(*bus_, timeoutFor(element));
    AXError reason = AXError::invalidUIElement;
    const auto obj = resolve(*bus_, reader, element, reason);
    if (!obj) return reason;
    AXResult result = reader.readParameterized(*obj, name, parameter);
    if (name == AXParameterizedAttribute::boundsForRange) return placedInPane(reader, *obj, std::move(result));
    return result;
}

AXError AtspiAccessibility::setAttribute(const AXElement& element, QStringView name, const AXValue& value)
{
    if (element.isNull()) return AXError::illegalArgument;
    if (element.isSystemWide()) return AXError::attributeUnsupported;
    if (!bus_->connection()) return AXError::apiDisabled;
    Reader reader(*bus_, timeoutFor(element));
    AXError reason = AXError::invalidUIElement;
    const auto obj = resolve(*bus_, reader, element, reason);
    if (!obj) return reason;
    return reader.write(*obj, name, value);
}

AXError AtspiAccessibility::setMessagingTimeout(const AXElement& element, double seconds)
{
    // !(seconds >= 0) also rejects NaN. Zero is accepted and, through timeoutFor, falls back to
    // the next level.
    if (element.isNull() || !(seconds >= 0)) return AXError::illegalArgument;
    // On the system-wide element it sets the process-wide time-out, which every element without
    // its own uses.
    if (element.isSystemWide()) processWideTimeout_.store(seconds);
    else element.storeMessagingTimeout(seconds);
    return AXError::success;
}

std::optional<std::int32_t> AtspiAccessibility::processIdentifier(const AXElement& element)
{
    // Answered from the handle alone, with no bus traffic.
    if (element.isNull() || element.isSystemWide()) return std::nullopt;
    return element.ownerPid();
}

AXTreeSnapshot AtspiAccessibility::readTree(const AXElement& root, const AXTreeRequest& request, double timeoutSeconds)
{
    // Any unusable input, including a zero or NaN time-out, yields an empty snapshot rather than
    // an error.
    if (root.isNull() || root.isSystemWide() || !bus_->connection() || !(timeoutSeconds > 0)) return {};
    Reader reader(*bus_, timeoutSeconds);
    AXError reason = AXError::invalidUIElement;
    const auto obj = resolve(*bus_, reader, root, reason);
    if (!obj) return {};
    // The walk gets both the overall time-out and the root's per-message time-out.
    return TreeReader(*bus_, request, timeoutSeconds, timeoutFor(root)).read(*obj);
}

} // namespace lq
