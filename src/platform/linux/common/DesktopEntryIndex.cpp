/*
 * Builds lookup tables from freedesktop desktop entry files. fromFolders walks each folder,
 * subfolders included, and hands every .desktop file to add. add parses the [Desktop Entry] group
 * and files the entry under its canonical path, its window class and id, its program names, and
 * the resolved path of its Exec program. offer decides which entry keeps each key and counts the
 * shown ones, and program turns a slot into a match that says whether the entry is the sole shown
 * one. Folders are read in the order given, so an earlier folder claims ids and keys first.
 */
#include "platform/linux/common/DesktopEntryIndex.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace lq {

namespace {

/// The program an Exec or TryExec line starts (its first word, without quotes or directory).
QString programOf(const QString& commandLine)
{
    // Takes the first space-separated word and strips its quotes and directory: `"/usr/bin/foo"
    // --new %U` gives "foo".
    QString first = commandLine.trimmed().section(QLatin1Char(' '), 0, 0);
    first.remove(QLatin1Char('"'));
    return QFileInfo(first).fileName();
}

// Only an exact "true" after trimming counts, so any other value leaves the entry shown.
bool isTrue(const QString& value) { return value.trimmed() == QLatin1String("true"); }

} // namespace

DesktopEntryIndex DesktopEntryIndex::fromFolders(const QStringList& applicationFolders)
{
    DesktopEntryIndex index;
    for (const QString& folder : applicationFolders) {
        // Only regular files matching *.desktop are read, in the iterator's order within a folder.
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) index.add(folder, it.next());
    }
    return index;
}

void DesktopEntryIndex::add(const QString& folder, const QString& path)
{
    QFile file(path);
    // An unreadable file is skipped entirely: it gets no byFile entry and claims no id.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return;
    DesktopEntry entry;
    entry.path = path;
    // Example: folder "/usr/share/applications" and file ".../kde/foo.desktop" give
    // "kde/foo.desktop", then "kde-foo.desktop", and chopping 8 characters (sizeof counts the
    // terminating null) leaves "kde-foo".
    entry.id = QDir(folder).relativeFilePath(path).replace(QLatin1Char('/'), QLatin1Char('-'));
    entry.id.chop(int(sizeof(".desktop") - 1));
    QString exec, tryExec, windowClass;
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // Every group header switches state, so keys of later groups such as desktop actions never
        // overwrite the main entry's fields.
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry) continue;
        // The line splits at its first '=', so a value that contains '=' stays whole. Localised
        // keys such as "Name[de]" match none of the names below.
        const QString key = line.section(QLatin1Char('='), 0, 0).trimmed();
        const QString value = line.section(QLatin1Char('='), 1).trimmed();
        if (key == QLatin1String("Name")) entry.name = value;
        else if (key == QLatin1String("Exec")) exec = programOf(value);
        else if (key == QLatin1String("TryExec")) tryExec = programOf(value);
        else if (key == QLatin1String("StartupWMClass")) windowClass = value;
        else if (key == QLatin1String("NoDisplay") || key == QLatin1String("Hidden")) entry.isShown = entry.isShown && !isTrue(value);
        else if (key == QLatin1String("Categories"))
            entry.isTerminal = value.split(QLatin1Char(';')).contains(QLatin1String("TerminalEmulator"));
    }
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // byFile is filled before the id check, so an entry shadowed by an earlier one with the same
    // id is still found by its own file. The first path read for a canonical file keeps it.
    if (!byFile_.contains(canonical)) byFile_.insert(canonical, entry);
    // An id already read (the user's copy of a system entry) hides every later entry of that id.
    if (ids_.contains(entry.id)) return;
    ids_.insert(entry.id);
    // An entry counts once under each key, however many of its fields give that key.
    const auto offerEach = [&](Index& index, QStringList keys) {
        // Empty keys are dropped so an entry without StartupWMClass or Exec is not filed under "".
        // Duplicates are dropped so that an id "foo" with Exec "foo" adds one shown count, not
        // two.
        keys.removeAll(QString());
        keys.removeDuplicates();
        for (const QString& key : keys) offer(index, key, entry);
    };
    offerEach(byWindowClass_, {windowClass.toLower(), entry.id.toLower()});
    // Executable keys keep their case; only window-class keys are lowered.
    offerEach(byExecutable_, {tryExec, exec, entry.id});
    // exec is already a bare name here, so findExecutable searches PATH for it. The canonical path
    // follows links, so a link and the program it leads to share one key.
    if (const QString program = QStandardPaths::findExecutable(exec); !program.isEmpty())
        if (const QString resolved = QFileInfo(program).canonicalFilePath(); !resolved.isEmpty())
            offer(byProgramPath_, resolved, entry);
}

void DesktopEntryIndex::offer(Index& index, const QString& key, const DesktopEntry& entry)
{
    // The first entry read keeps a key, unless it is hidden and this one is shown.
    Slot& slot = index[key];
    // Every added entry has a path, so an empty path marks a new slot. Example: if hidden A is
    // read first and then shown B, B replaces A, and a later shown C leaves B in place.
    if (slot.entry.path.isEmpty() || (!slot.entry.isShown && entry.isShown)) slot.entry = entry;
    // Hidden entries never add to the count.
    if (entry.isShown) ++slot.shownEntries;
}

std::optional<DesktopEntryIndex::ProgramMatch> DesktopEntryIndex::program(const Index& index, const QString& key)
{
    if (key.isEmpty()) return std::nullopt;
    const auto it = index.constFind(key);
    if (it == index.constEnd()) return std::nullopt;
    // isSole is also true when the count is 0, that is, when only hidden entries have this key.
    return ProgramMatch{it->entry, it->shownEntries <= 1};
}

std::optional<DesktopEntry> DesktopEntryIndex::byFile(const QString& path) const
{
    const auto it = byFile_.constFind(QFileInfo(path).canonicalFilePath());
    // An empty path or a file that was never indexed gives nullopt.
    if (path.isEmpty() || it == byFile_.constEnd()) return std::nullopt;
    return *it;
}

std::optional<DesktopEntry> DesktopEntryIndex::byWindowClass(const QString& windowClass) const
{
    // The match's isSole is dropped here; only the entry is returned.
    if (const auto match = program(byWindowClass_, windowClass.toLower())) return match->entry;
    return std::nullopt;
}

std::optional<DesktopEntryIndex::ProgramMatch> DesktopEntryIndex::byExecutable(const QString& executableName) const
{
    return program(byExecutable_, executableName);
}

std::optional<DesktopEntryIndex::ProgramMatch> DesktopEntryIndex::byProgramPath(const QString& canonicalPath) const
{
    return program(byProgramPath_, canonicalPath);
}

} // namespace lq
