#include "ui/ViewHostWindow.h"

#include <QEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWheelEvent>

#include <cmath>

namespace lq::ui {

namespace {
// Points a wheel notch scrolls (Qt reports 120 units per notch).
constexpr double kPointsPerNotch = 40;
} // namespace

ViewHostWindow::ViewHostWindow(std::function<View()> root, Sizing sizing, QWindow* parent)
    : QRasterWindow(parent), host_(std::move(root)), sizing_(sizing)
{
    host_.onInvalidate = [this] { requestUpdate(); };
    host_.onEvaluated = [this] { update(); };
    host_.onSizeChange = [this](QSizeF size) {
        if (sizing_ == Sizing::content)
            resize(std::max(1, int(std::ceil(size.width()))), std::max(1, int(std::ceil(size.height()))));
    };
    if (sizing_ == Sizing::window) host_.setProposal(ProposedSize(QSizeF(size())));
    syncScale();
}

void ViewHostWindow::syncScale() { host_.setDisplayScale(devicePixelRatio()); }

bool ViewHostWindow::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::UpdateRequest:
        syncScale();
        host_.update();
        update();
        return true;
    case QEvent::Leave:
        host_.pointerExit();
        break;
    case QEvent::InputMethod: {
        // Text committed by an input method is typed like keys.
        const auto* im = static_cast<QInputMethodEvent*>(event);
        if (!im->commitString().isEmpty()) deliverKey(KeyEvent::typing(im->commitString()));
        event->accept();
        return true;
    }
    default:
        break;
    }
    return QRasterWindow::event(event);
}

void ViewHostWindow::paintEvent(QPaintEvent*)
{
    syncScale();
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(QPoint(0, 0), size()), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    host_.paint(painter);
}

void ViewHostWindow::resizeEvent(QResizeEvent* event)
{
    if (sizing_ == Sizing::window) host_.setProposal(ProposedSize(QSizeF(event->size())));
    QRasterWindow::resizeEvent(event);
}

void ViewHostWindow::exposeEvent(QExposeEvent* event)
{
    syncScale();
    // A window that is not exposed shows nothing: its views may stop what only shows (clocks).
    host_.setWindowOccluded(!isExposed());
    QRasterWindow::exposeEvent(event);
}

void ViewHostWindow::mouseMoveEvent(QMouseEvent* event) { host_.pointerMove(event->position()); }

void ViewHostWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) host_.pointerDown(event->position());
}

void ViewHostWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) host_.pointerUp(event->position());
}

void ViewHostWindow::wheelEvent(QWheelEvent* event)
{
    // Trackpads report pixels, wheels notches; positive deltas scroll back towards the top.
    const double dy = !event->pixelDelta().isNull() ? -double(event->pixelDelta().y())
                                                    : -event->angleDelta().y() / 120.0 * kPointsPerNotch;
    if (host_.scroll(event->position(), dy)) event->accept();
    else event->ignore();
}

KeyEvent ViewHostWindow::keyEventFor(const QKeyEvent& event)
{
    KeyEvent key;
    key.key = event.key();
    key.modifiers = event.modifiers();
    // Text that a key types, without the control characters of shortcuts and editing keys.
    const QString text = event.text();
    const bool typing = !text.isEmpty() && !(event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) &&
                        text.at(0).category() != QChar::Other_Control;
    if (typing) key.text = text;
    return key;
}

void ViewHostWindow::keyPressEvent(QKeyEvent* event) { deliverKey(keyEventFor(*event)); }

void ViewHostWindow::deliverKey(const KeyEvent& key)
{
    if (keyMonitor && keyMonitor(key)) return;
    if (host_.key(key)) return;
    if (onUnhandledKey) onUnhandledKey(key);
}

} // namespace lq::ui
