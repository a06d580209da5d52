#pragma once
// Texts that tests build documents and selections from: runs of one letter, and one character
// made of several code points (where counting units instead of characters goes wrong).

#include <QString>

namespace lq::testing {

inline QString filler(qsizetype length, QChar letter = u'x') { return QString(length, letter); }

/// A family emoji: one character of eleven UTF-16 units (four people joined by zero-width joiners).
inline QString family() { return QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"); }

} // namespace lq::testing
