#pragma once
// The desktop entries of the installed applications (freedesktop .desktop files), indexed by what a
// running process or window shows of itself: the file it was launched from, its window class, its
// executable and the program behind that. An application's name is the entry's Name.
//
// Several entries may start one program (an office suite's Writer, Calc and its hidden filter
// entries all run "soffice"; a terminal and its preferences dialog): an entry the user sees in the
// menus wins over a hidden one (NoDisplay, Hidden), and a window's class, which names the very
// application the window belongs to, is asked before the program.

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace lq {

struct DesktopEntry {
    QString id;   ///< the file's id: its path below the applications folder, "/" as "-", no ".desktop"
    QString path;
    QString name; ///< Name (unlocalised)
    bool isTerminal = false; ///< Categories names TerminalEmulator
    bool isShown = true;     ///< neither NoDisplay nor Hidden
};

/// The application a window names as its own by its classes (WM_CLASS parts, a Wayland app_id):
/// an entry the user sees in the menus; none where the window names none.
using WindowApplicationNamer = std::function<std::optional<DesktopEntry>(const std::vector<QString>& windowClasses)>;

class DesktopEntryIndex {
public:
    /// Reads every entry below the folders; an earlier folder's entry wins (the user's own files
    /// come before the system's).
    static DesktopEntryIndex fromFolders(const QStringList& applicationFolders);

    /// The entry of this file (any path leading to it).
    std::optional<DesktopEntry> byFile(const QString& path) const;
    /// The entry whose StartupWMClass or id is this window class (either WM_CLASS part or a
    /// Wayland app_id), compared without case.
    std::optional<DesktopEntry> byWindowClass(const QString& windowClass) const;
    /// An entry found by the program it starts, and whether it is the only shown entry that does.
    struct ProgramMatch {
        DesktopEntry entry;
        bool isSole = true;
    };
    /// The entry whose Exec or TryExec starts this executable (a bare name), or whose id it is.
    std::optional<ProgramMatch> byExecutable(const QString& executableName) const;
    /// The entry whose Exec program resolves to this path ("libreoffice" is a link to "soffice").
    std::optional<ProgramMatch> byProgramPath(const QString& canonicalPath) const;

private:
    struct Slot {
        DesktopEntry entry;
        int shownEntries = 0; ///< how many shown entries have this key
    };
    using Index = QHash<QString, Slot>;
    void add(const QString& folder, const QString& path);
    static void offer(Index& index, const QString& key, const DesktopEntry& entry);
    static std::optional<ProgramMatch> program(const Index& index, const QString& key);

    QHash<QString, DesktopEntry> byFile_;
    QSet<QString> ids_;
    Index byWindowClass_;
    Index byExecutable_;
    Index byProgramPath_;
};

} // namespace lq
