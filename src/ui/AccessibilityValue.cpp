/*
 * Wraps a view so that its resolved element reports a given accessibility role and value,
 * delegating everything else to the child. The node stores the content and both strings; resolving
 * it builds a ValueElement around the resolved content.
 */
#include "ui/AccessibilityValue.h"

#include "ui/Element.h"

namespace lq::ui {

namespace {

class ValueElement final : public PassThroughElement {
public:
    ValueElement(std::shared_ptr<const Environment> env, std::unique_ptr<Element> child, QString role, QString value)
        : PassThroughElement(std::move(env), std::move(child)), role_(std::move(role)), value_(std::move(value))
    {
    }
    QString accessibilityRole() const override { return role_; }
    QString accessibilityValue() const override { return value_; }
    // Label and identifier are read from the child, so only the role and value are overridden.
    QString accessibilityLabel() const override { return child().accessibilityLabel(); }
    QString accessibilityIdentifier() const override { return child().accessibilityIdentifier(); }

private:
    QString role_;
    QString value_;
};

struct ValueNode final : ViewNode {
    View content;
    QString role;
    QString value;
    std::unique_ptr<Element> resolve(ResolveContext& ctx) const override
    {
        return std::make_unique<ValueElement>(ctx.environment(), ctx.resolveContent(content), role, value);
    }
};

} // namespace

View accessibilityValue(const View& content, const QString& role, const QString& value)
{
    auto node = std::make_shared<ValueNode>();
    node->content = content;
    node->role = role;
    node->value = value;
    return View(std::move(node));
}

} // namespace lq::ui
