/*
 * Gives each browser family its stored name and answers two family questions that the script
 * runner relies on. It also screens bundle identifiers before they are written into an AppleScript
 * string literal.
 */
#include "context/browser/BrowserInfo.h"

#include <algorithm>

namespace lq {

QString rawValue(BrowserType type)
{
    switch (type) {
    case BrowserType::safari: return QStringLiteral("safari");
    case BrowserType::chrome: return QStringLiteral("chrome");
    case BrowserType::chromiumBased: return QStringLiteral("chromiumBased");
    case BrowserType::firefox: return QStringLiteral("firefox");
    case BrowserType::unknown: break;
    }
    return QStringLiteral("unknown");
}

bool supportsJavaScript(BrowserType type)
{
    return type == BrowserType::safari || type == BrowserType::chrome || type == BrowserType::chromiumBased;
}

bool isChromiumFamily(BrowserType type) { return type == BrowserType::chrome || type == BrowserType::chromiumBased; }

bool isScriptableBundleIdentifier(QStringView bundleID)
{
    // An empty identifier is rejected here because all_of over no characters would return true.
    if (bundleID.isEmpty())
        return false;
    return std::all_of(bundleID.begin(), bundleID.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'.'
               || u == u'-';
    });
}

} // namespace lq
