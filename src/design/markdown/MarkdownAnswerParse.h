#pragma once
// The blocks of one answer as the card shows them. While the answer streams: the streamed
// parse, bounded per update (MarkdownParseCache::parseStreaming). Once it has ended: the exact
// parse of the whole text. A long answer's exact parse costs tens to hundreds of milliseconds,
// so it runs on the blocking pool and is swapped in when done, the streamed parse of the whole
// text showing meanwhile; a short one is parsed in place, at the cost of a streamed update.
// Blocks are handed out shared, each kept from the last result while it is unchanged, so a
// result copies only the blocks that changed; the settling parse compares and shares on the
// pool too, so taking it in costs the main thread a vector's move, not a long table's copy.
//
// Used on the main thread only; the settling parse reads a copy of the text of its own and
// the blocks shown, which are immutable.

#include "design/markdown/MarkdownBlock.h"
#include "design/markdown/MarkdownParseCache.h"

#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <vector>

namespace lq {

class MarkdownAnswerParse {
public:
    using SharedBlocks = std::vector<std::shared_ptr<const MarkdownBlock>>;

    MarkdownAnswerParse() = default;
    ~MarkdownAnswerParse();
    MarkdownAnswerParse(const MarkdownAnswerParse&) = delete;
    MarkdownAnswerParse& operator=(const MarkdownAnswerParse&) = delete;

    /// The blocks to show for `markdown`: the streamed parse while `isStreaming`, else the whole
    /// parse once it is in (the streamed parse until then). Valid until the next call.
    const SharedBlocks& blocks(QStringView markdown, bool isStreaming);

    /// Whether the blocks last returned stand in for a whole parse still running.
    bool isSettling() const { return static_cast<bool>(job_); }

    /// Called on the main thread when a whole parse that blocks() started is in: the next
    /// blocks() for that text returns it.
    std::function<void()> onSettled;

    /// An ended text up to this long is parsed in place: within a streamed update's cost.
    static constexpr qsizetype kSettleInPlace = 4'096;

private:
    struct Job;
    void startSettling(QStringView markdown);
    void dropJob();
    /// `parsed` shared, each block that equals the one at its place in `shown` kept as it is.
    static SharedBlocks shareUnchanged(std::vector<MarkdownBlock> parsed, const SharedBlocks& shown);
    /// The blocks shown become `parsed`'s (copied where they changed).
    const SharedBlocks& show(const std::vector<MarkdownBlock>& parsed);

    MarkdownParseCache cache_;
    std::shared_ptr<Job> job_;
    SharedBlocks shown_;
    // The text shown_ was last streamed from, by place, length and ends: a stream's texts only
    // grow, so a text that agrees in all three is taken for the same without reading it all.
    struct Seams {
        const QChar* data = nullptr;
        qsizetype size = -1;
        QString ends;
        friend bool operator==(const Seams&, const Seams&) = default;
    };
    static Seams seamsOf(QStringView markdown);
    Seams streamed_;
    QString settledText_;
    bool hasSettled_ = false;
};

} // namespace lq
