#pragma once
// The status item on a Linux desktop: a system tray icon (QSystemTrayIcon) with a QMenu. A
// desktop without a tray gets no item. Tray images are drawn here: an asset is a PNG of that name
// in the asset directory, a symbol comes from the view layer's symbol catalogue, a title is
// lettered into the icon; template images take the tint, else the palette's text colour.
//
// Main thread only. The bar must outlive its items; an item owns its tray icon and menu.

#include "base/Scheduler.h"
#include "platform/StatusBar.h"

#include <QImage>
#include <QString>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace lq {

/// Fills `menu` with `items`: separators, titles, symbols, key equivalents (Command as Super,
/// Option as Alt), enabled states and actions. Earlier actions are removed.
void fillStatusMenu(QMenu& menu, const std::vector<StatusBarMenuItem>& items);

/// The key sequence of a key equivalent; empty when there is none.
QString statusMenuShortcutText(const QString& key, std::uint32_t carbonModifiers);
/// The same as the menu shows it, in the desktop's names ("Super+2", "Super+Enter").
QString statusMenuShortcutLabel(const QString& key, std::uint32_t carbonModifiers);

class LinuxStatusItem final : public StatusItem {
public:
    LinuxStatusItem(Scheduler& scheduler, QString assetDirectory);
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

private:
    void showImage(QImage image);
    void applyPicture();
    void fadeStep();

    Scheduler& scheduler_;
    QString assetDirectory_;
    QString autosaveName_;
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
    /// default); `assetDirectory` holds the application's PNG assets.
    LinuxStatusBar(Scheduler& scheduler, QString assetDirectory, std::function<bool()> trayAvailable = {});

    Availability availability() const override;
    std::unique_ptr<StatusItem> createItem() override;

private:
    Scheduler& scheduler_;
    QString assetDirectory_;
    std::function<bool()> trayAvailable_;
};

} // namespace lq
