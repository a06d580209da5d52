#pragma once
// A Qt window that shows a hosted view tree. It re-evaluates on the next frame after its host is
// invalidated (model or state change) and repaints. Sized either by the window (the tree is
// offered the window's size) or by the content (the window takes the tree's size).
//
// The window forwards its pointer, wheel and key events to the host: the same path tests drive
// with ViewHost's event methods. A key monitor (keyMonitor) sees every key first and may swallow
// it; keys the host does not use go to onUnhandledKey.
//
// Input methods are on while an enabled text field has the focus: the window answers their
// queries from the host, hands their commits and compositions to the field, and tells them when
// the field, its caret or its text changes, or when a composition is dropped.

#include "ui/ViewHost.h"

#include <QRasterWindow>
#include <QVariant>

#include <memory>

class QAccessibleInterface;
class QInputMethodEvent;
class QPainter;
class QInputMethodQueryEvent;

namespace lq::ui {

class ViewHostWindow : public QRasterWindow {
public:
    enum class Sizing { window, content };

    explicit ViewHostWindow(std::function<View()> root, Sizing sizing = Sizing::window, QWindow* parent = nullptr);

    ViewHost& host() { return host_; }
    Sizing sizing() const { return sizing_; }

    /// Sees every key before the views; returns true to swallow it.
    std::function<bool(const KeyEvent&)> keyMonitor;
    /// Keys that neither the monitor nor the focused view used.
    std::function<void(const KeyEvent&)> onUnhandledKey;
    /// Called after every evaluation of the views (what assistive technology reads may have
    /// changed).
    std::function<void()> onViewsEvaluated;

    /// Expires when the window's views go (before the Qt window is torn down): what outlives
    /// them (the window's accessible interface) checks it.
    std::weak_ptr<const void> lifetime() const { return lifetime_; }

    /// The window's accessible interface (made by the factory the platform registers); a plain Qt
    /// window has none, and the application's accessible children are its windows' roots.
    QAccessibleInterface* accessibleRoot() const override;

    /// The key event the window forwards for a Qt key event.
    static KeyEvent keyEventFor(const QKeyEvent& event);
    /// The input-method event the window forwards for a Qt one.
    static InputMethodEvent inputMethodEventFor(const QInputMethodEvent& event);
    /// The answer to one input-method query about the focused field (absent: none takes input).
    static QVariant inputMethodValue(Qt::InputMethodQuery query, const std::optional<InputMethodState>& state);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void exposeEvent(QExposeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    /// Paints under the views, after the window was cleared to transparent.
    virtual void paintBackdrop(QPainter&) {}

private:
    void syncScale();
    void deliverKey(const KeyEvent& key);
    void deliverInputMethod(const QInputMethodEvent& event);
    void answerInputMethodQuery(QInputMethodQueryEvent& query) const;
    bool hasInputFocus() const;
    void updateInputMethod();

    std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
    ViewHost host_;
    Sizing sizing_;
};

} // namespace lq::ui
