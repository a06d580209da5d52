#pragma once
// The system status bar: one item with an image (an asset by name, else a system symbol) or a
// title, a tint, a tooltip, a glow cross-fade, the on-screen frame of its button and a menu.
// Main thread only.

#include "base/Clock.h"
#include "platform/Availability.h"

#include <QRectF>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lq {

/// An sRGB colour with alpha, components 0 to 1.
struct TintColor {
    double red = 0, green = 0, blue = 0, alpha = 1;
    friend bool operator==(const TintColor&, const TintColor&) = default;
};

/// One menu entry as the platform shows it. `keyModifiers` is a `ModifierMask` (Command 0x100,
/// Shift 0x200, Option 0x800, Control 0x1000); `key` is empty for no key equivalent.
struct StatusBarMenuItem {
    bool isSeparator = false;
    QString title{};
    QString symbol{};
    QString symbolDescription{};
    QString key{};
    std::uint32_t keyModifiers = 0;
    bool enabled = true;
    std::function<void()> action{};
    /// Asked each time the menu opens (the platform's item validation): whether the entry is
    /// enabled then. None: `enabled` holds.
    std::function<bool()> validate{};
};

class StatusItem {
public:
    StatusItem(const StatusItem&) = delete;
    StatusItem& operator=(const StatusItem&) = delete;
    virtual ~StatusItem() = default;

    virtual void setAutosaveName(const QString& name) = 0;
    virtual void setVisible(bool visible) = 0;
    /// A template image from the application's assets; false (nothing changed) when there is none.
    virtual bool setAssetImage(const QString& name) = 0;
    /// A template system symbol at `pointSize`; false (nothing changed) when there is none.
    virtual bool setSymbolImage(const QString& symbol, const QString& description, double pointSize) = 0;
    virtual void setTitle(const QString& title) = 0;
    /// None removes the tint.
    virtual void setTint(const std::optional<TintColor>& tint) = 0;
    virtual void setToolTip(const QString& toolTip) = 0;
    /// The next image change fades over `duration` instead of switching at once.
    virtual void fadeNextImageChange(Duration duration) = 0;
    /// The button's frame on screen (AppKit coordinates); none when the platform does not tell.
    virtual std::optional<QRectF> buttonFrame() const = 0;
    /// Replaces the menu.
    virtual void setMenu(std::vector<StatusBarMenuItem> items) = 0;
    /// Called with true when the menu opens and false when it closes.
    virtual void setMenuVisibilityObserver(std::function<void(bool open)> observer) = 0;

protected:
    StatusItem() = default;
};

class StatusBar {
public:
    StatusBar(const StatusBar&) = delete;
    StatusBar& operator=(const StatusBar&) = delete;
    virtual ~StatusBar() = default;
    /// Whether the desktop shows status items at all (a system tray on Linux).
    virtual Availability availability() const = 0;
    /// A new item; none when the status bar is not available. Dropping it removes it.
    virtual std::unique_ptr<StatusItem> createItem() = 0;

protected:
    StatusBar() = default;
};

} // namespace lq
