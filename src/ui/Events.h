#pragma once
// Input events as a host receives them. Points are in the root view's coordinates (points, the
// host's top-left corner at 0, 0). Keys use Qt's key codes and modifiers; the platform's Command
// key is Qt's Control modifier here.

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>
#include <utility>

#include <Qt>

namespace lq::ui {

struct KeyEvent {
    int key = 0;                 // Qt::Key
    QString text;                // the characters the key types (empty for keys that type none)
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;

    /// A key that types `text` (one character or a whole string, as an input method commits it).
    static KeyEvent typing(const QString& text) { return {0, text, Qt::NoModifier}; }
    static KeyEvent press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { return {key, {}, modifiers}; }
};

/// What an input method sends the focused text field: text it commits, replacing
/// `replacementLength` characters from `replacementStart` (relative to the caret), and the text it
/// is still composing, shown at the caret until it is committed or dropped.
struct InputMethodEvent {
    QString commitString;
    qsizetype replacementStart = 0;
    qsizetype replacementLength = 0;
    QString preedit;
    /// The caret within `preedit`; absent: the input method hides it.
    std::optional<qsizetype> preeditCursor;
    /// A selection the input method sets after the commit (start and length in the field's text).
    std::optional<std::pair<qsizetype, qsizetype>> selection;
};

/// What an input method reads from the focused text field. Positions are in its text (without
/// the composition); rectangles in the root view's coordinates.
struct InputMethodState {
    QString surroundingText;
    qsizetype cursor = 0;
    qsizetype anchor = 0;
    QString selection;
    QRectF cursorRectangle;
    QRectF anchorRectangle;
    QRectF fieldRectangle;
    QFont font;

    friend bool operator==(const InputMethodState&, const InputMethodState&) = default;
};

} // namespace lq::ui
