// The shortcut store: the one-time move off the former defaults, persistence across a restart,
// reading odd stored values, dismissed conflicts and the text shown for a shortcut.

#include "app/ShortcutConfiguration.h"
#include "base/ManualScheduler.h"
#include "platform/DesktopConventions.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/VirtualKeys.h"
#include "platform/linux/freedesktop/LinuxUserDefaults.h"
#include "support/ModifierMasks.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace lq {

// Lets GoogleTest print a Shortcut in failure messages; it is found by argument-dependent lookup
// because it sits in namespace lq. The modifier mask is written in hex and the stream is switched
// back to decimal afterwards. ShortcutManagerTest declares it and uses this definition from the
// same test program.
void PrintTo(const Shortcut& s, std::ostream* os)
{
    *os << "Shortcut{" << s.keyCode << ", 0x" << std::hex << s.modifiers << std::dec << "}";
}

namespace {

using testing::kCmd;
// The modifier mask of the former defaults, Control+Command. The migration cases store it to stand
// for a shortcut the user never changed.
constexpr std::uint32_t kCtrlCmd = Shortcut::kControl | Shortcut::kCommand; // 4352

// The store keys the tests write and read directly, so stored state can be set up and checked
// without going through ShortcutConfiguration. Each action has one key for the key code and one
// for the modifiers.
const QString kExplainCode = QStringLiteral("shortcut_explainSelection_keyCode");
const QString kExplainMods = QStringLiteral("shortcut_explainSelection_modifiers");
const QString kTranscribeCode = QStringLiteral("shortcut_transcribeOnly_keyCode");
const QString kTranscribeMods = QStringLiteral("shortcut_transcribeOnly_modifiers");
const QString kAskCode = QStringLiteral("shortcut_askAnything_keyCode");
const QString kAskMods = QStringLiteral("shortcut_askAnything_modifiers");
const QString kCancelCode = QStringLiteral("shortcut_cancelTranscription_keyCode");
const QString kCancelMods = QStringLiteral("shortcut_cancelTranscription_modifiers");

using Stored = std::map<QString, QVariant>;

// Copies only the entries whose key starts with "shortcut_". The migration flag and the
// dismissed-conflicts list are left out, so a case can compare just the shortcut writes. Each key
// returned by keys() is expected to have a value, which is why the result of value() is
// dereferenced without a check.
Stored storedShortcutKeys(const MemoryUserDefaults& defaults)
{
    Stored result;
    for (const QString& key : defaults.keys())
        if (key.startsWith(QStringLiteral("shortcut_"))) result[key] = *defaults.value(key);
    return result;
}

// Copies every entry, the migration flag included. Two snapshots taken this way can show that a
// later start wrote nothing at all.
Stored everything(const MemoryUserDefaults& defaults)
{
    Stored result;
    for (const QString& key : defaults.keys()) result[key] = *defaults.value(key);
    return result;
}

// Members are built in declaration order, so the scheduler exists before the defaults store and
// before any configuration a test creates from it.
class ShortcutConfigurationTest : public ::testing::Test {
protected:
    ManualScheduler scheduler; // this thread is the main thread
    MemoryUserDefaults defaults;
};

// Raw values are expected to be exact: a differently capitalised name and an empty string both
// give std::nullopt instead of some fallback action.
TEST(ShortcutActionTest, RawValuesRoundTripAndUnknownOnesGiveNoAction)
{
    for (auto action : kAllShortcutActions) EXPECT_EQ(shortcutActionFromRaw(rawValue(action)), action);
    EXPECT_EQ(rawValue(ShortcutAction::transcribeOnly), "transcribeOnly");
    EXPECT_EQ(shortcutActionFromRaw(QStringLiteral("ExplainSelection")), std::nullopt);
    EXPECT_EQ(shortcutActionFromRaw(QString()), std::nullopt);
}

// Each case starts from a store holding only the listed entries. The case then checks three
// things: the map that is published, the shortcut keys left in the store, and that the migration
// flag ends up true.
TEST_F(ShortcutConfigurationTest, MigrationCases)
{
    struct Case {
        const char* name;
        Stored before;
        ShortcutMap expected;
        Stored shortcutKeysAfter;
    };
    // The current defaults: Command+2 for explain, Command+3 for transcribe, Command+1 for ask,
    // and a bare Escape for cancel.
    const ShortcutMap newDefaults = {{ShortcutAction::explainSelection, {VirtualKey::digit2, kCmd}},
                                     {ShortcutAction::transcribeOnly, {VirtualKey::digit3, kCmd}},
                                     {ShortcutAction::askAnything, {VirtualKey::digit1, kCmd}},
                                     {ShortcutAction::cancelTranscription, {VirtualKey::escape, 0}}};
    // Builds the current defaults with a single action changed, so a case only has to spell out
    // how it differs from them.
    auto with = [&](ShortcutAction a, Shortcut s) {
        ShortcutMap m = newDefaults;
        m[a] = s;
        return m;
    };
    // A former default still found in the store is treated as never chosen and is removed. An
    // exception applies when removing it would make the action's new default clash with a shortcut
    // some other action has saved; the last case shows that once the flag is set, nothing is
    // removed.
    const Case cases[] = {
        {"empty defaults take the new defaults and write no shortcut", {}, newDefaults, {}},
        {"a saved Control+Command+1 for explain is removed",
         {{kExplainCode, qint64(18)}, {kExplainMods, qint64(4352)}}, newDefaults, {}},
        {"every former default is removed",
         {{kExplainCode, qint64(VirtualKey::digit1)}, {kExplainMods, qint64(kCtrlCmd)},
          {kTranscribeCode, qint64(VirtualKey::digit2)}, {kTranscribeMods, qint64(kCtrlCmd)},
          {kAskCode, qint64(VirtualKey::digit3)}, {kAskMods, qint64(kCtrlCmd)}},
         newDefaults, {}},
        {"explain on Command+3 keeps transcribe on its former default",
         {{kExplainCode, qint64(VirtualKey::digit3)}, {kExplainMods, qint64(kCmd)}},
         [&] {
             // Explain is saved on Command+3, which is transcribe's new default. Transcribe
             // therefore stays on its former Control+Command+2. That value is written out: 19 is
             // digit2 in the key-code table at the end of this file, and 4352 is kCtrlCmd.
             ShortcutMap m = with(ShortcutAction::explainSelection, {VirtualKey::digit3, kCmd});
             m[ShortcutAction::transcribeOnly] = {VirtualKey::digit2, kCtrlCmd};
             return m;
         }(),
         {{kExplainCode, qint64(VirtualKey::digit3)}, {kExplainMods, qint64(kCmd)},
          {kTranscribeCode, qint64(19)}, {kTranscribeMods, qint64(4352)}}},
        {"a former default removed, then taken back because ask holds Command+2",
         {{kExplainCode, qint64(VirtualKey::digit1)}, {kExplainMods, qint64(kCtrlCmd)},
          {kAskCode, qint64(VirtualKey::digit2)}, {kAskMods, qint64(kCmd)}},
         [&] {
             // Removing explain's former Control+Command+1 would move explain to Command+2, but
             // ask has saved Command+2. Explain therefore keeps Control+Command+1, and the store
             // keeps both entries.
             ShortcutMap m = with(ShortcutAction::explainSelection, {VirtualKey::digit1, kCtrlCmd});
             m[ShortcutAction::askAnything] = {VirtualKey::digit2, kCmd};
             return m;
         }(),
         {{kExplainCode, qint64(VirtualKey::digit1)}, {kExplainMods, qint64(kCtrlCmd)},
          {kAskCode, qint64(VirtualKey::digit2)}, {kAskMods, qint64(kCmd)}}},
        {"the cancel shortcut counts as another action's saved shortcut",
         {{kCancelCode, qint64(VirtualKey::digit1)}, {kCancelMods, qint64(kCmd)}},
         [&] {
             // Cancel has saved Command+1, which is ask's new default. Ask therefore keeps its
             // former Control+Command+3, and that value is written to the store.
             ShortcutMap m = with(ShortcutAction::cancelTranscription, {VirtualKey::digit1, kCmd});
             m[ShortcutAction::askAnything] = {VirtualKey::digit3, kCtrlCmd};
             return m;
         }(),
         {{kCancelCode, qint64(VirtualKey::digit1)}, {kCancelMods, qint64(kCmd)},
          {kAskCode, qint64(VirtualKey::digit3)}, {kAskMods, qint64(kCtrlCmd)}}},
        {"after the migration a former default chosen again stays",
         {{ShortcutConfiguration::kMigrationKey, true}, {kExplainCode, qint64(VirtualKey::digit1)}, {kExplainMods, qint64(kCtrlCmd)}},
         with(ShortcutAction::explainSelection, {VirtualKey::digit1, kCtrlCmd}),
         {{kExplainCode, qint64(VirtualKey::digit1)}, {kExplainMods, qint64(kCtrlCmd)}}},
    };
    // Every case gets a fresh MemoryUserDefaults, so no case sees writes made by an earlier one.
    // SCOPED_TRACE puts the case name on any failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryUserDefaults store;
        for (const auto& [key, value] : c.before) store.setValue(key, value);

        // The migration runs inside the constructor; nothing else is called before the checks.
        ShortcutConfiguration configuration(store);

        EXPECT_EQ(configuration.shortcuts.get(), c.expected);
        EXPECT_EQ(storedShortcutKeys(store), c.shortcutKeysAfter);
        // The flag must be set even in the empty-store case, so a later start never runs the
        // migration again.
        EXPECT_EQ(store.boolValue(ShortcutConfiguration::kMigrationKey), true);
    }
}

