#pragma once
// Painted images of subtrees kept across evaluations. While an answer streams, every frame
// rebuilds the view tree, but only the block being written changes; every other block can be
// drawn from the picture it had last time. A cached subtree is painted into an image of device
// pixels the first time and composited from it afterwards, as long as its key, its size, the
// display scale, the colour scheme and its sub-pixel phase on the device stay the same.
//
//     content.drawingCached(cache, block.id, BlockKey{block, isLede})
//
// With the environment's DrawingCacheDisabled set, the same images are painted afresh every time
// (the pixels are those of the cached path, which tests compare against).
//
// picturePlacement, paintPicture and drawPicture make and composite such pictures for an element
// that keeps its own (the settled rows of a block in flight).

#include "ui/View.h"

#include <QImage>
#include <QPoint>
#include <QSizeF>

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

class QPainter;

namespace lq::ui {

struct DrawingCacheDisabled {
    using Value = bool;
    static Value defaultValue() { return false; }
};

class DrawingCache {
public:
    /// Device pixels of the largest picture kept (32 MB); larger subtrees are drawn each time.
    static constexpr double kMaxPicturePixels = 8.0 * 1024 * 1024;

    struct Stats {
        std::uint64_t painted = 0; // images painted
        std::uint64_t reused = 0;  // images composited from the cache
    };

    /// Drops the images of slots at or beyond `count`.
    void keepSlotsBelow(std::int64_t count);
    void erase(std::int64_t slot) { entries_.erase(slot); }
    void clear() { entries_.clear(); }
    std::size_t size() const { return entries_.size(); }
    const Stats& stats() const { return stats_; }

    struct Entry {
        internal::ErasedValue key;
        QSizeF size;
        double scale = 0;
        ColorScheme scheme = ColorScheme::light;
        QPointF phase;
        QImage image;
        QPoint deviceOffset; // of the image's top-left from the subtree's origin, device pixels
    };

    /// The entry of `slot` whatever it holds; null when none.
    const Entry* entry(std::int64_t slot) const
    {
        const auto it = entries_.find(slot);
        return it == entries_.end() ? nullptr : &it->second;
    }
    /// The entry of `slot` when it matches; else null.
    const Entry* find(std::int64_t slot, const Entry& wanted) const;
    void store(std::int64_t slot, Entry entry) { entries_[slot] = std::move(entry); }
    Stats& mutableStats() { return stats_; }

private:
    std::unordered_map<std::int64_t, Entry> entries_;
    Stats stats_;
};

/// Where a subtree drawn at the painter's transform lands on the device, for pictures of it.
struct PicturePlacement {
    QPointF whole; // the device pixel its origin falls in
    QPointF phase; // the sub-pixel rest, in 1/64 pixel: positions that close draw the same pixels
    double scale = 1;
};
/// The placement at the painter's transform; none when it is more than a translation.
std::optional<PicturePlacement> picturePlacement(const QPainter& painter);
/// Paints `draw` (in the subtree's coordinates) into `entry`'s image, covering `bounds` at the
/// entry's scale and phase.
void paintPicture(DrawingCache::Entry& entry, const QRectF& bounds, const std::function<void(QPainter&)>& draw);
/// Composites `entry`'s image where its subtree lies at `at`.
void drawPicture(QPainter& painter, const DrawingCache::Entry& entry, const PicturePlacement& at);
/// Whether the view with keyboard focus `focused` lies in `element`'s subtree: such a subtree (a
/// selection being made in its text) is drawn as it changes, not from a picture.
bool subtreeHoldsFocus(const Element& element, std::uint64_t focused);

namespace internal {
View drawingCachedErased(const View& content, std::shared_ptr<DrawingCache> cache, std::int64_t slot,
                         ErasedValue key);
}

/// Draws `content` from `cache` under `slot` while `key` and the drawing conditions are unchanged.
template<typename K>
    requires std::equality_comparable<K>
View drawingCached(const View& content, std::shared_ptr<DrawingCache> cache, std::int64_t slot, K key)
{
    return internal::drawingCachedErased(content, std::move(cache), slot, internal::ErasedValue::of(std::move(key)));
}

} // namespace lq::ui
