/*
 * Keeps the attached images, the scripted detach outcomes and the log of detach requests behind
 * one mutex, so every method can be called from any thread. Detach logs each request first, fails
 * for an image not in the list, and otherwise returns the scripted result, removing the image only
 * when that result is ok.
 */
#include "platform/sim/SimDiskImages.h"

#include <algorithm>

namespace lq {

std::vector<AttachedImage> SimDiskImages::attachedImages() const
{
    std::lock_guard lock(mutex_);
    return images_;
}

DetachResult SimDiskImages::detach(const AttachedImage& image)
{
    std::lock_guard lock(mutex_);
    requests_.append(image.imagePath);
    const auto found = std::find_if(images_.begin(), images_.end(),
                                    [&](const AttachedImage& attached) { return attached.imagePath == image.imagePath; });
    if (found == images_.end()) return {false, QStringLiteral("%1 is not attached").arg(image.imagePath)};
    // A path with no scripted result defaults to success.
    const DetachResult result = results_.value(image.imagePath, DetachResult{true, {}});
    if (result.ok) images_.erase(found);
    return result;
}

void SimDiskImages::attach(AttachedImage image)
{
    std::lock_guard lock(mutex_);
    images_.push_back(std::move(image));
}

void SimDiskImages::setDetachResult(const QString& imagePath, DetachResult result)
{
    std::lock_guard lock(mutex_);
    results_.insert(imagePath, std::move(result));
}

QStringList SimDiskImages::detachRequests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

} // namespace lq
