#pragma once
// User defaults in a file under the XDG config directory, through QSettings with a
// type-preserving JSON format (see DefaultsFileFormat.h).
//
// Every operation uses its own short-lived QSettings object (sharing QSettings' parsed copy of
// the file), so that
//  - reads see what other processes wrote (QSettings re-reads the file when it changed on disk),
//  - each write is synced at once and its success is known (QSettings' status is sticky),
//  - any thread may call (QSettings objects are reentrant; the shared file cache has its lock).
// QSettings writes under a lock file and replaces the file atomically, merging its own changes
// into what is on disk, so concurrent writers in several processes do not lose each other's keys.
//
// A file that is not a defaults file reads as an empty store; a warning is logged and the bytes
// are kept next to it ("<file>.corrupt", readable by the user alone) before the next write
// replaces them. A file larger than kMaxFileBytes is not read and never written, like one that
// cannot be read. A symbolic link in the file's place is never written through: the next write
// puts our own file in the link's place and leaves the file it pointed to alone. Entries that do not
// decode read as absent and are written back unchanged; a file written by a newer version is
// read but never written (writes answer false). A file that is there but cannot be read (no read
// permission, a directory in its place) reads as an empty store and is never written either: a
// write would replace the user's settings with this run's few. The log names the file and the
// error.

#include "platform/UserDefaults.h"

#include <memory>

class QSettings;

namespace lq {

class LinuxUserDefaults final : public UserDefaults {
public:
    /// The store in `filePath` (tests pass a temporary file; the application uses the default).
    explicit LinuxUserDefaults(QString filePath = defaultFilePath());
    ~LinuxUserDefaults() override;

    /// Settings take a few kilobytes; a larger file is no settings file of ours.
    static constexpr qint64 kMaxFileBytes = 1024 * 1024;

    /// $XDG_CONFIG_HOME (else ~/.config) + "/Lumenquill/defaults.json".
    static QString defaultFilePath();

    const QString& filePath() const { return filePath_; }

    std::optional<QVariant> value(const QString& key) const override;
    bool remove(const QString& key) override;
    /// The file on disk was written by a newer version (as read now), or cannot be read.
    bool refusesWrites() const override;
    std::optional<QString> unreadableReason() const override;
    QString location() const override { return filePath_; }

protected:
    bool store(const QString& key, const QVariant& normalizedValue) override;
    bool storeAll(const QVariantMap& normalizedValues) override;

private:
    /// The file on disk was written by a newer version (as last read).
    bool lastReadWasNewer() const;
    /// Why writing now would replace a file that cannot be read; logged with the key(s).
    bool refusesUnreadable(const char* operation, const QString& keys) const;

    QString filePath_;
    // Keeps QSettings' parsed copy of the file alive between operations; QSettings would
    // otherwise drop it from its small cache when the file holds many keys and parse it anew
    // on every read. Never used for reading or writing.
    std::unique_ptr<QSettings> cacheHolder_;
};

} // namespace lq
