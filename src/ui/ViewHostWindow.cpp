/*
 * A Qt raster window that owns a ViewHost and carries Qt's events to it and the host's results
 * back. The constructor wires the host's callbacks: an invalidation asks for an update request, an
 * evaluation marks the window for painting, and a new root size resizes the window when it sizes
 * to its content. Each update request runs host_.update(); paintEvent then draws the host.
 * Pointer, wheel, key and input method events are turned into the host's own event types. Keys no
 * monitor or view uses go to onUnhandledKey, and input method queries are answered from the host's
 * inputMethodState.
 */
#include "ui/ViewHostWindow.h"

#include <QAccessible>
#include <QEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTransform>
#include <QWheelEvent>

#include <cmath>

namespace lq::ui {

namespace {
// Points a wheel notch scrolls (Qt reports 120 units per notch).
constexpr double kPointsPerNotch = 40;
} // namespace

// In window sizing the window's size is the root's proposal. In content sizing the root's size
// becomes the window's, rounded up to whole pixels and at least 1 by 1: a root of 10.2 by 0 makes
// a window of 11 by 1.
ViewHostWindow::ViewHostWindow(std::function<View()> root, Sizing sizing, QWindow* parent)
    : QRasterWindow(parent), host_(std::move(root)), sizing_(sizing)
{
    // The host's changes are evaluated at the next UpdateRequest rather than at once.
    host_.onInvalidate = [this] { requestUpdate(); };
    // update() only schedules a paint event; the host has already laid out by then.
    host_.onEvaluated = [this] {
        update();
        if (onViewsEvaluated) onViewsEvaluated();
    };
    host_.onInputMethodChange = [this] { updateInputMethod(); };
    host_.onInputMethodReset = [this] {
        // Another window's composition is not ours to drop.
        if (hasInputFocus()) QGuiApplication::inputMethod()->reset();
    };
    host_.onSizeChange = [this](QSizeF size) {
        if (sizing_ == Sizing::content)
            resize(std::max(1, int(std::ceil(size.width()))), std::max(1, int(std::ceil(size.height()))));
    };
    if (sizing_ == Sizing::window) host_.setProposal(ProposedSize(QSizeF(size())));
    syncScale();
}

QAccessibleInterface* ViewHostWindow::accessibleRoot() const
{
    return QAccessible::queryAccessibleInterface(const_cast<ViewHostWindow*>(this));
}

void ViewHostWindow::syncScale() { host_.setDisplayScale(devicePixelRatio()); }

// Events not handled here fall through to QRasterWindow.
bool ViewHostWindow::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::UpdateRequest:
        syncScale();
        // An evaluation marks the window dirty (onEvaluated); the paint device window then
        // paints what is dirty. Marking it dirty here unconditionally would paint nothing new
        // and ask for the next update request, for ever.
        host_.update();
        return QRasterWindow::event(event);
    case QEvent::Leave:
        host_.pointerExit();
        break;
    // Input method events are accepted here and do not reach the base class.
    case QEvent::InputMethod:
        deliverInputMethod(*static_cast<QInputMethodEvent*>(event));
        event->accept();
        return true;
    case QEvent::InputMethodQuery:
        answerInputMethodQuery(*static_cast<QInputMethodQueryEvent*>(event));
        return true;
    // The base class handles the focus change first; then the input method is asked to read this
    // window's focused field again.
    case QEvent::FocusIn: {
        const bool handled = QRasterWindow::event(event);
        updateInputMethod();
        return handled;
    }
    default:
        break;
    }
    return QRasterWindow::event(event);
}

// Source composition replaces the previous frame's pixels with transparency. SourceOver then lets
// the backdrop and the views blend over it.
void ViewHostWindow::paintEvent(QPaintEvent*)
{
    syncScale();
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(QPoint(0, 0), size()), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    paintBackdrop(painter);
    host_.paint(painter);
}

void ViewHostWindow::resizeEvent(QResizeEvent* event)
{
    if (sizing_ == Sizing::window) host_.setProposal(ProposedSize(QSizeF(event->size())));
    QRasterWindow::resizeEvent(event);
}

