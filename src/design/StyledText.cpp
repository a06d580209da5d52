#include "design/StyledText.h"

#include <algorithm>

namespace lq {

StyledText::StyledText(QString plain)
    : string_(std::move(plain))
{
    if (!string_.isEmpty())
        runs_.push_back(Run{0, string_.size(), {}});
}

void StyledText::append(QStringView text, const TextAttributes& attributes)
{
    if (text.isEmpty())
        return;
    const qsizetype start = string_.size();
    string_.append(text);
    if (!runs_.empty() && runs_.back().attributes == attributes)
        runs_.back().length += text.size();
    else
        runs_.push_back(Run{start, text.size(), attributes});
}

StyledText StyledText::slice(qsizetype from, qsizetype to) const
{
    from = std::clamp<qsizetype>(from, 0, string_.size());
    to = std::clamp<qsizetype>(to, from, string_.size());
    StyledText result;
    if (from == to)
        return result;
    result.string_ = string_.mid(from, to - from);

    // The first run that ends after `from`; runs are sorted by start and cover the string.
    auto run = std::upper_bound(runs_.begin(), runs_.end(), from,
                                [](qsizetype offset, const Run& r) { return offset < r.end(); });
    for (; run != runs_.end() && run->start < to; ++run) {
        const qsizetype start = std::max(run->start, from);
        const qsizetype end = std::min(run->end(), to);
        result.runs_.push_back(Run{start - from, end - start, run->attributes});
    }
    return result;
}

void StyledText::mergeEqualNeighbours()
{
    if (runs_.empty())
        return;
    std::size_t kept = 0;
    for (std::size_t i = 1; i < runs_.size(); ++i) {
        if (runs_[i].attributes == runs_[kept].attributes) {
            runs_[kept].length += runs_[i].length;
        } else {
            ++kept;
            if (kept != i)
                runs_[kept] = std::move(runs_[i]);
        }
    }
    runs_.resize(kept + 1);
}

} // namespace lq
