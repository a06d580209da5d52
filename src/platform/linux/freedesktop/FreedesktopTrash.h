#pragma once
// Moving items to the Trash as the freedesktop.org Trash standard lays out, so that file
// managers list them and can restore them:
//  - an item on the volume of the home Trash ($XDG_DATA_HOME/Trash) goes there, with its
//    absolute path in the info file;
//  - an item on another volume goes to that volume's "$topdir/.Trash/$uid" (only when ".Trash" is
//    a sticky folder, not a link) or else "$topdir/.Trash-$uid", with its path relative to $topdir;
//  - "info/<name>.trashinfo" is created exclusively first (it reserves the name), then the item is
//    renamed into "files/<name>"; a failed rename removes the info file again.
// Items are only ever renamed, never copied across volumes.

#include "base/Clock.h"
#include "platform/Files.h"

namespace lq {

class FreedesktopTrash {
public:
    /// `homeTrash`: the home Trash folder (tests pass a temporary one). `clock` dates deletions.
    FreedesktopTrash(QString homeTrash, const Clock& clock);

    /// $XDG_DATA_HOME (else ~/.local/share) + "/Trash".
    static QString defaultHomeTrash();

    TrashResult trash(const QString& path) const;

private:
    QString homeTrash_;
    const Clock& clock_;
};

} // namespace lq
