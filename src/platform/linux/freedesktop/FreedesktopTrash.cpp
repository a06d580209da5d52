/*
 * Moves one filesystem item into a freedesktop Trash folder by renaming it. trash chooses the home
 * Trash when the item's device matches the device the home Trash is on, or would be created on;
 * otherwise it uses the Trash at the item's mount point. It then makes sure files and info exist,
 * reserves a name by creating the info file exclusively, and writes the Path and DeletionDate
 * lines. Only after that is the item renamed. If the write or the rename fails, the info file is
 * removed again, so no record is left for an item that was not moved.
 */
#include "platform/linux/freedesktop/FreedesktopTrash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace lq {

namespace {

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Uses lstat rather than stat, so a symbolic link is examined, and later trashed, as itself rather
// than as its target.
std::optional<struct stat> linkStatus(const QString& path)
{
    struct stat info {};
    if (::lstat(encoded(path).constData(), &info) != 0) return std::nullopt;
    return info;
}

std::optional<dev_t> deviceOf(const QString& path)
{
    struct stat info {};
    if (::stat(encoded(path).constData(), &info) != 0) return std::nullopt;
    return info.st_dev;
}

QString parentOf(const QString& path)
{
    const QString parent = QFileInfo(path).path();
    return parent.isEmpty() ? QStringLiteral("/") : parent;
}

/// The device a folder is (or would be created) on: that of its nearest existing ancestor.
std::optional<dev_t> deviceForFolder(QString folder)
{
    // Climbs toward / until stat succeeds; a missing ~/.local/share/Trash takes the device of
    // ~/.local/share, or of the first ancestor that exists.
    while (true) {
        if (auto device = deviceOf(folder)) return device;
        if (folder == QLatin1String("/")) return std::nullopt;
        folder = parentOf(folder);
    }
}

/// The mount point of the volume holding `path`: the highest ancestor on the same device.
QString mountPointOf(const QString& path, dev_t device)
{
    // Starts at the item's parent and stops below the first ancestor on another device. For
    // /media/usb/a/b on the device mounted at /media/usb, the result is /media/usb, because /media
    // is on another device.
    QString top = parentOf(path);
    while (top != QLatin1String("/")) {
        const QString parent = parentOf(top);
        if (deviceOf(parent) != device) break;
        top = parent;
    }
    return top;
}

bool isRealFolder(const QString& path)
{
    auto info = linkStatus(path);
    return info && S_ISDIR(info->st_mode);
}

/// Creates `path` (mode 0700) unless it exists; true when it is now a folder and not a link.
bool ensureFolder(const QString& path)
{
    // EEXIST is accepted, and lstat then confirms that the existing entry is a real folder rather
    // than a file or a symlink.
    if (::mkdir(encoded(path).constData(), 0700) != 0 && errno != EEXIST) return false;
    return isRealFolder(path);
}

bool ensureFolderPath(const QString& path)
{
    if (isRealFolder(path)) return true;
    if (!QDir().mkpath(path)) return false;
    return isRealFolder(path);
}

/// The trash folder on the volume mounted at `topdir`, creating it when allowed.
std::optional<QString> volumeTrash(const QString& topdir)
{
    const QString uid = QString::number(::getuid());
    // For the root volume base is empty, so the paths read /.Trash rather than //.Trash.
    const QString base = topdir == QLatin1String("/") ? QString() : topdir;
    const QString shared = base + QStringLiteral("/.Trash");
    // The shared .Trash is used only when lstat shows a directory with the sticky bit set; a
    // symlink or a folder without that bit falls through to .Trash-uid.
    if (auto info = linkStatus(shared); info && S_ISDIR(info->st_mode) && (info->st_mode & S_ISVTX)) {
        const QString own = shared + u'/' + uid;
        if (ensureFolder(own)) return own;
    }
    const QString own = base + QStringLiteral("/.Trash-") + uid;
    if (!ensureFolder(own)) return std::nullopt;
    auto info = linkStatus(own);
    // A .Trash-uid that exists but belongs to another user is refused.
    if (!info || info->st_uid != ::getuid()) return std::nullopt;
    return own;
}

/// "name.2.ext" style alternatives of `name` when it is taken.
QString candidateName(const QString& name, int attempt)
{
    // report.txt with attempt 2 gives report.2.txt, and archive gives archive.2. The dot in
    // .bashrc is its first character, so it gives .bashrc.2, while a.tar.gz gives a.tar.2.gz.
    if (attempt == 1) return name;
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0) return name + u'.' + QString::number(attempt);
    return name.left(dot) + u'.' + QString::number(attempt) + name.mid(dot);
}

struct Reservation {
    QString name;
    int descriptor = -1;
};

