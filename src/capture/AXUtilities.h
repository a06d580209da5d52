#pragma once
// The accessibility helpers every reader goes through: single attributes read as text, the
// application element of a target process (with its tree enhanced first) and the title and URL
// of the application's front window. Calls block on accessibility messages: make them on workers.

#include "capture/AXTreeEnhancer.h"
#include "platform/Accessibility.h"

#include <optional>

namespace lq {

class AXUtilities {
public:
    struct WindowInfo {
        std::optional<QString> title;
        std::optional<QString> url;
        /// The page the window shows, where the page is an element of its own (AXWebDocument):
        /// readers of the page take it from here, as finding it again costs as much as the first time.
        std::optional<AXElement> page;
        friend bool operator==(const WindowInfo&, const WindowInfo&) = default;
    };

    /// Both must outlive the utilities.
    AXUtilities(Accessibility& accessibility, AXTreeEnhancer& enhancer)
        : accessibility_(accessibility), enhancer_(enhancer)
    {
    }

    Accessibility& accessibility() const { return accessibility_; }
    AXTreeEnhancer& enhancer() const { return enhancer_; }

    /// The attribute's value when it is a string.
    std::optional<QString> stringAttribute(QStringView name, const AXElement& element) const;
    /// A string unchanged, or a URL as its absolute string.
    std::optional<QString> stringOrURLAttribute(QStringView name, const AXElement& element) const;
    /// With a pid: that process's application element (enhanced first); never none. Without: the
    /// application with the system-wide focus (enhanced when its pid is known); none when there
    /// is none.
    std::optional<AXElement> focusedApplicationElement(std::optional<std::int32_t> pid) const;
    /// Title and URL (else document) of the focused window, else the main window, else the first;
    /// the window's page element, where the platform has one, gives both (AXWebDocument).
    WindowInfo windowInfo(const AXElement& application) const;

private:
    Accessibility& accessibility_;
    AXTreeEnhancer& enhancer_;
};

} // namespace lq
