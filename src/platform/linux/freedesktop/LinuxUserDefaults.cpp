#include "platform/linux/freedesktop/LinuxUserDefaults.h"

#include "base/ComponentLog.h"
#include "base/Log.h"
#include "platform/linux/freedesktop/DefaultsFileFormat.h"

#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace lq {

namespace {

constexpr auto settingsFileLog = &componentLog<"UserDefaults">;

// QSettings reads '/' as a group separator and collapses it; keys are stored escaped so that any
// key, e.g. one ending in a bundle identifier, stays what it is.
QString escapedKey(const QString& key)
{
    QString result;
    result.reserve(key.size());
    for (QChar ch : key) {
        if (ch == u'%') result += QLatin1String("%25");
        else if (ch == u'/') result += QLatin1String("%2F");
        else if (ch == u'\\') result += QLatin1String("%5C");
        else result += ch;
    }
    return result;
}

QString unescapedKey(const QString& key)
{
    if (!key.contains(u'%')) return key;
    QString result;
    result.reserve(key.size());
    for (qsizetype i = 0; i < key.size(); ++i) {
        const QStringView rest = QStringView(key).mid(i, 3);
        if (rest == QLatin1String("%25")) result += u'%';
        else if (rest == QLatin1String("%2F")) result += u'/';
        else if (rest == QLatin1String("%5C")) result += u'\\';
        else {
            result += key.at(i);
            continue;
        }
        i += 2;
    }
    return result;
}

QString deviceFileName(const QIODevice& device)
{
    if (auto file = qobject_cast<const QFileDevice*>(&device)) return file->fileName();
    return QStringLiteral("(unnamed)");
}

// Writes `bytes` to a new file readable by the user alone and renames it to `path`: a link
// planted at that name is replaced, never written through.
bool replaceWithPrivateFile(const QByteArray& path, const QByteArray& bytes)
{
    QByteArray temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data()); // mode 0600
    if (fd < 0) return false;
    bool written = true;
    for (qsizetype done = 0; written && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        done += written ? n : 0;
    }
    written = written && ::fsync(fd) == 0;
    ::close(fd);
    if (written && ::rename(temporary.constData(), path.constData()) == 0) return true;
    ::unlink(temporary.constData());
    return false;
}

// The copy holds whatever the file held, which may not be ours to show: it is the user's alone.
void keepCorruptCopy(const QString& fileName, const QByteArray& bytes)
{
    if (replaceWithPrivateFile(QFile::encodeName(fileName + QStringLiteral(".corrupt")), bytes)) return;
    settingsFileLog().error(QStringLiteral("Could not keep a copy of the unreadable defaults file %1").arg(fileName));
}

/// Files last read as written by a newer version. QSettings re-reads a file only when it changed
/// on disk, so the mark holds exactly as long as that content does.
class NewerFiles {
public:
    static NewerFiles& shared()
    {
        static NewerFiles instance;
        return instance;
    }
    void mark(const QString& fileName, bool newer)
    {
        std::lock_guard lock(mutex_);
        if (newer) files_.insert(QFileInfo(fileName).absoluteFilePath());
        else files_.remove(QFileInfo(fileName).absoluteFilePath());
    }
    bool contains(const QString& fileName) const
    {
        std::lock_guard lock(mutex_);
        return files_.contains(QFileInfo(fileName).absoluteFilePath());
    }

private:
    mutable std::mutex mutex_;
    QSet<QString> files_;
};

/// Why the file at `path` exists but cannot be read; none when it can, or is not there.
std::optional<QString> unreadable(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0) {
        if (errno == ENOENT) return std::nullopt;
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    if (S_ISDIR(info.st_mode)) return QStringLiteral("it is a directory");
    if (!S_ISREG(info.st_mode)) return QStringLiteral("it is not a regular file");
    if (info.st_size > LinuxUserDefaults::kMaxFileBytes)
        return QStringLiteral("it is larger than %1 MB, far more than settings take").arg(LinuxUserDefaults::kMaxFileBytes / (1024 * 1024));
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    return std::nullopt;
}

