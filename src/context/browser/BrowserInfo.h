#pragma once
// The browsers this system knows: their family, which decides how page scripts and tab
// information are reached over Apple Events, and one running browser process.

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace lq {

enum class BrowserType { safari, chrome, chromiumBased, firefox, unknown };

QString rawValue(BrowserType type);
/// Safari, Chrome and the Chromium family run JavaScript sent over Apple Events.
bool supportsJavaScript(BrowserType type);
/// Chrome and the browsers built on Chromium.
bool isChromiumFamily(BrowserType type);

struct BrowserInfo {
    BrowserType type = BrowserType::unknown;
    QString bundleID;
    QString appName;
    std::optional<QString> url;
    std::optional<QString> title;
    std::int32_t pid = 0;

    friend bool operator==(const BrowserInfo&, const BrowserInfo&) = default;
};

/// Whether a bundle identifier may be put between the quotes of `tell application id "…"`:
/// letters, digits, dots and hyphens only, so no identifier can end the literal.
bool isScriptableBundleIdentifier(QStringView bundleID);

} // namespace lq
