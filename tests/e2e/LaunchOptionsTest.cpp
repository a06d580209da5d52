// The command line of lumenquill: which desktop each combination chooses, what it refuses, and
// the help text listing every option.

#include "main/composition/LaunchOptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace lq {
namespace {

using Desktop = LaunchOptions::Desktop;

// Each row runs parseLaunchOptions on the program name plus its arguments. A row without a desktop
// expects a refusal with a non-empty message; any other row expects every parsed field to match.
// The rows show that a scenario or --demo alone selects sim, and that sim without --scenario gets
// editor-article.json. x11 refuses --demo and --scenario, and --trigger takes only four lowercase
// words and is refused alongside --desktop=sim.
TEST(LaunchOptionsTest, CombinationsChooseADesktopOrAreRefused)
{
    const struct {
        QStringList arguments;
        std::optional<Desktop> desktop; // none: refused
        QString scenario;
        bool demo;
        QString snapshots;
        // The defaulted members let most rows stop after snapshots; a trigger row passes {} for
        // successorOf first.
        std::optional<qint64> successorOf = {};
        std::optional<ShortcutAction> trigger = {};
    } cases[] = {
        {{}, Desktop::x11, {}, false, {}},
        {{"--desktop=sim"}, Desktop::sim, "editor-article.json", false, {}},
        {{"--desktop", "sim", "--scenario", "browser-article.json"}, Desktop::sim, "browser-article.json", false, {}},
        {{"--scenario=/tmp/mine.json"}, Desktop::sim, "/tmp/mine.json", false, {}},
        {{"--demo"}, Desktop::sim, "editor-article.json", true, {}},
        {{"--desktop=sim", "--demo", "--snapshots", "/tmp/pics"}, Desktop::sim, "editor-article.json", true, "/tmp/pics"},
        {{"--desktop=x11"}, Desktop::x11, {}, false, {}},
        {{"--desktop=x11", "--successor-of", "4242"}, Desktop::x11, {}, false, {}, 4242},
        {{"--desktop=sim", "--successor-of=17"}, Desktop::sim, "editor-article.json", false, {}, 17},
        {{"--successor-of", "me"}, std::nullopt, {}, false, {}},
        {{"--successor-of", "-3"}, std::nullopt, {}, false, {}},
        {{"--desktop=x11", "--demo"}, std::nullopt, {}, false, {}},
        {{"--desktop=x11", "--scenario", "a.json"}, std::nullopt, {}, false, {}},
        {{"--desktop=wayland"}, std::nullopt, {}, false, {}},
        {{"--snapshots", "/tmp/pics"}, std::nullopt, {}, false, {}},
        {{"--frobnicate"}, std::nullopt, {}, false, {}},
        {{"stray"}, std::nullopt, {}, false, {}},
        {{"--trigger", "explain"}, Desktop::x11, {}, false, {}, {}, ShortcutAction::explainSelection},
        {{"--trigger=transcribe"}, Desktop::x11, {}, false, {}, {}, ShortcutAction::transcribeOnly},
        {{"--trigger", "ask"}, Desktop::x11, {}, false, {}, {}, ShortcutAction::askAnything},
        {{"--trigger", "cancel"}, Desktop::x11, {}, false, {}, {}, ShortcutAction::cancelTranscription},
        {{"--trigger", "explode"}, std::nullopt, {}, false, {}},
        {{"--trigger", "Explain"}, std::nullopt, {}, false, {}},
        {{"--trigger"}, std::nullopt, {}, false, {}},
        {{"--trigger", "explain", "--desktop=sim"}, std::nullopt, {}, false, {}},
    };
    for (const auto& c : cases) {
        // Labels any failure with the row's joined arguments, such as "--desktop=x11 --demo",
        // since every row shares these assertions.
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // Prefixing the program name makes each list a full command line, as the other tests here
        // also pass it.
        const auto parsed = parseLaunchOptions(QStringList{QStringLiteral("lumenquill")} + c.arguments);
        if (!c.desktop) {
            ASSERT_TRUE(std::holds_alternative<LaunchOptionsError>(parsed));
            EXPECT_FALSE(std::get<LaunchOptionsError>(parsed).message.isEmpty());
            continue;
        }
        // The streamed message only runs when the assertion fails, that is when parsing was
        // refused, so an unexpected refusal shows the parser's own reason.
        ASSERT_TRUE(std::holds_alternative<LaunchOptions>(parsed)) << std::get<LaunchOptionsError>(parsed).message.toStdString();
        const auto& options = std::get<LaunchOptions>(parsed);
        EXPECT_EQ(options.desktop, *c.desktop);
        EXPECT_EQ(options.scenario, c.scenario);
        EXPECT_EQ(options.demo, c.demo);
        EXPECT_EQ(options.snapshotDirectory, c.snapshots);
        EXPECT_EQ(options.successorOf, c.successorOf);
        EXPECT_EQ(options.trigger, c.trigger);
        // help stays false on every accepted row; only --help sets it, as HelpListsEveryOption
        // checks.
        EXPECT_FALSE(options.help);
    }
}

// A scenario that is a named pipe or a device is refused as a usage error (exit code 2) before
// anything opens it: a pipe without a writer would block the launch forever.
TEST(LaunchOptionsTest, AScenarioThatIsNotARegularFileIsRefused)
{
    QTemporaryDir dir;
    const QString pipe = dir.filePath(QStringLiteral("pipe.json"));
    // A fresh FIFO has no writer, the case that would block an open; this must succeed, or the
    // loop would test a missing file instead of a pipe.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // /dev/zero serves as the device; both paths must yield the same message with the path filled
    // in.
    for (const QString& path : {pipe, QStringLiteral("/dev/zero")}) {
        const auto parsed = parseLaunchOptions({QStringLiteral("lumenquill"), QStringLiteral("--scenario"), path});
        ASSERT_TRUE(std::holds_alternative<LaunchOptionsError>(parsed)) << path.toStdString();
        EXPECT_EQ(std::get<LaunchOptionsError>(parsed).message,
                  QStringLiteral("--scenario takes a scenario file; %1 is a named pipe or device").arg(path));
    }
}

// The running instance tells a --trigger launch handed over to it from a plain second launch.
TEST(LaunchOptionsTest, AHandedOverLaunchNamesItsTriggerOrNone)
{
    // Only a recognised trigger word is reported; a launch without --trigger, or with an unknown
    // word such as "rm", gives nullopt.
    EXPECT_EQ(handedOverTrigger({QStringLiteral("lumenquill"), QStringLiteral("--trigger"), QStringLiteral("ask")}),
              ShortcutAction::askAnything);
    EXPECT_EQ(handedOverTrigger({QStringLiteral("lumenquill"), QStringLiteral("--desktop=x11")}), std::nullopt);
    EXPECT_EQ(handedOverTrigger({QStringLiteral("lumenquill"), QStringLiteral("--trigger"), QStringLiteral("rm")}), std::nullopt);
}

// The demo's picture folder is settled before anything runs: the user's cache by default, and a
// folder that cannot be written is refused at once rather than after the whole demo.
TEST(LaunchOptionsTest, TheDemoSnapshotFolderIsCheckedFirstAndDefaultsToTheUserCache)
{
    QTemporaryDir home;
    // Saved so the end of the test can put it back; isNull tells an unset variable from one set to
    // an empty value.
    const QByteArray cacheBefore = qgetenv("XDG_CACHE_HOME");
    // Pointing the cache into the temporary directory makes the default exact:
    // <home>/cache/lumenquill/demo-snapshots.
    qputenv("XDG_CACHE_HOME", QDir(home.path()).filePath(QStringLiteral("cache")).toUtf8());
    LaunchOptions options;
    options.demo = true;
    // A false result means no error; the call must also fill in the default path and create that
    // folder, left empty.
    EXPECT_FALSE(prepareSnapshotDirectory(options));
    EXPECT_EQ(options.snapshotDirectory, QDir(home.path()).filePath(QStringLiteral("cache/lumenquill/demo-snapshots")));
    EXPECT_TRUE(QFileInfo(options.snapshotDirectory).isDir());
    EXPECT_TRUE(QDir(options.snapshotDirectory).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    QFile plainFile(QDir(home.path()).filePath(QStringLiteral("a-file")));
    ASSERT_TRUE(plainFile.open(QIODevice::WriteOnly));
    // A folder cannot be created beneath a plain file, nor new entries under /proc; each must
    // yield the exact --snapshots message quoting the path.
    for (const QString& unwritable : {plainFile.fileName() + QStringLiteral("/pics"), QStringLiteral("/proc/lumenquill-pics")}) {
        LaunchOptions refused;
        refused.demo = true;
        refused.snapshotDirectory = unwritable;
        const auto error = prepareSnapshotDirectory(refused);
        ASSERT_TRUE(error) << unwritable.toStdString();
        EXPECT_EQ(error->message, QStringLiteral("--snapshots: cannot write to \"%1\"").arg(unwritable));
    }
    // Puts the variable back as found: unset if it was unset, otherwise its old value.
    if (cacheBefore.isNull()) qunsetenv("XDG_CACHE_HOME");
    else qputenv("XDG_CACHE_HOME", cacheBefore);
}

TEST(LaunchOptionsTest, HelpListsEveryOption)
{
    // --help parses as success with help set, not as an error, so the caller can print the text.
    const auto parsed = parseLaunchOptions({QStringLiteral("lumenquill"), QStringLiteral("--help")});
    ASSERT_TRUE(std::holds_alternative<LaunchOptions>(parsed));
    EXPECT_TRUE(std::get<LaunchOptions>(parsed).help);
    const QString help = launchHelpText();
    EXPECT_TRUE(help.startsWith(QStringLiteral("Usage: lumenquill [options]")));
    // Each option is matched with its placeholder, so the check also fixes the argument names the
    // help text shows.
    for (const char* option : {"--desktop <KIND>", "--scenario <FILE>", "--demo", "--snapshots <DIR>", "--successor-of <PID>", "--help"})
        EXPECT_TRUE(help.contains(QLatin1String(option))) << option;
}

} // namespace
} // namespace lq
