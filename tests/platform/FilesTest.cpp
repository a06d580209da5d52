// The file system on Linux: the freedesktop Trash with its info files, and copying, moving and
// removing whole folders without following links out of them.

#include "platform/linux/freedesktop/LinuxFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace lq {
namespace {

// A clock that never moves, so the DeletionDate written into each info file can be predicted:
// now() gives a default Instant and wallNow() one fixed UTC moment.
class FixedClock final : public Clock {
public:
    Instant now() const override { return {}; }
    QDateTime wallNow() const override { return QDateTime(QDate(2025, 1, 6), QTime(9, 30, 15), Qt::UTC); }
};

// Each test gets a fresh temporary folder with its own Trash at home/.local/share/Trash inside it,
// so no test touches the real user's Trash.
class LinuxFilesTest : public ::testing::Test {
protected:
    // Without the temporary folder every path below would point nowhere, so the test stops here
    // rather than failing later in confusing ways.
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    QString path(const QString& relative) const { return folder.path() + u'/' + relative; }
    // Nothing creates this folder before the first trash call in most tests, so trashItem is
    // expected to make its files and info subfolders itself.
    QString trash() const { return path(QStringLiteral("home/.local/share/Trash")); }

    // Parent folders are made first because QFile does not create missing directories; the file
    // closes when it leaves scope, so its content is on disk before any read.
    void makeFile(const QString& relative, const QByteArray& content = "content")
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // Any file that cannot be opened reads as an empty array, so a missing file fails a comparison
    // against non-empty content instead of stopping the test.
    static QByteArray read(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The info file records local time with no zone; converting the fixed UTC moment to local time
    // here keeps the expectation right in whatever time zone the tests run.
    static QString deletionDate()
    {
        return FixedClock().wallNow().toLocalTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    }

    // Members are built in declaration order: folder must exist before trash() is called to build
    // files, and clock before files is given it, so these three must stay in this order.
    QTemporaryDir folder;
    FixedClock clock;
    LinuxFiles files{clock, trash()};
};

TEST_F(LinuxFilesTest, TrashedItemsMoveIntoTheTrashWithAnInfoFile)
{
    struct Case {
        QString name;
        QByteArray encodedName;
    };
    // One plain name, one with characters reserved in URIs (apostrophe, space, #, parentheses, %),
    // and one with non-ASCII letters, whose UTF-8 bytes are percent-encoded: ü becomes %C3%BC.
    // Only the info file's Path is encoded; the name under files/ stays as it was.
    const Case cases[] = {
        {QStringLiteral("Lumenquill.app"), "Lumenquill.app"},
        {QStringLiteral("Joe's Disk #1 (50%).dmg"), "Joe%27s%20Disk%20%231%20%2850%25%29.dmg"},
        {QStringLiteral("Grüße.txt"), "Gr%C3%BC%C3%9Fe.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // Each file holds its own name, so reading it back after the move proves that this file,
        // and not an earlier case's, is the one that landed.
        makeFile(QStringLiteral("Downloads/") + c.name, c.name.toUtf8());
        const QString original = path(QStringLiteral("Downloads/") + c.name);

        const TrashResult result = files.trashItem(original);
        ASSERT_TRUE(result) << result.result.errorDescription.toStdString();
        EXPECT_FALSE(files.exists(original));
        EXPECT_EQ(result.trashedPath, trash() + QStringLiteral("/files/") + c.name);
        EXPECT_EQ(read(result.trashedPath), c.name.toUtf8());

        // Only spaces in the temporary folder's own path are turned into %20 here, so this
        // expectation holds only while that path has no other reserved characters.
        const QByteArray expectedInfo = "[Trash Info]\nPath=" + QFile::encodeName(folder.path()).replace(" ", "%20")
            + "/Downloads/" + c.encodedName + "\nDeletionDate=" + deletionDate().toLatin1() + "\n";
        EXPECT_EQ(read(trash() + QStringLiteral("/info/") + c.name + QStringLiteral(".trashinfo")), expectedInfo);
    }
}

// Three files of one name from three folders: the first keeps its name, later ones get a number
// before the extension (report.2.pdf, report.3.pdf), and each info file is named after the trashed
// name so the pairs stay matched.
TEST_F(LinuxFilesTest, ASecondItemOfTheSameNameGetsItsOwnEntry)
{
    const QString names[] = {QStringLiteral("report.pdf"), QStringLiteral("report.pdf"), QStringLiteral("report.pdf")};
    const QString expected[] = {QStringLiteral("report.pdf"), QStringLiteral("report.2.pdf"), QStringLiteral("report.3.pdf")};
    for (int i = 0; i < 3; ++i) {
        makeFile(QStringLiteral("dir%1/").arg(i) + names[i], QByteArray::number(i));
        const TrashResult result = files.trashItem(path(QStringLiteral("dir%1/").arg(i) + names[i]));
        ASSERT_TRUE(result);
        EXPECT_EQ(QFileInfo(result.trashedPath).fileName(), expected[i]);
        // Content i shows each entry is the file from dir i, so no later item overwrote an earlier
        // one.
        EXPECT_EQ(read(result.trashedPath), QByteArray::number(i));
        // The info file of report.2.pdf still records the original name report.pdf in dir1, not
        // the numbered name.
        EXPECT_TRUE(read(trash() + QStringLiteral("/info/") + expected[i] + QStringLiteral(".trashinfo"))
                        .contains(QFile::encodeName(QStringLiteral("/dir%1/report.pdf").arg(i))));
    }
}

TEST_F(LinuxFilesTest, AFolderGoesToTheTrashWhole)
{
    makeFile(QStringLiteral("Lumenquill.app/Contents/Info.plist"));
    const TrashResult result = files.trashItem(path(QStringLiteral("Lumenquill.app")));
    ASSERT_TRUE(result);
    // The folder moves as one entry: its inner file is found under the trashed path, not as
    // entries of its own.
    EXPECT_TRUE(files.exists(result.trashedPath + QStringLiteral("/Contents/Info.plist")));
    EXPECT_FALSE(files.exists(path(QStringLiteral("Lumenquill.app"))));
}

TEST_F(LinuxFilesTest, AFailedTrashLeavesNoInfoFileBehind)
{
    // Missing item; the Trash itself; a folder holding the Trash (it cannot move into itself).
    const TrashResult missing = files.trashItem(path(QStringLiteral("nothing here")));
    // A refused trash call carries a description of why, not just a false result.
    EXPECT_FALSE(missing);
    EXPECT_FALSE(missing.result.errorDescription.isEmpty());
    // An entry already in the Trash, so that both the Trash folder and its contents can be tried
    // as items.
    makeFile(QStringLiteral("home/.local/share/Trash/files/old"));
    EXPECT_FALSE(files.trashItem(trash()));
    EXPECT_FALSE(files.trashItem(trash() + QStringLiteral("/files/old")));

    // home holds the Trash, so moving it into the Trash would put the Trash inside itself.
    const TrashResult holder = files.trashItem(path(QStringLiteral("home")));
    EXPECT_FALSE(holder);
    // The refused call on home left the old entry where it was, and the empty info folder shows
    // none of the four refused calls left a .trashinfo behind.
    EXPECT_TRUE(files.exists(path(QStringLiteral("home/.local/share/Trash/files/old"))));
    EXPECT_TRUE(QDir(trash() + QStringLiteral("/info")).isEmpty());
}

TEST_F(LinuxFilesTest, AnItemOnAnotherVolumeGoesToThatVolumesTrash)
{
    // /dev/shm is a volume of its own on most Linux systems; elsewhere there is nothing to test.
    QTemporaryDir other(QStringLiteral("/dev/shm/lq-trash-test-XXXXXX"));
    struct stat here {}, there {};
    // Equal st_dev means /dev/shm sits on the same device as the temporary folder, so the item
    // would go to the home Trash and this test has nothing to check.
    if (!other.isValid() || ::stat(QFile::encodeName(folder.path()).constData(), &here) != 0
        || ::stat(QFile::encodeName(other.path()).constData(), &there) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second writable volume at /dev/shm";
    // The per-user Trash at a volume's top is .Trash-<uid>; whether it already existed is noted so
    // cleanup removes only what this test made.
    const QString volumeTrash = QStringLiteral("/dev/shm/.Trash-%1").arg(::getuid());
    const bool trashExisted = QFileInfo::exists(volumeTrash);
    // A shared .Trash folder at the volume's top is tried before .Trash-<uid> by the freedesktop
    // Trash rules, so the item might go there and the expected path would not hold.
    if (QFileInfo(QStringLiteral("/dev/shm/.Trash")).isDir()) GTEST_SKIP() << "a shared .Trash exists on /dev/shm";

    QFile item(other.path() + QStringLiteral("/image file.dmg"));
    ASSERT_TRUE(item.open(QIODevice::WriteOnly));
    item.close();
    const TrashResult result = files.trashItem(item.fileName());
    ASSERT_TRUE(result) << result.result.errorDescription.toStdString();
    // Only the start is compared because the trashed name may gain a number if an entry of this
    // name is already there.
    EXPECT_TRUE(result.trashedPath.startsWith(volumeTrash + QStringLiteral("/files/image file")));
    const QString info = volumeTrash + QStringLiteral("/info/") + QFileInfo(result.trashedPath).fileName()
        + QStringLiteral(".trashinfo");
    // On a volume's own Trash the path is relative to the volume's top folder.
    const QByteArray expectedStart =
        "[Trash Info]\nPath=" + QFile::encodeName(other.path().mid(9)) + "/image%20file.dmg\nDeletionDate=";
    // mid(9) drops the nine characters of "/dev/shm/", leaving a Path relative to the volume's
    // top; the name's space must appear as %20. Only the start is compared because the date
    // follows.
    EXPECT_EQ(read(info).left(expectedStart.size()), expectedStart);
    // The per-user Trash on a shared volume must not be readable by group or others: masking those
    // two bits must leave nothing.
    EXPECT_EQ(QFileInfo(volumeTrash).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());

    QFile::remove(result.trashedPath);
    QFile::remove(info);
    // The whole volume Trash is removed only if this test created it, so a user's existing entries
    // there survive.
    if (!trashExisted) QDir(volumeTrash).removeRecursively();
}

TEST_F(LinuxFilesTest, CopyTakesTheWholeTreeAndKeepsLinksAsLinks)
{
    makeFile(QStringLiteral("src/App.app/Contents/MacOS/run"), "#!/bin/sh\n");
    // Owner-only read, write and execute, to check that the copy keeps the execute bit.
    QFile::setPermissions(path(QStringLiteral("src/App.app/Contents/MacOS/run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    makeFile(QStringLiteral("src/App.app/.hidden"), "hidden");
    // A relative link inside the tree; the copy must keep it relative and pointing inside the
    // copy.
    ASSERT_EQ(::symlink("Contents/MacOS/run", QFile::encodeName(path(QStringLiteral("src/App.app/link"))).constData()), 0);

    const FileResult copied = files.copyItem(path(QStringLiteral("src/App.app")), path(QStringLiteral("Applications/App.app")));
    // copyItem does not create a missing destination folder; the parent has to be made first.
    ASSERT_FALSE(copied) << "the destination folder does not exist yet";
    ASSERT_TRUE(files.createDirectory(path(QStringLiteral("Applications"))));
    ASSERT_TRUE(files.copyItem(path(QStringLiteral("src/App.app")), path(QStringLiteral("Applications/App.app"))));

    const QString copy = path(QStringLiteral("Applications/App.app"));
    EXPECT_EQ(read(copy + QStringLiteral("/Contents/MacOS/run")), "#!/bin/sh\n");
    EXPECT_TRUE(QFileInfo(copy + QStringLiteral("/Contents/MacOS/run")).isExecutable());
    EXPECT_EQ(read(copy + QStringLiteral("/.hidden")), "hidden");
    // symLinkTarget resolves a relative target against the link's own folder, so this equals the
    // copy's run only if the link was copied as a link with its relative target. A link followed
    // and copied as a plain file would give an empty target.
    EXPECT_EQ(QFileInfo(copy + QStringLiteral("/link")).symLinkTarget(), copy + QStringLiteral("/Contents/MacOS/run"));

    // Copying onto an existing destination fails with "already exists" rather than merging into it
    // or replacing it.
    const FileResult again = files.copyItem(path(QStringLiteral("src/App.app")), copy);
    EXPECT_FALSE(again);
    EXPECT_TRUE(again.errorDescription.contains(QStringLiteral("already exists")));
}

TEST_F(LinuxFilesTest, RemoveDeletesTheTreeButNotWhatItsLinksPointTo)
{
    makeFile(QStringLiteral("outside/keep.txt"));
    makeFile(QStringLiteral("tree/sub/file"));
    // A link inside the tree pointing at a folder outside it.
    ASSERT_EQ(::symlink(QFile::encodeName(path(QStringLiteral("outside"))).constData(),
                        QFile::encodeName(path(QStringLiteral("tree/outsideLink"))).constData()), 0);

    // Removing the tree deletes the link itself and does not descend into the folder it points to,
    // so keep.txt survives.
    ASSERT_TRUE(files.removeItem(path(QStringLiteral("tree"))));
    EXPECT_FALSE(files.exists(path(QStringLiteral("tree"))));
    EXPECT_TRUE(files.exists(path(QStringLiteral("outside/keep.txt"))));
    // Removing a path that no longer exists is a failure, not a quiet success.
    EXPECT_FALSE(files.removeItem(path(QStringLiteral("tree"))));
}

TEST_F(LinuxFilesTest, MoveRenamesAndRefusesToOverwrite)
{
    makeFile(QStringLiteral("a/item"), "moved");
    makeFile(QStringLiteral("b/taken"), "taken");
    ASSERT_TRUE(files.moveItem(path(QStringLiteral("a/item")), path(QStringLiteral("b/item"))));
    EXPECT_EQ(read(path(QStringLiteral("b/item"))), "moved");
    EXPECT_FALSE(files.exists(path(QStringLiteral("a/item"))));

    // Moving onto an existing name is refused, and the file already there keeps its content.
    EXPECT_FALSE(files.moveItem(path(QStringLiteral("b/item")), path(QStringLiteral("b/taken"))));
    EXPECT_EQ(read(path(QStringLiteral("b/taken"))), "taken");
    // a/item is already gone after the first move, so moving it again fails.
    EXPECT_FALSE(files.moveItem(path(QStringLiteral("a/item")), path(QStringLiteral("b/again"))));
}

TEST_F(LinuxFilesTest, FolderCreationAndChecks)
{
    makeFile(QStringLiteral("plain"));
    EXPECT_TRUE(files.createDirectory(path(QStringLiteral("x/y/z"))));
    // Creating a folder that already exists counts as success.
    EXPECT_TRUE(files.createDirectory(path(QStringLiteral("x/y/z")))); // already there
    // A path that is already a plain file, or lies below one, cannot become a folder.
    EXPECT_FALSE(files.createDirectory(path(QStringLiteral("plain"))));
    EXPECT_FALSE(files.createDirectory(path(QStringLiteral("plain/below"))));

    EXPECT_TRUE(files.isDirectory(path(QStringLiteral("x/y/z"))));
    EXPECT_FALSE(files.isDirectory(path(QStringLiteral("plain"))));
    EXPECT_TRUE(files.isWritable(folder.path()));
    EXPECT_FALSE(files.isWritable(path(QStringLiteral("missing"))));
    // A missing path cannot be examined, so the answer is nullopt rather than false; the writable
    // temporary folder gives false.
    EXPECT_EQ(files.isOnReadOnlyVolume(folder.path()), false);
    EXPECT_EQ(files.isOnReadOnlyVolume(path(QStringLiteral("missing"))), std::nullopt);

    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(path(QStringLiteral("dangling"))).constData()), 0);
    // exists checks the link itself, not its target, so a dangling link still counts;
    // QFileInfo::exists follows links and would report false here.
    EXPECT_TRUE(files.exists(path(QStringLiteral("dangling")))); // the link itself is there
}

} // namespace
} // namespace lq
