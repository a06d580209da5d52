// GNOME's custom keyboard shortcuts as ours, against a private settings store (GSettings' keyfile
// backend in a folder of the test's own, with GNOME's schemas installed): setting, changing and
// quitting write and remove exactly our entries and leave the user's own; GNOME's default
// bindings and the user's other custom shortcuts are reported as conflicts.

#include "platform/KeyboardEvents.h"
#include "platform/VirtualKeys.h"
#include "platform/linux/freedesktop/GnomeCustomShortcuts.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lq {
namespace {

using Binding = DesktopShortcuts::Binding;
using Conflict = DesktopShortcuts::Conflict;

// The path has a space and an apostrophe so the test can check that the shortcut's command quotes
// it as a single shell word.
const QString kProgram = QStringLiteral("/home/user/.local/opt/Lumenquill's copy/bin/lumenquill");

class GnomeCustomShortcutsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // All writes go to GSettings' keyfile backend under XDG_CONFIG_HOME set to this folder.
        // Both variables are set before any gsettings process starts so each child inherits them,
        // and the user's real settings are left untouched.
        ASSERT_TRUE(store.isValid());
        qputenv("GSETTINGS_BACKEND", "keyfile");
        qputenv("XDG_CONFIG_HOME", store.path().toUtf8());
        // Reading a GNOME Shell key succeeds only when GNOME's schemas are installed; without them
        // the test stops here.
        ASSERT_TRUE(gsettings({QStringLiteral("get"), QStringLiteral("org.gnome.shell.keybindings"),
                               QStringLiteral("switch-to-application-2")}))
            << "GNOME's schemas are installed";
    }
    // Unset so later tests in the same process use the default settings backend again.
    void TearDown() override
    {
        qunsetenv("GSETTINGS_BACKEND");
        qunsetenv("XDG_CONFIG_HOME");
    }

    // Runs the gsettings command-line tool with a ten-second limit. A timeout or non-zero exit
    // gives nullopt; otherwise the trimmed standard output, which is GVariant text, is returned.
    static std::optional<QString> gsettings(const QStringList& arguments)
    {
        QProcess tool;
        tool.start(QStringLiteral("gsettings"), arguments);
        if (!tool.waitForFinished(10000) || tool.exitCode() != 0) return std::nullopt;
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }
    // The list of custom shortcut entry paths; a failed read parses as an empty string.
    static QStringList list()
    {
        return GnomeCustomShortcuts::parseStrings(
            gsettings({QStringLiteral("get"), GnomeCustomShortcuts::kListSchema, QStringLiteral("custom-keybindings")}).value_or(QString()));
    }
    // Reads one key of a relocatable entry, addressed as schema:path; value(0) gives an empty
    // string when the key is unset or the read fails.
    static QString entry(const QString& path, const char* key)
    {
        const auto value = gsettings({QStringLiteral("get"), GnomeCustomShortcuts::kEntrySchema + u':' + path, QString::fromLatin1(key)});
        return GnomeCustomShortcuts::parseStrings(value.value_or(QString())).value(0);
    }
    /// A custom shortcut the user made in GNOME's settings.
    static void addUsersShortcut(const QString& path, const QString& name, const QString& keys)
    {
        const QString schema = GnomeCustomShortcuts::kEntrySchema + u':' + path;
        // gsettings takes values as GVariant text, so strings are wrapped in single quotes.
        gsettings({QStringLiteral("set"), schema, QStringLiteral("name"), u'\'' + name + u'\''});
        gsettings({QStringLiteral("set"), schema, QStringLiteral("command"), QStringLiteral("'gnome-calculator'")});
        gsettings({QStringLiteral("set"), schema, QStringLiteral("binding"), u'\'' + keys + u'\''});
        // The new path is appended to the current list rather than replacing it, as GNOME's
        // settings would do.
        QStringList paths = list();
        paths << path;
        QStringList quoted;
        for (const QString& p : paths) quoted << u'\'' + p + u'\'';
        gsettings({QStringLiteral("set"), GnomeCustomShortcuts::kListSchema, QStringLiteral("custom-keybindings"),
                   u'[' + quoted.join(QStringLiteral(", ")) + u']'});
    }

    QTemporaryDir store;
};

// The user's own entry, at custom0/; the tests check that every bind and unbindAll leaves it
// alone.
const QString kUsers = GnomeCustomShortcuts::kEntryFolder + QStringLiteral("custom0/");

// Flags default to Command, which GNOME spells <Super> as shown by accelerator below.
Binding binding(const char* action, const char* label, std::uint16_t key, std::uint64_t flags = EventFlags::maskCommand)
{
    return {QString::fromLatin1(action), QString::fromLatin1(label), key, flags};
}