// A link in the settings file's place points at a file that is not ours to replace: a file of
// our own, holding what the link led to, takes the link's place, and the file it pointed to is
// left as it is. (unreadable() has already refused anything but a small regular file.)
void replaceSymbolicLink(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0 || !S_ISLNK(info.st_mode)) return;
    const QString target = QFileInfo(path).symLinkTarget();
    QFile linked(path);
    const QByteArray bytes = linked.open(QIODevice::ReadOnly) ? linked.read(LinuxUserDefaults::kMaxFileBytes) : QByteArray();
    linked.close();
    if (replaceWithPrivateFile(name, bytes))
        settingsFileLog().notice(QStringLiteral("Defaults file %1 was a symbolic link to %2; the settings are saved in a file of "
                                                "their own in its place and %2 is left as it is")
                                     .arg(path, target));
}

bool readDefaultsFile(QIODevice& device, QSettings::SettingsMap& map)
{
    const QString fileName = deviceFileName(device);
    // Not read at all: the store runs on the built-in settings and never writes (unreadable()).
    if (device.size() > LinuxUserDefaults::kMaxFileBytes) return true;
    const QByteArray bytes = device.read(LinuxUserDefaults::kMaxFileBytes + 1);
    auto decoded = defaultsfile::decode(bytes);
    if (!decoded) {
        // Reported as readable so that QSettings keeps working; the store starts empty.
        settingsFileLog().error(QStringLiteral("Defaults file %1 is not readable as defaults; starting from an empty store "
                                      "(the file is kept in %1.corrupt)")
                           .arg(fileName));
        keepCorruptCopy(fileName, bytes);
        return true;
    }
    NewerFiles::shared().mark(fileName, decoded->newerVersion());
    if (decoded->newerVersion())
        settingsFileLog().error(QStringLiteral("Defaults file %1 was written by a newer version (%2); it is read but never written")
                           .arg(fileName)
                           .arg(decoded->version));
    else if (!decoded->droppedMembers.isEmpty()) {
        // The next write keeps only "version" and "values": the rest is set aside, and said so.
        settingsFileLog().error(QStringLiteral("Defaults file %1 holds members this version does not use (%2); they are kept in %1.corrupt")
                           .arg(fileName, decoded->droppedMembers.join(QStringLiteral(", "))));
        keepCorruptCopy(fileName, bytes);
    }
    for (const QString& key : decoded->undecodedKeys)
        settingsFileLog().error(QStringLiteral("Defaults file %1: the value of \"%2\" is not readable%3; it is kept as it is")
                           .arg(fileName, key,
                                decoded->unparsedKeys.contains(key)
                                    ? QStringLiteral(" (a number out of range, or nested too deep)")
                                    : QString()));
    for (auto it = decoded->values.cbegin(); it != decoded->values.cend(); ++it)
        map.insert(escapedKey(it.key()), it.value());
    return true;
}

bool writeDefaultsFile(QIODevice& device, const QSettings::SettingsMap& map)
{
    if (NewerFiles::shared().contains(deviceFileName(device))) return false;
    QVariantMap values;
    for (auto it = map.cbegin(); it != map.cend(); ++it) values.insert(unescapedKey(it.key()), it.value());
    const QByteArray bytes = defaultsfile::encode(values);
    return device.write(bytes) == bytes.size();
}

QSettings::Format defaultsFormat()
{
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("json"), readDefaultsFile, writeDefaultsFile);
    return format;
}

} // namespace

LinuxUserDefaults::LinuxUserDefaults(QString filePath)
    : filePath_(std::move(filePath)), cacheHolder_(std::make_unique<QSettings>(filePath_, defaultsFormat()))
{
    if (const auto error = unreadable(filePath_))
        settingsFileLog().error(QStringLiteral("Defaults file %1 cannot be read (%2): running on the built-in settings; "
                                      "changes are not saved and the file is left as it is")
                           .arg(filePath_, *error));
}

