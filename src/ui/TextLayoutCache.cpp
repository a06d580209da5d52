/*
 * Finds a layout by a hash of its text, style, width and line limit, then by comparing every field
 * of the entries in that bucket. A miss builds a layout, extending the owner's last layout when
 * TextLayout::extends accepts it, and stores it. endEvaluation drops entries and owner records
 * unused for four generations, then advances the generation, so every lookup between two
 * endEvaluation calls stamps the same one.
 */
#include "ui/TextLayoutCache.h"

#include <QHash>

#include <cmath>

namespace lq::ui {

namespace {

// The hash leaves out the scheme, colour, alignment and span contents; entries that differ only
// there share a bucket and are told apart by the full comparison. A 5,000-character string hashes
// its size and its first and last 512 characters; one of up to 1,024 is hashed whole.
std::size_t keyHash(const AttributedText& text, const TextStyle& style, std::optional<double> width, int maxLines)
{
    // A long text is known by its length and its ends (equal texts are compared whole anyway):
    // hashing all of a growing answer's paragraph at every evaluation costs more than its layout.
    constexpr qsizetype kHashedEnds = 512;
    const QString& s = text.string();
    std::size_t h = s.size() <= 2 * kHashedEnds
                        ? qHash(s, 0x7e57)
                        : qHashMulti(0x7e57, s.size(), qHash(QStringView(s).left(kHashedEnds)),
                                     qHash(QStringView(s).right(kHashedEnds)));
    h = qHashMulti(h, text.spans().size(), style.font.size(), int(style.font.weight()), style.tracking, style.lineSpacing,
                   maxLines, width.value_or(-1.0));
    return h;
}

bool sameStyle(const TextStyle& a, const TextStyle& b)
{
    return a.font == b.font && a.foreground == b.foreground && a.tracking == b.tracking && a.lineSpacing == b.lineSpacing &&
           a.alignment == b.alignment && a.underline == b.underline && a.strikethrough == b.strikethrough;
}

} // namespace

std::shared_ptr<const TextLayout> TextLayoutCache::layout(const AttributedText& text, const TextStyle& style,
                                                          ColorScheme scheme, std::optional<double> width, int maxLines,
                                                          std::optional<std::uint64_t> owner)
{
    auto& bucket = buckets_[keyHash(text, style, width, maxLines)];
    for (Entry& e : bucket) {
        if (e.maxLines == maxLines && e.scheme == scheme && e.width == width && sameStyle(e.style, style) && e.text == text) {
            e.lastUse = generation_;
            // Only wrapped, unlimited layouts are remembered per owner, since extends accepts no
            // other base.
            if (owner && width && maxLines == 0) owned_[*owner] = {e.layout, generation_};
            return e.layout;
        }
    }
    std::shared_ptr<const TextLayout> made;
    if (owner) {
        auto it = owned_.find(*owner);
        if (it != owned_.end() && TextLayout::extends(*it->second.layout, style, scheme, width, maxLines))
            made = std::make_shared<const TextLayout>(it->second.layout, text, style, scheme, width);
    }
    if (!made) made = std::make_shared<const TextLayout>(text, style, scheme, width, maxLines);
    bucket.push_back({text, style, scheme, width, maxLines, made, generation_});
    if (owner && width && maxLines == 0) owned_[*owner] = {made, generation_};
    return made;
}

void TextLayoutCache::endEvaluation()
{
    constexpr std::uint64_t kEvaluationsKept = 4;
    for (auto it = buckets_.begin(); it != buckets_.end();) {
        // An entry used at generation 5 survives the endEvaluation calls at 5 through 8 (5 + 3 is
        // not below 8) and goes at 9.
        std::erase_if(it->second, [this](const Entry& e) { return e.lastUse + kEvaluationsKept - 1 < generation_; });
        // Empty buckets are erased so the map does not keep hashes no longer used.
        it = it->second.empty() ? buckets_.erase(it) : std::next(it);
    }
    std::erase_if(owned_, [this](const auto& entry) { return entry.second.lastUse + kEvaluationsKept - 1 < generation_; });
    ++generation_;
}

std::size_t TextLayoutCache::size() const
{
    std::size_t n = 0;
    for (const auto& [h, bucket] : buckets_) n += bucket.size();
    return n;
}

} // namespace lq::ui
