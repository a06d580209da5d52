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
// kCreatePromptTimeout; the prompt is withdrawn then). Refused, it answers Unavailable: the
// caller then runs without a keyring until one appears.
//
// The service's signals (a collection created, changed, deleted; its properties, such as Locked,
// changed; a prompt completed) are watched on a thread of the keychain's own and reported through
// the change handler, so an unlock, ours or the desktop's, is seen as it happens. An unlock prompt
// the user dismissed is not shown again by reads; requestUnlock shows it again.
//
// Secrets travel with the "plain" session algorithm (the session bus is private to the user) and
// are never logged. There is no plain-file fallback. Calls are safe from any thread.

#include "platform/Keychain.h"

#include <QStringList>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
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
    ~LinuxKeychain() override;

    KeychainStatus savePassword(const QString& service, const QString& account,
                                const QByteArray& secret) override;
    KeychainRead loadPassword(const QString& service, const QString& account) override;
    KeychainStatus deletePassword(const QString& service, const QString& account) override;
    void setChangeHandler(std::function<void()> changed) override;
    void requestUnlock() override;
    bool isAwaitingNewKeyring() const override { return awaitingNewKeyring_.load(); }

    /// Called by the signal watch (its thread) and by the keychain's own prompts.
    void reportChange(const QString& completedPrompt = {}, bool dismissed = false);
    void setAwaitingNewKeyring(bool awaiting);

private:
    /// Asks the service to unlock `objects` (D-Bus object paths), once until seen unlocked, and
    /// not again after the user dismissed the prompt unless `again`.
    void requestUnlock(const QStringList& objects, bool again = false);

    class SignalWatch;

    QString busName_;
    // Set once an unlock prompt was asked for, cleared when the keychain is seen unlocked or the
    // prompt completes: the user is asked once, not on every request while the prompt is up.
    std::atomic<bool> unlockRequested_{false};
    // Set when the user dismissed our unlock prompt: reads do not ask again, requestUnlock does.
    std::atomic<bool> unlockDismissed_{false};
    std::atomic<bool> awaitingNewKeyring_{false};
    mutable std::mutex mutex_;
    QString unlockPrompt_;            // the unlock prompt last shown (mutex_)
    std::function<void()> onChange_;  // (mutex_)
    std::unique_ptr<SignalWatch> watch_;
};

} // namespace lq
