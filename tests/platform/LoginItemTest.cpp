// The login item: the XDG autostart entry on Linux (written, quoted, switched off, removed) and
// the simulated login item with scripted refusals.

#include "platform/linux/freedesktop/LinuxLoginItem.h"
#include "platform/sim/SimLoginItem.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace lq {
namespace {

/// Reads an Exec value back the way a desktop session does: the string escapes first, then the
/// quoting, then the "%%" field code.
QStringList parseExec(const QString& value)
{
    // The first pass undoes the desktop-file string escapes \n, \t, \r and \s. Any other escaped
    // character stands for itself, so "\\\\" becomes one backslash, and a trailing lone backslash
    // is kept.
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'\\' || i + 1 == value.size()) {
            unescaped += value[i];
            continue;
        }
        const QChar next = value[++i];
        unescaped += next == u'n' ? QChar(u'\n') : next == u't' ? QChar(u'\t') : next == u'r' ? QChar(u'\r')
                   : next == u's' ? QChar(u' ') : next;
    }
    // The second pass splits on spaces. Quoted runs join the current word, and inside quotes a
    // backslash takes the next character literally. inWord is set at the opening quote, so ""
    // still yields an empty argument.
    QStringList words;
    QString word;
    bool inWord = false;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar ch = unescaped[i];
        if (ch == u' ') {
            if (inWord) words.append(word);
            word.clear();
            inWord = false;
        } else if (ch == u'"') {
            inWord = true;
            for (++i; i < unescaped.size() && unescaped[i] != u'"'; ++i) {
                if (unescaped[i] == u'\\' && i + 1 < unescaped.size()) ++i;
                word += unescaped[i];
            }
        } else {
            inWord = true;
            word += ch;
        }
    }
    if (inWord) words.append(word);
    // "%%" is halved only after splitting, so it applies to quoted and bare words alike, for
    // example "100%% %%f" becomes "100% %f".
    for (QString& w : words) w.replace(QLatin1String("%%"), QLatin1String("%"));
    return words;
}

TEST(LinuxLoginItemExec, ArgumentsAreQuotedOnlyWhenTheyMustBe)
{
    struct Case {
        QString argument;
        QString quoted;
    };
    const Case cases[] = {
        {QStringLiteral("/usr/bin/lumenquill"), QStringLiteral("/usr/bin/lumenquill")},
        {QStringLiteral("--hidden=yes"), QStringLiteral("--hidden=yes")},
        {QStringLiteral("/opt/Lumen quill/run"), QStringLiteral("\"/opt/Lumen quill/run\"")},
        {QStringLiteral("say \"hi\""), QStringLiteral("\"say \\\"hi\\\"\"")},
        {QStringLiteral("$HOME"), QStringLiteral("\"\\$HOME\"")},
        {QStringLiteral("a;b"), QStringLiteral("\"a;b\"")},
        {QStringLiteral("back\\slash"), QStringLiteral("\"back\\\\slash\"")},
        {QStringLiteral("`cmd`"), QStringLiteral("\"\\`cmd\\`\"")},
        {QStringLiteral("50%"), QStringLiteral("50%%")},
        {QString(), QStringLiteral("\"\"")},
    };
    for (const auto& c : cases) EXPECT_EQ(LinuxLoginItem::quotedExecArgument(c.argument), c.quoted) << c.argument.toStdString();
    // A backslash in a quoted argument is doubled once more by the desktop file's string escapes.
    EXPECT_EQ(LinuxLoginItem::execValue(QStringLiteral("/bin/x"), {QStringLiteral("back\\slash")}),
              QStringLiteral("/bin/x \"back\\\\\\\\slash\""));
}

// Every argument meets each rule at once: spaces, quotes, shell syntax, runs of backslashes,
// percent sequences, newline and tab, an empty string and non-ASCII text. The program path itself
// holds a space and an apostrophe.
TEST(LinuxLoginItemExec, EveryArgumentReadsBackUnchanged)
{
    const QString program = QStringLiteral("/home/joe/Apps/Lumen quill's/lumenquill");
    const QStringList arguments = {
        QStringLiteral("plain"),          QStringLiteral("two words"),   QStringLiteral("quote\"d"),
        QStringLiteral("it's"),           QStringLiteral("$(rm -rf ~)"), QStringLiteral("a; b && c | d > e < f"),
        QStringLiteral("back\\slash\\\\"), QStringLiteral("100% %f %%"), QStringLiteral("line\nbreak\ttab"),
        QStringLiteral(""),               QStringLiteral("ünïcode *?#()~"),
    };
    EXPECT_EQ(parseExec(LinuxLoginItem::execValue(program, arguments)), QStringList{program} + arguments);
}

class LinuxLoginItemTest : public ::testing::Test {
protected:
    // Creates the program as a small owner-executable script, so tests start from a program that
    // exists. The autostart folder is not made here; registering must create it.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        QFile file(program());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    // The space in the name forces the program path to be quoted in Exec.
    QString program() const { return folder.path() + QStringLiteral("/Lumen quill"); }
    QString autostart() const { return folder.path() + QStringLiteral("/config/autostart"); }

