/*
 * Answers accessibility requests for the simulated applications of a SimDesktop. Attribute reads,
 * parameterized reads and writes all go through message, in three steps. First it checks trust and
 * the target application under the desktop mutex. Then it lets the desktop spend the call's
 * virtual cost with the lock released. Finally it locks again and evaluates the request against
 * the application's state at that moment. Reads of the system-wide element are answered here from
 * the frontmost pid, except the focused element, which is forwarded to that application as a
 * message. Messaging time-outs are kept on each element, or process-wide in an atomic when set on
 * the system-wide element.
 */
#include "platform/sim/SimAccessibility.h"

#include "platform/AccessibilityNames.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimPermissions.h"

#include "base/Main.h"

namespace lq {

SimAccessibility::SimAccessibility(SimDesktop& desktop) : desktop_(desktop) {}

bool SimAccessibility::isProcessTrusted() const
{
    return desktop_.permissions().isGranted(SimPermission::accessibility);
}

bool SimAccessibility::isProcessTrustedWithOptions(bool prompt)
{
    // The check and the prompt happen under one hold of the desktop mutex. The value returned is
    // the trust before any prompt, so a prompt that grants trust only shows up on a later call.
    std::lock_guard lock(desktop_.mutex());
    const bool trusted = desktop_.permissions().isGranted(SimPermission::accessibility);
    if (!trusted && prompt) desktop_.permissions().promptLocked(SimPermission::accessibility);
    return trusted;
}

// The system-wide element belongs to no process: it carries pid 0 and the system-wide node.
AXElement SimAccessibility::systemWideElement() { return AXElement::make(0, AXElement::kSystemWideNode); }

AXElement SimAccessibility::applicationElement(std::int32_t processIdentifier)
{
    return AXElement::make(processIdentifier, AXElement::kApplicationNode);
}

Duration SimAccessibility::timeoutFor(const AXElement& element) const
{
    // Zero means "not set" at every level, so the lookup falls through. For example, element 0 and
    // process-wide 2.5 gives 2.5 s, and both 0 gives the default.
    if (element.messagingTimeout() > 0) return Duration(element.messagingTimeout());
    if (processWideTimeout_.load() > 0) return Duration(processWideTimeout_.load());
    return kDefaultMessagingTimeout;
}

// One message to the element's application: it costs the application's answer time (or the
// time-out) outside the lock, then is answered from the application's state at that moment.
template<typename Evaluate>
AXResult SimAccessibility::message(const AXElement& element, QStringView name, Evaluate evaluate)
{
    // A synchronous message from the main thread would freeze the interface in front of a slow
    // application; it is flagged even when this one happens to answer at once.
    if (Main::isCurrent()) ++mainThreadCalls_;
    // A null element is rejected before trust is checked, so it reports illegalArgument even
    // without trust.
    if (element.isNull()) return AXError::illegalArgument;
    if (!isProcessTrusted()) return AXError::apiDisabled;
    SimApplication::CallCost cost;
    {
        std::lock_guard lock(desktop_.mutex());
        auto* app = desktop_.applicationLocked(element.ownerPid());
        if (!app) return AXError::cannotComplete;
        if (!app->isRunningLocked()) return AXError::invalidUIElement;
        if (app->isOutsideAccessibilityLocked()) return AXError::notImplemented;
        // Counts the call and fixes its cost: the latency when the application answers, or the
        // whole time-out when it is hung or too slow.
        cost = app->beginCallLocked(timeoutFor(element), element.node(), name);
    }
    // The cost is spent without the lock, so other threads and scheduled work can run while this
    // thread waits.
    desktop_.spend(cost.time);
    std::lock_guard lock(desktop_.mutex());
    // The application is looked up and checked again because it may have quit during the wait.
    auto* app = desktop_.applicationLocked(element.ownerPid());
    if (!app->isRunningLocked()) return AXError::invalidUIElement;
    // A call that timed out has already cost its time-out before it fails here.
    if (!cost.answers) return AXError::cannotComplete;
    AXResult result = evaluate(*app);
    // A quit scheduled by quitAfterCalls happens after the answer is produced, so the quitting
    // call itself still succeeds.
    if (app->shouldQuitAfterCallLocked()) desktop_.terminate(app->pid());
    return result;
}

AXResult SimAccessibility::readSystemWide(QStringView name)
{
    // System-wide reads never pass through message, so trust is checked here.
    if (!isProcessTrusted()) return AXError::apiDisabled;
    std::optional<std::int32_t> front;
    {
        std::lock_guard lock(desktop_.mutex());
        // Only the pid is read under the lock. The focused-element read below goes through
        // message, which takes the lock itself.
        front = desktop_.frontmostPidLocked();
    }
    if (name == AXAttribute::focusedApplication) {
        if (!front) return AXError::noValue;
        return AXValue(applicationElement(*front));
    }
    if (name == AXAttribute::focusedUIElement) {
        if (!front) return AXError::noValue;
        // Forwarded as a real message to the frontmost application, so it costs that application's
        // latency and can time out.
        return attribute(applicationElement(*front), AXAttribute::focusedUIElement);
    }
    if (name == AXAttribute::role) return AXValue(AXRole::systemWide);
    return AXError::attributeUnsupported;
}

AXResult SimAccessibility::attribute(const AXElement& element, QStringView name)
{
    if (element.isSystemWide()) return readSystemWide(name);
    return message(element, name, [&](SimApplication& app) { return app.readLocked(element.node(), name); });
}

AXResult SimAccessibility::parameterizedAttribute(const AXElement& element, QStringView name, const AXValue& parameter)
{
    if (element.isSystemWide()) return AXError::parameterizedAttributeUnsupported;
    return message(element, name,
                   [&](SimApplication& app) { return app.readParameterizedLocked(element.node(), name, parameter); });
}

AXError SimAccessibility::setAttribute(const AXElement& element, QStringView name, const AXValue& value)
{
    if (element.isSystemWide()) return AXError::attributeUnsupported;
    AXError error = AXError::success;
    // The write's own error is captured on the side because message only carries an AXResult. The
    // placeholder boolean just marks that the message got through.
    AXResult result = message(element, name, [&](SimApplication& app) -> AXResult {
        error = app.writeLocked(element.node(), name, value);
        return AXValue::boolean(true);
    });
    // A failed message (trust, unknown or quit application, time-out) takes precedence; otherwise
    // the write's own error is returned.
    return result.succeeded() ? error : result.error();
}

AXError SimAccessibility::setMessagingTimeout(const AXElement& element, double seconds)
{
    // Written as !(seconds >= 0) so that NaN is rejected along with negative values.
    if (element.isNull() || !(seconds >= 0)) return AXError::illegalArgument;
    // A time-out set on the system-wide element applies process-wide; any other element stores its
    // own.
    if (element.isSystemWide()) processWideTimeout_.store(seconds);
    else element.storeMessagingTimeout(seconds);
    return AXError::success;
}

std::optional<std::int32_t> SimAccessibility::processIdentifier(const AXElement& element)
{
    // Null and system-wide elements have no owning process.
    if (element.isNull() || element.isSystemWide()) return std::nullopt;
    return element.ownerPid();
}

} // namespace lq
