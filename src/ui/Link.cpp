/*
 * Builds a link as a plain-styled button with underlined title text that passes its url to the
 * environment's opener, if one is set.
 */
#include "ui/Link.h"

#include "ui/Button.h"
#include "ui/Views.h"

namespace lq::ui {

View Link::body(ViewContext& ctx) const
{
    return Button(Text(title).underline(), [open = ctx.environment().get<OpenURLKey>(), url = url] {
               if (open) open(url);
           })
        .buttonStyle(PlainButtonStyle{})
        .accessibilityIdentifier(QStringLiteral("link:") + title);
}

} // namespace lq::ui
