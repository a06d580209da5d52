/*
 * Turns the chip's display type and optional URL into a symbol and a label, then draws them as a
 * small rounded pill with a hairline border. When there is nothing to name, it returns an empty
 * view instead. Assistive technology reads the pill as one element, labeled with its context.
 */
#include "panel/ContextToken.h"

#include "design/DSColor.h"
#include "design/DSFont.h"
#include "ui/Image.h"
#include "ui/Views.h"

#include <QUrl>

using namespace lq::ui;

namespace lq {

std::optional<ContextToken::Content> ContextToken::symbolAndLabel(const ContextDisplayType& display,
                                                                  const std::optional<QString>& url)
{
    switch (display.kind) {
    case ContextDisplayType::Kind::none:
        return std::nullopt;
    case ContextDisplayType::Kind::selection:
        return Content{QStringLiteral("text.quote"), display.preview};
    case ContextDisplayType::Kind::page:
        // A page falls through to the choices below, in order: its title, then the URL's host,
        // then a fixed label.
        break;
    }
    if (display.title) return Content{QStringLiteral("doc.text"), *display.title};
    if (url) {
        const QUrl parsed(*url, QUrl::StrictMode);
        if (parsed.isValid() && !parsed.host().isEmpty()) return Content{QStringLiteral("doc.text"), parsed.host()};
    }
    return Content{QStringLiteral("doc.text"), QStringLiteral("Page content")};
}

View ContextToken::body(ViewContext& ctx) const
{
    const auto content = symbolAndLabel(display, url);
    if (!content) return EmptyView();
    // Radius 6 with continuous corners; the same geometry clips the background and draws the
    // border, so the two line up.
    const ShapeGeometry chip = ShapeGeometry::roundedRectangle(6, RoundedCornerStyle::continuous);
    return HStack(4, VerticalAlignment::center(),
                  {
                      Image::systemName(content->symbol)
                          .font(Font::system(10, FontWeight::medium))
                          .foregroundColor(DSColor::textTertiary),
                      Text(content->label)
                          .font(DSFont::button)
                          .foregroundColor(DSColor::textSecondary)
                          .lineLimit(1)
                          .truncationMode(TruncationMode::tail),
                  })
        .frame({.maxWidth = maxWidth})
        // Sized to its label up to the cap, never stretched to what the bar offers: a short
        // label would sit in an empty pill, and a stretched chip takes the room of the bar's text.
        .fixedSize(true, true)
        .padding(Edges::horizontal, 6)
        .frame(std::nullopt, height)
        .background(DSColor::surface.resolve())
        .clipShape(chip)
        .overlay(Shape(chip).strokeBorder(DSColor::hairline, ctx.hairline()))
        .accessibilityElementIgnoringChildren()
        .accessibilityLabel(QStringLiteral("Context: ") + content->label)
        .accessibilityIdentifier(QStringLiteral("contextToken"));
}

} // namespace lq
