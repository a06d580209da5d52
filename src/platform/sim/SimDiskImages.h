#pragma once
// The disk images of the simulated desktop: tests attach images and script how a detach ends.
// A successful detach removes the image from the list. Callable from any thread.

#include "platform/DiskImages.h"

#include <QHash>

#include <mutex>

namespace lq {

class SimDiskImages final : public DiskImages {
public:
    std::vector<AttachedImage> attachedImages() const override;
    DetachResult detach(const AttachedImage& image) override;

    // --- Scripting --------------------------------------------------------------------------
    void attach(AttachedImage image);
    /// How detaching the image at `imagePath` ends (default: success).
    void setDetachResult(const QString& imagePath, DetachResult result);
    /// The image paths detached or tried, in order.
    QStringList detachRequests() const;

private:
    mutable std::mutex mutex_;
    std::vector<AttachedImage> images_;
    QHash<QString, DetachResult> results_;
    QStringList requests_;
};

} // namespace lq
