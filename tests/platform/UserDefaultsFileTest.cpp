// The file store across processes: what one process writes, a new one reads; two processes
// writing at once keep each other's keys; a damaged file gives an empty store and a warning.
//
// The other processes are this test binary again, run with a filter that selects
// UserDefaultsFileChild.Run and the environment variables below telling it what to do.

#include "base/Log.h"
#include "platform/linux/freedesktop/LinuxUserDefaults.h"
#include "platform/UserDefaultsSamples.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <string>
#include <unistd.h>

namespace lq {
namespace {

// Exercises LinuxUserDefaults through the file it keeps. Parent tests write a file, start children
// with startChild and wait on them with expectChildPassed, while the child test acts on the role
// it finds in its environment. The remaining tests write damaged, unreadable, linked, oversized or
// newer-version files by hand. They then check what the store reads, whether it refuses writes,
// what it logs through LogCapture, and what it leaves on disk, including any .corrupt copy. Every
// file lives in the fixture's temporary folder, and the fixture's processes object owns the child
// QProcess objects.
constexpr const char* kRoleVariable = "LQ_DEFAULTS_CHILD_ROLE";
// Path of the settings file the child opens; the parent passes its own path here so both processes
// work on one file.
constexpr const char* kFileVariable = "LQ_DEFAULTS_CHILD_FILE";
// Keys each concurrent writer sets; with three writers the parent checks 3 × 150 = 450 keys at the
// end.
constexpr int kKeysPerWriter = 150;

QString writerKey(const QString& prefix, int index)
{
    // Field width 3, base 10, zero fill: prefix "first" with index 7 gives "first_007", so all 150
    // keys of one writer have names of one width.
    return QStringLiteral("%1_%2").arg(prefix).arg(index, 3, 10, QLatin1Char('0'));
}

QProcess* startChild(const QString& role, const QString& file, QObject* parent)
{
    // Parented to the fixture's processes object, so the QProcess is deleted with the fixture and
    // callers never delete it.
    auto process = new QProcess(parent);
    // Starts from the whole system environment so the child runs as this process does, then adds
    // the two variables the child test reads.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(kRoleVariable), role);
    environment.insert(QLatin1String(kFileVariable), file);
    process->setProcessEnvironment(environment);
    // Merging stderr into stdout lets expectChildPassed's single readAll hold all of gtest's
    // failure messages.
    process->setProcessChannelMode(QProcess::MergedChannels);
    // Runs this same test binary, filtered to the child test alone; start returns before the child
    // is running.
    process->start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--gtest_filter=UserDefaultsFileChild.Run")});
    return process;
}

/// Waits for the child; fails the test with its output when it did not pass.
void expectChildPassed(QProcess& process)
{
    // On a timeout ASSERT returns from this helper only, and the exit checks below are not
    // reached.
    ASSERT_TRUE(process.waitForFinished(60000));
    const QByteArray output = process.readAll();
    // A crash shows as CrashExit here, reported apart from a non-zero exit code.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
}

// ---- the child's side ----

TEST(UserDefaultsFileChild, Run)
{
    const QString role = qEnvironmentVariable(kRoleVariable);
    // In a normal suite run the role variable is unset, so the child test counts as skipped, not
    // failed.
    if (role.isEmpty()) GTEST_SKIP() << "runs only as a child process of the file-store tests";
    LinuxUserDefaults store(qEnvironmentVariable(kFileVariable));

    // The type id is compared as well as the value, so a sample that reads back as another
    // QVariant type fails even where the values compare equal.
    if (role == QLatin1String("verify")) {
        for (const auto& sample : testing::defaultsSamples()) {
            auto stored = store.value(sample.key);
            ASSERT_TRUE(stored.has_value()) << sample.key.toStdString();
            EXPECT_EQ(stored->typeId(), sample.value.typeId()) << sample.key.toStdString();
            EXPECT_EQ(*stored, sample.value) << sample.key.toStdString();
        }
        // The parent set and then removed this key, so a removal must reach the file as surely as
        // an addition.
        EXPECT_FALSE(store.contains(QStringLiteral("removedByParent")));
    } else if (role == QLatin1String("write")) {
        // Every sample, stringText included, is written here for the parent to read through a
        // store it opened before this child ran.
        for (const auto& sample : testing::defaultsSamples()) ASSERT_TRUE(store.setValue(sample.key, sample.value));
    } else if (role.startsWith(QLatin1String("writeMany:"))) {
        // Waits for the parent's go so that both writers start together.
        std::string go;
        // Blocks until the parent writes its go line.
        std::getline(std::cin, go);
        // mid(10) drops the ten characters of "writeMany:", so "writeMany:second" gives the prefix
        // "second".
        const QString prefix = role.mid(10);
        // Prefixes keep the writers' keys apart, so any key the parent later finds missing was
        // lost to another process's write.
        for (int i = 0; i < kKeysPerWriter; ++i) ASSERT_TRUE(store.setInteger(writerKey(prefix, i), i));
    } else {
        // An unlisted role fails the child and so the parent's exit-code check.
        FAIL() << "unknown role " << role.toStdString();
    }
}

// ---- the parent's side ----

class UserDefaultsFile : public ::testing::Test {
protected:
    // Without a temporary folder every path below would point nowhere; failing in SetUp skips the
    // test body.
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    // Two folders deep that do not exist yet, so the store must create them.
    QString file() const { return folder.path() + QStringLiteral("/config/Lumenquill/defaults.json"); }

