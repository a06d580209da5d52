#pragma once
// Where an installed copy of the program lives, as opposed to a build tree or a download folder.
// First-run defaults (launch at login) and the shortcut reliability hint depend on it.

#include <QString>

namespace lq {

/// True when the program (its executable, or on the simulated desktop its bundle) at `path`
/// lies under an installation prefix: /usr (and /usr/local), /opt, ~/.local, or /Applications.
bool isInstalledLocation(const QString& path);

} // namespace lq
