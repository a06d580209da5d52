#pragma once
// What a Wayland session gives in place of the X server's view of the desktop, chosen per
// compositor (the X11 facilities then see only Xwayland's windows):
//
// | facility            | wlroots (sway)                      | KDE Plasma                        | GNOME and others                |
// |---------------------|-------------------------------------|-----------------------------------|---------------------------------|
// | clipboard, PRIMARY  | wlr data-control                    | wlr data-control                  | X11 selections through Xwayland |
// | copy and paste keys | virtual keyboard                    | KWin fake input                   | none                            |
// | windows, front app  | foreign-toplevel (+ sway IPC)       | plasma window management          | none                            |
// | window pictures     | screencopy of the window's region   | KWin ScreenShot2 (D-Bus)          | none                            |
//
// What a compositor does not offer reports itself unavailable with its reason. One client, one
// dispatch thread, for all of them.

#include "platform/KeyboardEvents.h"
#include "platform/Pasteboard.h"
#include "platform/ScreenCapture.h"
#include "platform/WindowList.h"
#include "platform/linux/common/WaylandSession.h"
#include "platform/Workspace.h"

#include <QString>

#include <functional>
#include <memory>

namespace lq {

class LinuxWorkspace;
class SwayTreeCache;
class WaylandClient;
class WaylandWindowSource;
class WaylandKeySender;

class WaylandDesktop {
public:
    enum class Session { x11, wlroots, kde, gnome };

    /// The facilities' choice for a session: sway's, KDE's and GNOME's as named; another
    /// compositor by the protocols it offers (`offers`, none: asked of the compositor): wlroots
    /// with wlr data-control or foreign-toplevel, KDE with its window management or fake input,
    /// GNOME's choices otherwise.
    static Session sessionOf(const WaylandSession& session, const std::function<bool(const char*)>& offers = {});

    /// Connects to the session's compositor. `x11Keys` keeps the taps and grabs; `identify`
    /// names a process's application for the window pictures; `swayTree` (on sway) serves sway's
    /// tree to the window list and outlives this object; `xwaylandSelections`, the X server's
    /// selections, times an X client's PRIMARY and outlives this object too.
    WaylandDesktop(Session session, LinuxWorkspace& x11Workspace, KeyboardEvents& x11Keys,
                   std::function<std::optional<QString>(std::int32_t)> identify, SwayTreeCache* swayTree = nullptr,
                   const Pasteboard* xwaylandSelections = nullptr);
    ~WaylandDesktop();

    Session session() const { return session_; }
    /// The facilities replacing the X11 ones; null where the X11 one stays.
    Pasteboard* pasteboard() const { return pasteboard_.get(); }
    KeyboardEvents* keyboardEvents() const { return keyboardEvents_.get(); }
    WindowList* windowList() const { return windowList_.get(); }
    ScreenCapture* screenCapture() const { return screenCapture_.get(); }
    Workspace* workspace() const { return workspace_.get(); }
    /// The front window, on the client's dispatch thread (for the pasteboard's PRIMARY owner).
    const WaylandWindowSource* windowSource() const { return windows_.get(); }

private:
    Session session_;
    std::unique_ptr<WaylandClient> client_;
    std::unique_ptr<WaylandWindowSource> windows_;
    std::unique_ptr<WaylandKeySender> keys_;
    std::unique_ptr<Pasteboard> pasteboard_;
    std::unique_ptr<KeyboardEvents> keyboardEvents_;
    std::unique_ptr<WindowList> windowList_;
    std::unique_ptr<ScreenCapture> screenCapture_;
    std::unique_ptr<Workspace> workspace_;
};

} // namespace lq
