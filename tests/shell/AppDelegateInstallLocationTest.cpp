// Whether the program runs installed is one rule (isInstalledProgram) that every reader asks
// through the delegate: the delegate itself (the move prompt and the disk-image clean-up), the
// status menu's install item (the permission service), the shortcut hint (the event tap) and
// first-run launch at login (the preferences).

#include "ShellTestSupport.h"

#include "app/PreferencesManager.h"
#include "base/Log.h"
#include "platform/InstallLocation.h"
#include "platform/sim/SimStatusBar.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace lq {
namespace {

using testing::ShellFixture;

class InstalledProgramTest : public ShellFixture {
protected:
    /// What each reader says of the program running from `bundle`, launched afresh.
    struct Answers {
        bool delegate = false;
        bool statusMenu = false;
        bool shortcutHint = false;
        bool launchAtLogin = false;
    };
    Answers launchFrom(std::optional<QString> bundle)
    {
        closeDelegate();
        defaults.remove(PreferencesManager::kLaunchAtLoginKey);
        LogCapture log;
        AppEnvironment e = environment();
        e.bundlePath = [bundle] { return bundle; };
        delegate.emplace(std::move(e));
        delegate->applicationDidFinishLaunching();
        scheduler.runUntilIdle();
        EXPECT_NE(statusBar.item(), nullptr);
        const std::vector<StatusBarMenuItem> menu = statusBar.item() ? statusBar.item()->menu : std::vector<StatusBarMenuItem>{};
        const bool offersInstall = std::any_of(menu.begin(), menu.end(), [](const StatusBarMenuItem& item) {
            return item.title == QStringLiteral("Move to Applications — Fix…") || item.title == QStringLiteral("Not Installed — Install…");
        });
        return Answers{
            .delegate = delegate->isRunningFromInstalledLocation(),
            .statusMenu = !offersInstall,
            .shortcutHint = !log.contains(QStringLiteral("shortcuts may not persist")),
            .launchAtLogin = defaults.boolValue(PreferencesManager::kLaunchAtLoginKey).value_or(false),
        };
    }
};

TEST_F(InstalledProgramTest, EveryReaderAgreesWhereTheProgramRuns)
{
    const QString home = QDir::homePath();
    const struct {
        const char* where;
        std::optional<QString> bundle;
        bool installed;
    } cases[] = {
        {"in /opt", QStringLiteral("/opt/Lumenquill"), true},
        {"in ~/.local/opt", home + QStringLiteral("/.local/opt/Lumenquill"), true},
        {"from Downloads", home + QStringLiteral("/Downloads/Lumenquill"), false},
        {"from a disk image", QStringLiteral("/media/user/Lumenquill/Lumenquill"), false},
        // A build tree, like a distribution's package, is no bundle: there is nothing to move.
        {"no bundle (a build tree)", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        EXPECT_EQ(isInstalledProgram(c.bundle), c.installed);
        const Answers answers = launchFrom(c.bundle);
        EXPECT_EQ(answers.delegate, c.installed);
        EXPECT_EQ(answers.statusMenu, c.installed) << "the status menu's install item";
        EXPECT_EQ(answers.shortcutHint, c.installed) << "the event tap's hint";
        EXPECT_EQ(answers.launchAtLogin, c.installed) << "first-run launch at login";
    }
}

} // namespace
} // namespace lq
