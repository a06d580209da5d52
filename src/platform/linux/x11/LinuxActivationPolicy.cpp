#include "platform/linux/x11/LinuxActivationPolicy.h"

#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11Properties.h"
#include "platform/linux/x11/X11WindowHints.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

namespace {
// Named before Xlib defines Expose as a macro.
constexpr QEvent::Type kExposeEvent = QEvent::Expose;
} // namespace

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <vector>

namespace lq {

// Catches top-level windows as they are shown (and mapped), so that windows created after the
// policy was set follow it too.
class LinuxActivationPolicy::WindowWatch final : public QObject {
public:
    explicit WindowWatch(const LinuxActivationPolicy& policy) : policy_(policy) {}

    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Show || event->type() == kExposeEvent) {
            if (auto* window = qobject_cast<QWindow*>(object)) policy_.apply(window);
        }
        return false;
    }

private:
    const LinuxActivationPolicy& policy_;
};

LinuxActivationPolicy::LinuxActivationPolicy(ActivationPolicy initial) : policy_(initial)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    display_ = openX11Display(nullptr);
    if (!display_) return;
    watch_ = std::make_unique<WindowWatch>(*this);
    QCoreApplication::instance()->installEventFilter(watch_.get());
}

LinuxActivationPolicy::~LinuxActivationPolicy()
{
    watch_.reset();
    if (display_) closeX11Display(display_);
}

void LinuxActivationPolicy::setActivationPolicy(ActivationPolicy policy)
{
    policy_ = policy;
    for (QWindow* window : QGuiApplication::topLevelWindows()) apply(window);
}

void LinuxActivationPolicy::apply(QWindow* window) const
{
    if (!display_ || window->parent() || !window->handle()) return;
    const Qt::WindowType type = window->type();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::Desktop) return;
    // Panels and notices stay out of the taskbar even while the settings window is listed there.
    if (window->property(x11hints::kAlwaysOutOfTaskbar).toBool()) return;

    const Window id = Window(window->winId());
    const Atom state = XInternAtom(display_, "_NET_WM_STATE", False);
    const Atom skipped[] = {XInternAtom(display_, "_NET_WM_STATE_SKIP_TASKBAR", False),
                            XInternAtom(display_, "_NET_WM_STATE_SKIP_PAGER", False)};
    const bool skip = policy_ != ActivationPolicy::regular;

    std::vector<Atom> atoms = x11props::cardinals(display_, id, state, XA_ATOM);
    const bool has = std::all_of(std::begin(skipped), std::end(skipped),
                                 [&](Atom a) { return std::find(atoms.begin(), atoms.end(), a) != atoms.end(); });
    const bool hasAny = std::any_of(std::begin(skipped), std::end(skipped),
                                    [&](Atom a) { return std::find(atoms.begin(), atoms.end(), a) != atoms.end(); });
    if (skip ? has : !hasAny) return;

    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, id, &attributes)) return;
    if (attributes.map_state == IsUnmapped) {
        // Not managed yet: the window manager reads the property when the window is mapped.
        std::erase_if(atoms, [&](Atom a) { return a == skipped[0] || a == skipped[1]; });
        if (skip) atoms.insert(atoms.end(), std::begin(skipped), std::end(skipped));
        XChangeProperty(display_, id, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(atoms.data()),
                        int(atoms.size()));
    } else {
        // A managed window's state is the window manager's: ask it.
        XEvent message{};
        message.xclient.type = ClientMessage;
        message.xclient.window = id;
        message.xclient.message_type = state;
        message.xclient.format = 32;
        message.xclient.data.l[0] = skip ? 1 : 0; // _NET_WM_STATE_ADD / _REMOVE
        message.xclient.data.l[1] = long(skipped[0]);
        message.xclient.data.l[2] = long(skipped[1]);
        message.xclient.data.l[3] = 1; // from an application
        XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &message);
    }
    XFlush(display_);
}

} // namespace lq
