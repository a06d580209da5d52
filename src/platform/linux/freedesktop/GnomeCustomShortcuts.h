#pragma once
// GNOME's own custom keyboard shortcuts as ours: the settings daemon's media-keys
// `custom-keybindings` list holds one path per shortcut, each path a relocatable
// `custom-keybinding` with a name, a command and a binding. Ours live under paths named
// "lumenquill-<action>"; the user's and other programs' entries are never touched. Conflicts are
// read from GNOME's own keybinding settings (the shell's, the window manager's, mutter's, the
// media keys') and from the other custom shortcuts.
//
// Settings are read and written with the `gsettings` tool (argument lists, never a shell), which
// goes through whatever backend the session uses (dconf; a keyfile or memory one in tests).
// Writes run in order on a thread of their own; unbindAll waits for them.

#include "base/BlockingPool.h"
#include "platform/DesktopShortcuts.h"

#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

namespace lq {

class GnomeCustomShortcuts final : public DesktopShortcuts {
public:
    static inline const QString kListSchema = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys");
    static inline const QString kEntrySchema = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding");
    static inline const QString kEntryFolder = QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/");

    /// Whether GNOME's settings daemon schemas (which hold custom shortcuts) are installed.
    static bool schemaInstalled();
    /// `program`: the absolute path of the installed executable the shortcuts run.
    explicit GnomeCustomShortcuts(QString program, QString gsettings = QStringLiteral("gsettings"));
    ~GnomeCustomShortcuts() override;

    void bind(std::vector<Binding> bindings) override;
    void unbindAll() override;
    std::vector<Conflict> conflicts() const override;
    QString settingsPlace() const override;
    /// Waits until the writes asked for so far are done.
    void settle();

    /// The path of our entry for `action`.
    static QString entryPath(const QString& action);
    /// GTK's name of the keys ("<Super>2", "<Control><Alt>e"); none for a key without one.
    static std::optional<QString> accelerator(std::uint16_t keyCode, std::uint64_t flags);
    /// The same keys however GTK spells them ("<Primary>" is Control, case aside); empty for none.
    static QString normalized(const QString& accelerator);
    /// The strings of a GVariant string or string array in text form ("['<Super>2']", "@as []").
    static QStringList parseStrings(const QString& text);
    /// The command a shortcut runs: the program, quoted for GNOME's shell-like parsing, and the action.
    QString command(const QString& action) const;

private:
    std::optional<QString> run(const QStringList& arguments) const;
    void write(const std::vector<Binding>& bindings);
    std::vector<Conflict> findConflicts(const std::vector<Binding>& bindings) const;
    QStringList entries() const;

    QString program_;
    QString gsettings_;
    mutable std::mutex mutex_;
    std::vector<Conflict> conflicts_; ///< under mutex_
    BlockingPool writer_{1};
};

} // namespace lq