    QTemporaryDir folder;
    // Declared after folder, so the child processes are destroyed before the temporary folder is
    // removed.
    QObject processes;
};

TEST_F(UserDefaultsFile, ANewProcessReadsWhatThisOneWrote)
{
    {
        LinuxUserDefaults store(file());
        for (const auto& sample : testing::defaultsSamples()) ASSERT_TRUE(store.setValue(sample.key, sample.value));
        // Set and removed, for the child's verify role to find absent.
        ASSERT_TRUE(store.setBool(QStringLiteral("removedByParent"), true));
        ASSERT_TRUE(store.remove(QStringLiteral("removedByParent")));
    }
    // No flush, no destruction order games: the child starts right after the last call returned.
    QProcess* child = startChild(QStringLiteral("verify"), file(), &processes);
    expectChildPassed(*child);
}

TEST_F(UserDefaultsFile, ThisProcessReadsWhatAnotherWrote)
{
    LinuxUserDefaults store(file());
    ASSERT_TRUE(store.setString(QStringLiteral("stringText"), QStringLiteral("stale")));
    // The store now holds "stale" itself, so the reads below show it takes up the child's later
    // value instead of the one it already had.
    ASSERT_EQ(store.stringValue(QStringLiteral("stringText")), QStringLiteral("stale"));

    QProcess* child = startChild(QStringLiteral("write"), file(), &processes);
    expectChildPassed(*child);

    for (const auto& sample : testing::defaultsSamples()) {
        auto stored = store.value(sample.key);
        ASSERT_TRUE(stored.has_value()) << sample.key.toStdString();
        EXPECT_EQ(*stored, sample.value) << sample.key.toStdString();
    }
}

TEST_F(UserDefaultsFile, ConcurrentWritersKeepEveryKey)
{
    LinuxUserDefaults store(file());
    // Written before any child starts, to check a key from before all three writers survives them.
    ASSERT_TRUE(store.setString(QStringLiteral("before"), QStringLiteral("kept")));

    QProcess* first = startChild(QStringLiteral("writeMany:first"), file(), &processes);
    QProcess* second = startChild(QStringLiteral("writeMany:second"), file(), &processes);
    // Waiting for both starts before sending, so the go lines reach running children and both
    // begin close together.
    ASSERT_TRUE(first->waitForStarted());
    ASSERT_TRUE(second->waitForStarted());
    // The parent's own loop below then writes while the children do.
    first->write("go\n");
    second->write("go\n");
    first->closeWriteChannel();
    second->closeWriteChannel();
    // This process writes at the same time.
    for (int i = 0; i < kKeysPerWriter; ++i) ASSERT_TRUE(store.setInteger(writerKey(QStringLiteral("parent"), i), i));
    expectChildPassed(*first);
    expectChildPassed(*second);

    // Read only after both children finished: the earlier key plus all 450 writer keys must be
    // there with their values.
    EXPECT_EQ(store.stringValue(QStringLiteral("before")), QStringLiteral("kept"));
    for (const char* prefix : {"first", "second", "parent"})
        for (int i = 0; i < kKeysPerWriter; ++i)
            EXPECT_EQ(store.integerValue(writerKey(QLatin1String(prefix), i)), i) << prefix << " " << i;
}

TEST_F(UserDefaultsFile, DefaultLocationIsUnderTheXdgConfigFolder)
{
    // isNull tells an unset variable from an empty one, so restoring can unset it again instead of
    // leaving it set to empty.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", folder.path().toUtf8());
    const QString path = LinuxUserDefaults::defaultFilePath();
    // Restored before any EXPECT runs, so a failing check cannot leave the environment changed for
    // later tests.
    if (saved.isNull()) qunsetenv("XDG_CONFIG_HOME");
    else qputenv("XDG_CONFIG_HOME", saved);
    EXPECT_EQ(path, folder.path() + QStringLiteral("/Lumenquill/defaults.json"));
}

// Every group and other bit; masking permissions with this gives nothing only when no one but the
// owner has any access.
constexpr QFileDevice::Permissions kOthersOrGroup = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
    | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A short write fails the calling test; ASSERT returns from this helper only.
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A missing file reads as empty bytes, which the .corrupt checks take to mean no copy was
    // made.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

TEST_F(UserDefaultsFile, DamagedFileGivesAnEmptyStoreAndAWarning)
{
    // JSON cut off inside a value, bytes that are not text, JSON that is not an object, and an
    // object without the version and values layout.
    const QByteArray damaged[] = {
        QByteArray("{\"version\": 1, \"values\": {\"showInDock\": {\"bool\": tr"),
        QByteArray("\x00\xff\xfe garbage", 11),
        QByteArray("[1, 2, 3]"),
        QByteArray("{\"showInDock\": true}"),
    };
    int round = 0;
    for (const auto& bytes : damaged) {
        SCOPED_TRACE(round);
        const QString path = folder.path() + QStringLiteral("/damaged%1.json").arg(round++);
        // Second case: the explicit size 11 keeps the leading zero byte, which a C-string
        // constructor would stop at; 3 bytes plus " garbage" make 11.
        writeFile(path, bytes);
        // Made before the store so it catches the warning the constructor logs.
        LogCapture log;
        LinuxUserDefaults store(path);

        EXPECT_FALSE(store.contains(QStringLiteral("showInDock")));
        EXPECT_TRUE(log.contains(QStringLiteral("not readable"), QStringLiteral("UserDefaults")));
        // The damaged bytes must be set aside unchanged under the .corrupt name.
        EXPECT_EQ(readFile(path + QStringLiteral(".corrupt")), bytes);
        EXPECT_EQ(QFileInfo(path + QStringLiteral(".corrupt")).permissions() & kOthersOrGroup, QFileDevice::Permissions())
            << "the copy is the user's alone";

        // The store works on: the next write replaces the damaged file with a sound one.
        ASSERT_TRUE(store.setBool(QStringLiteral("showInDock"), true));
        EXPECT_EQ(store.boolValue(QStringLiteral("showInDock")), true);
        // The rewritten file holds the bool in its typed form.
        EXPECT_TRUE(readFile(path).contains("\"bool\": true"));
    }
}

// A settings file that is there but cannot be read is the user's all the same: it reads as
// empty, no write replaces it, and the log names the file and the error.
TEST_F(UserDefaultsFile, AFileThatCannotBeReadIsNeverReplaced)
{
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
        const char* error;
    };
    // mkpath of path/inside makes the settings path itself a directory.
    std::vector<Case> cases = {{"a directory in its place", [](const QString& path) { QDir().mkpath(path + QStringLiteral("/inside")); },
                                "it is a directory"}};
    // Root reads a file whatever its mode.
    if (::geteuid() != 0)
        cases.push_back({"no read permission", [](const QString& path) {
                             writeFile(path, R"({"version": 1, "values": {"good": {"integer": 5}}})");
                             // An empty set of permissions: no one, the owner included, may read
                             // the file.
                             QFile::setPermissions(path, {});
                         }, "Permission denied"});
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.path() + QStringLiteral("/unreadable%1.json").arg(round++);
        c.make(path);
        // Taken before the store opens, to show afterwards that the path kept its kind, size and
        // modification time.
        const QFileInfo before(path);
        LogCapture log;
        LinuxUserDefaults store(path);
        EXPECT_TRUE(log.contains(path, QStringLiteral("UserDefaults")));
        EXPECT_TRUE(log.contains(QLatin1String(c.error), QStringLiteral("UserDefaults")));
        // The reason text is exact: "<path> can't be read: <error>".
        EXPECT_EQ(store.unreadableReason(), QStringLiteral("%1 can't be read: %2").arg(path, QLatin1String(c.error)));
        EXPECT_TRUE(store.refusesWrites());
        EXPECT_FALSE(store.setBool(QStringLiteral("showInDock"), true));
        EXPECT_FALSE(store.setValues({{QStringLiteral("a"), 1}, {QStringLiteral("b"), 2}}));
        // The refused setBool left nothing in memory either.
        EXPECT_FALSE(store.contains(QStringLiteral("showInDock")));
        const QFileInfo after(path);
        EXPECT_EQ(after.isDir(), before.isDir());
        EXPECT_EQ(after.size(), before.size());
        EXPECT_EQ(after.lastModified(), before.lastModified());
        // An unreadable file is not copied aside, unlike a damaged one.
        EXPECT_FALSE(QFile::exists(path + QStringLiteral(".corrupt")));
    }
}

