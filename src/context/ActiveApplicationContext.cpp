/*
 * Describes the application in front during a capture. A name or bundle identifier counts only
 * when hasText accepts it, and a process id of zero still counts as present.
 */
#include "context/ActiveApplicationContext.h"

namespace lq {

bool ActiveApplicationContext::isEmpty() const
{
    return !hasText(appName) && !hasText(bundleIdentifier) && !processIdentifier;
}

QJsonObject ActiveApplicationContext::jsonDictionary() const
{
    QJsonObject object;
    if (hasText(appName))
        object.insert(QStringLiteral("name"), *appName);
    if (hasText(bundleIdentifier))
        object.insert(QStringLiteral("bundleIdentifier"), *bundleIdentifier);
    if (processIdentifier)
        object.insert(QStringLiteral("processIdentifier"), *processIdentifier);
    return object;
}

} // namespace lq
