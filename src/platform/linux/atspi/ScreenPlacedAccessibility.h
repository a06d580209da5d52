#pragma once
// Accessibility whose positions are the screen's pixels, whatever the application reports. Every
// read goes to the wrapped AT-SPI accessibility; positions, frames and text bounds come back
// placed by the application's window as the window system shows it:
//
// - windowRelative (native Wayland applications): positions are relative to the application's
//   own window (it does not know where the compositor put it); they are moved by the window's
//   frame on screen (sway's tree), less the margin a toolkit drawing its own decorations keeps
//   around it for shadows: half of what the application's window element measures beyond it; a
//   frame larger than the window element holds the compositor's decorations (a border each side
//   as wide as below, the rest a title bar on top). Where the compositor tells no program where
//   the window is (GNOME), its positions are withheld: they would point anywhere on the screen.
// - scaledScreen (X11): positions are the screen's, but a toolkit drawing at a scale (GTK with
//   GDK_SCALE=2 on a high-density screen) reports them in its own, larger pixels. The window's
//   frame on screen over the size its window element reports gives that scale; positions are
//   multiplied by it. Sizes that do not agree on one scale leave positions as they are. A
//   toolkit that places its elements within its window there too (GTK 4: its window element
//   stands at the screen's corner while the window manager shows it elsewhere) is moved by the
//   window's frame as a native Wayland window is.
//
// An application's placement is read at most once per its lifetime (`kWindowLifetime` for
// windows that move, `kScaleLifetime` for a scale). Any thread.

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
    enum class Positions { windowRelative, scaledScreen };
    /// What the window system tells of a process's window.
    struct WindowPlace {
        /// Its frame on screen; none for a process whose positions are right already (on
        /// Wayland: an X11 application).
        std::optional<QRect> frame;
        /// A native window whose place the compositor keeps to itself.
        bool unknown = false;
        /// The frame is the application's own surface as the compositor measures it (KWin's):
        /// its positions start at its corner, with no decorations or shadows to infer.
        bool surface = false;

        WindowPlace(std::optional<QRect> onScreen = std::nullopt) : frame(onScreen) {}
        static WindowPlace ofSurface(const QRect& onScreen)
        {
            WindowPlace place(onScreen);
            place.surface = true;
            return place;
        }
        static WindowPlace unplaced()
        {
            WindowPlace place;
            place.unknown = true;
            return place;
        }
    };
    /// The place of the process's window titled so (else its front one).
    using WindowFrame = std::function<WindowPlace(std::int32_t processIdentifier, const QString& title)>;
    static constexpr Duration kWindowLifetime{0.5};
    static constexpr Duration kScaleLifetime{30.0};

    /// `inner` and `clock` must outlive this object.
    ScreenPlacedAccessibility(Accessibility& inner, Positions positions, WindowFrame windowFrame, const Clock& clock);

    /// The scale at which a window frame measured `reported` by its toolkit shows as `onScreen`:
    /// a quarter step from 1.25 to 4 on which both sides agree, else 1.
    static double scaleOf(const QSizeF& onScreen, const QSizeF& reported);
    /// Where the window's own origin lies from its frame's corner, given the size its window
    /// element reports: out by the shadow margin, in by the decorations, else at the corner.
    static QPointF contentOffset(const QSizeF& frame, const std::optional<QSizeF>& reported);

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
    /// Reported position p shows at p * scale + offset.
    struct Placement {
        QPointF offset;
        double scale = 1;
        /// Positions mean nothing on the screen: none is given.
        bool withheld = false;
        /// The window on screen: a text range placed wholly outside it was measured against
        /// something else, and is not given.
        std::optional<QRectF> window;
    };
    /// How the element's positions map onto the screen's; none when they are right.
    std::optional<Placement> placementFor(const AXElement& element);
    std::optional<Placement> measure(const AXElement& element, std::int32_t processIdentifier);
    /// The window the element's places are measured by. Window-relative places are the
    /// application's focused window's: the compositor gives that window's frame, and it is a few
    /// asks away where the element's own window is two asks per level above it (a paragraph of a
    /// web page sits twenty levels down; at a busy desktop's pace that walk alone took 0.6 s of a
    /// press's 0.8 s read). The element's own window where the application names none.
    std::optional<AXElement> windowOf(const AXElement& element, std::int32_t processIdentifier);
    /// `result` placed on the screen; `textRange` for the bounds of a range of text.
    static AXResult placed(AXResult result, const std::optional<Placement>& placement, bool textRange = false);

    Accessibility& inner_;
    Positions positions_;
    WindowFrame windowFrame_;
    const Clock& clock_;
    struct Measured {
        std::optional<Placement> placement;
        Instant readAt;
    };
    std::mutex mutex_;
    std::map<std::int32_t, Measured> placements_;
};

} // namespace lq
