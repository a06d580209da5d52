/*
 * Turns a label and an action into a clickable control. The constructor stores both in a
 * ButtonNode. Each resolve works out the pressed and enabled state, lets the environment's button
 * style (or the plain one) dress the label, and wraps the result in a ButtonElement carrying
 * identity and action. Accessibility reads that element as a button named by its label's first
 * text.
 */
#include "ui/Button.h"

#include "ui/Interaction.h"
#include "ui/ViewNodes.h"
#include "ui/Views.h"

namespace lq::ui {

using namespace internal;

namespace {

struct ButtonNode final : ViewNode {
    View label;
    std::function<void()> action;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override;
};

// The label text of a control: the first text in its subtree.
QString firstText(const Element& e)
{
    // Pre-order search: an element's own text wins over its children's, and children are tried in
    // order; empty when no element in the subtree has text.
    const QString own = e.accessibilityText();
    if (!own.isEmpty()) return own;
    for (const auto& c : e.children()) {
        const QString t = firstText(*c);
        if (!t.isEmpty()) return t;
    }
    return {};
}

class ButtonElement final : public TapElement {
public:
    using TapElement::TapElement;
    QString accessibilityRole() const override { return QStringLiteral("button"); }
    // The label is read as the button's; its views are not separate elements.
    bool accessibilityIgnoresChildren() const override { return true; }
    QString accessibilityLabel() const override { return firstText(child()); }
};

} // namespace

std::unique_ptr<Element> ButtonNode::resolve(ResolveContext& ctx) const
{
    const Environment& env = *ctx.environment();
    const ViewGraph* graph = ctx.graph();
    const bool enabled = env.isEnabled;
    // Pressed needs the graph to hold this button's identity and the pointer still inside, so
    // dragging out shows it unpressed again; a disabled button never shows pressed.
    const bool pressed = enabled && graph && graph->pressed == ctx.identity() && graph->pressedInside;
    const ButtonStyleConfiguration configuration{label, pressed, enabled};
    const auto style = env.get<ButtonStyleKey>();
    // An absent style, which is the key's default, falls back to the plain style.
    const View body = style ? (*style)(configuration) : PlainButtonStyle{}.makeBody(configuration);
    return std::make_unique<ButtonElement>(ctx.environment(), ctx.resolveContent(body), ctx.identity(), action);
}

Button::Button(View label, std::function<void()> action)
    : View([&] {
          auto node = std::make_shared<ButtonNode>();
          node->label = std::move(label);
          node->action = std::move(action);
          return std::shared_ptr<const ViewNode>(std::move(node));
      }())
{
}

Button::Button(const QString& title, std::function<void()> action) : Button(Text(title), std::move(action)) {}

View PlainButtonStyle::makeBody(const ButtonStyleConfiguration& configuration) const
{
    return configuration.label.opacity(configuration.isPressed ? 0.7 : 1.0);
}

View View::buttonStyleErased(std::shared_ptr<const ErasedButtonStyle> style) const
{
    return transformEnvironment([style = std::move(style)](Environment& e) { e.set<ButtonStyleKey>(style); });
}

} // namespace lq::ui
