/*
 * Maps each panel kind to its stored name; a value outside the enum gives an empty string.
 */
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

} // namespace lq
