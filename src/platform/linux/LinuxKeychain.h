#pragma once
// The keychain on Linux: the freedesktop Secret Service (GNOME Keyring, KWallet, KeePassXC) over
// the D-Bus session bus. Items live in the default collection and are found by their "service"
// and "account" attributes.
//
// Every D-Bus call has a time-out, so a hung service costs a caller seconds, not forever. A
// locked collection is reported as Locked, never as NotFound: the service hides what a locked
// collection holds, and an item that merely cannot be seen must not pass for one that does not
// exist (the caller would replace the device credential). When a call finds the keychain locked
// it asks the service once to unlock it, which shows the desktop's own password prompt; the call
// does not wait for the user. No Secret Service on the bus (or no bus) answers Unavailable.
//
// A service without a default collection (a fresh session where the keyring starts on demand) is
// asked to create one with the alias "default" when a secret is saved; its prompt asks the user
// for the new keyring's password, and the save waits for the answer (at most
// kCreatePromptTimeout). Refused, it answers Unavailable: the caller then runs without a keyring.
//
// Secrets travel with the "plain" session algorithm (the session bus is private to the user) and
// are never logged. There is no plain-file fallback. Calls are safe from any thread.

#include "platform/Keychain.h"

#include <QStringList>

#include <atomic>
#include <chrono>
#include <optional>

namespace lq {

class LinuxKeychain final : public Keychain {
public:
    static inline const QString kSecretServiceName = QStringLiteral("org.freedesktop.secrets");
    /// The longest one D-Bus call may take before the operation fails with Error.
    static constexpr int kCallTimeoutMs = 5000;
    /// How long a save waits for the user to create the default collection.
    static constexpr std::chrono::seconds kCreatePromptTimeout{120};

    /// `busName` is the Secret Service's well-known name; tests name one nobody owns.
    explicit LinuxKeychain(QString busName = kSecretServiceName);

    KeychainStatus savePassword(const QString& service, const QString& account,
                                const QByteArray& secret) override;
    KeychainRead loadPassword(const QString& service, const QString& account) override;
    KeychainStatus deletePassword(const QString& service, const QString& account) override;

private:
    /// Asks the service to unlock `objects` (D-Bus object paths), once until seen unlocked.
    void requestUnlock(const QStringList& objects);

    QString busName_;
    // Set once an unlock prompt was asked for, cleared when the keychain is seen unlocked: the
    // user is asked once, not on every request while the prompt is up or after they dismissed it.
    std::atomic<bool> unlockRequested_{false};
};

} // namespace lq
