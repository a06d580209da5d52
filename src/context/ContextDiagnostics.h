#pragma once
// The figures of one capture that the backend reads without parsing the context text.

#include "context/StageDurations.h"

#include <QJsonObject>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace lq {

struct ContextDiagnostics {
    std::optional<std::int64_t> selectedTextLength;
    std::optional<std::int64_t> fullTextLength;
    std::optional<std::int64_t> pageContentLength;
    std::optional<std::int64_t> assembledContextLength;
    std::optional<std::int64_t> questionLength;
    bool hasPriorityWindow = false;
    bool hasRestOfPage = false;
    bool hasVisibleScreenContext = false;
    std::int64_t visibleWindowCount = 0;
    bool wasScrollCaptured = false;
    std::optional<double> qualityScore;
    /// Raw values of the kinds of the assembly's limitations, in order, repeats kept.
    QStringList limitations;
    std::optional<std::int64_t> tier1Length;
    std::optional<std::int64_t> tier2TargetLength;
    std::optional<std::int64_t> tier2WindowCount;
    std::optional<std::int64_t> tier2Chars;
    std::optional<std::int64_t> tier3DocumentLength;
    std::optional<StageDurations> tierDurationsMs;

    /// Booleans and the window count always; the rest only when present (lists and maps when not empty).
    QJsonObject jsonDictionary() const;
};

} // namespace lq
