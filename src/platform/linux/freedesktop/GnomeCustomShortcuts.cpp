/*
 * Registers the application's global shortcuts as GNOME custom keybindings by running the
 * gsettings command-line tool. bind and unbindAll post their work to writer_. That work sets each
 * entry's name, command and binding, then rewrites the custom-keybindings list so other programs'
 * entries keep their order and ours follow. It also resets our entries that are no longer bound
 * and records conflicts with GNOME's own keybindings and other custom entries. conflicts_ is
 * shared between that posted work and conflicts(), so both lock mutex_. settle blocks until a
 * marker task posted to writer_ has run, and both the destructor and unbindAll call it.
 */
#include "platform/linux/freedesktop/GnomeCustomShortcuts.h"

#include "base/ComponentLog.h"
#include "base/Log.h"
#include "platform/linux/common/X11KeyMap.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <X11/keysym.h>

#include <condition_variable>
#include <map>
#include <set>

namespace lq {

namespace {

constexpr int kTimeoutMs = 3000;
// Every entry path of ours carries this prefix, which is how write, findConflicts and unbindAll
// tell our entries from other programs'.
const QString kOurPrefix = QStringLiteral("lumenquill-");

constexpr auto gnomeLog = &componentLog<"GnomeShortcuts">;

/// GNOME's own keybinding settings: whose keys a shortcut of ours would meet.
struct OwnSettings {
    QString schema;
    QString owner;
};
// Schemas whose keybindings findConflicts lists; a schema missing on this system just fails its
// gsettings call and is skipped.
const OwnSettings kOwnSettings[] = {
    {QStringLiteral("org.gnome.shell.keybindings"), QStringLiteral("GNOME Shell")},
    {QStringLiteral("org.gnome.desktop.wm.keybindings"), QStringLiteral("GNOME's window manager")},
    {QStringLiteral("org.gnome.mutter.keybindings"), QStringLiteral("GNOME's window manager")},
    {QStringLiteral("org.gnome.mutter.wayland.keybindings"), QStringLiteral("GNOME's window manager")},
    {QStringLiteral("org.gnome.settings-daemon.plugins.media-keys"), QStringLiteral("GNOME's media keys")},
};

/// "switch-to-application-2" as "Switch to application 2".
QString spoken(const QString& key)
{
    QString words = key;
    words.replace(u'-', u' ');
    if (!words.isEmpty()) words[0] = words[0].toUpper();
    return words;
}

/// A GVariant text string literal.
QString quoted(const QString& text)
{
    // Backslashes are doubled before quotes are escaped, because the other order would double the
    // backslash just added before each quote; a'b becomes 'a\'b'.
    QString escaped = text;
    escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + escaped + u'\'';
}

QString listText(const QStringList& items)
{
    // A bare [] has no element type in GVariant text, so an empty list is written with the @as
    // annotation.
    if (items.isEmpty()) return QStringLiteral("@as []");
    QStringList quotedItems;
    for (const QString& item : items) quotedItems << quoted(item);
    return u'[' + quotedItems.join(QStringLiteral(", ")) + u']';
}

std::optional<QString> keyName(unsigned long keysym)
{
    // Letters are lowercased and F1 to F12 are spelled out, so XK_F5 gives F5. A keysym outside
    // these ranges and the table below has no name, and its binding is skipped.
    if ((keysym >= '0' && keysym <= '9') || (keysym >= 'a' && keysym <= 'z')) return QString(QChar(char16_t(keysym)));
    if (keysym >= 'A' && keysym <= 'Z') return QString(QChar(char16_t(keysym))).toLower();
    if (keysym >= XK_F1 && keysym <= XK_F12) return QStringLiteral("F%1").arg(keysym - XK_F1 + 1);
    static const std::map<unsigned long, const char*> names{
        {XK_space, "space"}, {XK_Escape, "Escape"}, {XK_Return, "Return"}, {XK_Tab, "Tab"},
        {XK_BackSpace, "BackSpace"}, {XK_comma, "comma"}, {XK_period, "period"}, {XK_slash, "slash"},
        {XK_minus, "minus"}, {XK_equal, "equal"}, {XK_semicolon, "semicolon"}, {XK_apostrophe, "apostrophe"},
        {XK_grave, "grave"}, {XK_backslash, "backslash"}, {XK_bracketleft, "bracketleft"},
        {XK_bracketright, "bracketright"},
    };
    if (const auto it = names.find(keysym); it != names.end()) return QString::fromLatin1(it->second);
    return std::nullopt;
}

} // namespace

GnomeCustomShortcuts::GnomeCustomShortcuts(QString program, QString gsettings)
    : program_(std::move(program)), gsettings_(std::move(gsettings))
{
}

bool GnomeCustomShortcuts::schemaInstalled()
{
    // Falls back to the base-directory default when XDG_DATA_DIRS is unset or empty. The schema
    // counts as installed when its .gschema.xml lies in any of the listed directories.
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty()) dirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : dirs.split(u':', Qt::SkipEmptyParts))
        if (QFileInfo::exists(dir + QStringLiteral("/glib-2.0/schemas/") + kListSchema + QStringLiteral(".gschema.xml"))) return true;
    return false;
}

