#pragma once
// Disk images on Linux. An attached image is a loop device whose file system the desktop mounted
// under /media or /run/media (read from /proc/self/mountinfo, the image file from the loop
// device's backing_file in sysfs), or the AppImage this program runs from ($APPIMAGE, mounted by
// its runtime at $APPDIR through FUSE: it needs no detach). Other drives are no images.
// Detaching runs udisksctl with argument vectors (never a shell): an unmount of each mounted
// device, then loop-delete; each command gets 10 s, and only exit status 0 counts.

#include "platform/DiskImages.h"

#include <QProcessEnvironment>

namespace lq {

class LinuxDiskImages final : public DiskImages {
public:
    struct Options {
        QString mountInfoPath = QStringLiteral("/proc/self/mountinfo");
        QString sysBlockPath = QStringLiteral("/sys/block");
        QString udisksctl = QStringLiteral("udisksctl");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        int commandTimeoutMs = 10000;
    };

    LinuxDiskImages() : LinuxDiskImages(Options()) {}
    explicit LinuxDiskImages(Options options) : options_(std::move(options)) {}

    std::vector<AttachedImage> attachedImages() const override;
    DetachResult detach(const AttachedImage& image) override;

    /// A mount point as mountinfo writes it, with its octal escapes (\040 for a space) undone.
    static QString unescapeMountField(const QByteArray& field);

private:
    DetachResult runCommand(const QStringList& arguments) const;

    Options options_;
};

} // namespace lq
