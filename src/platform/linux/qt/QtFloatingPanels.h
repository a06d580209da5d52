#pragma once
// Floating panels as real Qt top-level windows: frameless, translucent, above other windows, kept
// out of the taskbar and pager and on every desktop (X11), taking no focus when shown. X11 cannot
// give a window the keyboard without deactivating the application in front, so a panel takes the
// focus only when the user presses in it; makeKey() shows it as orderFront() does.
// Without a compositor (`_NET_WM_CM_S<screen>` unowned) translucent pixels would show black: the
// window's bounding shape then follows the panel's visible outline, which is laid on an opaque
// backdrop, and drop shadows (which would be cut away) are not painted. A compositor that
// appears or leaves is followed. While the pointer rests on a panel's
// card and another application has the keyboard, Escape (alone or with Option) is reserved for
// this process and runs through the local key monitors, so it closes that card as it would with
// the panel key. Frames are converted from AppKit space at
// this edge. A press on the panel's background that no view takes drags the panel through the
// window manager; outside the input region (an X11 input shape) presses reach the window behind,
// while the whole window still draws (its shadow included). Keys reach the local monitors as
// the platform's key codes, mapped through the one X11 key table (Super is Command). Left presses
// in any window of the application run through the mouse-down monitors first.
//
// On a Wayland session our windows are X11 windows on Xwayland, and a window manager of the
// compositor's would place them itself: there panels are override-redirect windows at the
// absolute place asked for, on top, that the compositor gives no focus (a utility window); Escape
// is reserved through the compositor's keys (useCompositorKeys) while the pointer rests on a
// card, as the X11 grab does only while an X11 window has the focus. While the pointer rests on
// the card the window says it is a normal one, so the compositor hands it the keyboard at a press
// there (sway does so for an override-redirect window that is not a utility, tooltip, menu…);
// the press then grabs the X keyboard, since the compositor's X window manager turns the X focus
// back to a window it manages. Closing the panel ends the grab, and the compositor gives the
// keyboard back to the window that had it (sway gives it back only then). A press on a panel
// freezes Xwayland's input for us until that grab is taken (a passive button grab), so no key typed
// after the press reaches the X window that has the focus. On sway, which draws override-redirect
// windows over every workspace, a panel shows only while the workspace it appeared on is shown,
// and panels are raised again above an X window the compositor raises (Xwayland finds the window
// under the pointer by X's stacking, not by what the compositor draws).
// On KDE Plasma and GNOME an override-redirect window never gets the compositor's keyboard focus:
// there the panels are windows the compositor manages (ManagedPanelWindows), which take the
// keyboard at a press as on X11, and Escape on a card is KWin's global shortcut while hovered.
// Qt's own Wayland platform offers no input shape and no placement: it is never used here.
// Main thread only. Needs a Qt GUI application.

#include "platform/FloatingPanel.h"
#include "platform/KeyboardEvents.h"
#include "platform/linux/qt/OutlinePixels.h"

#include <QRegion>
#include <QString>

#include <memory>
#include <vector>

class QObject;

namespace lq {

namespace ui {
class ViewHostWindow;
}

class QtFloatingPanels;
class SwayVisibleWorkspaces;

class QtFloatingPanel final : public FloatingPanel {
public:
    QtFloatingPanel(QtFloatingPanels& owner, std::function<ui::View()> root);
    ~QtFloatingPanel() override;

    ui::ViewHost& content() override;
    void setFrame(const QRectF& frame) override;
    QRectF frame() const override;
    void orderFront() override;
    void makeKey() override;
    void orderOut() override;
    bool isVisible() const override;
    bool isKey() const override;
    void setAlpha(double alpha) override;
    double alpha() const override;
    std::optional<Screen> screen() const override;
    void setInputRegion(std::optional<QRectF> localRect) override;
    std::optional<QRectF> inputRegion() const override { return inputRegion_; }
    void setVisibleOutline(std::optional<PanelOutline> outline) override;
    std::optional<PanelOutline> visibleOutline() const override { return outline_; }