    // The arguments are the entry id, the shown name, the program, its arguments and the autostart
    // folder. The entry file is named after the id with ".desktop", as entry() expects.
    LinuxLoginItem item(const QString& programPath)
    {
        return LinuxLoginItem({QStringLiteral("com.lumenquill.app"), QStringLiteral("Lumenquill"), programPath,
                               {QStringLiteral("--launched-at-login")}, autostart()});
    }

    QByteArray entry() const
    {
        QFile file(autostart() + QStringLiteral("/com.lumenquill.app.desktop"));
        // A missing file reads as an empty array, so isEmpty() checks that the entry is absent.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir folder;
};

TEST_F(LinuxLoginItemTest, RegisterWritesTheAutostartEntryAndUnregisterRemovesIt)
{
    LinuxLoginItem loginItem = item(program());
    EXPECT_EQ(loginItem.status(), LoginItemStatus::NotRegistered);

    ASSERT_TRUE(loginItem.registerItem());
    EXPECT_EQ(loginItem.status(), LoginItemStatus::Enabled);
    EXPECT_EQ(loginItem.entryPath(), autostart() + QStringLiteral("/com.lumenquill.app.desktop"));
    // The expected bytes are exact: the program is quoted because of its space, and the argument
    // is bare. encodeName writes the path in the file-system encoding.
    const QByteArray expected = "[Desktop Entry]\nType=Application\nName=Lumenquill\nExec=\""
        + QFile::encodeName(program()) + "\" --launched-at-login\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    EXPECT_EQ(entry(), expected);

    // Registering twice leaves byte-for-byte the same entry.
    ASSERT_TRUE(loginItem.registerItem()); // again: same entry
    EXPECT_EQ(entry(), expected);

    ASSERT_TRUE(loginItem.unregisterItem());
    EXPECT_EQ(loginItem.status(), LoginItemStatus::NotRegistered);
    EXPECT_TRUE(entry().isEmpty());
    // Unregistering with no entry left still succeeds.
    EXPECT_TRUE(loginItem.unregisterItem()); // nothing to remove
}

TEST_F(LinuxLoginItemTest, AnEntryTheUserSwitchedOffWaitsForApprovalUntilRegisteredAgain)
{
    // Hidden=true and X-GNOME-Autostart-enabled=false each count as switched off. Their Exec=x is
    // not the program, yet status is RequiresApproval, so a switched-off entry is recognised
    // before its Exec value matters.
    const QByteArray switchedOff[] = {
        "[Desktop Entry]\nType=Application\nExec=x\nHidden=true\n",
        "[Desktop Entry]\nType=Application\nExec=x\nX-GNOME-Autostart-enabled=false\n",
    };
    LinuxLoginItem loginItem = item(program());
    for (const auto& text : switchedOff) {
        ASSERT_TRUE(QDir().mkpath(autostart()));
        QFile file(loginItem.entryPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        EXPECT_EQ(loginItem.status(), LoginItemStatus::RequiresApproval);

        // Registering rewrites the switched-off entry as enabled.
        ASSERT_TRUE(loginItem.registerItem());
        EXPECT_EQ(loginItem.status(), LoginItemStatus::Enabled);
    }
    // A key of another group does not switch the entry off.
    QFile file(loginItem.entryPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The Exec value names the program with none of its arguments and still counts as enabled, so
    // the status matches on the program.
    file.write("[Desktop Entry]\nExec=" + LinuxLoginItem::execValue(program(), {}).toUtf8()
               + "\n[Desktop Action other]\nHidden=true\n");
    file.close();
    EXPECT_EQ(loginItem.status(), LoginItemStatus::Enabled);
}

// An entry left by a copy of the program that moved or was removed starts nothing of ours.
TEST_F(LinuxLoginItemTest, AnEntryStartingAnotherOrAMissingProgramIsNotRegistered)
{
    LinuxLoginItem loginItem = item(program());
    // The other program exists and is executable, so an Exec line naming it must be told apart
    // from ours. The "%" in its path is doubled in Exec.
    const QString elsewhere = folder.path() + QStringLiteral("/other 100%");
    QFile other(elsewhere);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    ASSERT_TRUE(other.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The three cases are: a moved copy that does not exist, another existing program with our
    // argument, and an entry with no Exec key at all. Each reads as NotRegistered, and registering
    // overwrites it.
    const QString execs[] = {
        LinuxLoginItem::execValue(folder.path() + QStringLiteral("/moved/Lumen quill"), {}),
        LinuxLoginItem::execValue(elsewhere, {QStringLiteral("--launched-at-login")}),
        QString(),
    };
    ASSERT_TRUE(QDir().mkpath(autostart()));
    for (const QString& exec : execs) {
        SCOPED_TRACE(exec.toStdString());
        QFile file(loginItem.entryPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nName=Lumenquill\n"
                   + (exec.isEmpty() ? QByteArray() : "Exec=" + exec.toUtf8() + "\n"));
        file.close();
        EXPECT_EQ(loginItem.status(), LoginItemStatus::NotRegistered);
        ASSERT_TRUE(loginItem.registerItem());
        EXPECT_EQ(loginItem.status(), LoginItemStatus::Enabled);
    }
}

// The entry is what desktop sessions accept, "%" and spaces in the program path included.
TEST_F(LinuxLoginItemTest, TheEntryPassesDesktopFileValidate)
{
    // The test fails rather than skips when desktop-file-validate is not on PATH.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    ASSERT_FALSE(tool.isEmpty()) << "desktop-file-validate (desktop-file-utils) is needed";
    // The path holds "%", double quotes, a space and "$", so every quoting rule shows up in a real
    // entry.
    const QString odd = folder.path() + QStringLiteral("/100% \"Lumen\" $quill");
    QFile::copy(program(), odd);
    ASSERT_TRUE(QFile(odd).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    for (const QString& path : {program(), odd}) {
        LinuxLoginItem loginItem = item(path);
        ASSERT_TRUE(loginItem.registerItem());
        EXPECT_EQ(loginItem.status(), LoginItemStatus::Enabled);
        QProcess validate;
        validate.setProcessChannelMode(QProcess::MergedChannels);
        validate.start(tool, {loginItem.entryPath()});
        // Allows the validator up to 30 s.
        ASSERT_TRUE(validate.waitForFinished(30000));
        const QByteArray output = validate.readAll();
        EXPECT_EQ(validate.exitCode(), 0) << output.toStdString();
        // With merged channels, a warning written to standard error also makes the output
        // non-empty.
        EXPECT_TRUE(output.trimmed().isEmpty()) << "no warnings either: " << output.toStdString();
    }
}

// A program that does not exist gives NotFound before anything is written, and registering fails
// with "not found" in its description and no entry file.
TEST_F(LinuxLoginItemTest, AMissingProgramIsNotFoundAndCannotBeRegistered)
{
    LinuxLoginItem loginItem = item(folder.path() + QStringLiteral("/gone"));
    EXPECT_EQ(loginItem.status(), LoginItemStatus::NotFound);
    const LoginItemResult result = loginItem.registerItem();
    EXPECT_FALSE(result);
    EXPECT_TRUE(result.errorDescription.contains(QStringLiteral("not found")));
    EXPECT_TRUE(entry().isEmpty());
}

TEST_F(LinuxLoginItemTest, AnUnwritableAutostartFolderIsReported)
{
    // A regular file named config keeps config/autostart from being created, so the write fails.
    QFile blocker(folder.path() + QStringLiteral("/config"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    LinuxLoginItem loginItem = item(program());
    const LoginItemResult result = loginItem.registerItem();
    EXPECT_FALSE(result);
    EXPECT_FALSE(result.errorDescription.isEmpty());
    // A failed register leaves the status as it was before, NotRegistered.
    EXPECT_EQ(loginItem.status(), LoginItemStatus::NotRegistered);
}

TEST(SimLoginItem, RequestsChangeTheStatusUnlessScriptedToFail)
{
    // Each step may script the next outcome, then calls register or unregister. The step's ok also
    // predicts whether the error description is empty, and after is the expected status.
    struct Step {
        const char* what;
        std::function<void(SimLoginItem&)> script;
        bool registering;
        bool ok;
        LoginItemStatus after;
    };
    // The "error that still took effect" step reports failure yet leaves the given status,
    // Enabled. The "user switched it off" step sets RequiresApproval, which a successful register
    // turns back to Enabled.
    const Step steps[] = {
        {"register", {}, true, true, LoginItemStatus::Enabled},
        {"refused unregister", [](SimLoginItem& s) { s.failNextUnregister(QStringLiteral("denied")); }, false, false,
         LoginItemStatus::Enabled},
        {"unregister", {}, false, true, LoginItemStatus::NotRegistered},
        {"error that still took effect",
         [](SimLoginItem& s) { s.failNextRegister(QStringLiteral("odd"), LoginItemStatus::Enabled); }, true, false,
         LoginItemStatus::Enabled},
        {"user switched it off", [](SimLoginItem& s) { s.setStatus(LoginItemStatus::RequiresApproval); }, true, true,
         LoginItemStatus::Enabled},
    };
    SimLoginItem item;
    EXPECT_EQ(item.status(), LoginItemStatus::NotRegistered);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.script) step.script(item);
        const LoginItemResult result = step.registering ? item.registerItem() : item.unregisterItem();
        EXPECT_EQ(result.ok, step.ok);
        EXPECT_EQ(result.errorDescription.isEmpty(), step.ok);
        EXPECT_EQ(item.status(), step.after);
    }
    // Failed calls count too: register ran in steps 1, 4 and 5, making 3, and unregister in steps
    // 2 and 3, making 2.
    EXPECT_EQ(item.registerCount(), 3);
    EXPECT_EQ(item.unregisterCount(), 2);
}

} // namespace
} // namespace lq
