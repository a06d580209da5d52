/*
 * Implements the simulated status bar and its item: the bar creates items, counts them and
 * remembers the newest as live, while each item checks images against the bar's settings and runs
 * its menu.
 */
#include "platform/sim/SimStatusBar.h"

namespace lq {

SimStatusItem::~SimStatusItem()
{
    ++bar_.removed;
    // The live pointer is cleared only if it still names this item, so destroying an older item
    // keeps a newer one live.
    if (bar_.item_ == this) bar_.item_ = nullptr;
}

bool SimStatusItem::setAssetImage(const QString& name)
{
    if (!bar_.assets.contains(name)) return false;
    image = QStringLiteral("asset:") + name;
    return true;
}

bool SimStatusItem::setSymbolImage(const QString& symbol, const QString&, double)
{
    if (!bar_.symbolsAvailable) return false;
    image = QStringLiteral("symbol:") + symbol;
    return true;
}

std::optional<QRectF> SimStatusItem::buttonFrame() const { return bar_.buttonFrame; }

void SimStatusItem::openMenu()
{
    // Entries are validated before the observer hears of the opening, so the observer sees current
    // enabled flags.
    for (StatusBarMenuItem& entry : menu)
        if (entry.validate) entry.enabled = entry.validate();
    if (menuObserver_) menuObserver_(true);
}

bool SimStatusItem::choose(const QString& t)
{
    for (const StatusBarMenuItem& entry : menu)
        if (!entry.isSeparator && entry.title == t && entry.enabled && entry.action) {
            entry.action();
            return true;
        }
    return false;
}

Availability SimStatusBar::availability() const
{
    return available ? Availability::here() : Availability::missing(QStringLiteral("The simulated desktop has no status bar."));
}

std::unique_ptr<StatusItem> SimStatusBar::createItem()
{
    if (!availability()) return nullptr;
    auto item = std::make_unique<SimStatusItem>(*this);
    item_ = item.get();
    ++created;
    return item;
}

} // namespace lq
