#pragma once
// The device session: the device identifier (the backend credential) and the account the backend
// returns when the device registers. Created once at launch on the main thread; it reads or
// creates the identifier off the main thread, declares itself ready as soon as the identifier is
// known (never waiting for the network), then registers the device once. A failed registration
// leaves the session ready, with an error text and an account to show.
//
// A keychain that is locked or fails keeps the session starting: the stored identifier and the
// cached account stay as they are, and the keychain is read again as soon as it reports a change
// (an unlock, ours or the desktop's) and at the latest every kIdentityRetryInterval (every
// kLockedPollInterval while it is locked), until it
// answers (kLockedKeyringNotice says so while it is locked; requestKeyringUnlock asks the user
// again after a dismissed prompt). While the keychain waits for the user to create a keyring,
// kCreatingKeyringNotice says so. Without any keyring the session runs on an identifier held in
// memory and publishes kNoKeyringNotice; that throw-away identity's account is never cached, so
// the kept identity's cached account survives the run. A keyring that appears later (reported,
// or found at the next interval) takes the identifier over without a restart.

#include "net/HttpTransport.h"
#include "backend/NetworkError.h"
#include "backend/UserAccount.h"
#include "base/Lifetime.h"
#include "base/Observable.h"
#include "base/Task.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

namespace lq {

class BackendEndpoint;
class DeviceIdentity;
struct DeviceIdentifierRead;
class Scheduler;
class UserDefaults;

/// Why registration failed: a status or unreadable response (NetworkError), the transfer itself
/// (the platform's own text) or an answer that did not decode.
using RegistrationError = std::variant<NetworkError, TransportError, JsonDecodingError>;
QString describe(const RegistrationError& error);

using RegistrationOutcome = std::variant<UserAccount, RegistrationError>;

class SessionService {
public:
    static inline const QString kUserAccountKey = QStringLiteral("lumenquill_user_account");
    static constexpr Duration kRegistrationTimeout = Duration(60);
    static constexpr Duration kIdentityRetryInterval = Duration(30);
    /// While the keyring is locked it is read this often too: not every unlock is announced
    /// (gnome-keyring's own unlock with the login password sends no signal).
    static constexpr Duration kLockedPollInterval = Duration(1);
    static inline const QString kNoKeyringNotice = QStringLiteral("Sign-in can't be kept: no keyring is available");
    /// While the keyring holding the identifier is locked: what is wrong and how to go on.
    static inline const QString kLockedKeyringNotice =
        QStringLiteral("Sign-in is waiting: the keyring is locked. Unlock it with your login password when asked, "
                       "or in Passwords and Keys.");
    /// While the desktop asks the user to create a keyring for the identifier.
    static inline const QString kCreatingKeyringNotice =
        QStringLiteral("Sign-in is waiting: there is no keyring yet. Choose a password for the new keyring when asked.");

    /// Starts the session on the main thread's next turn (it must be created there), so that
    /// whoever created it can observe it first. Every dependency must outlive it.
    SessionService(DeviceIdentity& identity, UserDefaults& defaults, HttpTransport& transport,
                   const BackendEndpoint& endpoint, Scheduler& scheduler);
    ~SessionService();
    SessionService(const SessionService&) = delete;
    SessionService& operator=(const SessionService&) = delete;

    // Read and observed on the main thread.
    Observable<bool> isReady{false};
    Observable<std::optional<UserAccount>> userAccount;
    Observable<std::optional<QString>> sessionError;
    /// The backend has answered this launch's registration: only then is the session known to work.
    Observable<bool> isRegistered{false};
    /// kNoKeyringNotice while the identifier cannot be kept beyond this process; kLockedKeyringNotice
    /// while the keyring is locked (the session waits for it); else none.
    Observable<std::optional<QString>> keychainNotice;

    /// The identifier this session uses, once known (main thread). A secret: never show it.
    const std::optional<QString>& deviceToken() const { return deviceToken_; }

    /// The start-up run (identifier, cached account, readiness, registration); finished once the
    /// registration has ended.
    Task<> started() const { return started_; }

    /// POSTs the registration of `deviceToken` and returns the account the backend knows.
    Task<RegistrationOutcome> requestDeviceAuth(QString deviceToken) const;

    /// Registers the identifier again (the backend answered 401: it no longer knows the session)
    /// and publishes the outcome as the start-up registration does; true once registered. Any
    /// thread; the registration runs from the main thread.
    Task<bool> registerAgain();

    /// Asks the user to unlock the keyring (again, also after a dismissed prompt) while the
    /// session waits for it; nothing otherwise. Main thread; the asking runs on a worker.
    void requestKeyringUnlock();

private:
    /// Waits on the main thread's next turn first. Its waits are on the keychain, workers and the
    /// backend only, never on another coroutine of the session: the session's end ends them all.
    Task<> start();
    /// Takes `read`'s identifier; one outside a keyring is not kept, and the notice says so.
    void useIdentifier(const DeviceIdentifierRead& read);
    /// Publishes the registration's outcome for `identifier`.
    void registered(const QString& identifier, const RegistrationOutcome& outcome);
    /// Finishes once the keychain reports a change (at once when one came since `seen` changes
    /// were counted; true) or `longest` passes (false, unless keychainTimer_ is cancelled).
    Task<bool> keychainWakeUp(std::uint64_t seen, Duration longest = kIdentityRetryInterval);
    /// Runs while the identifier lives in memory only: a keyring that appears takes it over.
    Task<> adoptAppearingKeyring();
    void keychainChanged();
    Task<> reregister(TaskCompletion<bool> done);

    DeviceIdentity& identity_;
    UserDefaults& defaults_;
    HttpTransport& transport_;
    const BackendEndpoint& endpoint_;
    Scheduler& scheduler_;
    /// False while the identifier lives in memory only (no keyring): its account is not cached.
    bool identityIsKept_ = true;
    std::optional<QString> deviceToken_;
    TaskCompletion<bool> keychainWake_; // resolved by a keychain change while start() waits
    ScopedTimer keychainTimer_;         // resolves it false once the wait's longest has passed
    std::uint64_t keychainChanges_ = 0; // changes reported so far
    Lifetime lifetime_; // the coroutines above wait under it: they end with the session
    Task<> started_;
    Task<> adopting_;
    Task<> reregistering_;
};

} // namespace lq
