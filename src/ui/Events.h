#pragma once
// Input events as a host receives them. Points are in the root view's coordinates (points, the
// host's top-left corner at 0, 0). Keys use Qt's key codes and modifiers; the platform's Command
// key is Qt's Control modifier here.

#include <QPointF>
#include <QString>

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

} // namespace lq::ui