LinuxUserDefaults::~LinuxUserDefaults() = default;

QString LinuxUserDefaults::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Lumenquill/defaults.json");
}

std::optional<QVariant> LinuxUserDefaults::value(const QString& key) const
{
    if (key.isEmpty()) return std::nullopt;
    QSettings settings(filePath_, defaultsFormat());
    QVariant stored = settings.value(escapedKey(key));
    // An entry this version cannot read is there only to be written back.
    if (!stored.isValid() || stored.metaType() == QMetaType::fromType<defaultsfile::UndecodedEntry>()) return std::nullopt;
    return stored;
}

bool LinuxUserDefaults::store(const QString& key, const QVariant& normalizedValue)
{
    return storeAll({{key, normalizedValue}});
}

bool LinuxUserDefaults::storeAll(const QVariantMap& normalizedValues)
{
    const QString keys = QStringList(normalizedValues.keys()).join(QStringLiteral("\", \""));
    for (auto it = normalizedValues.cbegin(); it != normalizedValues.cend(); ++it) {
        if (!defaultsfile::nestsTooDeep(it.value())) continue;
        settingsFileLog().error(QStringLiteral("Not writing \"%1\": it nests deeper than %2 levels, which no reader accepts")
                           .arg(it.key())
                           .arg(defaultsfile::kMaxNesting));
        return false;
    }
    if (refusesUnreadable("writing", keys)) return false;
    QSettings settings(filePath_, defaultsFormat());
    if (lastReadWasNewer()) {
        settingsFileLog().error(QStringLiteral("Not writing \"%1\": the defaults file %2 belongs to a newer version").arg(keys, filePath_));
        return false;
    }
    // One sync: the file is replaced once, holding every value or none of them.
    for (auto it = normalizedValues.cbegin(); it != normalizedValues.cend(); ++it)
        settings.setValue(escapedKey(it.key()), it.value());
    replaceSymbolicLink(filePath_);
    settings.sync();
    if (settings.status() == QSettings::NoError) return true;
    settingsFileLog().error(QStringLiteral("Could not write \"%1\" to the defaults file %2").arg(keys, filePath_));
    return false;
}

bool LinuxUserDefaults::remove(const QString& key)
{
    if (key.isEmpty()) return true;
    if (refusesUnreadable("removing", key)) return false;
    QSettings settings(filePath_, defaultsFormat());
    const QString stored = escapedKey(key);
    if (!settings.contains(stored)) return true; // spares a rewrite of the file
    if (lastReadWasNewer()) {
        settingsFileLog().error(QStringLiteral("Not removing \"%1\": the defaults file %2 belongs to a newer version").arg(key, filePath_));
        return false;
    }
    settings.remove(stored);
    replaceSymbolicLink(filePath_);
    settings.sync();
    if (settings.status() == QSettings::NoError) return true;
    settingsFileLog().error(QStringLiteral("Could not remove \"%1\" from the defaults file %2").arg(key, filePath_));
    return false;
}

bool LinuxUserDefaults::lastReadWasNewer() const
{
    return NewerFiles::shared().contains(filePath_);
}

bool LinuxUserDefaults::refusesWrites() const
{
    if (unreadable(filePath_)) return true;
    QSettings settings(filePath_, defaultsFormat()); // reads the file again when it changed
    return lastReadWasNewer();
}

std::optional<QString> LinuxUserDefaults::unreadableReason() const
{
    const auto error = unreadable(filePath_);
    if (!error) return std::nullopt;
    return QStringLiteral("%1 can't be read: %2").arg(filePath_, *error);
}

bool LinuxUserDefaults::refusesUnreadable(const char* operation, const QString& keys) const
{
    const auto error = unreadable(filePath_);
    if (!error) return false;
    settingsFileLog().error(QStringLiteral("Not %1 \"%2\": the defaults file %3 cannot be read (%4) and is left as it is")
                       .arg(QLatin1String(operation), keys, filePath_, *error));
    return true;
}

} // namespace lq
