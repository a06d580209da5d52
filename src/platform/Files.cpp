#include "platform/Files.h"

#include <QFile>
#include <QSaveFile>

#include <sys/stat.h>

namespace lq {

std::optional<FileIdentity> Files::identity(const QString& path) const
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
    return FileIdentity{quint64(info.st_dev), quint64(info.st_ino)};
}

FileResult Files::writeFile(const QString& path, const QByteArray& contents)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return FileResult::failure(QStringLiteral("%1: %2").arg(path, file.errorString()));
    if (file.write(contents) != contents.size() || !file.commit())
        return FileResult::failure(QStringLiteral("%1: %2").arg(path, file.errorString()));
    return FileResult::success();
}

} // namespace lq
