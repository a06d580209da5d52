#include "design/markdown/MarkdownText.h"

#include "design/markdown/MarkdownBlockView.h"
#include "design/markdown/MarkdownParseCache.h"
#include "ui/DrawingCache.h"
#include "ui/Views.h"

#include <memory>
#include <type_traits>
#include <variant>

using namespace lq::ui;

namespace lq {

namespace {

// What a static block's picture depends on besides the drawing conditions.
struct BlockPictureKey {
    std::shared_ptr<const MarkdownBlock> block;
    bool isLede = false;
    friend bool operator==(const BlockPictureKey& a, const BlockPictureKey& b)
    {
        return a.isLede == b.isLede && (a.block == b.block || *a.block == *b.block);
    }
};

using SharedBlocks = std::vector<std::shared_ptr<const MarkdownBlock>>;

struct Caches {
    MarkdownParseCache parse;
    QString parsedText;
    bool parsedStreaming = false;
    SharedBlocks blocks; // of parsedText
    std::optional<int> inFlightId; // of the block in flight at the last evaluation
    std::shared_ptr<DrawingCache> pictures = std::make_shared<DrawingCache>();
    std::shared_ptr<MarkdownSettledRowsStore> settledRows = std::make_shared<MarkdownSettledRowsStore>();
    // The sizes and pictures of the long blocks settled while the text streams.
    std::shared_ptr<MarkdownSettledRowsStore> settledBlocks = std::make_shared<MarkdownSettledRowsStore>();
};

// Characters a settled block holds, up to `enough`.
qsizetype blockLength(const MarkdownBlock::Kind& kind, qsizetype enough)
{
    return std::visit(
        [enough](const auto& block) -> qsizetype {
            using K = std::decay_t<decltype(block)>;
            qsizetype length = 0;
            if constexpr (std::is_same_v<K, MarkdownBlock::Paragraph> || std::is_same_v<K, MarkdownBlock::Quote>
                          || std::is_same_v<K, MarkdownBlock::Heading>)
                length = block.text.length();
            else if constexpr (std::is_same_v<K, MarkdownBlock::CodeBlock>)
                length = block.code.size();
            else if constexpr (std::is_same_v<K, MarkdownBlock::BulletList>)
                for (auto it = block.items.begin(); it != block.items.end() && length < enough; ++it) length += it->length();
            else if constexpr (std::is_same_v<K, MarkdownBlock::NumberedList>)
                for (auto it = block.items.begin(); it != block.items.end() && length < enough; ++it) length += it->text.length();
            else if constexpr (std::is_same_v<K, MarkdownBlock::Table>)
                for (auto it = block.rows.begin(); it != block.rows.end() && length < enough; ++it)
                    for (const ui::AttributedText& cell : it->cells) length += cell.length() + 1;
            return length;
        },
        kind);
}

// A settled block this long costs a frame more to build and lay out than a stream can spare
// (a list of a thousand items, a paragraph cut at its bound): while the text streams, it is
// measured once and drawn from pictures, built only where the pointer or the focus needs it.
constexpr qsizetype kLongBlock = 4'096;

// The blocks of `markdown`, each shared with the last evaluation's while it is unchanged: the
// several evaluations of one frame parse and copy nothing, and a new text copies only the
// blocks that changed. While the text streams, its parse costs a bounded amount per update;
// once it has ended, it is the exact parse of the whole text.
const SharedBlocks& sharedBlocks(Caches& c, const QString& markdown, bool isStreaming)
{
    if (!c.parsedText.isNull() && markdown == c.parsedText && isStreaming == c.parsedStreaming) return c.blocks;
    const std::vector<MarkdownBlock>& parsed = isStreaming ? c.parse.parseStreaming(markdown) : c.parse.parse(markdown);
    SharedBlocks next;
    next.reserve(parsed.size());
    for (std::size_t i = 0; i < parsed.size(); ++i)
        next.push_back(i < c.blocks.size() && *c.blocks[i] == parsed[i] ? c.blocks[i]
                                                                         : std::make_shared<const MarkdownBlock>(parsed[i]));
    c.blocks = std::move(next);
    c.parsedText = markdown.isNull() ? QStringLiteral("") : markdown;
    c.parsedStreaming = isStreaming;
    return c.blocks;
}

} // namespace

bool MarkdownText::isLede(const MarkdownBlock& block)
{
    return block.id == 0 && std::holds_alternative<MarkdownBlock::Paragraph>(block.kind);
}

bool MarkdownText::isInFlight(const MarkdownBlock& block, std::size_t blockCount, bool isStreaming)
{
    return isStreaming && blockCount > 0 && block.id == int(blockCount) - 1;
}

double MarkdownText::topSpacing(const MarkdownBlock::Kind& kind, const MarkdownBlock::Kind* previous)
{
    if (!previous) return 0;
    if (std::holds_alternative<MarkdownBlock::Heading>(kind)) return 18;
    if (std::holds_alternative<MarkdownBlock::Heading>(*previous)) return 6;
    return 10;
}

View MarkdownText::body(ViewContext& ctx) const
{
    // One parse cache and one set of pictures per document view; the state never changes, so
    // keeping them causes no evaluation.
    auto caches = ctx.state<std::shared_ptr<Caches>>("caches", std::make_shared<Caches>());
    Caches& c = **caches;
    const SharedBlocks& blocks = sharedBlocks(c, markdown, isStreaming);
    const std::shared_ptr<DrawingCache> store = pictures ? pictures : c.pictures;
    store->keepSlotsBelow(std::int64_t(blocks.size()));
    const std::shared_ptr<MarkdownSettledRowsStore> rowsStore = settledRows ? settledRows : c.settledRows;
    // The rows kept are those of one block in flight: another block, or none, lets them go.
    const std::optional<int> inFlightId =
        isStreaming && !blocks.empty() ? std::optional<int>(blocks.back()->id) : std::nullopt;
    if (inFlightId != c.inFlightId) {
        rowsStore->clear();
        c.inFlightId = inFlightId;
    }
    const std::shared_ptr<MarkdownSettledRowsStore> blocksStore = settledBlocks ? settledBlocks : c.settledBlocks;
    // Once the text has ended, every block is built, as views that report to accessibility.
    if (!isStreaming && blocksStore->size() > 0) blocksStore->clear();

    std::vector<View> rows;
    rows.reserve(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const MarkdownBlock& block = *blocks[i];
        const MarkdownBlock::Kind* previous =
            block.id >= 1 && std::size_t(block.id) <= blocks.size() ? &blocks[std::size_t(block.id) - 1]->kind : nullptr;
        const bool lede = isLede(block);
        const bool inFlight = isInFlight(block, blocks.size(), isStreaming);
        View row = View(MarkdownBlockView{blocks[i], lede, inFlight, listIndent, listItemGap,
                                          inFlight ? rowsStore : nullptr});
        // The block in flight changes every frame while it reveals: it is drawn as it is.
        if (!inFlight && isStreaming && blockLength(block.kind, kLongBlock) >= kLongBlock)
            row = lq::settledRows([row] { return row; }, blocksStore, block.id, BlockPictureKey{blocks[i], lede});
        else if (!inFlight)
            row = drawingCached(row, store, block.id, BlockPictureKey{blocks[i], lede});
        rows.push_back(row.padding(Edges::top, topSpacing(block.kind, previous))
                           .accessibilityIdentifier(QStringLiteral("md.block.%1").arg(block.id))
                           .id(std::int64_t(block.id)));
    }
    return VStack(0, HorizontalAlignment::leading(), std::move(rows));
}

} // namespace lq