    ui::ViewHostWindow& window();
    /// One window that takes the input shape: ours or a window manager's frame around it, with
    /// our window's offset in it.
    struct ShapedWindow {
        unsigned long window = 0;
        int offsetX = 0;
        int offsetY = 0;
    };
    /// The compositor appeared (true) or left: shapes and backdrop follow.
    void compositingChanged(bool compositing);
    /// Xwayland: the server froze its input at a press on this panel; the press's grab is taken
    /// (and logged, taken or not) before the input goes on, so no key typed after the press
    /// reaches the X window that has the focus.
    /// `frozen`: the server held the input since the press (else keys may have gone on already).
    void keyboardAtPress(unsigned long timestamp, bool frozen);
    /// sway: the shown workspaces changed; a panel shows only while its own workspace does.
    void followWorkspace();
    /// Xwayland: the X focus moved (to an X window the compositor focused); a grab held only
    /// for the pointer on the card would keep that window's keys from it, and ends.
    void xFocusChanged();

private:
    class PanelWindow;
    friend class PanelWindow;
    void setTakesFocus(bool takesFocus);
    void applyInputShape();
    void applyBoundingShape();
    void findWindowManagerFrames();
    // Without a compositor the window is cut to its outline: shadows outside it never show. With
    // one, what lies behind shows unblurred, so the glass is drawn nearly opaque.
    void showShadowsWhenComposited();
    /// The visible outline's device pixels, recomputed only when the outline or scale changes.
    const QRegion& outlinePixels();
    /// The user pressed in the panel at server time `timestamp`: it takes the keyboard.
    void takeFocusFromPress(unsigned long timestamp);
    /// sway: unmaps the window while another workspace than the panel's is shown (the panel stays
    /// open), or maps it again.
    void showOnWorkspace(bool shown);
    /// Whether focused fields show their focus: only while the window has the keyboard.
    void showKeyboardFocus(bool isKey);
    bool showsBackdrop() const { return !compositing_ && outline_.has_value(); }
    void windowMoved();
    void windowActivated();
    void windowDeactivated();
    void windowExposed(bool occluded);
    void pointerOnCard(bool on);
    /// Xwayland: takes or gives up the grab held while the pointer rests on the card.
    void holdKeyboardWhileHovered(bool on);
    /// Whether the grab holding the keyboard is only the hover's (no press yet).
    bool heldForHoverOnly() const { return hoverGrabbed_ && !keyboardGrabbed_; }
    /// X11: while the pointer rests on the card, the window manager may give it the keyboard at
    /// the press itself, so keys typed right after the press reach the card however busy we are.
    bool focusedByManagerAtPress() const;
    Qt::WindowFlags flagsTakingFocus(bool takesFocus) const;

    QtFloatingPanels& owner_;
    std::unique_ptr<PanelWindow> window_;
    QRectF frame_;
    std::optional<QRectF> inputRegion_;
    std::optional<PanelOutline> outline_;
    bool compositing_ = true;
    bool occluded_ = true;
    bool pointerOnCard_ = false;
    /// The window that had the keyboard before a press gave it to this panel (0: none to return to).
    unsigned long userWindow_ = 0;
    /// The window that had the keyboard when the pointer came onto the card.
    unsigned long userWindowAtEnter_ = 0;
    /// Xwayland: the panel holds the keyboard through a grab since the user pressed in it.
    bool keyboardGrabbed_ = false;
    /// Xwayland: the grab held while the pointer rests on the card and no X window has the focus,
    /// so that the keys the compositor hands over at a press never find the server without one.
    bool hoverGrabbed_ = false;
    /// sway: the workspace focused when the panel was shown, and whether its window is unmapped
    /// while another workspace is shown (an open panel all the same).
    std::optional<QString> workspace_;
    bool awayOnWorkspace_ = false;
    // The input shape as last sent, and the windows it goes to (found once per mapping).
    std::vector<ShapedWindow> frameChain_;
    bool framesFound_ = false;
    std::optional<std::optional<QRect>> appliedInput_; // absent: none sent yet
    struct OutlineKey {
        QRect pixels;
        double radius = 0;
        friend bool operator==(const OutlineKey&, const OutlineKey&) = default;
    };
    std::optional<OutlineKey> outlineKey_;
    std::optional<std::optional<OutlineKey>> appliedBounding_; // absent: none sent yet
    QRegion outlinePixels_;
    OutlinePixels outlineShapes_;
};

class QtFloatingPanels final : public FloatingPanels {
public:
    QtFloatingPanels();
    ~QtFloatingPanels() override;

    std::unique_ptr<FloatingPanel> createPanel(std::function<ui::View()> root) override;

    /// On a Wayland session: Escape (alone and with Option) is reserved through `keys` (the
    /// compositor's shortcuts) while the pointer rests on a card. `keys` must outlive the panels.
    void useCompositorKeys(KeyboardEvents& keys);

    /// Whether a compositor blends translucent windows on the default screen.
    bool isCompositing() const { return compositing_; }

private:
    friend class QtFloatingPanel;
    class RootWatch;
    class EscapeGrab;
    class CompositorEscape;
    class PressFreeze;
    void setCompositing(bool compositing);
    void pointerOnCard(bool on);
    /// Xwayland: another X window was mapped or restacked.
    void xWindowRestacked(unsigned long window);

    std::unique_ptr<QObject> context_; // screen-list signals
    std::vector<QtFloatingPanel*> panels_; // the live ones, told when the compositor changes
    bool compositing_ = true;
    std::unique_ptr<RootWatch> rootWatch_;
    int cardsUnderPointer_ = 0;
    std::unique_ptr<EscapeGrab> escapeGrab_;
    std::unique_ptr<CompositorEscape> compositorEscape_;
    std::unique_ptr<PressFreeze> pressFreeze_;
    std::unique_ptr<SwayVisibleWorkspaces> workspaces_; // sway only
    /// KDE Plasma and GNOME: the compositor's X window manager manages the panels, which then
    /// take the keyboard as on X11 (ManagedPanelWindows).
    bool managed_ = false;
    /// Xwayland with override-redirect panels (sway and others).
    bool onWayland_ = false;
};

} // namespace lq
