/*
 * Performs file operations with POSIX calls and Qt helpers. Existence checks and removal use
 * lstat, so a symbolic link is handled as itself, and a dangling link exists and can be removed.
 * copyItem walks the source recursively, recreating links, folders and regular files, and removes
 * a partial copy when it fails. moveItem renames and, across file systems, falls back to a copy
 * followed by a removal. Errors come back as FileResult messages built from the path and the
 * system's text for errno.
 */
#include "platform/linux/freedesktop/LinuxFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace lq {

namespace {

// encodeName converts to the local file-name encoding that the POSIX calls expect.
QByteArray encodedPath(const QString& path) { return QFile::encodeName(path); }

FileResult systemFailure(const QString& what, int error)
{
    // Gives messages such as "/tmp/x: No such file or directory"; errno has to be passed in before
    // any other call can change it.
    return FileResult::failure(QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(error))));
}

bool readLinkStatus(const QString& path, struct stat& info)
{
    return ::lstat(encodedPath(path).constData(), &info) == 0;
}

FileResult copyLink(const QString& source, const QString& destination)
{
    // The link's target is copied as text, not resolved, so a relative link stays relative in the
    // copy. readlink writes no terminating zero; truncating to the returned length lets constData
    // end the text where readlink stopped.
    QByteArray target(4096, Qt::Uninitialized);
    const ssize_t length = ::readlink(encodedPath(source).constData(), target.data(), size_t(target.size()));
    if (length < 0) return systemFailure(source, errno);
    target.truncate(length);
    if (::symlink(target.constData(), encodedPath(destination).constData()) != 0) return systemFailure(destination, errno);
    return FileResult::success();
}

FileResult copyRecursively(const QString& source, const QString& destination);

FileResult copyFolder(const QString& source, const QString& destination, mode_t mode)
{
    // mkdir fails when the destination already exists, so an existing folder is never merged into.
    if (::mkdir(encodedPath(destination).constData(), 0700) != 0) return systemFailure(destination, errno);
    // Hidden and System include dot files and special entries such as sockets; the special ones
    // then fail in copyRecursively and stop the whole copy.
    const QStringList entries =
        QDir(source).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        FileResult result = copyRecursively(source + u'/' + entry, destination + u'/' + entry);
        if (!result) return result;
    }
    // The folder's own permissions last, so that a read-only folder could still be filled.
    if (::chmod(encodedPath(destination).constData(), mode & 07777) != 0) return systemFailure(destination, errno);
    return FileResult::success();
}

FileResult copyRecursively(const QString& source, const QString& destination)
{
    struct stat info {};
    if (!readLinkStatus(source, info)) return systemFailure(source, errno);
    // lstat does not follow links, so a link is copied as a link and its target is never entered;
    // a link loop therefore cannot recurse.
    if (S_ISLNK(info.st_mode)) return copyLink(source, destination);
    if (S_ISDIR(info.st_mode)) return copyFolder(source, destination, info.st_mode);
    if (!S_ISREG(info.st_mode)) return FileResult::failure(QStringLiteral("%1: not a file, folder or link").arg(source));
    QFile file(source);
    // QFile::copy does not overwrite an existing destination.
    if (!file.copy(destination)) return FileResult::failure(QStringLiteral("%1: %2").arg(source, file.errorString()));
    return FileResult::success();
}

} // namespace

LinuxFiles::LinuxFiles(const Clock& clock, QString homeTrash)
    : trash_(homeTrash.isEmpty() ? FreedesktopTrash::defaultHomeTrash() : std::move(homeTrash), clock)
{
}

// Uses lstat, so a dangling symbolic link still counts as existing.
bool LinuxFiles::exists(const QString& path) const
{
    struct stat info {};
    return readLinkStatus(path, info);
}

// QFileInfo follows links, so a link to a folder counts as a directory here, while removeItem
// treats it as a link.
bool LinuxFiles::isDirectory(const QString& path) const { return QFileInfo(path).isDir(); }

bool LinuxFiles::isWritable(const QString& path) const
{
    // access checks against the real user and group ids, and it also fails for a path that does
    // not exist.
    return ::access(encodedPath(path).constData(), W_OK) == 0;
}

std::optional<bool> LinuxFiles::isOnReadOnlyVolume(const QString& path) const
{
    struct statvfs info {};
    // Returns none when the path cannot be queried, for example when it does not exist, rather
    // than a guessed answer.
    if (::statvfs(encodedPath(path).constData(), &info) != 0) return std::nullopt;
    return (info.f_flag & ST_RDONLY) != 0;
}

FileResult LinuxFiles::copyItem(const QString& source, const QString& destination)
{
    // The existence check comes first, so the cleanup after a failed copy only ever removes what
    // this copy made.
    if (exists(destination)) return FileResult::failure(QStringLiteral("%1 already exists").arg(destination));
    FileResult result = copyRecursively(source, destination);
    // A copy that failed half-way leaves nothing behind.
    if (!result && exists(destination)) removeItem(destination);
    return result;
}

FileResult LinuxFiles::moveItem(const QString& source, const QString& destination)
{
    if (!exists(source)) return systemFailure(source, ENOENT);
    if (exists(destination)) return FileResult::failure(QStringLiteral("%1 already exists").arg(destination));
    // rename is atomic within one file system; only EXDEV, source and destination on different
    // file systems, falls back to copying.
    if (::rename(encodedPath(source).constData(), encodedPath(destination).constData()) == 0) return FileResult::success();
    if (errno != EXDEV) return systemFailure(source, errno);
    FileResult copied = copyItem(source, destination);
    if (!copied) return copied;
    // The source is removed only after a complete copy; if that removal fails, the item exists at
    // both places and the error is returned.
    return removeItem(source);
}

FileResult LinuxFiles::removeItem(const QString& path)
{
    struct stat info {};
    if (!readLinkStatus(path, info)) return systemFailure(path, errno);
    if (S_ISDIR(info.st_mode)) {
        // removeRecursively deletes links themselves, never what they point to.
        if (!QDir(path).removeRecursively()) return FileResult::failure(QStringLiteral("Could not remove all of %1").arg(path));
        return FileResult::success();
    }
    // Files, links and special files are unlinked here; a link to a folder is removed as a link,
    // because lstat did not follow it.
    if (::unlink(encodedPath(path).constData()) != 0) return systemFailure(path, errno);
    return FileResult::success();
}

FileResult LinuxFiles::createDirectory(const QString& path)
{
    // Creating a folder that already exists succeeds; the isDir check makes sure that what ends up
    // at the path is a folder.
    if (QDir().mkpath(path) && QFileInfo(path).isDir()) return FileResult::success();
    return FileResult::failure(QStringLiteral("Could not create the folder %1").arg(path));
}

TrashResult LinuxFiles::trashItem(const QString& path) { return trash_.trash(path); }

QString LinuxFiles::homeDirectory() const { return QDir::homePath(); }

QString LinuxFiles::temporaryDirectory() const { return QDir::tempPath(); }

} // namespace lq
