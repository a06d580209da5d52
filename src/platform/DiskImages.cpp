/*
 * Finds which attached image holds a path by comparing cleaned paths with each mount point.
 */
#include "platform/DiskImages.h"

#include <QDir>

namespace lq {

const AttachedImage* imageHolding(const std::vector<AttachedImage>& images, const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    for (const AttachedImage& image : images) {
        for (const QString& mountPoint : image.mountPoints) {
            const QString mount = QDir::cleanPath(mountPoint);
            if (mount.isEmpty()) continue;
            // The trailing slash stops `/media/x` from holding `/media/xy`. Root already ends in
            // one.
            if (clean == mount || clean.startsWith(mount == u"/" ? mount : mount + u'/')) return &image;
        }
    }
    return nullptr;
}

} // namespace lq
