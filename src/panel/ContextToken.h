#pragma once
// The chip at the leading end of the input and recording bars that names what the panel answers
// about: the selected text, or the page. Nothing at all for a panel without context.

#include "panel/ExplanationState.h"
#include "ui/View.h"

#include <QString>

#include <optional>

namespace lq {

struct ContextToken {
    ContextDisplayType display;
    std::optional<QString> url;

    /// The chip's content; none for `none`.
    struct Content {
        QString symbol;
        QString label;
        friend bool operator==(const Content&, const Content&) = default;
    };
    /// A selection shows its preview, a page its title, else the URL's host as parsed (a leading
    /// "www." kept), else "Page content".
    static std::optional<Content> symbolAndLabel(const ContextDisplayType& display, const std::optional<QString>& url);

    static constexpr double maxWidth = 160;
    static constexpr double height = 22;

    ui::View body(ui::ViewContext& ctx) const;
};

} // namespace lq