TEST_F(UserDefaultsFile, AnUnreadableEntryReadsAsAbsentAndTheOthersAreKept)
{
    const QString path = folder.path() + QStringLiteral("/partial.json");
    // Five entries fail each in its own way, an unknown type tag, a fraction for an integer, a
    // wrong type inside an array, a data payload the reader rejects, a date far past any date,
    // between two sound ones.
    writeFile(path, R"({"version": 1, "values": {
        "good": {"integer": 5},
        "unknownType": {"colour": "red"},
        "badPayload": {"integer": 1.5},
        "badNested": {"array": [{"string": "a"}, {"bool": "yes"}]},
        "badData": {"data": "***"},
        "farDate": {"date": 1e300},
        "also": {"array": [{"string": "a"}]}
    }})");
    LogCapture log;
    LinuxUserDefaults store(path);

    EXPECT_EQ(store.integerValue(QStringLiteral("good")), 5);
    EXPECT_EQ(store.stringArrayValue(QStringLiteral("also")), QStringList{QStringLiteral("a")});
    for (const char* key : {"unknownType", "badPayload", "badNested", "badData", "farDate"}) {
        EXPECT_FALSE(store.contains(QLatin1String(key))) << key;
        // Each warning quotes the key it dropped.
        EXPECT_TRUE(log.contains(QStringLiteral("\"%1\"").arg(QLatin1String(key)))) << key;
    }
}

