#pragma once
// Rows that no longer change, kept out of a streaming frame's work: the earlier items of a long
// list being written and the earlier lines of code being written (settled blocks keep their rows
// in MarkdownColumn). Their size at a width is measured once and kept, and they are drawn from a picture
// painted the first time they show (as ui::DrawingCache draws settled blocks; the pictures drawn
// longest ago go beyond a bound); rows too tall for one picture are kept as bands of device rows,
// of which a frame draws those that show. Their views are built only to be measured or painted,
// when the pointer meets them (once, kept from frame to frame while it stays), and while a text
// in them holds the focus, so they select and copy as other text does. A frame costs what the
// row in flight does, however long the block is.
// While the answer streams, rows not built report nothing to accessibility; once it has ended,
// its blocks show their rows as usual.
//
//     settledRows([=] { return VStack(gap, ..., rows); }, store, runIndex, RowsKey{items...})
//
// Main thread. The store belongs to the document view and outlives its frames.

#include "ui/DrawingCache.h"
#include "ui/View.h"

#include <QSizeF>

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lq {

class MarkdownSettledRowsStore {
public:
    /// The size kept under `slot` for `key` at `width` and `scale`; none when not measured.
    std::optional<QSizeF> find(std::int64_t slot, const ui::internal::ErasedValue& key, std::optional<double> width,
                               double scale) const;
    /// Keeps `size` under `slot`, with the other widths measured for the same key and scale
    /// (a stack asks its rows at more than one).
    void store(std::int64_t slot, const ui::internal::ErasedValue& key, std::optional<double> width, double scale,
               QSizeF size);
    /// The key last kept under `slot`; null when none.
    const ui::internal::ErasedValue* keyOf(std::int64_t slot) const
    {
        const auto it = entries_.find(slot);
        return it == entries_.end() ? nullptr : &it->second.key;
    }
    std::size_t size() const { return entries_.size(); }
    /// Lets every size, picture and run go (another block is in flight, or none); the picture
    /// counts stay.
    void clear();
    /// The runs of items last cut from `block` itself (not an equal copy), of item type `type`;
    /// null when none. A later evaluation of the same block takes them without comparing.
    const std::vector<std::shared_ptr<const void>>* runsCutFrom(const std::shared_ptr<const void>& block,
                                                               const std::type_info& type) const
    {
        return cut_.block && cut_.block == block && *cut_.type == type ? &cut_.runs : nullptr;
    }
    void keepRunsCutFrom(std::shared_ptr<const void> block, const std::type_info& type,
                         std::vector<std::shared_ptr<const void>> runs)
    {
        cut_ = {std::move(block), &type, std::move(runs)};
    }

    /// The run last under the pointer: while a text has the focus, it is built at every
    /// evaluation, so that the selection made in it shows and takes its keys.
    void touch(std::int64_t slot) { touched_ = slot; }
    bool wasTouched(std::int64_t slot) const { return touched_ == slot; }

    /// The rows built for the pointer under `slot`, as they were placed at `size`, kept from
    /// one evaluation to the next while the pointer stays over them (and no text in them holds
    /// the focus): the next evaluation takes them rather than building a thousand items again.
    /// What they look like depends only on the key and the drawing conditions kept with them.
    struct BuiltRows {
        ui::internal::ErasedValue key;
        QSizeF size;
        double scale = 0;
        ui::ColorScheme scheme{};
        /// The view graph they were built in (their texts keep it): they serve no other.
        const void* graph = nullptr;
        std::unique_ptr<ui::Element> rows;
    };
    void keepBuilt(std::int64_t slot, BuiltRows built) { built_ = {slot, std::move(built)}; }
    /// The rows kept under `slot` when they were built for `key` at `size`, `scale` and
    /// `scheme` in `graph`; null otherwise. Whatever was kept is let go.
    std::unique_ptr<ui::Element> takeBuilt(std::int64_t slot, const ui::internal::ErasedValue& key, QSizeF size,
                                           double scale, ui::ColorScheme scheme, const void* graph);
    /// Lets the rows kept under `slot` go (the pointer left them).
    void dropBuilt(std::int64_t slot)
    {
        if (built_ && built_->first == slot) built_.reset();
    }

    /// Device pixels of the pictures kept at most (32 MB, as much as one settled block's picture
    /// may hold): runs are a few hundred points tall, so these cover a panel as tall as a screen.
    static constexpr std::int64_t kPicturePixelsKept = 8 * 1024 * 1024;
    /// The slot of band `band` of the rows kept under `slot`, when they are too tall for one
    /// picture (apart from the slots of runs).
    static std::int64_t bandSlot(std::int64_t slot, int band) { return -1 - (slot << 24) - band; }
    /// The picture kept under `slot` when it matches `wanted`; null when none.
    const ui::DrawingCache::Entry* findPicture(std::int64_t slot, const ui::DrawingCache::Entry& wanted);
    /// Keeps `picture` under `slot`, letting those drawn longest ago go beyond kPicturePixelsKept.
    const ui::DrawingCache::Entry* keepPicture(std::int64_t slot, ui::DrawingCache::Entry picture);
    const ui::DrawingCache& pictures() const { return pictures_; }

private:
    void dropPicture(std::int64_t slot);

    struct Measured {
        std::optional<double> width;
        QSizeF size;
    };
    struct Entry {
        ui::internal::ErasedValue key;
        double scale = 0;
        std::vector<Measured> sizes;
    };
    std::unordered_map<std::int64_t, Entry> entries_;
    struct CutRuns {
        std::shared_ptr<const void> block;
        const std::type_info* type = nullptr;
        std::vector<std::shared_ptr<const void>> runs;
    };
    CutRuns cut_;
    ui::DrawingCache pictures_;
    std::unordered_map<std::int64_t, std::uint64_t> drawnAt_; // slot -> draw count when last drawn
    std::uint64_t draws_ = 0;
    std::int64_t pixels_ = 0; // of the pictures kept
    std::optional<std::int64_t> touched_;
    std::optional<std::pair<std::int64_t, BuiltRows>> built_;
};

namespace detail {
ui::View settledRowsErased(std::function<ui::View()> content, std::shared_ptr<MarkdownSettledRowsStore> store,
                           std::int64_t slot, ui::internal::ErasedValue key);
}

/// The view `content` makes, whose look depends only on `key` and the width it is offered,
/// measured once under `slot` and made only where measured or drawn.
template <typename K>
    requires std::equality_comparable<K>
ui::View settledRows(std::function<ui::View()> content, std::shared_ptr<MarkdownSettledRowsStore> store,
                     std::int64_t slot, K key)
{
    return detail::settledRowsErased(std::move(content), std::move(store), slot,
                                     ui::internal::ErasedValue::of(std::move(key)));
}

} // namespace lq
