/*
 * Writes, reads and removes the XDG autostart entry for one program. execValue passes each word
 * through quotedExecArgument, joins the words with spaces and applies the desktop file's string
 * escapes. entryText places that value in the [Desktop Entry] group, and registerItem writes the
 * result. status reads the entry back: readMainGroup pulls out the switch-off keys and Exec, and
 * execProgram undoes execValue's escaping so the started program can be compared with the
 * configured one.
 */
#include "platform/linux/freedesktop/LinuxLoginItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <optional>

namespace lq {

namespace {

// Any of these characters, or an empty argument, makes quotedExecArgument wrap the argument in
// double quotes.
bool isReservedInExec(QChar ch)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    return reserved.contains(ch);
}

/// The desktop file's escapes for string values (applied after the Exec quoting).
QString escapedStringValue(const QString& value)
{
    // Maps one character at a time, so a backslash produced here is never escaped twice: "a\b"
    // becomes "a\\b".
    QString result;
    result.reserve(value.size());
    for (QChar ch : value) {
        if (ch == u'\\') result += QLatin1String("\\\\");
        else if (ch == u'\n') result += QLatin1String("\\n");
        else if (ch == u'\t') result += QLatin1String("\\t");
        else if (ch == u'\r') result += QLatin1String("\\r");
        else result += ch;
    }
    return result;
}

struct MainGroup {
    bool switchedOff = false;
    std::optional<QString> exec;
};

/// The keys of the entry's [Desktop Entry] group that its status depends on.
MainGroup readMainGroup(const QString& entryText)
{
    // Only keys inside [Desktop Entry] count, and any other header ends that group. A later Exec
    // replaces an earlier one. Once switchedOff is set, no later key clears it.
    MainGroup group;
    bool inMainGroup = false;
    for (const QString& rawLine : entryText.split(u'\n')) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        if (line.startsWith(u'[')) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup) continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0) continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("Hidden") && value == QLatin1String("true")) group.switchedOff = true;
        if (key == QLatin1String("X-GNOME-Autostart-enabled") && value == QLatin1String("false")) group.switchedOff = true;
        if (key == QLatin1String("Exec")) group.exec = value;
    }
    return group;
}

/// The program an Exec value starts: its first word after the string escapes, the quoting and
/// the "%%" field code are undone.
QString execProgram(const QString& exec)
{
    // The first pass undoes string escapes: "\s" becomes a space, any other escaped character is
    // kept as is, and a lone trailing backslash stays a backslash.
    QString unescaped;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        if (exec[i] != u'\\' || i + 1 == exec.size()) {
            unescaped += exec[i];
            continue;
        }
        const QChar next = exec[++i];
        unescaped += next == u'n' ? QChar(u'\n') : next == u't' ? QChar(u'\t') : next == u'r' ? QChar(u'\r')
                   : next == u's' ? QChar(u' ') : next;
    }
    QString word;
    // Inside quotes, a backslash keeps the next character, so "/opt/my app/run" --x yields /opt/my
    // app/run.
    if (unescaped.startsWith(u'"')) {
        for (qsizetype i = 1; i < unescaped.size() && unescaped[i] != u'"'; ++i) {
            if (unescaped[i] == u'\\' && i + 1 < unescaped.size()) ++i;
            word += unescaped[i];
        }
    } else {
        // Only a space ends an unquoted word; a tab does not.
        word = unescaped.section(u' ', 0, 0);
    }
    word.replace(QLatin1String("%%"), QLatin1String("%"));
    return word;
}

} // namespace

LinuxLoginItem::LinuxLoginItem(Configuration configuration) : configuration_(std::move(configuration))
{
    // The default is the writable generic config location followed by "/autostart".
    if (configuration_.autostartDirectory.isEmpty())
        configuration_.autostartDirectory =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

QString LinuxLoginItem::entryPath() const
{
    return configuration_.autostartDirectory + u'/' + configuration_.id + QStringLiteral(".desktop");
}

QString LinuxLoginItem::quotedExecArgument(const QString& argument)
{
    // A literal percent sign is "%%" in Exec, quoted or not.
    QString text = argument;
    // Percent signs are doubled before the quoting test, so "50%" becomes "50%%" and needs no
    // quotes.
    text.replace(u'%', QLatin1String("%%"));
    const bool needsQuotes = text.isEmpty() || std::any_of(text.begin(), text.end(), isReservedInExec);
    if (!needsQuotes) return text;
    QString quoted = QStringLiteral("\"");
    for (QChar ch : text) {
        // Inside the quotes these four characters get a backslash: a$b becomes "a\$b".
        // escapedStringValue later doubles that backslash in the file.
        if (ch == u'"' || ch == u'`' || ch == u'$' || ch == u'\\') quoted += u'\\';
        quoted += ch;
    }
    quoted += u'"';
    return quoted;
}

QString LinuxLoginItem::execValue(const QString& program, const QStringList& arguments)
{
    QStringList words{quotedExecArgument(program)};
    for (const QString& argument : arguments) words.append(quotedExecArgument(argument));
    // The string escapes come after the quoting; execProgram undoes them in the reverse order.
    return escapedStringValue(words.join(u' '));
}

QString LinuxLoginItem::entryText() const
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=%1\n"
                          "Exec=%2\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(escapedStringValue(configuration_.displayName),
             execValue(configuration_.program, configuration_.arguments));
}

LoginItemStatus LinuxLoginItem::status() const
{
    const QFileInfo program(configuration_.program);
    // A missing or non-executable program outranks any state of the entry.
    if (!program.isFile() || !program.isExecutable()) return LoginItemStatus::NotFound;
    QFile entry(entryPath());
    if (!entry.exists()) return LoginItemStatus::NotRegistered;
    // An entry that exists but cannot be opened counts as Enabled.
    if (!entry.open(QIODevice::ReadOnly)) return LoginItemStatus::Enabled;
    const MainGroup group = readMainGroup(QString::fromUtf8(entry.readAll()));
    if (group.switchedOff) return LoginItemStatus::RequiresApproval;
    // An entry that starts another program (ours moved, or an old copy) starts nothing of ours
    // at login: it does not count until registering writes it anew.
    const QFileInfo started(execProgram(group.exec.value_or(QString())));
    // Canonical paths resolve symlinks and relative forms, so two spellings of the same file
    // compare equal.
    if (!started.isFile() || !started.isExecutable() || started.canonicalFilePath() != program.canonicalFilePath())
        return LoginItemStatus::NotRegistered;
    return LoginItemStatus::Enabled;
}

LoginItemResult LinuxLoginItem::registerItem()
{
    const QFileInfo program(configuration_.program);
    if (!program.isFile() || !program.isExecutable())
        return {false, QStringLiteral("The program %1 was not found").arg(configuration_.program)};
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(configuration_.autostartDirectory))
        return {false, QStringLiteral("Could not create the folder %1").arg(configuration_.autostartDirectory)};
    QSaveFile file(entryPath());
    const QByteArray text = entryText().toUtf8();
    // QSaveFile replaces the old entry only on commit. After a failed open or a short write, the
    // previous file stays untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        return {false, file.errorString()};
    return {true, {}};
}

LoginItemResult LinuxLoginItem::unregisterItem()
{
    QFile entry(entryPath());
    // An entry that is already absent counts as unregistered successfully.
    if (!entry.exists() || entry.remove()) return {true, {}};
    return {false, entry.errorString()};
}

} // namespace lq
