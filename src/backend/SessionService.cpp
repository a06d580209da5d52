/*
 * Keeps the device's session on the main thread: it reads or creates the device identifier in the
 * keychain, registers it with the backend, and publishes the outcome through isReady,
 * isRegistered, userAccount, sessionError and keychainNotice. start() loops until an identifier is
 * usable, waking on keychain changes or on a timer through keychainWakeUp. When the identifier
 * could not be kept in a keychain, adoptAppearingKeyring keeps trying to store it there. Every
 * coroutine awaits through lifetime_, which the destructor ends.
 */
#include "backend/SessionService.h"

#include "app/KeychainHelper.h"
#include "backend/BackendEndpoint.h"
#include "backend/DeviceIdentity.h"
#include "base/BlockingPool.h"
#include "base/Main.h"
#include "base/Scheduler.h"
#include "platform/UserDefaults.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cassert>

namespace lq {

namespace {

// Checks run in order: unparseable JSON is dataCorrupted, a non-object is typeMismatch, a missing
// user or token is keyNotFound, and a non-string token is typeMismatch; only then is the user
// decoded, and that outcome is returned as it stands.
std::variant<UserAccount, JsonDecodingError> decodeAuthResponse(const QByteArray& body)
{
    QJsonParseError parseError;
    const auto document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) return JsonDecodingError::dataCorrupted();
    if (!document.isObject()) return JsonDecodingError::typeMismatch();
    const QJsonObject object = document.object();
    if (!object.contains(QLatin1String("user")) || !object.contains(QLatin1String("token")))
        return JsonDecodingError::keyNotFound();
    // The token is decoded for its shape only; nothing uses it.
    if (!object.value(QLatin1String("token")).isString()) return JsonDecodingError::typeMismatch();
    return UserAccount::fromJson(object.value(QLatin1String("user")));
}

} // namespace

QString describe(const RegistrationError& error)
{
    return std::visit(
        [](const auto& e) -> QString {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, NetworkError>) return e.errorDescription();
            else return e.description;
        },
        error);
}

SessionService::SessionService(DeviceIdentity& identity, UserDefaults& defaults, HttpTransport& transport,
                               const BackendEndpoint& endpoint, Scheduler& scheduler)
    : identity_(identity), defaults_(defaults), transport_(transport), endpoint_(endpoint), scheduler_(scheduler)
{
    // Must be constructed on the main thread. start() first waits for the next main turn, so no
    // keychain read begins inside the constructor.
    assert(Main::isCurrent());
    // The handler only posts keychainChanged through the lifetime's watch; it never calls it in
    // place.
    identity_.keychain().keychain().setChangeHandler(
        [life = lifetime_.watch(), this] { life.post([this] { keychainChanged(); }); });
    started_ = start();
}

SessionService::~SessionService()
{
    // The start-up's coroutines still waiting (for the keychain, a worker, the backend) end here,
    // and the keychain's wake-up that nobody will give now lets go of them.
    lifetime_.end();
    keychainWake_.resolve(false);
    identity_.keychain().keychain().setChangeHandler({});
}

void SessionService::keychainChanged()
{
    Keychain& keychain = identity_.keychain().keychain();
    // Notices are managed here only until the session is ready; after that a change only counts
    // and wakes. Clearing touches only the creating notice, so a locked or no-keyring notice
    // stays.
    if (!isReady.get()) {
        if (keychain.isAwaitingNewKeyring()) keychainNotice.set(kCreatingKeyringNotice);
        else if (keychainNotice.get() == kCreatingKeyringNotice) keychainNotice.set(std::nullopt);
    }
    // The counter lets a waiter detect a change that happened before it began waiting, which a
    // lone resolve would miss.
    ++keychainChanges_;
    keychainWake_.resolve(true);
}

void SessionService::requestKeyringUnlock()
{
    // Acts only while the locked notice shows. The unlock request runs on the blocking pool, so
    // the keychain must outlive that job.
    if (keychainNotice.get() != kLockedKeyringNotice) return;
    Keychain* keychain = &identity_.keychain().keychain();
    BlockingPool::shared().post([keychain] { keychain->requestUnlock(); });
}

