#pragma once
// The windows on screen when a capture ran, front to back.

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace lq {

/// A window's frame in whole points, in the window list's screen coordinates.
struct VisibleWindowBounds {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;

    /// "x=-1440, y=0, w=800, h=600".
    QString description() const;
    QJsonObject jsonDictionary() const;

    friend bool operator==(const VisibleWindowBounds&, const VisibleWindowBounds&) = default;
};

/// Snippets carry these in-band: the window is mostly covered / part of the text was recognised on screen.
inline constexpr QStringView kMostlyOccludedMarker = u"[WINDOW_MOSTLY_OCCLUDED]";
inline constexpr QStringView kRecognizedTextMarker = u"[OCR_VISIBLE_TEXT]";

struct VisibleWindowContext {
    std::optional<std::uint32_t> windowID;
    std::optional<QString> appName;
    std::optional<QString> bundleIdentifier;
    std::int32_t processIdentifier = 0;
    std::optional<QString> windowTitle;
    std::optional<QString> url;
    std::optional<VisibleWindowBounds> bounds;
    std::int64_t zOrder = 0;
    bool isTargetWindow = false;
    bool isFocusedWindow = false;
    std::optional<QString> textSnippet;
    /// The privacy policy withheld this window: it is listed without title, URL or text and never
    /// photographed. Not part of the dictionary.
    bool contentWithheld = false;

    /// The snippet is present and not blank.
    bool hasTextSnippet() const;
    /// With `includeText` false the snippet is left out; "hasTextSnippet" always stays.
    QJsonObject jsonDictionary(bool includeText = true) const;

    friend bool operator==(const VisibleWindowContext&, const VisibleWindowContext&) = default;
};

struct VisibleScreenContext {
    std::optional<std::int32_t> targetProcessIdentifier;
    std::optional<QString> targetBundleIdentifier;
    std::optional<QString> activeApplicationName;
    std::vector<VisibleWindowContext> windows;

    QJsonObject jsonDictionary(bool includeText) const;

    friend bool operator==(const VisibleScreenContext&, const VisibleScreenContext&) = default;
};

/// `address` when it names a page: an http, https or file address, or a path. Another scheme's
/// (a mail store's "mailbox:", a browser's own "about:") is no page to name.
std::optional<QString> pageAddress(std::optional<QString> address);

/// A screen context is worth sending when it has at least one window.
inline bool hasWindows(const std::optional<VisibleScreenContext>& screen)
{
    return screen && !screen->windows.empty();
}

} // namespace lq
