#pragma once
// The window list of an X11 desktop as its window manager publishes it (EWMH): the managed
// windows front to back (_NET_CLIENT_LIST_STACKING reversed), each as a window-list entry:
// its id, owner process (_NET_WM_PID) and executable name, title (_NET_WM_NAME, else WM_NAME),
// bounds in root coordinates including the frame the manager draws (_NET_FRAME_EXTENTS), opacity,
// and a layer from its type and state (desktop far below, docks and keep-above windows above
// ordinary ones), and the application the window names by its WM_CLASS where a namer is given.
// Minimised windows and windows of other workspaces are not on screen.
// Callable from any thread: one display connection behind a mutex.

#include "platform/WindowList.h"
#include "platform/linux/common/DesktopEntryIndex.h"

#include <QRect>

#include <mutex>

typedef struct _XDisplay Display;

namespace lq {

class EwmhWindowList final : public WindowList {
public:
    /// Connects to the display named by $DISPLAY; without one the list is unavailable (none).
    /// `nameApplication` names each window's own application (none: its owner's stands).
    explicit EwmhWindowList(WindowApplicationNamer nameApplication = {});
    ~EwmhWindowList() override;

    std::optional<QVariantList> copyWindowInfo(std::uint32_t options, std::uint32_t relativeToWindow = 0) const override;

    /// The frame on screen (bounds as above) of the process's window on screen titled so, else of
    /// its front one; none when it shows no window.
    std::optional<QRect> frameOf(std::int32_t processIdentifier, const QString& title) const;

    /// The window that has the focus (_NET_ACTIVE_WINDOW): its owner process, title and frame
    /// (bounds as above); none when no window has it or its owner is unknown.
    struct ActiveWindow {
        std::int32_t processIdentifier = 0;
        QString title;
        QRect frame;
    };
    std::optional<ActiveWindow> activeWindow() const;

    /// The layers given to window types, in the window server's levels.
    static constexpr int kDesktopLayer = -2147483623;
    static constexpr int kNormalLayer = 0;
    static constexpr int kAboveLayer = 3;
    static constexpr int kDockLayer = 20;

private:
    mutable std::mutex mutex_;
    Display* display_ = nullptr;
    const WindowApplicationNamer nameApplication_;
};

} // namespace lq