Task<bool> SessionService::keychainWakeUp(std::uint64_t seen, Duration longest)
{
    // Example: a caller read seen as 3 and the counter is now 4, so this returns true at once
    // without a timer. Otherwise a fresh completion replaces the old one and the timer resolves it
    // false after longest; callers cancel keychainTimer_ once woken.
    if (keychainChanges_ != seen) return Task<bool>::fromValue(true);
    keychainWake_ = TaskCompletion<bool>();
    keychainTimer_ = scheduler_.after(longest, [wake = keychainWake_] { wake.resolve(false); });
    return keychainWake_.task();
}

Task<> SessionService::adoptAppearingKeyring()
{
    DeviceIdentity* identity = &identity_;
    // Each keychain change or timeout tries once more to store the identifier; a failed attempt
    // just waits again.
    while (!identityIsKept_) {
        const Task<bool> waking = keychainWakeUp(keychainChanges_);
        co_await lifetime_.wait(waking);
        keychainTimer_.cancel();
        const Task<DeviceIdentifierRead> keeping = runBlocking([identity] { return identity->keepInKeychain(); });
        const DeviceIdentifierRead now = co_await lifetime_.wait(keeping);
        if (now.keychain != KeychainStatus::Success || !now.identifier) continue;
        identityIsKept_ = true;
        keychainNotice.set(std::nullopt);
        if (now.identifier != deviceToken_) {
            // The keyring held the user's own identifier: the session goes on as that one.
            deviceToken_ = now.identifier;
            // Clearing the account first lets registered show a placeholder for the new identifier
            // if its registration fails.
            userAccount.set(std::nullopt);
            const QString identifier = *deviceToken_;
            const Task<RegistrationOutcome> requesting = requestDeviceAuth(identifier);
            const RegistrationOutcome outcome = co_await lifetime_.wait(requesting);
            registered(identifier, outcome);
        } else if (const auto& account = userAccount.get(); account && !sessionError.get()) {
            // The identifier is unchanged, so the session stands. registered skipped caching the
            // account while the identity was not kept, so it is cached now.
            defaults_.setData(kUserAccountKey, account->encoded());
        }
    }
}

void SessionService::useIdentifier(const DeviceIdentifierRead& read)
{
    deviceToken_ = read.identifier;
    // Any status but Unavailable counts as kept, so only a missing keyring leaves the identity
    // throw-away and shows the no-keyring notice.
    identityIsKept_ = read.keychain != KeychainStatus::Unavailable;
    keychainNotice.set(identityIsKept_ ? std::nullopt : std::optional<QString>(kNoKeyringNotice));
}

Task<> SessionService::start()
{
    co_await lifetime_.nextMainTurn();
    DeviceIdentity* identity = &identity_;

    // Tasks are awaited from named locals: GCC 12 may destroy temporaries of a co_await
    // expression twice.
    for (;;) {
        // Taken before the read, so a keychain change during the read makes the later wait return
        // at once.
        const std::uint64_t seen = keychainChanges_;
        auto readStored = [identity] { return identity->storedDeviceIdentifier(); };
        const Task<DeviceIdentifierRead> reading = runBlocking(readStored);
        const DeviceIdentifierRead stored = co_await lifetime_.wait(reading);

        if (stored.identifier) {
            useIdentifier(stored);
            // The cached account is restored only for a kept identity; a cached value that does
            // not decode is ignored.
            if (const auto cached = defaults_.dataValue(kUserAccountKey); cached && identityIsKept_) {
                auto decoded = UserAccount::decode(*cached);
                if (auto* account = std::get_if<UserAccount>(&decoded)) userAccount.set(*account);
            }
            break;
        }
        // Only a keychain that answered "none" (or no keyring at all) gets a new identifier.
        if (stored.keychain == KeychainStatus::NotFound || stored.keychain == KeychainStatus::Unavailable) {
            auto readOrCreate = [identity] { return identity->deviceIdentifier(); };
            const Task<DeviceIdentifierRead> creating = runBlocking(readOrCreate);
            const DeviceIdentifierRead created = co_await lifetime_.wait(creating);
            if (created.identifier) {
                useIdentifier(created);
                // A new kept identity starts from an empty account; a throw-away one leaves the
                // kept identity's cached account alone.
                if (identityIsKept_) defaults_.remove(kUserAccountKey);
                userAccount.set(std::nullopt);
                break;
            }
        }
        // Locked or failing: what is stored stays untouched; read again once the keychain
        // reports a change, or later.
        if (identity_.keychain().keychain().isAwaitingNewKeyring()) keychainNotice.set(kCreatingKeyringNotice);
        else if (stored.keychain == KeychainStatus::Locked) keychainNotice.set(kLockedKeyringNotice);
        // A locked keychain is polled on its own interval. Every other failure waits the identity
        // retry interval, or less if the keychain reports a change.
        const Task<bool> waking =
            keychainWakeUp(seen, stored.keychain == KeychainStatus::Locked ? kLockedPollInterval : kIdentityRetryInterval);
        co_await lifetime_.wait(waking);
        keychainTimer_.cancel();
    }
    // Ready is set before registering, so from here keychainChanged no longer touches the notices.
    isReady.set(true);
    assert(deviceToken_);
    const QString identifier = *deviceToken_;
    const Task<RegistrationOutcome> requesting = requestDeviceAuth(identifier);
    const RegistrationOutcome outcome = co_await lifetime_.wait(requesting);
    registered(identifier, outcome);
    // A throw-away identity goes on watching for a keyring to keep it in, whatever the
    // registration's outcome.
    if (identityIsKept_) co_return;
    adopting_ = adoptAppearingKeyring();
}

