/*
 * Turns one capture's diagnostics into the JSON object the request body carries. An absent
 * optional, an empty limitation list or an empty duration map leaves its key out entirely instead
 * of writing null or an empty value.
 */
#include "context/ContextDiagnostics.h"

#include <QJsonArray>

namespace lq {

namespace {

// Writes the value as a 64-bit JSON number only when it is present, so a missing figure leaves no
// key at all.
void insertIfPresent(QJsonObject& object, const QString& key, const std::optional<std::int64_t>& value)
{
    if (value)
        object.insert(key, qint64(*value));
}

} // namespace

QJsonObject ContextDiagnostics::jsonDictionary() const
{
    // These five keys are written on every call, even when false or zero.
    QJsonObject object{{QStringLiteral("hasPriorityWindow"), hasPriorityWindow},
                       {QStringLiteral("hasRestOfPage"), hasRestOfPage},
                       {QStringLiteral("hasVisibleScreenContext"), hasVisibleScreenContext},
                       {QStringLiteral("wasScrollCaptured"), wasScrollCaptured},
                       {QStringLiteral("visibleWindowCount"), qint64(visibleWindowCount)}};
    insertIfPresent(object, QStringLiteral("selectedTextLength"), selectedTextLength);
    insertIfPresent(object, QStringLiteral("fullTextLength"), fullTextLength);
    insertIfPresent(object, QStringLiteral("pageContentLength"), pageContentLength);
    insertIfPresent(object, QStringLiteral("assembledContextLength"), assembledContextLength);
    insertIfPresent(object, QStringLiteral("questionLength"), questionLength);
    // The quality score is a double, so it is inserted directly; insertIfPresent only takes
    // integers.
    if (qualityScore)
        object.insert(QStringLiteral("qualityScore"), *qualityScore);
    insertIfPresent(object, QStringLiteral("tier1Length"), tier1Length);
    insertIfPresent(object, QStringLiteral("tier2TargetLength"), tier2TargetLength);
    insertIfPresent(object, QStringLiteral("tier2WindowCount"), tier2WindowCount);
    insertIfPresent(object, QStringLiteral("tier2Chars"), tier2Chars);
    insertIfPresent(object, QStringLiteral("tier3DocumentLength"), tier3DocumentLength);
    if (!limitations.isEmpty())
        object.insert(QStringLiteral("limitations"), QJsonArray::fromStringList(limitations));
    // An empty map is treated like an absent one. Each stage's milliseconds go under the stage's
    // own key in a nested object.
    if (tierDurationsMs && !tierDurationsMs->empty()) {
        QJsonObject durations;
        for (const auto& [key, milliseconds] : *tierDurationsMs)
            durations.insert(key, qint64(milliseconds));
        object.insert(QStringLiteral("tierDurationsMs"), durations);
    }
    return object;
}

} // namespace lq