/// Creates "info/<name>.trashinfo" exclusively for the first free name.
std::optional<Reservation> reserveName(const QString& trash, const QString& name, int& error)
{
    // Skips any name already present in files/; lstat is used, so a dangling link counts as
    // present. O_EXCL makes the info file the claim, so two processes racing for the same name end
    // up with different names. After 9999 attempts it reports EEXIST.
    for (int attempt = 1; attempt < 10000; ++attempt) {
        const QString candidate = candidateName(name, attempt);
        if (linkStatus(trash + QStringLiteral("/files/") + candidate)) continue;
        const QString infoPath = trash + QStringLiteral("/info/") + candidate + QStringLiteral(".trashinfo");
        const int descriptor = ::open(encoded(infoPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (descriptor >= 0) return Reservation{candidate, descriptor};
        if (errno != EEXIST) {
            error = errno;
            return std::nullopt;
        }
    }
    error = EEXIST;
    return std::nullopt;
}

bool writeAll(int descriptor, const QByteArray& bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        // write may store fewer bytes than asked, so the loop resumes at the new offset and
        // retries after EINTR.
        const ssize_t n = ::write(descriptor, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        written += n;
    }
    return true;
}

} // namespace

FreedesktopTrash::FreedesktopTrash(QString homeTrash, const Clock& clock)
    : homeTrash_(std::move(homeTrash)), clock_(clock)
{
}

QString FreedesktopTrash::defaultHomeTrash()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
}

TrashResult FreedesktopTrash::trash(const QString& path) const
{
    // cleanPath removes ".", ".." and trailing slashes, so the root test and the home-Trash prefix
    // test compare plain paths.
    const QString item = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const auto itemStatus = linkStatus(item);
    // errno still holds the lstat failure here, since only the optional check runs in between.
    if (!itemStatus) return {FileResult::failure(QStringLiteral("%1: %2").arg(item, systemError(errno))), {}};
    if (item == QLatin1String("/")) return {FileResult::failure(QStringLiteral("The root folder cannot be trashed")), {}};

    const QString homeTrash = QDir::cleanPath(homeTrash_);
    // Appending '/' keeps a sibling folder such as Trash2 from matching as a prefix.
    if (item == homeTrash || item.startsWith(homeTrash + u'/'))
        return {FileResult::failure(QStringLiteral("%1 is already in the Trash").arg(item)), {}};

    // The home Trash serves its own volume; any other volume has a Trash of its own.
    QString trash;
    QString recordedPath;
    if (deviceForFolder(homeTrash) == itemStatus->st_dev) {
        if (!ensureFolderPath(homeTrash))
            return {FileResult::failure(QStringLiteral("Could not create the Trash at %1").arg(homeTrash)), {}};
        trash = homeTrash;
        recordedPath = item;
    } else {
        const QString topdir = mountPointOf(item, itemStatus->st_dev);
        auto volume = volumeTrash(topdir);
        if (!volume)
            return {FileResult::failure(QStringLiteral("No usable Trash on the volume of %1").arg(item)), {}};
        trash = *volume;
        // The path is recorded relative to the mount point, so /media/usb/a/b gives a/b. When the
        // mount point is /, only the leading slash is dropped.
        recordedPath = topdir == QLatin1String("/") ? item.mid(1) : item.mid(topdir.size() + 1);
    }
    if (!ensureFolder(trash + QStringLiteral("/files")) || !ensureFolder(trash + QStringLiteral("/info")))
        return {FileResult::failure(QStringLiteral("Could not prepare the Trash at %1").arg(trash)), {}};

    int error = 0;
    auto reservation = reserveName(trash, QFileInfo(item).fileName(), error);
    if (!reservation)
        return {FileResult::failure(QStringLiteral("Could not name the trashed item: %1").arg(systemError(error))), {}};
    const QString infoPath = trash + QStringLiteral("/info/") + reservation->name + QStringLiteral(".trashinfo");

    // Percent-encoding leaves / unescaped. The date is written in local time, to the second, with
    // no zone.
    const QByteArray info = "[Trash Info]\nPath=" + QUrl::toPercentEncoding(recordedPath, "/")
        + "\nDeletionDate="
        + clock_.wallNow().toLocalTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")).toLatin1() + "\n";
    const bool infoWritten = writeAll(reservation->descriptor, info);
    // errno is saved before close, which may overwrite it.
    const int writeError = errno;
    ::close(reservation->descriptor);
    if (!infoWritten) {
        ::unlink(encoded(infoPath).constData());
        return {FileResult::failure(QStringLiteral("Could not write %1: %2").arg(infoPath, systemError(writeError))), {}};
    }

    const QString destination = trash + QStringLiteral("/files/") + reservation->name;
    if (::rename(encoded(item).constData(), encoded(destination).constData()) != 0) {
        const int renameError = errno;
        ::unlink(encoded(infoPath).constData());
        return {FileResult::failure(QStringLiteral("Could not move %1 to the Trash: %2").arg(item, systemError(renameError))), {}};
    }
    // The returned destination is where the item now lies, under files/.
    return {FileResult::success(), destination};
}

} // namespace lq
