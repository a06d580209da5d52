#pragma once
// The simulated status bar: records everything done to its item, and lets a script choose the
// assets and symbols that exist, the button's frame, and open, close and click the menu.

#include "platform/StatusBar.h"

#include <QStringList>

namespace lq {

class SimStatusBar;

class SimStatusItem final : public StatusItem {
public:
    explicit SimStatusItem(SimStatusBar& bar) : bar_(bar) {}
    ~SimStatusItem() override;

    void setAutosaveName(const QString& name) override { autosaveName = name; }
    void setVisible(bool v) override { visible = v; }
    bool setAssetImage(const QString& name) override;
    bool setSymbolImage(const QString& symbol, const QString& description, double pointSize) override;
    void setTitle(const QString& t) override { title = t; }
    void setTint(const std::optional<TintColor>& t) override
    {
        tint = t;
        ++tintChanges;
    }
    void setToolTip(const QString& t) override { toolTip = t; }
    void fadeNextImageChange(Duration duration) override { fades.push_back(duration); }
    std::optional<QRectF> buttonFrame() const override;
    void setMenu(std::vector<StatusBarMenuItem> items) override
    {
        menu = std::move(items);
        ++menuSets;
    }
    void setMenuVisibilityObserver(std::function<void(bool)> observer) override { menuObserver_ = std::move(observer); }

    // --- Scripting ------------------------------------------------------------------------------
    /// Opens the menu: its entries are validated, then the observer hears of it.
    void openMenu();
    void closeMenu() { if (menuObserver_) menuObserver_(false); }
    /// Runs the action of the enabled entry titled `title`; false when there is none.
    bool choose(const QString& title);

    QString autosaveName;
    bool visible = false;
    /// "asset:<name>" or "symbol:<name>"; empty before any image was set.
    QString image;
    QString title;
    std::optional<TintColor> tint;
    int tintChanges = 0;
    QString toolTip;
    std::vector<Duration> fades;
    std::vector<StatusBarMenuItem> menu;
    int menuSets = 0;

private:
    SimStatusBar& bar_;
    std::function<void(bool)> menuObserver_;
};

class SimStatusBar final : public StatusBar {
public:
    Availability availability() const override;
    std::unique_ptr<StatusItem> createItem() override;

    /// Without a status bar no item is created.
    bool available = true;
    QStringList assets = {QStringLiteral("StatusBarIcon"), QStringLiteral("StatusBarIconGlow")};
    bool symbolsAvailable = true;
    /// The frame every item's button reports.
    std::optional<QRectF> buttonFrame = QRectF(1200, 0, 24, 24);

    /// The live item, if any.
    SimStatusItem* item() const { return item_; }
    int created = 0;
    int removed = 0;

private:
    friend class SimStatusItem;
    SimStatusItem* item_ = nullptr;
};

} // namespace lq
