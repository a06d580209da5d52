#pragma once
// The menu shortcut conflicts the settings window lists: a copy of the shortcut manager's last
// scan, taken each time the window is asked to open, so conflicts found while it stays open show
// at the next opening. Not persisted. Main thread only.

#include "app/MenuShortcutConflict.h"
#include "base/Observable.h"

#include <vector>

namespace lq {

class ShortcutConflictStore {
public:
    ShortcutConflictStore() = default;
    ShortcutConflictStore(const ShortcutConflictStore&) = delete;
    ShortcutConflictStore& operator=(const ShortcutConflictStore&) = delete;

    Observable<std::vector<MenuShortcutConflict>> conflicts;
};

} // namespace lq
