/*
 * Reads the EWMH window list of an X11 display into window-list entries and answers questions
 * about frames and focus. copyWindowInfo and activeWindow take the mutex before they use the
 * single display connection. They read the root window's properties first and then each window's,
 * with X errors suppressed, so a window that vanished drops out instead of failing the call.
 * Frames all come from outerFrame, so entries, frameOf and activeWindow agree on bounds.
 */
#include "platform/linux/x11/EwmhWindowList.h"

#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11Properties.h"

#include <QFile>
#include <QVariantMap>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <vector>

namespace lq {
namespace {

using x11props::atom;
using x11props::cardinals;
using x11props::text;

// Reads the kernel's short process name; it is empty when the process is gone or the file cannot
// be read.
QString executableName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(comm.readAll()).trimmed();
}

/// Where `window` stands on the screen with the frame the manager draws around it.
QRect outerFrame(Display* d, Window window, const XWindowAttributes& attributes)
{
    int x = 0;
    int y = 0;
    Window child = 0;
    // The client's origin in root coordinates is widened by the manager's left, right, top and
    // bottom extents; without exactly four extents the frame is the client area alone. Example: a
    // client at (100,50) of 640×480 with extents 2,2,24,2 gives (98,26) and 644×506.
    XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    const auto extents = cardinals(d, window, atom(d, "_NET_FRAME_EXTENTS"), XA_CARDINAL);
    const int left = extents.size() == 4 ? int(extents[0]) : 0;
    const int right = extents.size() == 4 ? int(extents[1]) : 0;
    const int top = extents.size() == 4 ? int(extents[2]) : 0;
    const int bottom = extents.size() == 4 ? int(extents[3]) : 0;
    return QRect(x - left, y - top, attributes.width + left + right, attributes.height + top + bottom);
}

QString windowTitle(Display* d, Window window)
{
    // Prefers the UTF-8 title and falls back to the legacy WM_NAME string only when that title is
    // empty or absent.
    QString name = text(d, window, atom(d, "_NET_WM_NAME"), atom(d, "UTF8_STRING"));
    if (name.isEmpty()) name = text(d, window, XA_WM_NAME, XA_STRING);
    return name;
}

} // namespace

EwmhWindowList::EwmhWindowList(WindowApplicationNamer nameApplication) : nameApplication_(std::move(nameApplication))
{
    // Without $DISPLAY no connection is tried and display_ stays null, so copyWindowInfo and
    // activeWindow return none.
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) display_ = openX11Display(nullptr);
}

EwmhWindowList::~EwmhWindowList()
{
    if (display_) closeX11Display(display_);
}

