/*
 * Wraps the shared Accessibility with the reads every reader repeats: one attribute as text, the
 * application element to read from, and the front window's title and address.
 * focusedApplicationElement runs the enhancer on the target before returning its element, so the
 * reads that follow see the full tree. windowInfo picks one window and prefers its page element's
 * title and address over the window's own.
 */
#include "capture/AXUtilities.h"

#include "context/screen/VisibleScreenContext.h"
#include "platform/AccessibilityNames.h"

namespace lq {

std::optional<QString> AXUtilities::stringAttribute(QStringView name, const AXElement& element) const
{
    return accessibility_.attribute(element, name).string();
}

std::optional<QString> AXUtilities::stringOrURLAttribute(QStringView name, const AXElement& element) const
{
    const AXResult result = accessibility_.attribute(element, name);
    if (auto string = result.string()) return string;
    return result.urlString();
}

std::optional<AXElement> AXUtilities::focusedApplicationElement(std::optional<std::int32_t> pid) const
{
    if (pid) {
        // The enhancer's record is dropped: the call only wakes the tree, and the element is
        // returned whether or not anything was switched on.
        enhancer_.enhance(*pid);
        return accessibility_.applicationElement(*pid);
    }
    auto focused = accessibility_.focusedApplication();
    if (!focused) return std::nullopt;
    // When no pid can be read, the focused application is still returned, unenhanced.
    if (auto focusedPid = accessibility_.processIdentifier(*focused)) enhancer_.enhance(*focusedPid);
    return focused;
}

AXUtilities::WindowInfo AXUtilities::windowInfo(const AXElement& application) const
{
    std::optional<AXElement> window = accessibility_.attribute(application, AXAttribute::focusedWindow).element();
    if (!window) window = accessibility_.attribute(application, AXAttribute::mainWindow).element();
    if (!window) {
        auto windows = accessibility_.attribute(application, AXAttribute::windows).elements();
        if (!windows || windows->empty()) return {};
        window = windows->front();
    }
    WindowInfo info;
    info.title = stringAttribute(AXAttribute::title, *window);
    // A page that is an element of its own gives its title (the window's adds the browser's
    // name) and its address; a window that knows no page element holds the address itself.
    const AXResult page = accessibility_.attribute(*window, AXAttribute::webDocument);
    if (const auto element = page.element()) {
        if (auto title = stringAttribute(AXAttribute::title, *element); title && !title->isEmpty()) info.title = title;
        info.url = pageAddress(stringOrURLAttribute(AXAttribute::url, *element));
        info.page = element;
        return info;
    }
    // An error other than an unsupported attribute leaves the URL unset rather than falling back
    // to the window's own attributes.
    if (page.error() != AXError::attributeUnsupported) return info;
    info.url = pageAddress(stringOrURLAttribute(AXAttribute::url, *window));
    if (!info.url) info.url = pageAddress(stringOrURLAttribute(AXAttribute::document, *window));
    return info;
}

} // namespace lq
