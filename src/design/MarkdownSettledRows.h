#pragma once
// Rows of the block in flight that no longer change (the earlier items of a long list being
// written), kept out of a streaming frame's work: their size at a width is measured once and
// kept, and their views are built only when they are drawn on screen. So a frame costs what the
// visible rows and the row in flight do, however long the list is. While the answer streams,
// rows not drawn in a frame take no pointer input and report nothing to accessibility; the
// settled block shows its rows as usual.
//
//     settledRows([=] { return VStack(gap, ..., rows); }, store, runIndex, RowsKey{items...})
//
// Main thread. The store belongs to the document view and outlives its frames.

#include "ui/View.h"

#include <QSizeF>

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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

private:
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
