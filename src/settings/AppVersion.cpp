/*
 * Fills AppVersion from the build's version macros, treating undefined, empty or whitespace-only
 * values as missing, and formats the footer line with Unknown for each gap.
 */
#include "settings/AppVersion.h"

#ifndef LQ_APP_VERSION
#define LQ_APP_VERSION ""
#endif
#ifndef LQ_BUILD_NUMBER
#define LQ_BUILD_NUMBER ""
#endif

namespace lq {

namespace {
std::optional<QString> nonEmpty(const char* value)
{
    const QString text = QString::fromUtf8(value).trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
}
} // namespace

AppVersion AppVersion::compiledIn()
{
    return {nonEmpty(LQ_APP_VERSION), nonEmpty(LQ_BUILD_NUMBER)};
}

QString AppVersion::footerText() const
{
    const QString unknown = QStringLiteral("Unknown");
    // E.g. version 0.1.0 with no build number gives "Version 0.1.0 (Unknown)".
    return QStringLiteral("Version ") + shortVersion.value_or(unknown) + QStringLiteral(" (") + buildNumber.value_or(unknown)
        + QStringLiteral(")");
}

} // namespace lq
