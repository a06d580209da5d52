#pragma once
// The subrole an application's open document carries (a word processor's text, a sheet, slides):
// its subtree is the document and its name only names it. AT-SPI says so by role; the walks look
// for it beside web areas.

#include <QString>

namespace lq::AXSubrole {
inline const QString document = QStringLiteral("AXDocument");
} // namespace lq::AXSubrole
