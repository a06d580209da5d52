// Which desktop entry names a running application: a shown entry over a hidden one that starts the
// same program, the window's class where several shown entries share a program, the user's own
// entries over the system's.

#include "platform/linux/common/DesktopEntryIndex.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lq {
namespace {

class DesktopEntryIndexTest : public ::testing::Test {
protected:
    /// Writes <folder>/<id>.desktop with these lines under [Desktop Entry].
    void entry(const QString& folder, const QString& id, const QStringList& lines)
    {
        QDir().mkpath(root.filePath(folder));
        QFile file(root.filePath(folder + QLatin1Char('/') + id + QStringLiteral(".desktop")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\n");
        for (const QString& line : lines) file.write(line.toUtf8() + '\n');
        file.write("[Desktop Action new]\nName=Not the application's name\nExec=other\n");
    }
    DesktopEntryIndex index() const { return DesktopEntryIndex::fromFolders({root.filePath("user"), root.filePath("system")}); }

    QTemporaryDir root;
};

TEST_F(DesktopEntryIndexTest, NamesFollowWhatTheUserSeesInTheMenus)
{
    // The user's folder comes first: its hidden entries would otherwise win every key they share.
    entry("user", "suite-filters", {"Name=Suite filters", "Exec=suite %U", "NoDisplay=true"});
    entry("user", "term-preferences", {"Name=Terminal Preferences", "Exec=term --preferences", "NoDisplay=true"});
    entry("user", "viewer", {"Name=My Viewer", "Exec=viewer"});
    entry("system", "suite-writer", {"Name=Suite Writer", "Exec=suite --writer %U", "StartupWMClass=suite-writer"});
    entry("system", "suite-start", {"Name=Suite", "Exec=\"/opt/suite/suite\" %U", "StartupWMClass=suite-start"});
    entry("system", "term", {"Name=Terminal", "Exec=term", "Categories=System;TerminalEmulator;"});
    entry("system", "viewer", {"Name=Viewer", "Exec=viewer"});
    entry("system", "gone", {"Name=Gone", "Exec=gone", "Hidden=true"});
    const DesktopEntryIndex entries = index();

    struct Case {
        const char* executable;
        const char* name; ///< empty: none
        bool sole;
    };
    const Case byExecutable[] = {
        {"term", "Terminal", true},     // not its hidden preferences dialog
        {"suite", nullptr, false},      // two shown entries start it: the window must say which
        {"viewer", "My Viewer", true},  // the user's entry before the system's
        {"gone", "Gone", true},         // a hidden entry still names what only it starts
        {"unknown", "", true},
    };
    for (const Case& c : byExecutable) {
        SCOPED_TRACE(c.executable);
        const auto match = entries.byExecutable(QString::fromLatin1(c.executable));
        if (c.name && !*c.name) {
            EXPECT_FALSE(match);
            continue;
        }
        ASSERT_TRUE(match);
        if (c.name) EXPECT_EQ(match->entry.name, QString::fromLatin1(c.name));
        else EXPECT_TRUE(match->entry.isShown);
        EXPECT_EQ(match->isSole, c.sole);
    }
    EXPECT_TRUE(entries.byExecutable(QStringLiteral("term"))->entry.isTerminal);

    // The window's class (either WM_CLASS part, any case), by StartupWMClass or by the entry's id.
    EXPECT_EQ(entries.byWindowClass(QStringLiteral("Suite-Writer"))->name, QStringLiteral("Suite Writer"));
    EXPECT_EQ(entries.byWindowClass(QStringLiteral("suite-start"))->name, QStringLiteral("Suite"));
    EXPECT_EQ(entries.byWindowClass(QStringLiteral("term"))->name, QStringLiteral("Terminal"));
    EXPECT_FALSE(entries.byWindowClass(QStringLiteral("suite")));
    EXPECT_FALSE(entries.byWindowClass(QString()));

    // The file a launcher recorded, whatever path leads to it.
    EXPECT_EQ(entries.byFile(root.filePath("system/../system/term.desktop"))->id, QStringLiteral("term"));
    EXPECT_FALSE(entries.byFile(QString()));
}

} // namespace
} // namespace lq