// Explain is saved on Command+3, so the first start has to write transcribe's former default, as
// in the matching migration case.
TEST_F(ShortcutConfigurationTest, ASecondStartChangesNothing)
{
    defaults.setInteger(kExplainCode, VirtualKey::digit3);
    defaults.setInteger(kExplainMods, kCmd);
    { ShortcutConfiguration first(defaults); }
    const Stored afterFirst = everything(defaults);
    // Without this check, a first start that wrote nothing would let the equality below pass
    // without proving anything.
    ASSERT_TRUE(afterFirst.count(kTranscribeCode)); // the first start did write

    ShortcutConfiguration second(defaults);

    EXPECT_EQ(everything(defaults), afterFirst);
    // The second start reads back the transcribe entry written by the first start. It does not
    // apply the new Command+3 default, because the flag stops the migration.
    EXPECT_EQ(second.shortcuts.get().at(ShortcutAction::transcribeOnly), (Shortcut{VirtualKey::digit2, kCtrlCmd}));
}

// A stored value counts only if it is an integer within 0 to 2^32-1. Text, bool and double are not
// converted, and a key code is ignored unless valid modifiers are stored with it.
TEST_F(ShortcutConfigurationTest, StoredValuesOfAnotherTypeOrOutOfRangeReadAsNothingSaved)
{
    struct Case {
        const char* name;
        QVariant keyCode;
        std::optional<QVariant> modifiers;
        std::optional<Shortcut> loaded;
    };
    const Case cases[] = {
        {"integers", qint64(0), qint64(kCmd | Shortcut::kShift), Shortcut{VirtualKey::a, kCmd | Shortcut::kShift}},
        // A key code without valid modifiers (a write cut short) would bind a bare key.
        {"absent modifiers", qint64(49), std::nullopt, std::nullopt},
        {"modifiers of another type", qint64(49), QStringLiteral("256"), std::nullopt},
        {"a key code stored as text", QStringLiteral("19"), qint64(kCmd), std::nullopt},
        {"a key code stored as a bool", true, qint64(kCmd), std::nullopt},
        {"a key code stored as a double", 19.0, qint64(kCmd), std::nullopt},
        {"a negative key code", qint64(-1), qint64(kCmd), std::nullopt},
        {"a key code above 32 bits", qint64(4294967296LL), qint64(kCmd), std::nullopt},
        {"the largest 32-bit key code", qint64(4294967295LL), qint64(0), Shortcut{4294967295u, 0}},
        {"modifiers above 32 bits", qint64(19), qint64(4294967296LL), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryUserDefaults store;
        // Setting the flag first keeps the migration away from these entries, so only the reading
        // rules are tested.
        store.setBool(ShortcutConfiguration::kMigrationKey, true);
        store.setValue(kExplainCode, c.keyCode);
        if (c.modifiers) store.setValue(kExplainMods, *c.modifiers);

        ShortcutConfiguration configuration(store);

        EXPECT_EQ(configuration.loadShortcut(ShortcutAction::explainSelection), c.loaded);
        // When nothing valid is read, the published map falls back to explain's current default,
        // Command+2.
        EXPECT_EQ(configuration.shortcuts.get().at(ShortcutAction::explainSelection),
                  c.loaded.value_or(Shortcut{VirtualKey::digit2, kCmd}));
    }
}

// Uses a real JSON file in a temporary folder, so the value has to survive a second
// LinuxUserDefaults reading the same file.
TEST_F(ShortcutConfigurationTest, SetShortcutPersistsWithoutPublishingAndARestartReadsIt)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("defaults.json"));
    const Shortcut rebound{VirtualKey::g, Shortcut::kOption | Shortcut::kCommand};
    {
        LinuxUserDefaults store(file);
        ShortcutConfiguration configuration(store);
        int published = 0;
        // Counts how many times the map is published. setShortcut is expected to write to the
        // store without publishing and without changing the map in memory.
        auto subscription = configuration.shortcuts.observe([&](const ShortcutMap&) { ++published; });
        configuration.setShortcut(rebound, ShortcutAction::askAnything);
        EXPECT_EQ(published, 0);
        EXPECT_EQ(configuration.shortcuts.get().at(ShortcutAction::askAnything), (Shortcut{VirtualKey::digit1, kCmd}));
        // 5 is the key code of G in the letter table below. 0x900 is Option|Command, stored as one
        // integer.
        EXPECT_EQ(store.integerValue(kAskCode), 5);
        EXPECT_EQ(store.integerValue(kAskMods), 0x900);
    }
    // The first store and configuration were destroyed at the closing brace, so this instance can
    // only see what reached the file.
    LinuxUserDefaults reopened(file);
    ShortcutConfiguration restarted(reopened);
    EXPECT_EQ(restarted.shortcuts.get().at(ShortcutAction::askAnything), rebound);
    // Actions that were never rebound still read as their current defaults after the restart.
    EXPECT_EQ(restarted.shortcuts.get().at(ShortcutAction::explainSelection), (Shortcut{VirtualKey::digit2, kCmd}));
}

