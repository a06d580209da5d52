#include "design/markdown/MarkdownAnswerParse.h"

#include "base/BlockingPool.h"
#include "base/Main.h"
#include "design/markdown/MarkdownBlockParser.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace lq {

// One whole parse on the pool. `notify` is read and cleared on the main thread only: the
// owner clears it when it lets the job go, before the worker's note of completion arrives.
struct MarkdownAnswerParse::Job {
    QString text;
    SharedBlocks shown; // when the job started
    std::mutex mutex;
    bool done = false;
    SharedBlocks blocks;
    std::function<void()> notify;
};

auto MarkdownAnswerParse::seamsOf(QStringView markdown) -> Seams
{
    constexpr qsizetype kSeam = 32;
    return {markdown.data(), markdown.size(),
            markdown.first(std::min(kSeam, markdown.size())).toString()
                + markdown.last(std::min(kSeam, markdown.size())).toString()};
}

MarkdownAnswerParse::~MarkdownAnswerParse()
{
    dropJob();
}

auto MarkdownAnswerParse::blocks(QStringView markdown, bool isStreaming) -> const SharedBlocks&
{
    if (isStreaming) {
        // A text that streams again (an answer retried) parses as any streamed text.
        dropJob();
        hasSettled_ = false;
        streamed_ = seamsOf(markdown);
        return show(cache_.parseStreaming(markdown));
    }
    if (hasSettled_ && markdown == settledText_)
        return shown_;
    if (job_ && markdown == job_->text) {
        std::unique_lock lock(job_->mutex);
        if (!job_->done)
            return shown_; // the streamed parse of this text, shown since the job started
        shown_ = std::move(job_->blocks);
        lock.unlock();
        settledText_ = job_->text;
        hasSettled_ = true;
        dropJob();
        return shown_;
    }
    dropJob();
    hasSettled_ = false;
    streamed_ = {};
    if (markdown.size() <= kSettleInPlace)
        return show(cache_.parse(markdown));
    // The streamed parse of the whole text meanwhile: bounded, and what was shown a moment ago
    // (as it stands when the text is the one streamed last: an answer's end adds nothing).
    if (!(seamsOf(markdown) == streamed_))
        show(cache_.parseStreaming(markdown));
    startSettling(markdown);
    return shown_;
}

auto MarkdownAnswerParse::shareUnchanged(std::vector<MarkdownBlock> parsed, const SharedBlocks& shown) -> SharedBlocks
{
    SharedBlocks shared;
    shared.reserve(parsed.size());
    for (std::size_t i = 0; i < parsed.size(); ++i)
        shared.push_back(i < shown.size() && *shown[i] == parsed[i] ? shown[i]
                                                                     : std::make_shared<const MarkdownBlock>(std::move(parsed[i])));
    return shared;
}

auto MarkdownAnswerParse::show(const std::vector<MarkdownBlock>& parsed) -> const SharedBlocks&
{
    SharedBlocks next;
    next.reserve(parsed.size());
    for (std::size_t i = 0; i < parsed.size(); ++i)
        next.push_back(i < shown_.size() && *shown_[i] == parsed[i] ? shown_[i]
                                                                     : std::make_shared<const MarkdownBlock>(parsed[i]));
    shown_ = std::move(next);
    return shown_;
}

void MarkdownAnswerParse::startSettling(QStringView markdown)
{
    job_ = std::make_shared<Job>();
    job_->text = markdown.toString();
    job_->shown = shown_;
    job_->notify = [this] {
        if (onSettled)
            onSettled();
    };
    BlockingPool::shared().post([job = job_] {
        SharedBlocks blocks = shareUnchanged(MarkdownBlockParser::parse(job->text), job->shown);
        job->shown.clear();
        {
            std::lock_guard lock(job->mutex);
            job->blocks = std::move(blocks);
            job->done = true;
        }
        Main::post([weak = std::weak_ptr<Job>(job)] {
            if (const std::shared_ptr<Job> job = weak.lock(); job && job->notify)
                job->notify();
        });
    });
}

void MarkdownAnswerParse::dropJob()
{
    if (!job_)
        return;
    job_->notify = nullptr;
    job_.reset();
}

} // namespace lq
