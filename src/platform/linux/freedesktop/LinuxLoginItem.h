#pragma once
// The login item on Linux: an XDG autostart entry, "<autostart folder>/<id>.desktop", which the
// desktop session starts at login.
//
// Status as this class reports it:
//  - NotFound:         the program to start does not exist or is not executable;
//  - NotRegistered:    no entry, or one whose Exec starts another program or none that exists;
//  - RequiresApproval: an entry the user has switched off (Hidden=true, or
//                      X-GNOME-Autostart-enabled=false);
//  - Enabled:          any other entry.
// Registering writes the entry atomically (replacing a switched-off one); unregistering removes it.

#include "platform/LoginItem.h"

#include <QStringList>

namespace lq {

class LinuxLoginItem final : public LoginItem {
public:
    struct Configuration {
        /// The entry's file name without ".desktop", e.g. "com.lumenquill.app".
        QString id;
        /// The entry's Name=.
        QString displayName;
        /// The absolute path of the program to start, and its arguments.
        QString program;
        QStringList arguments;
        /// Empty: $XDG_CONFIG_HOME/autostart (else ~/.config/autostart).
        QString autostartDirectory;
    };

    explicit LinuxLoginItem(Configuration configuration);

    LoginItemStatus status() const override;
    LoginItemResult registerItem() override;
    LoginItemResult unregisterItem() override;

    QString entryPath() const;
    /// The entry's whole text for this configuration.
    QString entryText() const;

    /// One argument as the Exec key's quoting rules want it (before the key's string escaping).
    static QString quotedExecArgument(const QString& argument);
    /// The Exec value for `program` and `arguments`, escaped for the desktop file.
    static QString execValue(const QString& program, const QStringList& arguments);

private:
    Configuration configuration_;
};

} // namespace lq