GnomeCustomShortcuts::~GnomeCustomShortcuts()
{
    // Posted tasks capture this, so the destructor waits for them before the members are
    // destroyed.
    settle();
}

QString GnomeCustomShortcuts::entryPath(const QString& action)
{
    return kEntryFolder + kOurPrefix + action + u'/';
}

std::optional<QString> GnomeCustomShortcuts::accelerator(std::uint16_t keyCode, std::uint64_t flags)
{
    // Modifiers are written in the fixed order Control, Alt, Shift, Super, so Control and Shift
    // with K gives <Control><Shift>k.
    const auto keysym = x11keys::keysymFor(keyCode);
    const auto name = keysym ? keyName(*keysym) : std::nullopt;
    if (!name) return std::nullopt;
    QString text;
    if (flags & EventFlags::maskControl) text += QStringLiteral("<Control>");
    if (flags & EventFlags::maskAlternate) text += QStringLiteral("<Alt>");
    if (flags & EventFlags::maskShift) text += QStringLiteral("<Shift>");
    if (flags & EventFlags::maskCommand) text += QStringLiteral("<Super>");
    return text + *name;
}

QString GnomeCustomShortcuts::normalized(const QString& accelerator)
{
    // Reduces an accelerator to a form that can be compared. Modifier names are lowercased and
    // their synonyms mapped, then std::set sorts and deduplicates them, and the key is lowercased.
    // <Shift><Primary>K and <Control><Shift>k both become <control><shift>k. Text with nothing
    // after its last > gives an empty string.
    static const QRegularExpression modifier(QStringLiteral("<([^>]*)>"));
    std::set<QString> modifiers;
    auto it = modifier.globalMatch(accelerator);
    while (it.hasNext()) {
        QString m = it.next().captured(1).toLower();
        if (m == QStringLiteral("primary") || m == QStringLiteral("ctrl") || m == QStringLiteral("ctl")) m = QStringLiteral("control");
        if (m == QStringLiteral("mod1")) m = QStringLiteral("alt");
        if (m == QStringLiteral("mod4")) m = QStringLiteral("super");
        modifiers.insert(m);
    }
    const QString key = accelerator.mid(accelerator.lastIndexOf(u'>') + 1).trimmed().toLower();
    if (key.isEmpty()) return {};
    QString text;
    for (const QString& m : modifiers) text += u'<' + m + u'>';
    return text + key;
}

QStringList GnomeCustomShortcuts::parseStrings(const QString& text)
{
    // Collects every single- or double-quoted string in gsettings output and undoes backslash
    // escapes. ['<Super>a', 'x'] gives <Super>a and x, and @as [] gives nothing. An unclosed quote
    // takes the rest of the text.
    QStringList strings;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar open = text[i];
        if (open != u'\'' && open != u'"') continue;
        QString value;
        for (++i; i < text.size() && text[i] != open; ++i) {
            if (text[i] == u'\\' && i + 1 < text.size()) ++i;
            value += text[i];
        }
        strings << value;
    }
    return strings;
}

