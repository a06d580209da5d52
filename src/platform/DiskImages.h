#pragma once
// Disk images the desktop has attached: a read-only image file mounted through a loop device
// (the desktop mounts it under /media or /run/media), or an image its own runtime mounted (an
// AppImage, through FUSE). Listing is cheap; detaching blocks: call it on a worker.

#include <QString>
#include <QStringList>

#include <vector>

namespace lq {

struct AttachedImage {
    /// The image file ("/home/u/Downloads/Lumenquill.img").
    QString imagePath;
    /// The block device it is attached to ("/dev/loop3"); empty for an image its runtime mounted.
    QString device;
    /// Where its file systems are mounted.
    QStringList mountPoints;
    /// The devices mounted there (the device itself, or its partitions "/dev/loop3p1").
    QStringList mountedDevices;

    /// Mounted by its own runtime, which unmounts it when the program ends: nothing to detach.
    bool detachesItself() const { return device.isEmpty(); }

    friend bool operator==(const AttachedImage&, const AttachedImage&) = default;
};

struct DetachResult {
    bool ok = false;
    /// Why it failed (empty on success), fit for a log line.
    QString errorDescription;
};

class DiskImages {
public:
    DiskImages(const DiskImages&) = delete;
    DiskImages& operator=(const DiskImages&) = delete;
    virtual ~DiskImages() = default;

    /// The attached images, in the system's order.
    virtual std::vector<AttachedImage> attachedImages() const = 0;
    /// Unmounts the image's file systems and releases its device; never forced. Blocks until the
    /// system answered or gave up.
    virtual DetachResult detach(const AttachedImage& image) = 0;

protected:
    DiskImages() = default;
};

/// The attached image whose mount points hold `path`; none when `path` lies on no image.
const AttachedImage* imageHolding(const std::vector<AttachedImage>& images, const QString& path);

} // namespace lq