// Exposure also decides whether changes wait for frames; a hidden window evaluates them at once
// instead.
void ViewHostWindow::exposeEvent(QExposeEvent* event)
{
    syncScale();
    // A window that is not exposed shows nothing: its views may stop what only shows (clocks),
    // and no frames come to evaluate its changes.
    host_.setWindowOccluded(!isExposed());
    host_.setEvaluatesOnFrames(isExposed());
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

// One wheel notch upwards (angleDelta 120) gives dy = -120 / 120 * 40 = -40 points, which scrolls
// towards the top. An ignored event can still reach a parent window.
void ViewHostWindow::wheelEvent(QWheelEvent* event)
{
    // Trackpads report pixels, wheels notches; positive deltas scroll back towards the top.
    const double dy = !event->pixelDelta().isNull() ? -double(event->pixelDelta().y())
                                                    : -event->angleDelta().y() / 120.0 * kPointsPerNotch;
    if (host_.scroll(event->position(), dy)) event->accept();
    else event->ignore();
}

// Text is kept only when no Control or Meta modifier is held and its first character is not a
// control character. Shift+A keeps "A", while Backspace and Ctrl+A carry no text, so views see
// them only as keys.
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

// The key monitor sees every key first and may swallow it; the host comes next, and the window's
// fallback only gets what both leave.
void ViewHostWindow::deliverKey(const KeyEvent& key)
{
    if (keyMonitor && keyMonitor(key)) return;
    if (host_.key(key)) return;
    if (onUnhandledKey) onUnhandledKey(key);
}

// MARK: Input methods

InputMethodEvent ViewHostWindow::inputMethodEventFor(const QInputMethodEvent& event)
{
    InputMethodEvent out;
    out.commitString = event.commitString();
    out.replacementStart = event.replacementStart();
    out.replacementLength = event.replacementLength();
    out.preedit = event.preeditString();
    // Without a Cursor attribute the caret sits after the composition.
    out.preeditCursor = out.preedit.size();
    for (const QInputMethodEvent::Attribute& a : event.attributes()) {
        if (a.type == QInputMethodEvent::Cursor) {
            if (a.length > 0) out.preeditCursor = a.start;
            else out.preeditCursor.reset();
        } else if (a.type == QInputMethodEvent::Selection) {
            out.selection = std::pair<qsizetype, qsizetype>(a.start, a.length);
        }
    }
    return out;
}

void ViewHostWindow::deliverInputMethod(const QInputMethodEvent& event)
{
    const InputMethodEvent im = inputMethodEventFor(event);
    if (host_.inputMethod(im)) return;
    // Committed text no field takes reaches the key monitor and the window as typing.
    if (!im.commitString.isEmpty()) deliverKey(KeyEvent::typing(im.commitString));
}

// ImEnabled is answered even without a focused field: false then turns the input method off. Every
// other query has no value while no field has the focus.
QVariant ViewHostWindow::inputMethodValue(Qt::InputMethodQuery query, const std::optional<InputMethodState>& state)
{
    if (query == Qt::ImEnabled) return state.has_value();
    if (!state) return {};
    switch (query) {
    case Qt::ImCursorRectangle: return state->cursorRectangle;
    case Qt::ImAnchorRectangle: return state->anchorRectangle;
    case Qt::ImInputItemClipRectangle: return state->fieldRectangle;
    case Qt::ImFont: return state->font;
    case Qt::ImCursorPosition:
    case Qt::ImAbsolutePosition: return int(state->cursor);
    case Qt::ImAnchorPosition: return int(state->anchor);
    case Qt::ImSurroundingText: return state->surroundingText;
    case Qt::ImCurrentSelection: return state->selection;
    // For surrounding text "hello" with the cursor at 2, the text before is "he" and the text
    // after is "llo".
    case Qt::ImTextBeforeCursor: return state->surroundingText.left(state->cursor);
    case Qt::ImTextAfterCursor: return state->surroundingText.mid(state->cursor);
    case Qt::ImHints: return int(Qt::ImhNone);
    case Qt::ImReadOnly: return false;
    default: return {};
    }
}

void ViewHostWindow::answerInputMethodQuery(QInputMethodQueryEvent& query) const
{
    const auto state = host_.inputMethodState();
    const auto asked = static_cast<quint32>(query.queries());
    // Each set bit of the query mask is a single query, so each is answered on its own.
    for (int bit = 0; bit < 32; ++bit) {
        const auto one = static_cast<Qt::InputMethodQuery>(quint32(1) << bit);
        if (asked & quint32(one)) query.setValue(one, inputMethodValue(one, state));
    }
    query.accept();
}

bool ViewHostWindow::hasInputFocus() const { return QGuiApplication::focusObject() == this; }

void ViewHostWindow::updateInputMethod()
{
    if (!hasInputFocus()) return;
    QInputMethod* im = QGuiApplication::inputMethod();
    // The field answers in this window's coordinates.
    im->setInputItemTransform(QTransform());
    im->update(Qt::ImQueryAll);
}

} // namespace lq::ui