void SessionService::registered(const QString& identifier, const RegistrationOutcome& outcome)
{
    if (const auto* account = std::get_if<UserAccount>(&outcome)) {
        userAccount.set(*account);
        sessionError.set(std::nullopt);
        isRegistered.set(true);
        if (identityIsKept_) defaults_.setData(kUserAccountKey, account->encoded());
        return;
    }
    // The placeholder shows the session while the backend has not confirmed it; it is never stored.
    if (!userAccount.get()) userAccount.set(UserAccount{identifier, std::nullopt});
    // isRegistered is left as it was, so an earlier success still reads as registered after a
    // later failure.
    sessionError.set(describe(std::get<RegistrationError>(outcome)));
}

Task<bool> SessionService::registerAgain()
{
    TaskCompletion<bool> done;
    // The work is posted through the lifetime rather than run on the caller's thread, and
    // reregistering_ holds only the latest run. The returned task resolves when that run resolves
    // done.
    lifetime_.post([this, done] { reregistering_ = reregister(done); });
    return done.task();
}

Task<> SessionService::reregister(TaskCompletion<bool> done)
{
    // Before start() has an identifier there is nothing to register, and the answer is false.
    if (!deviceToken_) {
        done.resolve(false);
        co_return;
    }
    const QString identifier = *deviceToken_;
    const Task<RegistrationOutcome> requesting = requestDeviceAuth(identifier);
    const RegistrationOutcome outcome = co_await lifetime_.wait(requesting);
    registered(identifier, outcome);
    // True only when the backend returned an account; any error has already been published by
    // registered.
    done.resolve(std::holds_alternative<UserAccount>(outcome));
}

Task<RegistrationOutcome> SessionService::requestDeviceAuth(QString deviceToken) const
{
    auto url = endpoint_.url(QStringLiteral("/api/auth/device"));
    if (auto* error = std::get_if<NetworkError>(&url)) co_return RegistrationError(*error);

    HttpRequest request;
    request.url = std::get<QUrl>(url);
    request.headers = {{"Content-Type", "application/json"}};
    request.body = QJsonDocument(QJsonObject{{QStringLiteral("deviceToken"), deviceToken}}).toJson(QJsonDocument::Compact);
    request.idleTimeout = kRegistrationTimeout;
    // Also the whole exchange: a server dripping a byte now and then never goes idle.
    request.totalTimeout = kRegistrationTimeout;

    const Task<HttpResult> sending = transport_.send(std::move(request));
    const HttpResult result = co_await sending;
    // A transport failure is handed on as it is: its message is the platform's own text.
    if (const auto* error = std::get_if<TransportError>(&result)) co_return RegistrationError(*error);
    const auto& response = std::get<HttpResponse>(result);
    // A response without a status is reported as a server error with status 0.
    if (!response.statusCode) co_return RegistrationError(NetworkError::serverError(0, std::nullopt));
    // Any status but 200 ends here before the body is decoded; for example, 401 becomes
    // unauthorized.
    if (auto error = NetworkError::fromHTTPResponse(*response.statusCode, response.body))
        co_return RegistrationError(*error);
    auto decoded = decodeAuthResponse(response.body);
    if (auto* failure = std::get_if<JsonDecodingError>(&decoded)) co_return RegistrationError(*failure);
    co_return std::get<UserAccount>(decoded);
}

} // namespace lq