// Entries the JSON reader cannot hold, or that nest past what any value can: each costs that entry
// alone, the others read, and a rewrite gives it back byte for byte (the file does not grow).
TEST_F(UserDefaultsFile, AnEntryTheReaderCannotHoldCostsThatEntryAlone)
{
    // Every level wraps the leaf in a typed array, so it sits 200 arrays down, past the 100 levels
    // that AValueNestedTooDeepIsRefused accepts.
    const QByteArray deep = QByteArray(R"({"array": [)").repeated(200) + R"({"string": "leaf"})" + QByteArray("]}").repeated(200);
    const struct {
        const char* name;
        QByteArray entry;
    } cases[] = {
        {"a double past the largest", R"({"double": 1e999})"},
        {"an integer past 64 bits", R"({"integer": -9223372036854775809})"},
        {"a string that is an integer past 64 bits", R"({"integer": "99999999999999999999"})"},
        {"200 arrays deep", deep},
        {"brackets 100000 deep", QByteArray(100000, '[') + QByteArray(100000, ']')},
        {"an unknown type", R"({"colour": "red"})"},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.path() + QStringLiteral("/entry%1.json").arg(round++);
        // Each odd entry sits between two sound ones, so an odd entry costing its neighbours shows
        // in the two checks after.
        const QByteArray bytes = R"({"version": 1, "values": {"good": {"integer": 5}, "odd": )" + c.entry
            + R"(, "also": {"string": "kept"}}})";
        writeFile(path, bytes);
        LogCapture log;
        LinuxUserDefaults store(path);
        EXPECT_EQ(store.integerValue(QStringLiteral("good")), 5);
        EXPECT_EQ(store.stringValue(QStringLiteral("also")), QStringLiteral("kept"));
        EXPECT_FALSE(store.contains(QStringLiteral("odd")));
        EXPECT_TRUE(log.contains(QStringLiteral("\"odd\" is not readable"), QStringLiteral("UserDefaults")));
        // Only the entry is lost; the file as a whole reads, so it is not set aside.
        EXPECT_FALSE(QFile::exists(path + QStringLiteral(".corrupt")));

        // Three writes, so the kept entry must survive more than one rewrite; the new reader then
        // sees the last value, 2.
        for (int write = 0; write < 3; ++write) ASSERT_TRUE(store.setInteger(QStringLiteral("fresh"), write));
        const QByteArray rewritten = readFile(path);
        // The entry's exact bytes must follow "odd": in the rewritten file, so even the 100000
        // brackets come back unreformatted.
        EXPECT_TRUE(rewritten.contains("\"odd\": " + c.entry)) << rewritten.left(300).constData();
        // Under 200 bytes of growth after three writes: room for "fresh", not for copies of the
        // odd entry piling up.
        EXPECT_LT(rewritten.size(), bytes.size() + 200);
        LinuxUserDefaults reader(path);
        EXPECT_EQ(reader.integerValue(QStringLiteral("fresh")), 2);
        EXPECT_EQ(reader.stringValue(QStringLiteral("also")), QStringLiteral("kept"));
    }
}