// The program path is quoted so a path with spaces stays one word; the action follows unquoted.
QString GnomeCustomShortcuts::command(const QString& action) const
{
    // The settings daemon splits the command as a shell would, without running one.
    return quoted(program_) + QStringLiteral(" --trigger ") + action;
}

QString GnomeCustomShortcuts::settingsPlace() const
{
    return QStringLiteral("Settings › Keyboard › View and Customize Shortcuts › Custom Shortcuts");
}

std::optional<QString> GnomeCustomShortcuts::run(const QStringList& arguments) const
{
    QProcess tool;
    // The tool is started directly, not through a shell. A timeout after kTimeoutMs, a crash or a
    // nonzero exit all give none, and a process still running is killed and waited for first. The
    // output is trimmed, dropping the trailing newline.
    tool.start(gsettings_, arguments);
    if (!tool.waitForFinished(kTimeoutMs) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        if (tool.state() != QProcess::NotRunning) {
            tool.kill();
            tool.waitForFinished(kTimeoutMs);
        }
        return std::nullopt;
    }
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

QStringList GnomeCustomShortcuts::entries() const
{
    // A failed read gives an empty list, as does an empty @as [].
    const auto list = run({QStringLiteral("get"), kListSchema, QStringLiteral("custom-keybindings")});
    return list ? parseStrings(*list) : QStringList();
}

void GnomeCustomShortcuts::bind(std::vector<Binding> bindings)
{
    // The bindings are moved into the task, and write runs when writer_ runs that task, not before
    // bind returns.
    writer_.post([this, bindings = std::move(bindings)] { write(bindings); });
}

void GnomeCustomShortcuts::write(const std::vector<Binding>& bindings)
{
    QStringList written; // in the order given
    // A binding is skipped when its key has no GNOME name or when any of its three sets fails; &&
    // stops at the first set that fails.
    for (const Binding& binding : bindings) {
        const auto keys = accelerator(binding.keyCode, binding.flags);
        if (!keys) {
            gnomeLog().error(QStringLiteral("GNOME has no name for the keys of %1; not bound").arg(binding.action));
            continue;
        }
        const QString entry = kEntrySchema + u':' + entryPath(binding.action);
        const bool ok = run({QStringLiteral("set"), entry, QStringLiteral("name"), quoted(binding.label)})
            && run({QStringLiteral("set"), entry, QStringLiteral("command"), quoted(command(binding.action))})
            && run({QStringLiteral("set"), entry, QStringLiteral("binding"), quoted(*keys)});
        if (!ok) {
            gnomeLog().error(QStringLiteral("GNOME's settings did not take the shortcut %1").arg(binding.action));
            continue;
        }
        written << entryPath(binding.action);
    }
    // Others' entries stay, in their order; ours follow, only those written now.
    QStringList list;
    QStringList dropped;
    // Paths outside our prefix keep their position, and our paths not written this time are
    // collected for reset.
    for (const QString& path : entries()) {
        if (!path.startsWith(kEntryFolder + kOurPrefix)) list << path;
        else if (!written.contains(path)) dropped << path;
    }
    for (const QString& path : written) list << path;
    if (!run({QStringLiteral("set"), kListSchema, QStringLiteral("custom-keybindings"), listText(list)}))
        gnomeLog().error(QStringLiteral("GNOME's settings did not take the list of custom shortcuts"));
    // Each dropped entry is reset only after the new list has been set.
    for (const QString& path : dropped) run({QStringLiteral("reset-recursively"), kEntrySchema + u':' + path});
    std::vector<Conflict> found = findConflicts(bindings);
    for (const Conflict& c : found)
        gnomeLog().notice(QStringLiteral("The shortcut of %1 is GNOME's already: %2").arg(c.action, c.holder));
    // conflicts_ is replaced under mutex_ because conflicts() reads it from the caller's side.
    std::lock_guard lock(mutex_);
    conflicts_ = std::move(found);
}

std::vector<DesktopShortcuts::Conflict> GnomeCustomShortcuts::findConflicts(const std::vector<Binding>& bindings) const
{
    // emplace keeps the first holder found for each key, and GNOME's schemas are read before other
    // custom entries, so GNOME's holders win.
    std::map<QString, QString> holders; // normalized keys -> who has them
    for (const OwnSettings& own : kOwnSettings) {
        const auto listed = run({QStringLiteral("list-recursively"), own.schema});
        if (!listed) continue; // a schema this GNOME does not have
        for (const QString& line : listed->split(u'\n', Qt::SkipEmptyParts)) {
            // list-recursively prints the schema, key and value separated by spaces; the value may
            // itself hold spaces, so it is rejoined from the third part on.
            const QStringList parts = line.split(u' ');
            if (parts.size() < 3) continue;
            const QString key = parts[1];
            // The custom-keybindings key holds entry paths, not accelerators.
            if (key == QStringLiteral("custom-keybindings")) continue;
            for (const QString& keys : parseStrings(parts.mid(2).join(u' ')))
                if (const QString n = normalized(keys); !n.isEmpty()) holders.emplace(n, own.owner + QStringLiteral(": ") + spoken(key));
        }
    }
    for (const QString& path : entries()) {
        // Our own entries are skipped so that a binding never conflicts with itself. Only the
        // first accelerator of any other entry is compared, and its name falls back to the entry
        // path.
        if (path.startsWith(kEntryFolder + kOurPrefix)) continue;
        const QString entry = kEntrySchema + u':' + path;
        const auto keys = run({QStringLiteral("get"), entry, QStringLiteral("binding")});
        const auto name = run({QStringLiteral("get"), entry, QStringLiteral("name")});
        const QStringList keyList = keys ? parseStrings(*keys) : QStringList();
        const QStringList nameList = name ? parseStrings(*name) : QStringList();
        if (!keyList.isEmpty() && !normalized(keyList.front()).isEmpty())
            holders.emplace(normalized(keyList.front()),
                            QStringLiteral("the custom shortcut \u201c%1\u201d").arg(nameList.value(0, path)));
    }
    std::vector<Conflict> found;
    for (const Binding& binding : bindings) {
        const auto keys = accelerator(binding.keyCode, binding.flags);
        if (!keys) continue;
        // Comparing normalized forms means the order and spelling of modifiers do not matter.
        if (const auto it = holders.find(normalized(*keys)); it != holders.end()) found.push_back({binding.action, it->second});
    }
    return found;
}

void GnomeCustomShortcuts::unbindAll()
{
    writer_.post([this] {
        QStringList list;
        QStringList ours;
        // Splits the current entries into ours and the rest. The list is rewritten only when it
        // held entries of ours, and each of those is then reset.
        for (const QString& path : entries()) (path.startsWith(kEntryFolder + kOurPrefix) ? ours : list) << path;
        if (!ours.isEmpty()) run({QStringLiteral("set"), kListSchema, QStringLiteral("custom-keybindings"), listText(list)});
        for (const QString& path : ours) run({QStringLiteral("reset-recursively"), kEntrySchema + u':' + path});
        std::lock_guard lock(mutex_);
        conflicts_.clear();
    });
    // Unlike bind, unbindAll returns only after the removal has run.
    settle();
}

std::vector<DesktopShortcuts::Conflict> GnomeCustomShortcuts::conflicts() const
{
    std::lock_guard lock(mutex_);
    return conflicts_;
}

void GnomeCustomShortcuts::settle()
{
    // done, finished and ran live on this stack and are captured by reference. The wait predicate
    // guards against spurious wakeups, so the function returns only after the marker task has set
    // ran.
    std::mutex done;
    std::condition_variable finished;
    bool ran = false;
    writer_.post([&] {
        std::lock_guard lock(done);
        ran = true;
        finished.notify_all();
    });
    std::unique_lock lock(done);
    finished.wait(lock, [&] { return ran; });
}

} // namespace lq