// The dismissed-conflicts key holds a plain string where a string list is expected, and the key
// code holds text. After a restart, both must read as if nothing were stored.
TEST_F(ShortcutConfigurationTest, AWrongTypeInTheFileReadsAsAbsentAfterARestart)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("defaults.json"));
    {
        LinuxUserDefaults store(file);
        store.setString(kTranscribeCode, QStringLiteral("7"));
        store.setInteger(kTranscribeMods, kCmd);
        store.setString(ShortcutConfiguration::kDismissedConflictsKey, QStringLiteral("19_256_com.example"));
    }
    LinuxUserDefaults reopened(file);
    ShortcutConfiguration configuration(reopened);
    EXPECT_EQ(configuration.shortcuts.get().at(ShortcutAction::transcribeOnly), (Shortcut{VirtualKey::digit3, kCmd}));
    EXPECT_TRUE(configuration.dismissedConflicts().isEmpty());
}

// A shortcut matches an action only when both the key code and the modifiers are equal.
TEST_F(ShortcutConfigurationTest, ActionFindsTheActionHoldingAShortcut)
{
    ShortcutConfiguration configuration(defaults);
    EXPECT_EQ(configuration.action({VirtualKey::escape, 0}), ShortcutAction::cancelTranscription);
    EXPECT_EQ(configuration.action({VirtualKey::digit2, kCmd}), ShortcutAction::explainSelection);
    EXPECT_EQ(configuration.action({VirtualKey::digit2, kCtrlCmd}), std::nullopt); // key code alone does not match
    EXPECT_EQ(configuration.action({VirtualKey::escape, kCmd}), std::nullopt);

    // Publishing a new map through shortcuts.set is enough to change what action() finds. Ask's
    // old Command+1 then matches nothing.
    ShortcutMap rebound = configuration.shortcuts.get();
    rebound[ShortcutAction::askAnything] = {VirtualKey::a, kCtrlCmd};
    configuration.shortcuts.set(rebound);
    EXPECT_EQ(configuration.action({VirtualKey::a, kCtrlCmd}), ShortcutAction::askAnything);
    EXPECT_EQ(configuration.action({VirtualKey::digit1, kCmd}), std::nullopt);
}

