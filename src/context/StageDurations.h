#pragma once
// Stage durations of one capture: stage key -> whole milliseconds (fraction dropped).

#include <QString>

#include <map>

namespace lq {

using StageDurations = std::map<QString, long long>;

namespace stage {
inline const QString selectionReadMs = QStringLiteral("selectionReadMs");
inline const QString enrichmentMs = QStringLiteral("enrichmentMs");
inline const QString screenContextMs = QStringLiteral("screenContextMs");
inline const QString deepExtractionMs = QStringLiteral("deepExtractionMs");
inline const QString pageCaptureMs = QStringLiteral("pageCaptureMs");
inline const QString panelShownMs = QStringLiteral("panelShownMs");
/// Added by the snapshot builders when they time the assembly of the tiered text.
inline const QString assemblyMs = QStringLiteral("assemblyMs");
} // namespace stage

} // namespace lq
