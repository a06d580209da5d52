#pragma once
// The file system as the system uses it: existence and writability checks, copying, moving and
// removing items (files or whole folders), creating folders, moving an item to the Trash, and the
// user's home and temporary folders. Paths are absolute. Callable from any thread.

#include <QByteArray>
#include <QString>

#include <optional>

namespace lq {

struct FileResult {
    bool ok = false;
    /// Why it failed (empty on success), in words fit for a log line.
    QString errorDescription;

    static FileResult success() { return {true, {}}; }
    static FileResult failure(QString description) { return {false, std::move(description)}; }
    explicit operator bool() const { return ok; }
};

/// What names one file system object: two paths with the same identity are one item.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct TrashResult {
    FileResult result;
    /// Where the item now lies in the Trash (on success).
    QString trashedPath;

    explicit operator bool() const { return result.ok; }
};

class Files {
public:
    Files(const Files&) = delete;
    Files& operator=(const Files&) = delete;
    virtual ~Files() = default;

    /// Whether anything (file, folder, link) is at `path`.
    virtual bool exists(const QString& path) const = 0;
    virtual bool isDirectory(const QString& path) const = 0;
    /// Whether this process may write to the item at `path` (a folder: create items in it).
    virtual bool isWritable(const QString& path) const = 0;
    /// Whether the volume holding `path` is mounted read-only; none when it cannot be told.
    virtual std::optional<bool> isOnReadOnlyVolume(const QString& path) const = 0;

    /// Copies the item (a folder with everything in it) to `destination`, which must not exist.
    virtual FileResult copyItem(const QString& source, const QString& destination) = 0;
    /// Moves the item to `destination`, which must not exist; across volumes it is copied, then
    /// the source removed.
    virtual FileResult moveItem(const QString& source, const QString& destination) = 0;
    /// Removes the item (a folder with everything in it).
    virtual FileResult removeItem(const QString& path) = 0;
    /// Creates the folder, with the missing folders above it; an existing folder is fine.
    virtual FileResult createDirectory(const QString& path) = 0;
    /// Moves the item to the user's Trash.
    virtual TrashResult trashItem(const QString& path) = 0;

    virtual QString homeDirectory() const = 0;
    virtual QString temporaryDirectory() const = 0;

    /// The device and inode of the item `path` leads to (links followed); none when nothing is there.
    virtual std::optional<FileIdentity> identity(const QString& path) const;
    /// Replaces the file's contents in one step: a reader sees the old or the new file, never a part.
    virtual FileResult writeFile(const QString& path, const QByteArray& contents);
    /// Makes `link` a symbolic link to `target` in one step, replacing a link already there but
    /// never a file or folder.
    virtual FileResult placeSymbolicLink(const QString& target, const QString& link);

protected:
    Files() = default;
};

} // namespace lq