// Each dismissal is stored as "<key code>_<modifiers>_<bundle id>", with numbers in decimal.
// Example: Command+2 for the editor gives "19_256_com.example.editor". Existing entries are kept,
// and new ones are added at the end.
TEST_F(ShortcutConfigurationTest, DismissingAConflictStoresItsStringOnce)
{
    // The entry that already exists must survive the later dismissals.
    defaults.setStringArray(ShortcutConfiguration::kDismissedConflictsKey, {QStringLiteral("18_256_com.other")});
    ShortcutConfiguration configuration(defaults);

    configuration.dismissConflict({VirtualKey::digit2, kCmd}, QStringLiteral("com.example.editor"));
    // Dismissing the same pair again must not add a second entry.
    configuration.dismissConflict({VirtualKey::digit2, kCmd}, QStringLiteral("com.example.editor"));
    // Same key and application but different modifiers, so this is a separate entry.
    configuration.dismissConflict({VirtualKey::digit2, kCtrlCmd}, QStringLiteral("com.example.editor"));

    EXPECT_EQ(defaults.stringArrayValue(ShortcutConfiguration::kDismissedConflictsKey),
              (QStringList{"18_256_com.other", "19_256_com.example.editor", "19_4352_com.example.editor"}));
}

// The default text uses modifier glyphs in a fixed order (Control, Option, Shift, Command),
// followed by the key name. A key with no name is shown as "?", and any modifiers are still shown
// before it.
TEST(ShortcutDisplayStringTest, ModifierGlyphsInFixedOrderThenTheKeyName)
{
    struct Case {
        Shortcut shortcut;
        const char16_t* text;
    };
    const Case cases[] = {
        {{VirtualKey::digit2, Shortcut::kCommand}, u"⌘2"},
        {{VirtualKey::escape, 0}, u"⎋"},
        {{VirtualKey::f5, Shortcut::kControl | Shortcut::kOption | Shortcut::kShift | Shortcut::kCommand}, u"⌃⌥⇧⌘F5"},
        {{VirtualKey::minus, Shortcut::kCommand}, u"⌘?"},
        {{VirtualKey::space, Shortcut::kOption}, u"⌥Space"},
        {{VirtualKey::digit1, Shortcut::kControl | Shortcut::kCommand}, u"⌃⌘1"},
        {{VirtualKey::a, Shortcut::kShift | Shortcut::kCommand}, u"⇧⌘A"},
        {{VirtualKey::returnKey, 0}, u"↩"},
        {{VirtualKey::tab, Shortcut::kControl}, u"⌃⇥"},
        {{VirtualKey::backspace, 0}, u"⌫"},
        {{VirtualKey::forwardDelete, 0}, u"⌦"},
        {{VirtualKey::leftArrow, 0}, u"←"},
        {{VirtualKey::rightArrow, 0}, u"→"},
        {{VirtualKey::upArrow, 0}, u"↑"},
        {{VirtualKey::downArrow, 0}, u"↓"},
        {{VirtualKey::f12, 0}, u"F12"},
        {{65, 0}, u"?"},                 // keypad decimal: no name
        {{4294967295u, Shortcut::kOption}, u"⌥?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shortcut.keyCode);
        // Compared as UTF-16 so the glyphs are checked character for character.
        EXPECT_EQ(ShortcutConfiguration::displayString(c.shortcut), QString::fromUtf16(c.text));
    }
}

// Under the Linux desktop conventions, parts are joined with "+" and modifiers become words, with
// Command shown as Super. Some keys take word names such as Enter and Esc, while the arrows keep
// their glyphs.
TEST(ShortcutDisplayStringTest, OnLinuxTheKeysHaveTheDesktopsNamesSuperAmongThem)
{
    // The displayString calls below run while onLinux is alive. The previous test gets the default
    // glyph text without it.
    const ScopedDesktopConventions onLinux(DesktopConventions::linuxDesktop());
    struct Case {
        Shortcut shortcut;
        const char* text;
    };
    const Case cases[] = {
        {{19, Shortcut::kCommand}, "Super+2"},
        {{96, Shortcut::kControl | Shortcut::kOption | Shortcut::kShift | Shortcut::kCommand}, "Ctrl+Alt+Shift+Super+F5"},
        {{49, Shortcut::kOption}, "Alt+Space"},
        {{36, Shortcut::kCommand}, "Super+Enter"},
        {{48, Shortcut::kControl}, "Ctrl+Tab"},
        {{53, 0}, "Esc"},
        {{51, 0}, "Backspace"},
        {{117, 0}, "Delete"},
        {{123, 0}, "←"},
        {{27, Shortcut::kCommand}, "Super+?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ShortcutConfiguration::displayString(c.shortcut), QString::fromUtf8(c.text));
    }
}

// Builds the complete expected name table by hand. Any key code missing from it must show as "?".
TEST(ShortcutDisplayStringTest, EveryNamedKeyAndNoOther)
{
    std::map<std::uint32_t, QString> table;
    const std::uint32_t letterCodes[] = {0, 11, 8, 2, 14, 3, 5, 4, 34, 38, 40, 37, 46,
                                         45, 31, 35, 12, 15, 1, 17, 32, 9, 13, 7, 16, 6};
    // Letter codes are listed in alphabetical order of their letters. For example, letterCodes[6]
    // is 5, the code for G.
    for (int i = 0; i < 26; ++i) table[letterCodes[i]] = QString(QChar('A' + i));
    const std::uint32_t digitCodes[] = {29, 18, 19, 20, 21, 23, 22, 26, 28, 25};
    // Digit codes are indexed by the digit itself, so digitCodes[2] is 19, the code for 2.
    for (int i = 0; i < 10; ++i) table[digitCodes[i]] = QString::number(i);
    const std::uint32_t functionCodes[] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111};
    for (int i = 0; i < 12; ++i) table[functionCodes[i]] = QStringLiteral("F%1").arg(i + 1);
    const std::pair<std::uint32_t, const char16_t*> editing[] = {
        {VirtualKey::returnKey, u"↩"}, {VirtualKey::space, u"Space"}, {VirtualKey::tab, u"⇥"}, {VirtualKey::escape, u"⎋"}, {VirtualKey::backspace, u"⌫"},
        {VirtualKey::forwardDelete, u"⌦"}, {VirtualKey::leftArrow, u"←"}, {VirtualKey::rightArrow, u"→"}, {VirtualKey::upArrow, u"↑"}, {VirtualKey::downArrow, u"↓"}};
    for (const auto& [code, name] : editing) table[code] = QString::fromUtf16(name);
    // 26 letters, 10 digits, 12 function keys and 10 editing keys make 58. A key code listed twice
    // would overwrite an entry and lower the count.
    ASSERT_EQ(table.size(), 58u);

    // Every key code a keyboard sends lies below 128; the others have no name either.
    for (std::uint32_t code = 0; code < 256; ++code) {
        // Checks every code from 0 to 255 with no modifiers, so an extra name for any code is
        // caught as well as a missing one.
        const auto it = table.find(code);
        EXPECT_EQ(ShortcutConfiguration::displayString({code, 0}), it == table.end() ? QStringLiteral("?") : it->second)
            << "key code " << code;
    }
}

} // namespace
} // namespace lq
