#pragma once
// The status item on a Linux desktop: a system tray icon (QSystemTrayIcon) with a QMenu. A
// desktop without a tray gets no item. Tray images are drawn here: an asset is a PNG of that name
// in the asset directory, a symbol comes from the view layer's symbol catalogue, a title is
// lettered into the icon. Template images are coloured for the tray they sit on, whose colour
// is unrelated to our own palette (a dark panel under a light theme is common): white or near
// black, whichever stands out, or the tint, lightened or darkened until it stands out too. They
// are coloured again when the desktop's colours change.
//
// Main thread only. The bar must outlive its items; an item owns its tray icon and menu.

#include "base/Scheduler.h"
#include "platform/StatusBar.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace lq {

/// Fills `menu` with `items`: separators, titles, symbols, key equivalents (Command as Super,
/// Option as Alt), enabled states and actions. Earlier actions are removed. Without `keysWork`
/// (a menu the desktop shows for us, which never hands us its keys) no key equivalent is shown.
void fillStatusMenu(QMenu& menu, const std::vector<StatusBarMenuItem>& items, bool keysWork = true);

/// Relative luminance (0 black … 1 white) of an sRGB colour.
double relativeLuminance(const QColor& color);
/// The colour a template glyph takes on a tray of `background`: the tint (or, without one, white
/// or near black) moved towards white or black until its luminance differs from the
/// background's by at least kTrayContrast.
QColor trayGlyphColor(const std::optional<TintColor>& tint, const QColor& background);
inline constexpr double kTrayContrast = 0.5;

/// The key sequence of a key equivalent; empty when there is none.
QString statusMenuShortcutText(const QString& key, std::uint32_t carbonModifiers);
/// The same as the menu shows it, in the desktop's names ("Super+2", "Super+Enter").
QString statusMenuShortcutLabel(const QString& key, std::uint32_t carbonModifiers);

/// What the bar knows of the desktop's tray: its background colour when the desktop tells it
/// (none: read from the screen around the icon, else from the desktop's colour scheme), and
/// whether its menus are ours to take keys (an XEmbed tray) or shown by the desktop.
struct TrayFacts {
    std::function<std::optional<QColor>()> background = {};
    std::function<bool()> menuTakesKeys = {};
};

class LinuxStatusItem final : public StatusItem {
public:
    LinuxStatusItem(Scheduler& scheduler, QString assetDirectory, TrayFacts facts = {});
    ~LinuxStatusItem() override;

    void setAutosaveName(const QString& name) override { autosaveName_ = name; }
    void setVisible(bool visible) override;
    bool setAssetImage(const QString& name) override;
    bool setSymbolImage(const QString& symbol, const QString& description, double pointSize) override;
    void setTitle(const QString& title) override;
    void setTint(const std::optional<TintColor>& tint) override;
    void setToolTip(const QString& toolTip) override;
    void fadeNextImageChange(Duration duration) override;
    std::optional<QRectF> buttonFrame() const override;
    void setMenu(std::vector<StatusBarMenuItem> items) override;
    void setMenuVisibilityObserver(std::function<void(bool open)> observer) override;

    QSystemTrayIcon& trayIcon() { return *tray_; }
    QMenu& menu() { return *menu_; }
    /// The picture the tray shows now (tint applied, mid-fade while a fade runs).
    QImage shownImage() const { return shown_; }

    /// Pixel size of the drawn icon (square).
    static constexpr int kIconPixels = 44;
    /// The colour the tray is taken to have now.
    QColor trayBackground() const;
    /// Colours the picture again for the tray's colours (they changed, or became known).
    void recolour();

private:
    void showImage(QImage image);
    void applyPicture();
    void fadeStep();
    QColor glyphColor() const;

    Scheduler& scheduler_;
    QString assetDirectory_;
    TrayFacts facts_;
    QString autosaveName_;
    bool wantsVisible_ = false; // shown once there is a picture: a tray refuses an empty icon
    bool hasPicture_ = false;
    std::unique_ptr<QObject> themeWatch_;
    ScopedTimer settleTimer_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::function<void(bool)> menuObserver_;
    QImage picture_;          // the template picture, untinted
    std::optional<TintColor> tint_;
    QImage shown_;
    QImage fadeFrom_;
    std::optional<Duration> pendingFade_;
    Duration fadeLength_{0};
    Instant fadeStart_{};
    ScopedTimer fadeTimer_;
};

class LinuxStatusBar final : public StatusBar {
public:
    /// `trayAvailable` asks whether the desktop shows tray icons (QSystemTrayIcon's answer by
    /// default); `assetDirectory` holds the application's PNG assets; `facts` what is known of
    /// the tray (by default: its menu takes keys unless a StatusNotifier host shows it).
    LinuxStatusBar(Scheduler& scheduler, QString assetDirectory, std::function<bool()> trayAvailable = {},
                   TrayFacts facts = {});

    Availability availability() const override;
    std::unique_ptr<StatusItem> createItem() override;

private:
    Scheduler& scheduler_;
    QString assetDirectory_;
    std::function<bool()> trayAvailable_;
    TrayFacts facts_;
};

} // namespace lq
