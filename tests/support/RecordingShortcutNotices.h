#pragma once
// The one fake of the shortcut notices for tests: each conflict notice and dominance toast is
// kept, with the notice's "change shortcut" action for the test to call.

#include "app/ShortcutManager.h"

#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace lq::testing {

class RecordingShortcutNotices final : public ShortcutNotices {
public:
    struct Panel {
        std::vector<MenuShortcutConflict> conflicts;
        QString bundleIdentifier;
        std::function<void()> onChangeShortcut;
    };
    void showConflictPanel(const std::vector<MenuShortcutConflict>& conflicts, const QString& bundleIdentifier,
                           std::function<void()> onChangeShortcut) override
    {
        panels.push_back({conflicts, bundleIdentifier, std::move(onChangeShortcut)});
    }
    void showDominanceToast(const QString& actionName, const Shortcut& shortcut) override
    {
        toasts.push_back({actionName, shortcut});
    }

    std::vector<Panel> panels;
    std::vector<std::pair<QString, Shortcut>> toasts;
};

} // namespace lq::testing
