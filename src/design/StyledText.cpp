/*
 * Keeps the runs covering the string in order, non-empty and with no two equal neighbours: append
 * extends the last run when attributes match, and mergeEqualNeighbours restores the rule after
 * attributes are edited.
 */
#include "design/StyledText.h"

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
    // Extending the last run instead of adding an equal neighbour keeps runs unequal, so equal
    // texts compare equal.
    if (!runs_.empty() && runs_.back().attributes == attributes)
        runs_.back().length += text.size();
    else
        runs_.push_back(Run{start, text.size(), attributes});
}

void StyledText::mergeEqualNeighbours()
{
    if (runs_.empty())
        return;
    std::size_t kept = 0;
    // Compacts in place, where `kept` indexes the last surviving run; runs A,A,B,B become A (both
    // lengths summed),B.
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
