#include "settings/ShortcutConflictStore.h"

namespace lq {

ShortcutConflictStore& ShortcutConflictStore::shared()
{
    static auto* instance = new ShortcutConflictStore; // lives for the process
    return *instance;
}

} // namespace lq
