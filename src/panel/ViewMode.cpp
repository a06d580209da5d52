#include "panel/ViewMode.h"

namespace lq {

QString storedName(ViewMode mode)
{
    switch (mode) {
    case ViewMode::explain: return QStringLiteral("explain");
    case ViewMode::transcribe: return QStringLiteral("transcribe");
    case ViewMode::ask: return QStringLiteral("ask");
    }
    return {};
}

std::optional<ViewMode> viewModeFromStoredName(const QString& name)
{
    for (ViewMode m : allViewModes)
        if (storedName(m) == name) return m;
    return std::nullopt;
}

} // namespace lq