std::optional<QVariantList> EwmhWindowList::copyWindowInfo(std::uint32_t options, std::uint32_t) const
{
    std::lock_guard lock(mutex_);
    if (!display_) return std::nullopt;
    Display* d = display_;
    const Window root = DefaultRootWindow(d);
    auto stacking = cardinals(d, root, atom(d, "_NET_CLIENT_LIST_STACKING"), XA_WINDOW);
    // Falls back to _NET_CLIENT_LIST when the stacking list is missing, and its order is then
    // treated as stacking order all the same.
    if (stacking.empty()) stacking = cardinals(d, root, atom(d, "_NET_CLIENT_LIST"), XA_WINDOW);
    if (stacking.empty()) return std::nullopt;
    // Read once for all windows. It is empty when the manager publishes no current desktop, which
    // turns off the workspace test below.
    const auto current = cardinals(d, root, atom(d, "_NET_CURRENT_DESKTOP"), XA_CARDINAL);

    const Atom hidden = atom(d, "_NET_WM_STATE_HIDDEN");
    const Atom above = atom(d, "_NET_WM_STATE_ABOVE");
    const Atom typeDesktop = atom(d, "_NET_WM_WINDOW_TYPE_DESKTOP");
    const Atom typeDock = atom(d, "_NET_WM_WINDOW_TYPE_DOCK");

    // A window that vanished between listing and reading it is simply left out.
    const x11props::IgnoringErrors ignoring(d);
    QVariantList entries;
    // The stacking list runs bottom to top; entries go front to back.
    for (auto it = stacking.rbegin(); it != stacking.rend(); ++it) {
        const Window window = *it;
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(d, window, &attributes)) continue;
        const QRect frame = outerFrame(d, window, attributes);

        const auto states = cardinals(d, window, atom(d, "_NET_WM_STATE"), XA_ATOM);
        const auto types = cardinals(d, window, atom(d, "_NET_WM_WINDOW_TYPE"), XA_ATOM);
        const auto desktop = cardinals(d, window, atom(d, "_NET_WM_DESKTOP"), XA_CARDINAL);
        auto has = [](const std::vector<unsigned long>& list, Atom a) {
            return std::find(list.begin(), list.end(), a) != list.end();
        };
        const bool isDesktop = has(types, typeDesktop);
        // Type wins over state: a desktop window takes the desktop layer even if it is marked
        // above, and a dock stays in the dock layer.
        int layer = kNormalLayer;
        if (isDesktop) layer = kDesktopLayer;
        else if (has(types, typeDock)) layer = kDockLayer;
        else if (has(states, above)) layer = kAboveLayer;
        // 0xFFFFFFFF: shown on every workspace.
        const bool otherWorkspace = !desktop.empty() && !current.empty() && desktop[0] != 0xFFFFFFFFul
            && desktop[0] != current[0];
        // A window is on screen only if all three hold: mapped and viewable, not hidden, and on
        // the current workspace or every workspace. Example: desktop 1 while the current one is 0
        // is off screen; desktop 0xFFFFFFFF is on screen.
        const bool onScreen = attributes.map_state == IsViewable && !has(states, hidden) && !otherWorkspace;

        if ((options & WindowListOption::onScreenOnly) && !onScreen) continue;
        if ((options & WindowListOption::excludeDesktopElements) && isDesktop) continue;

        QVariantMap entry;
        entry[WindowInfoKey::number] = qlonglong(window);
        entry[WindowInfoKey::layer] = layer;
        // Owner pid and executable name are set together or not at all; ownerName may still be
        // empty if /proc cannot be read.
        if (const auto pid = x11props::windowPid(d, window)) {
            entry[WindowInfoKey::ownerPID] = qlonglong(*pid);
            entry[WindowInfoKey::ownerName] = executableName(qint64(*pid));
        }
        if (const QString name = windowTitle(d, window); !name.isEmpty()) entry[WindowInfoKey::name] = name;
        if (nameApplication_) {
            // The namer receives the window's WM_CLASS names; when it returns none, the entry
            // carries no application keys.
            if (const auto application = nameApplication_(x11props::windowClass(d, window))) {
                entry[WindowInfoKey::applicationIdentifier] = application->id;
                entry[WindowInfoKey::applicationName] = application->name;
            }
        }
        const auto opacity = cardinals(d, window, atom(d, "_NET_WM_WINDOW_OPACITY"), XA_CARDINAL);
        // _NET_WM_WINDOW_OPACITY is a 32-bit fraction of 0xFFFFFFFF, and the mask keeps only those
        // bits of the long. Example: 0x80000000 gives about 0.5, and no property gives fully
        // opaque 1.0.
        entry[WindowInfoKey::alpha] = opacity.empty() ? 1.0 : double(opacity[0] & 0xFFFFFFFFul) / 4294967295.0;
        entry[WindowInfoKey::bounds] = QVariantMap{
            {QStringLiteral("X"), double(frame.x())},
            {QStringLiteral("Y"), double(frame.y())},
            {QStringLiteral("Width"), double(frame.width())},
            {QStringLiteral("Height"), double(frame.height())},
        };
        entries.append(entry);
    }
    return entries;
}

std::optional<QRect> EwmhWindowList::frameOf(std::int32_t pid, const QString& title) const
{
    const std::vector<ProcessWindow> windows = windowsOf(pid);
    if (windows.empty()) return std::nullopt;
    // An empty title never matches, so it always falls through to the first window windowsOf
    // returns.
    for (const ProcessWindow& window : windows)
        if (!title.isEmpty() && window.title == title) return window.frame;
    return windows.front().frame;
}

} // namespace lq

namespace lq {

std::optional<EwmhWindowList::ActiveWindow> EwmhWindowList::activeWindow() const
{
    std::lock_guard lock(mutex_);
    if (!display_) return std::nullopt;
    Display* d = display_;
    const auto active = cardinals(d, DefaultRootWindow(d), atom(d, "_NET_ACTIVE_WINDOW"), XA_WINDOW);
    // A zero _NET_ACTIVE_WINDOW means no window has the focus.
    if (active.empty() || active[0] == 0) return std::nullopt;
    const Window window = active[0];
    const x11props::IgnoringErrors ignoring(d);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, window, &attributes)) return std::nullopt;
    const auto pid = x11props::windowPid(d, window);
    // A focused window whose owner pid is unknown gives none rather than a partial answer.
    if (!pid) return std::nullopt;
    return ActiveWindow{std::int32_t(*pid), windowTitle(d, window), outerFrame(d, window, attributes)};
}

} // namespace lq
