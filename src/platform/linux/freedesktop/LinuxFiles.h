#pragma once
// The file system on Linux: POSIX calls and Qt's file classes; the Trash is the freedesktop.org
// Trash (FreedesktopTrash.h).

#include "base/Clock.h"
#include "platform/Files.h"
#include "platform/linux/freedesktop/FreedesktopTrash.h"

namespace lq {

class LinuxFiles final : public Files {
public:
    /// `homeTrash` empty: the user's home Trash. `clock` dates the Trash entries.
    explicit LinuxFiles(const Clock& clock = SystemClock::shared(), QString homeTrash = {});

    bool exists(const QString& path) const override;
    bool isDirectory(const QString& path) const override;
    bool isWritable(const QString& path) const override;
    std::optional<bool> isOnReadOnlyVolume(const QString& path) const override;

    FileResult copyItem(const QString& source, const QString& destination) override;
    FileResult moveItem(const QString& source, const QString& destination) override;
    FileResult removeItem(const QString& path) override;
    FileResult createDirectory(const QString& path) override;
    TrashResult trashItem(const QString& path) override;

    QString homeDirectory() const override;
    QString temporaryDirectory() const override;

private:
    FreedesktopTrash trash_;
};

} // namespace lq
