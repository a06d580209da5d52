#pragma once
// The window server's list of windows: one loosely typed dictionary per window, front to back.
// Values are whatever the server stored: any key may be missing or hold another type than
// expected, so readers convert leniently. Callable from any thread.

#include "platform/Availability.h"

#include <QRect>
#include <QString>
#include <QVariantList>

#include <cstdint>
#include <optional>
#include <vector>

namespace lq {

/// Keys of a window-list entry and the types the server normally stores under them.
namespace WindowInfoKey {
inline const QString layer = QStringLiteral("kCGWindowLayer");         ///< integer; 0 for ordinary windows
inline const QString ownerPID = QStringLiteral("kCGWindowOwnerPID");   ///< integer
inline const QString alpha = QStringLiteral("kCGWindowAlpha");         ///< double, 0 to 1
inline const QString bounds = QStringLiteral("kCGWindowBounds");       ///< dictionary "X", "Y", "Width", "Height"
inline const QString ownerName = QStringLiteral("kCGWindowOwnerName"); ///< string
inline const QString name = QStringLiteral("kCGWindowName");           ///< string, often missing
inline const QString number = QStringLiteral("kCGWindowNumber");       ///< integer, the window id
/// The application the window itself says it belongs to (its class naming a desktop entry): one
/// process may show several applications' windows, as an office suite's documents. Strings, only
/// where the window names one; the owner's application stands for the rest.
inline const QString applicationIdentifier = QStringLiteral("LQWindowApplicationIdentifier");
inline const QString applicationName = QStringLiteral("LQWindowApplicationName");
} // namespace WindowInfoKey

/// List options (combinable).
namespace WindowListOption {
inline constexpr std::uint32_t all = 0;
inline constexpr std::uint32_t onScreenOnly = 1 << 0;
inline constexpr std::uint32_t excludeDesktopElements = 1 << 4;
} // namespace WindowListOption

/// One window of a process as the list names and places it.
struct ProcessWindow {
    QString title;
    QRect frame; ///< window-server space; empty where the entry has no bounds
};

class WindowList {
public:
    WindowList(const WindowList&) = delete;
    WindowList& operator=(const WindowList&) = delete;
    virtual ~WindowList() = default;

    /// The windows matching `options`, front to back, each entry normally a QVariantMap keyed by
    /// WindowInfoKey (bounds in window-server space, whole points). None when the server gives
    /// no list. `relativeToWindow` 0 means relative to no particular window.
    virtual std::optional<QVariantList> copyWindowInfo(std::uint32_t options, std::uint32_t relativeToWindow = 0) const = 0;

    /// Whether this desktop lists its windows to the application at all (a Wayland compositor
    /// without a window-list protocol does not); where it is missing the list is none.
    virtual Availability availability() const { return Availability::here(); }

    /// The windows of process `pid` on screen, without desktop elements, front to back: the first
    /// is the process's front window. Empty when the server gives no list.
    std::vector<ProcessWindow> windowsOf(std::int32_t pid) const;

protected:
    WindowList() = default;
};

} // namespace lq
