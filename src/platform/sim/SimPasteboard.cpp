#include "platform/sim/SimPasteboard.h"

#include "platform/sim/SimDesktop.h"

#include <algorithm>

namespace lq {

SimPasteboard::SimPasteboard(SimDesktop& desktop) : desktop_(desktop) {}

std::int64_t SimPasteboard::changeCount() const
{
    std::lock_guard lock(desktop_.mutex());
    return changeCount_;
}

QStringList SimPasteboard::types() const
{
    std::lock_guard lock(desktop_.mutex());
    QStringList types;
    for (const auto& item : items_) types.append(item.first);
    return types;
}

std::optional<QByteArray> SimPasteboard::data(const QString& type) const
{
    std::lock_guard lock(desktop_.mutex());
    if (unreadable_.contains(type)) return std::nullopt;
    auto it = std::find_if(items_.begin(), items_.end(), [&](const Item& item) { return item.first == type; });
    if (it == items_.end()) return std::nullopt;
    return it->second;
}

std::optional<QString> SimPasteboard::string() const
{
    auto bytes = data(PasteboardType::string);
    if (!bytes) return std::nullopt;
    return QString::fromUtf8(*bytes);
}

std::int64_t SimPasteboard::clearContents()
{
    std::lock_guard lock(desktop_.mutex());
    items_.clear();
    unreadable_.clear();
    return ++changeCount_;
}

bool SimPasteboard::setData(const QByteArray& data, const QString& type)
{
    std::lock_guard lock(desktop_.mutex());
    if (type.isEmpty()) return false;
    auto it = std::find_if(items_.begin(), items_.end(), [&](const Item& item) { return item.first == type; });
    if (it != items_.end()) it->second = data;
    else items_.emplace_back(type, data);
    unreadable_.remove(type);
    return true;
}

bool SimPasteboard::setString(const QString& string)
{
    return setData(string.toUtf8(), PasteboardType::string);
}

void SimPasteboard::setContents(const std::vector<Item>& items)
{
    std::lock_guard lock(desktop_.mutex());
    clearContents();
    for (const auto& item : items) setData(item.second, item.first);
}

std::vector<SimPasteboard::Item> SimPasteboard::contents() const
{
    std::lock_guard lock(desktop_.mutex());
    return items_;
}

void SimPasteboard::setUnreadable(const QString& type, bool unreadable)
{
    std::lock_guard lock(desktop_.mutex());
    if (unreadable) unreadable_.insert(type);
    else unreadable_.remove(type);
}

} // namespace lq