// What others can put in the file's place: a link to a file that is not ours is never written
// through (ours takes the link's place), and a file far past any settings size is neither read
// nor replaced, and says why.
TEST_F(UserDefaultsFile, ALinkOrAHugeFileInItsPlaceIsNeverWrittenThrough)
{
    const QString other = folder.path() + QStringLiteral("/notes.txt");
    const QByteArray otherText = "the user's own notes, not settings\n";
    writeFile(other, otherText);
    const QString settingsFile = folder.path() + QStringLiteral("/settings-file.json");
    writeFile(settingsFile, R"({"version": 1, "values": {"good": {"integer": 5}}})");
    const struct {
        const char* name;
        QString target;
        bool keptValue;
    } links[] = {{"a link to another file", other, false}, {"a link to a settings file", settingsFile, true}};
    int round = 0;
    for (const auto& c : links) {
        SCOPED_TRACE(c.name);
        const QString path = folder.path() + QStringLiteral("/linked%1.json").arg(round++);
        const QByteArray before = readFile(c.target);
        // Puts a symbolic link at path pointing to the target.
        ASSERT_TRUE(QFile::link(c.target, path));
        LogCapture log;
        LinuxUserDefaults store(path);
        EXPECT_EQ(store.integerValue(QStringLiteral("good")).has_value(), c.keptValue);
        ASSERT_TRUE(store.setBool(QStringLiteral("fresh"), true));
        // The target's bytes are compared with those read before the link was made.
        EXPECT_EQ(readFile(c.target), before) << "the file the link pointed to is left as it was";
        // After the write the path is an ordinary file, no longer the link.
        EXPECT_FALSE(QFileInfo(path).isSymLink());
        EXPECT_TRUE(log.contains(QStringLiteral("symbolic link"), QStringLiteral("UserDefaults")));
        LinuxUserDefaults reader(path);
        EXPECT_EQ(reader.boolValue(QStringLiteral("fresh")), true);
        EXPECT_EQ(reader.integerValue(QStringLiteral("good")).has_value(), c.keptValue);
        // Whether a .corrupt copy appears is left open here; if one does, only the owner may touch
        // it.
        if (QFile::exists(path + QStringLiteral(".corrupt"))) {
            EXPECT_EQ(QFileInfo(path + QStringLiteral(".corrupt")).permissions() & kOthersOrGroup, QFileDevice::Permissions());
        }
    }

    const QString huge = folder.path() + QStringLiteral("/huge.json");
    const QByteArray hugeBytes = R"({"version": 1, "values": {"good": {"string": ")"
        + QByteArray(LinuxUserDefaults::kMaxFileBytes, 'x') + R"("}}})";
    writeFile(huge, hugeBytes);
    LogCapture log;
    LinuxUserDefaults store(huge);
    EXPECT_FALSE(store.contains(QStringLiteral("good")));
    EXPECT_TRUE(store.refusesWrites());
    EXPECT_EQ(store.unreadableReason(), QStringLiteral("%1 can't be read: it is larger than 1 MB, far more than settings take").arg(huge));
    EXPECT_TRUE(log.contains(QStringLiteral("larger than 1 MB"), QStringLiteral("UserDefaults")));
    EXPECT_FALSE(store.setBool(QStringLiteral("fresh"), true));
    // An unchanged size shows the refused write left the huge file where it was.
    EXPECT_EQ(QFileInfo(huge).size(), hugeBytes.size());
}

