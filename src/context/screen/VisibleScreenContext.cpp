#include "context/screen/VisibleScreenContext.h"

#include "base/Text.h"
#include "base/UrlText.h"
#include "context/OptionalText.h"

#include <QJsonArray>
#include <QUrl>

namespace lq {

std::optional<QString> pageAddress(std::optional<QString> address)
{
    if (!address) return std::nullopt;
    const QString scheme = QUrl(*address).scheme().toLower();
    if (scheme.isEmpty() || scheme == u"http" || scheme == u"https" || scheme == u"file") return address;
    return std::nullopt;
}

QString VisibleWindowBounds::description() const
{
    return QStringLiteral("x=%1, y=%2, w=%3, h=%4").arg(x).arg(y).arg(width).arg(height);
}

QJsonObject VisibleWindowBounds::jsonDictionary() const
{
    return QJsonObject{{QStringLiteral("x"), qint64(x)},
                       {QStringLiteral("y"), qint64(y)},
                       {QStringLiteral("width"), qint64(width)},
                       {QStringLiteral("height"), qint64(height)}};
}

bool VisibleWindowContext::hasTextSnippet() const
{
    return textSnippet && !text::trimmed(*textSnippet).isEmpty();
}

QJsonObject VisibleWindowContext::jsonDictionary(bool includeText) const
{
    QJsonObject object{{QStringLiteral("processIdentifier"), processIdentifier},
                       {QStringLiteral("zOrder"), qint64(zOrder)},
                       {QStringLiteral("isTargetWindow"), isTargetWindow},
                       {QStringLiteral("isFocusedWindow"), isFocusedWindow},
                       {QStringLiteral("hasTextSnippet"), hasTextSnippet()}};
    if (windowID)
        object.insert(QStringLiteral("windowID"), qint64(*windowID));
    if (hasText(appName))
        object.insert(QStringLiteral("appName"), *appName);
    if (hasText(bundleIdentifier))
        object.insert(QStringLiteral("bundleIdentifier"), *bundleIdentifier);
    if (hasText(windowTitle))
        object.insert(QStringLiteral("windowTitle"), *windowTitle);
    if (hasText(url))
        object.insert(QStringLiteral("url"), withoutUserInfo(*url));
    if (bounds)
        object.insert(QStringLiteral("bounds"), bounds->jsonDictionary());
    if (includeText && hasText(textSnippet))
        object.insert(QStringLiteral("textSnippet"), *textSnippet);
    return object;
}

QJsonObject VisibleScreenContext::jsonDictionary(bool includeText) const
{
    QJsonArray windowObjects;
    for (const VisibleWindowContext& window : windows)
        windowObjects.append(window.jsonDictionary(includeText));
    QJsonObject object{{QStringLiteral("visibleWindowCount"), qint64(windows.size())},
                       {QStringLiteral("windows"), windowObjects}};
    if (targetProcessIdentifier)
        object.insert(QStringLiteral("targetProcessIdentifier"), *targetProcessIdentifier);
    if (hasText(targetBundleIdentifier))
        object.insert(QStringLiteral("targetBundleIdentifier"), *targetBundleIdentifier);
    if (hasText(activeApplicationName))
        object.insert(QStringLiteral("activeApplicationName"), *activeApplicationName);
    return object;
}

} // namespace lq
