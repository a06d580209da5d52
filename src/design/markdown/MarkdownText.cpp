#include "design/markdown/MarkdownText.h"

#include "design/markdown/MarkdownBlockView.h"
#include "design/markdown/MarkdownAnswerParse.h"
#include "design/markdown/MarkdownColumn.h"
#include "design/markdown/MarkdownParseCache.h"
#include "ui/DrawingCache.h"
#include "ui/Views.h"

#include <memory>
#include <type_traits>
#include <unordered_map>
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
    MarkdownAnswerParse parse;
    QString parsedText;
    bool parsedStreaming = false;
    bool parsedSettling = false; // the blocks stand in for a whole parse still running
    SharedBlocks blocks; // of parsedText
    std::optional<int> inFlightId; // of the block in flight at the last evaluation
    std::shared_ptr<DrawingCache> pictures = std::make_shared<DrawingCache>();
    std::shared_ptr<MarkdownSettledRowsStore> settledRows = std::make_shared<MarkdownSettledRowsStore>();
    // The rows of the blocks, kept from one evaluation to the next.
    std::shared_ptr<MarkdownColumnStore> column = std::make_shared<MarkdownColumnStore>();
    // The rows of each table, by its block's id, kept while that block is a table: a table
    // being written builds its new rows only, and keeps them when it settles.
    std::unordered_map<int, std::shared_ptr<MarkdownTableStore>> tables;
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

// A settled block this long is drawn as it is, the lines that show, rather than from a picture:
// painting all of it into a picture when it settles costs a frame more than a stream can spare.
constexpr qsizetype kLongBlock = 4'096;

// The blocks of `markdown`, each shared with the last evaluation's while it is unchanged: the
// several evaluations of one frame parse and copy nothing, and a new text copies only the
// blocks that changed. While the text streams, its parse costs a bounded amount per update;
// once it has ended, it is the exact parse of the whole text, from the pool for a long one.
const SharedBlocks& sharedBlocks(Caches& c, const QString& markdown, bool isStreaming)
{
    if (!c.parsedText.isNull() && markdown == c.parsedText && isStreaming == c.parsedStreaming && !c.parsedSettling)
        return c.blocks;
    c.blocks = c.parse.blocks(markdown, isStreaming);
    c.parsedSettling = c.parse.isSettling();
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
    // The whole parse of an ended text comes in from the pool: counted here, it evaluates the
    // view again.
    if (!c.parse.onSettled) {
        auto settles = ctx.state<int>("settles", 0);
        c.parse.onSettled = [settles] { settles.set(settles.get() + 1); };
    }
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

    // Tables gone, or blocks that are no longer tables, let their rows go.
    std::erase_if(c.tables, [&blocks](const auto& entry) {
        return entry.first >= int(blocks.size())
               || !std::holds_alternative<MarkdownBlock::Table>(blocks[std::size_t(entry.first)]->kind);
    });

    std::vector<MarkdownRowKey> keys;
    keys.reserve(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const MarkdownBlock& block = *blocks[i];
        const MarkdownBlock::Kind* previous =
            block.id >= 1 && std::size_t(block.id) <= blocks.size() ? &blocks[std::size_t(block.id) - 1]->kind : nullptr;
        keys.push_back({&block, isLede(block), isInFlight(block, blocks.size(), isStreaming),
                        topSpacing(block.kind, previous)});
    }
    // A row is built only when its block or its place changed; the others keep their views,
    // layouts and pictures (MarkdownColumn).
    auto row = [store, rowsStore, caches = *caches](std::size_t, const std::shared_ptr<const MarkdownBlock>& block,
                                                    const MarkdownRowKey& key) {
        std::shared_ptr<MarkdownTableStore> table;
        if (std::holds_alternative<MarkdownBlock::Table>(block->kind)) {
            std::shared_ptr<MarkdownTableStore>& kept = caches->tables[block->id];
            if (!kept) kept = std::make_shared<MarkdownTableStore>();
            table = kept;
        }
        View view = View(MarkdownBlockView{block, key.isLede, key.isInFlight, listIndent, listItemGap,
                                           key.isInFlight ? rowsStore : nullptr, table});
        // The block in flight changes every frame while it reveals: it is drawn as it is.
        if (!key.isInFlight && blockLength(block->kind, kLongBlock) < kLongBlock)
            view = drawingCached(view, store, block->id, BlockPictureKey{block, key.isLede});
        return view.padding(Edges::top, key.topSpacing)
            .accessibilityIdentifier(QStringLiteral("md.block.%1").arg(block->id))
            .id(std::int64_t(block->id));
    };
    return markdownColumn(rows ? rows : c.column, std::move(keys), blocks, std::move(row));
}

} // namespace lq
