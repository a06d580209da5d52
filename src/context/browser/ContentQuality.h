#pragma once
// Five measures of a page text: how long it is, how much of it is not interface boilerplate, how
// much markdown-like structure it has, how few of its lines repeat, and a weighted sum of these.

#include <QStringView>

#include <cstdint>

namespace lq {

struct ContentQuality {
    std::int64_t contentLength = 0; ///< characters
    double signalRatio = 0;         ///< 0 to 1: share of the text that is not boilerplate
    double structureScore = 0;      ///< 0 to 1: headings, bullets, code fences, table rows, paragraphs
    double dedupScore = 0;          ///< 0 to 1: share of non-empty lines that are not repeats
    double overallScore = 0;        ///< 0 to 1: the weighted sum

    /// Pure and linear in the text: one multi-phrase scan of the lower-cased text, two line walks.
    static ContentQuality evaluate(QStringView text);

    friend bool operator==(const ContentQuality&, const ContentQuality&) = default;
};

} // namespace lq
