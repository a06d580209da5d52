#pragma once
// Laid-out texts kept across evaluations. While an answer streams, every evaluation rebuilds the
// view tree but only the last block's text changes; the other texts find their layouts here. An
// entry not used during the last four evaluations is dropped: one frame of a streamed answer may
// take several (the new text, the state its change callbacks set, an animation frame), and a
// layout asked for once a frame must still be there the next. A text that changes from one
// evaluation to the next (the paragraph being written) is laid out from its owner's last layout,
// keeping the lines the change cannot reach.

#include "ui/TextLayout.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace lq::ui {

class TextLayoutCache {
public:
    /// `owner`: the view identity the text is shown under; its last layout is extended when the
    /// text is not found.
    std::shared_ptr<const TextLayout> layout(const AttributedText& text, const TextStyle& style, ColorScheme scheme,
                                             std::optional<double> width, int maxLines,
                                             std::optional<std::uint64_t> owner = std::nullopt);
    /// Marks the end of an evaluation; entries unused for four evaluations go.
    void endEvaluation();
    std::size_t size() const;

private:
    struct Entry {
        AttributedText text;
        TextStyle style;
        ColorScheme scheme;
        std::optional<double> width;
        int maxLines;
        std::shared_ptr<const TextLayout> layout;
        std::uint64_t lastUse;
    };

    std::unordered_map<std::size_t, std::vector<Entry>> buckets_;
    struct Owned {
        std::shared_ptr<const TextLayout> layout;
        std::uint64_t lastUse;
    };
    std::unordered_map<std::uint64_t, Owned> owned_;
    std::uint64_t generation_ = 1;
};

} // namespace lq::ui
