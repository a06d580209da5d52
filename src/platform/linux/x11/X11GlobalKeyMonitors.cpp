#include "platform/linux/x11/X11GlobalKeyMonitors.h"

#include "platform/linux/x11/X11KeyboardEvents.h"

#include <QGuiApplication>

namespace lq {

X11GlobalKeyMonitors::X11GlobalKeyMonitors(X11KeyboardEvents& keyboard, std::function<bool()> ownsKeyboardFocus)
    : keyboard_(keyboard), ownsKeyboardFocus_(std::move(ownsKeyboardFocus))
{
    if (!ownsKeyboardFocus_) ownsKeyboardFocus_ = [] { return QGuiApplication::focusWindow() != nullptr; };
}

X11GlobalKeyMonitors::~X11GlobalKeyMonitors() = default;

Availability X11GlobalKeyMonitors::availability() const { return keyboard_.availability(); }

std::optional<std::uint64_t> X11GlobalKeyMonitors::addGlobalKeyDownMonitor(Handler handler)
{
    if (!availability()) return std::nullopt;
    if (!tap_) {
        // Key-ups too: the release of a grabbing key ends what the grab takes.
        tap_ = keyboard_.createTap(EventTapLocation::session, EventTapOptions::listenOnly,
                                   eventMaskBit(EventType::keyDown) | eventMaskBit(EventType::keyUp),
                                   [this](EventType, const KeyEvent& event) -> std::optional<KeyEvent> {
                                       onKey(event);
                                       return event;
                                   });
        if (!tap_) return std::nullopt;
        grabbingKey_.reset();
    }
    return handlers_.add(std::move(handler));
}

void X11GlobalKeyMonitors::removeMonitor(std::uint64_t token)
{
    handlers_.remove(token);
    if (handlers_.empty()) tap_.reset();
}

void X11GlobalKeyMonitors::onKey(const KeyEvent& event)
{
    if (!event.isKeyDown()) {
        if (grabbingKey_ == event.keyCode) grabbingKey_.reset();
        return;
    }
    if (grabbingKey_) return;
    if (!event.isAutoRepeat && keyboard_.isGrabbed(event.keyCode, event.flags)) {
        grabbingKey_ = event.keyCode;
        return;
    }
    if (ownsKeyboardFocus_()) return;
    handlers_.callAll(event);
}

} // namespace lq
