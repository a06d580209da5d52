#pragma once
// The real file system with the home folder in a temporary tree (its Trash there too), so tests of
// installing and trashing never touch the user's or the machine's folders. Writability and
// read-only volumes can be scripted per path.

#include "base/Clock.h"
#include "platform/Files.h"
#include "platform/linux/freedesktop/LinuxFiles.h"

#include <QDir>
#include <QSet>
#include <QString>
#include <QStringList>

namespace lq {

class HomeFiles final : public Files {
public:
    explicit HomeFiles(QString home, const Clock& clock = SystemClock::shared())
        : home_(std::move(home)), real_(clock, home_ + QStringLiteral("/.local/share/Trash"))
    {
    }

    bool exists(const QString& path) const override { return real_.exists(path); }
    bool isDirectory(const QString& path) const override { return real_.isDirectory(path); }
    bool isWritable(const QString& path) const override
    {
        return !unwritable.contains(QDir::cleanPath(path)) && real_.isWritable(path);
    }
    std::optional<bool> isOnReadOnlyVolume(const QString& path) const override
    {
        for (const QString& mount : readOnlyMounts)
            if (path.startsWith(mount)) return true;
        return real_.isOnReadOnlyVolume(path);
    }
    FileResult copyItem(const QString& s, const QString& d) override { return real_.copyItem(s, d); }
    FileResult moveItem(const QString& s, const QString& d) override { return real_.moveItem(s, d); }
    FileResult removeItem(const QString& p) override { return real_.removeItem(p); }
    FileResult createDirectory(const QString& p) override { return real_.createDirectory(p); }
    TrashResult trashItem(const QString& p) override { return real_.trashItem(p); }
    QString homeDirectory() const override { return home_; }
    QString temporaryDirectory() const override { return real_.temporaryDirectory(); }

    /// Folders reported as not writable (clean paths).
    QSet<QString> unwritable;
    /// Mount points whose contents are on a read-only volume.
    QStringList readOnlyMounts;

private:
    QString home_;
    LinuxFiles real_;
};

} // namespace lq