QJsonObject fileValues(const QString& path)
{
    // A missing or non-JSON file gives an empty object, so the garbage case starts with no entries
    // to compare.
    return QJsonDocument::fromJson(readFile(path)).object().value(QStringLiteral("values")).toObject();
}

// Whatever a file held survives this version writing to it: entries it cannot read go back
// as they were, a newer version's file is left alone, and anything dropped is kept aside.
TEST_F(UserDefaultsFile, AWriteLosesNothingThatWasInTheFile)
{
    const struct {
        const char* name;
        QByteArray bytes;
        bool writable;
        bool corruptCopy;
    } cases[] = {
        {"undecodable entries",
         R"({"version": 1, "values": {"good": {"integer": 5}, "unknownType": {"colour": "red"},
             "badNested": {"array": [{"string": "a"}, {"bool": "yes"}]}, "farDate": {"date": -1e300}}})",
         true, false},
        {"a newer version",
         R"({"version": 2, "values": {"good": {"integer": 5}, "shiny": {"colour": "red"}}, "extra": [1]})", false, false},
        {"a newer layout", R"({"version": 3, "entries": [1, 2]})", false, false},
        {"unknown members beside the values", R"({"version": 1, "values": {"good": {"integer": 5}}, "extra": [1]})",
         true, true},
        {"garbage", "\x01 not json at all", true, true},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.path() + QStringLiteral("/kept%1.json").arg(round++);
        writeFile(path, c.bytes);
        const QJsonObject before = fileValues(path);
        LogCapture log;
        LinuxUserDefaults store(path);
        if (before.contains(QStringLiteral("good"))) {
            EXPECT_EQ(store.integerValue(QStringLiteral("good")), 5);
        }

        EXPECT_EQ(store.setBool(QStringLiteral("fresh"), true), c.writable);
        // remove also succeeds when "good" was never there: the newer layout has no values member,
        // so with writable false it still expects true.
        EXPECT_EQ(store.remove(QStringLiteral("good")), c.writable || !before.contains(QStringLiteral("good")));
        EXPECT_EQ(store.setBool(QStringLiteral("good"), true), c.writable);
        if (!c.writable) {
            // A file this version cannot write is left byte for byte as it was.
            EXPECT_EQ(readFile(path), c.bytes);
            EXPECT_TRUE(log.contains(QStringLiteral("newer version"), QStringLiteral("UserDefaults")));
            if (before.contains(QStringLiteral("good"))) {
                EXPECT_EQ(store.integerValue(QStringLiteral("good")), 5);
            }
            EXPECT_FALSE(store.contains(QStringLiteral("fresh")));
            continue;
        }
        // A new process reads what was written, and every entry that was there is there.
        const QJsonObject after = fileValues(path);
        // Every entry but "good", which was removed and set again as a bool, must come back as
        // identical JSON.
        for (auto it = before.begin(); it != before.end(); ++it) {
            if (it.key() != QLatin1String("good")) {
                EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
            }
        }
        EXPECT_EQ(LinuxUserDefaults(path).boolValue(QStringLiteral("fresh")), true);
        // Cases without corruptCopy expect no copy, which readFile gives as empty bytes.
        EXPECT_EQ(readFile(path + QStringLiteral(".corrupt")), c.corruptCopy ? c.bytes : QByteArray());
        if (c.corruptCopy) {
            EXPECT_TRUE(log.contains(QStringLiteral(".corrupt"), QStringLiteral("UserDefaults")));
        }
    }
}

