#pragma once
// Accessibility on a Wayland session, where a native Wayland application reports its elements'
// positions relative to its own window (it does not know where the compositor put it). Every
// read goes to the wrapped AT-SPI accessibility; positions, frames and text bounds of elements
// whose application has a native window the compositor tells us of come back moved by that
// window's place on the screen, so they are screen coordinates as for X11 applications.
//
// The window's place is its frame on screen (sway's tree), less the margin a toolkit drawing its
// own decorations keeps around it for shadows: half of what the application's window element
// measures beyond the frame. A window's place is read at most once every `kOriginLifetime` per
// application. Any thread.

#include "base/Clock.h"
#include "platform/Accessibility.h"

#include <QRect>

#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace lq {

class ScreenPlacedAccessibility final : public Accessibility {
public:
    /// The frame on screen of a process's native Wayland window (its focused one first); none
    /// for an application without one (an X11 application, whose positions are right already).
    using WindowFrame = std::function<std::optional<QRect>(std::int32_t processIdentifier)>;
    static constexpr Duration kOriginLifetime{0.5};

    /// `inner` and `clock` must outlive this object.
    ScreenPlacedAccessibility(Accessibility& inner, WindowFrame windowFrame, const Clock& clock);

    bool isProcessTrusted() const override { return inner_.isProcessTrusted(); }
    bool isProcessTrustedWithOptions(bool prompt) override { return inner_.isProcessTrustedWithOptions(prompt); }
    AXElement systemWideElement() override { return inner_.systemWideElement(); }
    AXElement applicationElement(std::int32_t processIdentifier) override { return inner_.applicationElement(processIdentifier); }
    AXResult attribute(const AXElement& element, QStringView name) override;
    AXResult parameterizedAttribute(const AXElement& element, QStringView name, const AXValue& parameter) override;
    AXError setAttribute(const AXElement& element, QStringView name, const AXValue& value) override
    {
        return inner_.setAttribute(element, name, value);
    }
    AXError setMessagingTimeout(const AXElement& element, double seconds) override
    {
        return inner_.setMessagingTimeout(element, seconds);
    }
    std::optional<std::int32_t> processIdentifier(const AXElement& element) override { return inner_.processIdentifier(element); }
    AXTreeSnapshot readTree(const AXElement& root, const AXTreeRequest& request, double timeoutSeconds) override;

private:
    /// How far the element's positions are from the screen's; none when they are right.
    std::optional<QPointF> offsetFor(const AXElement& element);
    AXResult moved(AXResult result, const std::optional<QPointF>& offset) const;

    Accessibility& inner_;
    WindowFrame windowFrame_;
    const Clock& clock_;
    struct Origin {
        std::optional<QPointF> offset;
        Instant readAt;
    };
    std::mutex mutex_;
    std::map<std::int32_t, Origin> origins_;
};

} // namespace lq
