#pragma once
// Whether the running program is installed, as opposed to running from a download folder or a
// disk image. The move prompt, the shortcut hint, first-run launch at login, the disk-image
// clean-up and the status menu all ask isInstalledProgram, through the one check the composition
// root hands them.

#include <QString>

#include <optional>

namespace lq {

/// True when `path` lies under an installation prefix: /usr (and /usr/local), /opt, ~/.local,
/// or /Applications.
bool isInstalledLocation(const QString& path);

/// The one rule for "installed": a program that runs from a bundle is installed when the bundle
/// lies at an installed location; one that is no bundle (a build tree, a distribution's package)
/// has nothing to move and counts as installed.
bool isInstalledProgram(const std::optional<QString>& bundle);

/// What installing would do: where the program goes, and the started copy that then goes to the
/// Trash (none when it stays where it is).
struct InstallPlan {
    QString destination;
    std::optional<QString> trashedOriginal;
};

} // namespace lq
