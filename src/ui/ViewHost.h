#pragma once
// Hosts a view tree: evaluates the root view from model state, lays it out for a proposal, paints
// it, and reports the size it rendered at. The host re-evaluates after a change of an observed
// model value or of view state: invalidate() marks it dirty and tells its owner (onInvalidate,
// e.g. a window that asks for a frame); update() then evaluates once, however many changes came.

#include "base/Observable.h"
#include "ui/Element.h"
#include "ui/Environment.h"
#include "ui/StateStore.h"
#include "ui/TextLayoutCache.h"
#include "ui/View.h"

#include <QImage>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace lq::ui {

struct AccessibilityItem {
    QString label;
    QString identifier;
    QRectF frame; // in the root's coordinates
};

class ViewHost {
public:
    explicit ViewHost(std::function<View()> root);
    ~ViewHost();
    ViewHost(const ViewHost&) = delete;
    ViewHost& operator=(const ViewHost&) = delete;

    /// The environment at the root: colour scheme, display scale, settings readers.
    const Environment& environment() const { return environment_; }
    void setEnvironment(Environment environment);
    void setColorScheme(ColorScheme scheme);
    void setDisplayScale(double scale);

    /// What the root is offered; absent dimensions take the content's ideal size.
    void setProposal(ProposedSize proposal);
    const ProposedSize& proposal() const { return proposal_; }

    /// Re-evaluates after every change of `value`, for as long as the host lives.
    template<typename T>
    void observe(Observable<T>& value)
    {
        subscriptions_.push_back(value.observe([this](const T&) { invalidate(); }));
    }

    /// Marks the tree for evaluation and notifies onInvalidate (once until the next update).
    void invalidate();
    bool needsUpdate() const { return dirty_; }
    /// Evaluates and lays out when needed.
    void update();

    /// The size the root takes (after update()).
    QSizeF size() const { return size_; }
    /// Called after an update whose size differs from the previous one.
    std::function<void(QSizeF)> onSizeChange;
    /// Called when the host becomes dirty.
    std::function<void()> onInvalidate;

    /// Paints the laid-out tree with its top-left corner at the painter's origin.
    void paint(QPainter& painter);
    /// The tree drawn into an image of size() at the environment's display scale.
    QImage render(const QColor& background = Qt::transparent);

    Element* rootElement() const { return root_.get(); }
    int evaluationCount() const { return evaluations_; }
    const StateStore& states() const { return states_; }

    /// The frame of the view with this accessibility identifier, in root coordinates.
    std::optional<QRectF> frameOf(const QString& identifier) const;
    /// Every element with an accessibility label or identifier, in tree order.
    std::vector<AccessibilityItem> accessibilityItems() const;

private:
    void evaluate();

    std::function<View()> rootBuilder_;
    Environment environment_;
    ProposedSize proposal_;
    StateStore states_;
    TextLayoutCache textCache_;
    std::unique_ptr<Element> root_;
    std::vector<Subscription> subscriptions_;
    QSizeF size_;
    bool dirty_ = true;
    bool notified_ = false;
    int evaluations_ = 0;
};

} // namespace lq::ui
