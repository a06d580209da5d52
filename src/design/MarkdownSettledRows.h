#pragma once
// Rows of the block in flight that no longer change (the earlier items of a long list being
// written), kept out of a streaming frame's work: their size at a width is measured once and
// kept, and their views are built only when they are drawn on screen, into a picture that later
// frames composite (as ui::DrawingCache does for settled blocks; the pictures of the runs drawn
// longest ago go beyond a bound). So a frame costs what the row in flight does, however long the
// list is. While the answer streams, rows not built in a frame take no pointer input and report
// nothing to accessibility; the settled block shows its rows as usual.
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
#include <vector>

namespace lq {

class MarkdownSettledRowsStore {
public:
    /// The size kept under `slot` for `key` at `width` and `scale`; none when not measured.
    std::optional<QSizeF> find(std::int64_t slot, const ui::detail::ErasedValue& key, std::optional<double> width,
                               double scale) const;
    /// Keeps `size` under `slot`, with the other widths measured for the same key and scale
    /// (a stack asks its rows at more than one).
    void store(std::int64_t slot, const ui::detail::ErasedValue& key, std::optional<double> width, double scale,
               QSizeF size);
    /// The key last kept under `slot`; null when none.
    const ui::detail::ErasedValue* keyOf(std::int64_t slot) const
    {
        const auto it = entries_.find(slot);
        return it == entries_.end() ? nullptr : &it->second.key;
    }
    std::size_t size() const { return entries_.size(); }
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

    /// Device pixels of the pictures kept at most (32 MB, as much as one settled block's picture
    /// may hold): runs are a few hundred points tall, so these cover a panel as tall as a screen.
    static constexpr std::int64_t kPicturePixelsKept = 8 * 1024 * 1024;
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
        ui::detail::ErasedValue key;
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
};

namespace detail {
ui::View settledRowsErased(std::function<ui::View()> content, std::shared_ptr<MarkdownSettledRowsStore> store,
                           std::int64_t slot, ui::detail::ErasedValue key);
}

/// The view `content` makes, whose look depends only on `key` and the width it is offered,
/// measured once under `slot` and made only where measured or drawn.
template <typename K>
    requires std::equality_comparable<K>
ui::View settledRows(std::function<ui::View()> content, std::shared_ptr<MarkdownSettledRowsStore> store,
                     std::int64_t slot, K key)
{
    return detail::settledRowsErased(std::move(content), std::move(store), slot,
                                     ui::detail::ErasedValue::of(std::move(key)));
}

} // namespace lq
