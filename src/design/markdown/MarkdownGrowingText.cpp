#include "design/markdown/MarkdownGrowingText.h"

#include <algorithm>
#include <utility>

namespace lq {

void MarkdownGrowingText::assign(QString text)
{
    text_ = std::move(text);
    next_ = QString();
    lastAppend_ = 0;
}

void MarkdownGrowingText::append(QStringView more)
{
    const qsizetype first = text_.size();
    const qsizetype needed = first + more.size();
    if (needed > text_.capacity()) {
        // The larger storage holds the text by now (all of it unless one append brought more
        // than a third of the capacity at once): it takes over.
        if (!next_.isNull() && next_.capacity() >= needed) {
            copyAhead(first, first);
            text_ = std::exchange(next_, QString());
        } else {
            // (Only a text just assigned, or a small one, gets here: a copy once.)
            next_ = QString();
            text_.reserve(std::max(2 * needed, kSmallest));
        }
    }
    text_.append(more);
    if (next_.isNull() && text_.size() > text_.capacity() / 2 && text_.capacity() >= kSmallest)
        next_.reserve(2 * text_.capacity());
    if (!next_.isNull())
        copyAhead(kCopyRate * more.size(), first - kRewritable);
    lastAppend_ = first;
}

QChar* MarkdownGrowingText::writableFrom(qsizetype index)
{
    Q_ASSERT(index >= lastAppend_ - kRewritable && index <= text_.size());
    return text_.data() + index;
}

void MarkdownGrowingText::copyAhead(qsizetype count, qsizetype end)
{
    const qsizetype from = next_.size();
    const qsizetype copied = std::min(count, end - from);
    if (copied > 0)
        next_.append(QStringView(text_).sliced(from, copied));
}

} // namespace lq
