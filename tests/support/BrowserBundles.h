#pragma once
// The bundle identifiers of the browsers the context tests drive.

#include <QString>

namespace lq::testing {

inline const QString kSafari = QStringLiteral("com.apple.Safari");
inline const QString kChrome = QStringLiteral("com.google.Chrome");

} // namespace lq::testing