// What the reader would refuse is never written: one such value would make the whole file
// unreadable for the next process.
TEST_F(UserDefaultsFile, AValueNestedTooDeepIsRefused)
{
    LinuxUserDefaults store(file());
    ASSERT_TRUE(store.setString(QStringLiteral("before"), QStringLiteral("kept")));
    // depth counts the lists around the leaf: nested(0) is the string, nested(2) is [["leaf"]].
    auto nested = [](int depth) {
        QVariant value = QStringLiteral("leaf");
        for (int i = 0; i < depth; ++i) value = QVariantList{value};
        return value;
    };
    LogCapture log;
    // 100 levels is the deepest accepted; 101 is one past and refused like 1000.
    EXPECT_TRUE(store.setValue(QStringLiteral("deepest"), nested(100)));
    EXPECT_FALSE(store.setValue(QStringLiteral("tooDeep"), nested(101)));
    EXPECT_FALSE(store.setValue(QStringLiteral("farTooDeep"), nested(1000)));
    EXPECT_TRUE(log.contains(QStringLiteral("\"tooDeep\""), QStringLiteral("UserDefaults")));

    // A fresh reader shows the refused values never reached the file and the earlier key survived
    // them.
    LinuxUserDefaults reader(file());
    EXPECT_EQ(reader.stringValue(QStringLiteral("before")), QStringLiteral("kept"));
    EXPECT_EQ(reader.value(QStringLiteral("deepest")), nested(100));
    EXPECT_FALSE(reader.contains(QStringLiteral("tooDeep")));
}

TEST_F(UserDefaultsFile, FileIsJsonWithTypedValues)
{
    LinuxUserDefaults store(file());
    ASSERT_TRUE(store.setInteger(QStringLiteral("installWizardRelaunchCount"), 1));
    ASSERT_TRUE(store.setString(QStringLiteral("screenContextMode"), QStringLiteral("full")));
    const QJsonObject values = QJsonDocument::fromJson(readFile(file())).object().value(QStringLiteral("values")).toObject();
    // Each value is an object whose one member names its type, here "integer" holding 1.
    EXPECT_EQ(values.value(QStringLiteral("installWizardRelaunchCount")), QJsonObject({{QStringLiteral("integer"), 1}}));
    EXPECT_EQ(values.value(QStringLiteral("screenContextMode")), QJsonObject({{QStringLiteral("string"), QStringLiteral("full")}}));
}

} // namespace
} // namespace lq