TEST_F(GnomeCustomShortcutsTest, SettingChangingAndQuittingWriteAndRemoveExactlyOurShortcuts)
{
    addUsersShortcut(kUsers, QStringLiteral("Calculator"), QStringLiteral("<Control><Alt>c"));
    GnomeCustomShortcuts shortcuts(kProgram);
    const QString explain = GnomeCustomShortcuts::entryPath(QStringLiteral("explain"));
    const QString ask = GnomeCustomShortcuts::entryPath(QStringLiteral("ask"));
    const QString transcribe = GnomeCustomShortcuts::entryPath(QStringLiteral("transcribe"));

    shortcuts.bind({binding("explain", "Lumenquill: Explain Selection", keys::digit2),
                    binding("ask", "Lumenquill: Ask Anything", keys::digit1)});
    shortcuts.settle();
    // The user's entry stays first and ours follow in bind order.
    EXPECT_EQ(list(), (QStringList{kUsers, explain, ask}));
    EXPECT_EQ(entry(explain, "binding"), QStringLiteral("<Super>2"));
    EXPECT_EQ(entry(explain, "name"), QStringLiteral("Lumenquill: Explain Selection"));
    // GNOME splits the command as a shell would: the path with its space and quote is one word.
    EXPECT_EQ(entry(explain, "command"),
              QStringLiteral("'/home/user/.local/opt/Lumenquill\\'s copy/bin/lumenquill' --trigger explain"));
    EXPECT_EQ(entry(ask, "binding"), QStringLiteral("<Super>1"));

    // The user changes explain's keys and drops ask's, and sets transcribe's.
    shortcuts.bind({binding("explain", "Lumenquill: Explain Selection", keys::e, EventFlags::maskControl | EventFlags::maskAlternate),
                    binding("transcribe", "Lumenquill: Transcribe Voice", keys::digit3)});
    shortcuts.settle();
    // Rebinding drops ask from the list and appends transcribe after explain, while the user's
    // entry keeps its place.
    EXPECT_EQ(list(), (QStringList{kUsers, explain, transcribe}));
    EXPECT_EQ(entry(explain, "binding"), QStringLiteral("<Control><Alt>e"));
    // An entry taken off the list also has its keys reset, so it reads back empty.
    EXPECT_EQ(entry(ask, "binding"), QString()) << "ask's entry is reset";
    EXPECT_EQ(entry(transcribe, "command").endsWith(QStringLiteral(" --trigger transcribe")), true);

    // unbindAll removes every entry of ours, including ask, which was already off the list, and
    // resets each one's keys.
    shortcuts.unbindAll();
    EXPECT_EQ(list(), QStringList{kUsers});
    for (const QString& ours : {explain, ask, transcribe}) EXPECT_EQ(entry(ours, "binding"), QString()) << ours.toStdString();
    EXPECT_EQ(entry(kUsers, "binding"), QStringLiteral("<Control><Alt>c")) << "the user's own shortcut is untouched";
}

TEST_F(GnomeCustomShortcutsTest, GnomesOwnBindingsAndOtherCustomShortcutsAreConflicts)
{
    // <Primary> is GNOME's other spelling of <Control>, so this clashes with ask's Control+Alt+C
    // even though the text differs.
    addUsersShortcut(kUsers, QStringLiteral("Calculator"), QStringLiteral("<Primary><Alt>c"));
    GnomeCustomShortcuts shortcuts(kProgram);
    shortcuts.bind({binding("explain", "Lumenquill: Explain Selection", keys::digit2),
                    binding("ask", "Lumenquill: Ask Anything", keys::c, EventFlags::maskControl | EventFlags::maskAlternate),
                    binding("transcribe", "Lumenquill: Transcribe Voice", keys::digit3, EventFlags::maskCommand | EventFlags::maskControl),
                    binding("cancel", "Lumenquill: Cancel Recording", keys::h)});
    shortcuts.settle();
    // Conflicts come in bind order; transcribe's Super+Control+3 clashes with nothing in this
    // store, so it is absent from the list.
    EXPECT_EQ(shortcuts.conflicts(),
              (std::vector<Conflict>{{QStringLiteral("explain"), QStringLiteral("GNOME Shell: Switch to application 2")},
                                     {QStringLiteral("ask"), QStringLiteral("the custom shortcut \u201cCalculator\u201d")},
                                     {QStringLiteral("cancel"), QStringLiteral("GNOME's window manager: Minimize")}}));

    // Keys GNOME leaves free: no conflict.
    shortcuts.bind({binding("explain", "Lumenquill: Explain Selection", keys::digit2, EventFlags::maskCommand | EventFlags::maskControl)});
    shortcuts.settle();
    EXPECT_TRUE(shortcuts.conflicts().empty());
    EXPECT_EQ(shortcuts.settingsPlace(), QStringLiteral("Settings › Keyboard › View and Customize Shortcuts › Custom Shortcuts"));
    shortcuts.unbindAll();
}

TEST(GnomeAccelerators, NamesAndReadsGnomesSpelling)
{
    // Modifiers come out in a fixed order, Control before Shift, whatever order the flags name
    // them in.
    EXPECT_EQ(GnomeCustomShortcuts::accelerator(keys::digit2, EventFlags::maskCommand), QStringLiteral("<Super>2"));
    EXPECT_EQ(GnomeCustomShortcuts::accelerator(keys::e, EventFlags::maskShift | EventFlags::maskControl),
              QStringLiteral("<Control><Shift>e"));
    // Normalizing treats <Primary> as <Control>, ignores the order of modifiers and the key's
    // case, but keeps Shift as a difference; empty stays empty.
    EXPECT_EQ(GnomeCustomShortcuts::normalized(QStringLiteral("<Primary><Alt>C")), GnomeCustomShortcuts::normalized(QStringLiteral("<Alt><Control>c")));
    EXPECT_NE(GnomeCustomShortcuts::normalized(QStringLiteral("<Super>2")), GnomeCustomShortcuts::normalized(QStringLiteral("<Super><Shift>2")));
    EXPECT_EQ(GnomeCustomShortcuts::normalized(QString()), QString());
    // GVariant string arrays: an escaped quote becomes a plain apostrophe, and the typed empty
    // array "@as []" gives an empty list.
    EXPECT_EQ(GnomeCustomShortcuts::parseStrings(QStringLiteral("['<Super>2', 'it\\'s']")), (QStringList{QStringLiteral("<Super>2"), QStringLiteral("it's")}));
    EXPECT_EQ(GnomeCustomShortcuts::parseStrings(QStringLiteral("@as []")), QStringList());
}

} // namespace
} // namespace lq
