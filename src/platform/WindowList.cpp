/*
 * Narrows the window server's list to one process's windows, reading each loosely typed entry
 * leniently.
 */
#include "platform/WindowList.h"

namespace lq {

std::vector<ProcessWindow> WindowList::windowsOf(std::int32_t pid) const
{
    std::vector<ProcessWindow> found;
    const auto list = copyWindowInfo(WindowListOption::onScreenOnly | WindowListOption::excludeDesktopElements);
    if (!list) return found;
    for (const QVariant& item : *list) {
        const QVariantMap entry = item.toMap();
        // A missing or non-numeric PID converts to 0, so such entries match only a `pid` of 0.
        if (entry.value(WindowInfoKey::ownerPID).toLongLong() != pid) continue;
        const QVariantMap bounds = entry.value(WindowInfoKey::bounds).toMap();
        // A missing name gives an empty title, and missing bounds keys give 0, so an entry without
        // bounds gets an empty rectangle at 0,0.
        found.push_back({entry.value(WindowInfoKey::name).toString(),
                         QRect(bounds.value(QStringLiteral("X")).toInt(), bounds.value(QStringLiteral("Y")).toInt(),
                               bounds.value(QStringLiteral("Width")).toInt(),
                               bounds.value(QStringLiteral("Height")).toInt())});
    }
    return found;
}

} // namespace lq
