/*
 * Thin file operations over Qt and POSIX: a file's device and inode identity, a whole-file write
 * through QSaveFile, and a symbolic link placed by staging and renaming.
 */
#include "platform/Files.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace lq {

std::optional<FileIdentity> Files::identity(const QString& path) const
{
    struct stat info {};
    // stat follows symbolic links, so a link and its target give the same identity.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
    return FileIdentity{quint64(info.st_dev), quint64(info.st_ino)};
}

FileResult Files::writeFile(const QString& path, const QByteArray& contents)
{
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and commit moves it into place, so a short write or a
    // failed commit leaves the old file as it was.
    if (!file.open(QIODevice::WriteOnly)) return FileResult::failure(QStringLiteral("%1: %2").arg(path, file.errorString()));
    if (file.write(contents) != contents.size() || !file.commit())
        return FileResult::failure(QStringLiteral("%1: %2").arg(path, file.errorString()));
    return FileResult::success();
}

FileResult Files::placeSymbolicLink(const QString& target, const QString& link)
{
    const QFileInfo existing(link);
    // A link that already points at the target's absolute path is left alone.
    if (existing.isSymLink() && existing.symLinkTarget() == QFileInfo(target).absoluteFilePath()) return FileResult::success();
    // An existing regular file or directory is never replaced.
    if (existing.exists() && !existing.isSymLink())
        return FileResult::failure(QStringLiteral("%1 is there already and is not a link").arg(link));
    // Made beside it and renamed over it: the command is never missing meanwhile.
    const QByteArray staging = QFile::encodeName(link + QStringLiteral(".lumenquill-new"));
    ::unlink(staging.constData());
    // rename swaps the staged link over any old link in one step.
    if (::symlink(QFile::encodeName(target).constData(), staging.constData()) != 0
        || ::rename(staging.constData(), QFile::encodeName(link).constData()) != 0) {
        // Saved before the cleanup unlink, which may change errno.
        const int error = errno;
        ::unlink(staging.constData());
        return FileResult::failure(QStringLiteral("%1: %2").arg(link, QString::fromLocal8Bit(std::strerror(error))));
    }
    return FileResult::success();
}

} // namespace lq
