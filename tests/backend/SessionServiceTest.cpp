// The device session against the development backend: identifier, readiness, registration and
// the cached account.

#include "BackendTestSupport.h"

#include "backend/SessionService.h"
#include "base/Log.h"
#include "base/Uuid.h"
#include "support/LockedKeyringItem.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>

namespace lq {
namespace {

using devbackend::DevBackendReply;
using testing::BackendFixture;
using testing::pumpUntil;

// The same keys the production code uses, so the test reads and writes the very keychain item and
// defaults entry the session uses; kAccountKey holds the cached UserAccount as encoded JSON.
const QString kProductionService = KeychainHelper::kProductionServiceName;
const QString kTokenKey = DeviceIdentity::kDeviceTokenKey;
const QString kAccountKey = SessionService::kUserAccountKey;

// Holds the session in an optional so each test can prepare the keychain and the cached account
// before constructing it. It also keeps a readiness observer that snapshots state at the moment
// isReady turns true.
class SessionServiceTest : public BackendFixture {
protected:
    /// Creates the session and lets its start-up run to the end; records what was published
    /// at the moment it became ready.
    void startSession()
    {
        session.emplace(identity, defaults, transport, endpoint, scheduler);
        // Updates to false are ignored; on true it snapshots the published account and the
        // transport's transfer count, which lets tests check what was visible before any
        // registration request.
        readyWatch = session->isReady.observe([this](bool ready) {
            if (!ready) return;
            accountWhenReady = session->userAccount.get();
            transfersWhenReady = transport.transfersStarted();
        });
        const Task<> started = session->started();
        // pumpUntil drives the scheduler until started() resolves; isReady is then checked on its
        // own, since the resolved task and the published flag are separate signals.
        ASSERT_TRUE(pumpUntil(scheduler, [&] { return started.isReady(); }));
        ASSERT_TRUE(session->isReady.get());
    }

    // Reads the identifier straight from the keychain item, not through DeviceIdentity, so tests
    // see what was persisted rather than what the session holds in memory.
    QString storedIdentifier() { return QString::fromUtf8(keychain.loadPassword(kProductionService, kTokenKey).secret); }

    // Stores the account in its encoded form under kAccountKey, as a previous run's cache would
    // be.
    void cacheAccount(const UserAccount& account) { defaults.setData(kAccountKey, account.encoded()); }

    // Returns nullopt when nothing is cached, otherwise the parsed object, so tests can compare
    // exact keys, for example the absence of "email".
    std::optional<QJsonObject> cachedAccountJson()
    {
        const auto data = defaults.dataValue(kAccountKey);
        if (!data) return std::nullopt;
        return QJsonDocument::fromJson(*data).object();
    }

    std::optional<SessionService> session;
    Subscription readyWatch;
    std::optional<UserAccount> accountWhenReady;
    // 99 is a sentinel: a test expecting 0 can tell a snapshot taken before any transfer from an
    // observer that never fired.
    std::size_t transfersWhenReady = 99;
};

// The cached account belongs to no stored identifier, so the session must mint a new one, drop
// that stale account, and become ready with zero transfers. It then registers exactly once,
// sending JSON without an Authorization header.
TEST_F(SessionServiceTest, FirstLaunchCreatesTheIdentifierAndIsReadyBeforeRegistering)
{
    cacheAccount(UserAccount{QStringLiteral("someone-else"), QStringLiteral("old@example.com")});
    startSession();

    const QString identifier = storedIdentifier();
    // The identifier must be "device-" followed by an uppercase UUID; on failure only its size is
    // printed, not the identifier itself.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^device-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(identifier)
                    .hasMatch())
        << identifier.size();
    EXPECT_EQ(session->deviceToken(), identifier);
    EXPECT_EQ(accountWhenReady, std::nullopt); // the old identity's account went with it
    EXPECT_EQ(transfersWhenReady, 0u);         // ready before any network call

    const auto registrations = requestsTo("/api/auth/device");
    ASSERT_EQ(registrations.size(), 1);
    EXPECT_EQ(registrations[0].json(), (QJsonObject{{"deviceToken", identifier}}));
    EXPECT_EQ(registrations[0].header("Content-Type"), "application/json");
    EXPECT_TRUE(registrations[0].header("Authorization").isEmpty());

    const std::optional<UserAccount> account = session->userAccount.get();
    ASSERT_TRUE(account);
    EXPECT_TRUE(account->id.startsWith(QLatin1String("dev-user-")));
    EXPECT_EQ(session->sessionError.get(), std::nullopt);
    // After registration the dev server's account, whose id starts with "dev-user-", is both
    // published and cached, with no sessionError left behind.
    EXPECT_EQ(cachedAccountJson(), (QJsonObject{{"id", account->id}})); // no "email" key without an email
}

// A stored value is kept only with the "device-" prefix and enough length. The table puts the
// length boundary between 19 and 20 characters, counted as user-perceived characters rather than
// UTF-16 units.
TEST_F(SessionServiceTest, StoredIdentifierIsKeptOnlyWhenValid)
{
    const struct {
        QString stored;
        bool kept;
    } cases[] = {
        {QStringLiteral("device-ABCDEFGHIJKLM"), true},  // 20 characters
        {QStringLiteral("device-ABCDEFGHIJKL"), false},  // 19
        {QStringLiteral("token-0123456789ABCDEF0123456789"), false},
        // 31 UTF-16 units but 19 characters: e + combining acute is one character.
        {QStringLiteral("device-") + QStringLiteral("e\u0301").repeated(12), false},
    };
    for (const auto& c : cases) {
        // Each round overwrites the item and the cache, then builds a fresh DeviceIdentity, so the
        // identifier is read from the keychain again instead of from the fixture's identity.
        keychain.savePassword(kProductionService, kTokenKey, c.stored.toUtf8());
        const UserAccount cached{QStringLiteral("cached-user"), QStringLiteral("me@example.com")};
        cacheAccount(cached);
        DeviceIdentity freshIdentity(keychainHelper);
        SessionService session(freshIdentity, defaults, transport, endpoint, scheduler);
        std::optional<UserAccount> whenReady;
        // This observer records on every change of isReady, so whenReady holds the account seen at
        // the last change; for a kept identifier that must be the cached one.
        Subscription watch = session.isReady.observe([&](bool) { whenReady = session.userAccount.get(); });
        const Task<> started = session.started();
        ASSERT_TRUE(pumpUntil(scheduler, [&] { return started.isReady(); }));

        // Comparing the equality with c.kept checks both ways: a kept value is used and persisted
        // unchanged, and a rejected one is replaced both in memory and in the keychain.
        EXPECT_EQ(session.deviceToken() == c.stored, c.kept) << c.stored.toStdString();
        EXPECT_EQ(storedIdentifier() == c.stored, c.kept);
        // A kept identifier shows its cached account at once; a new one starts without.
        EXPECT_EQ(whenReady, c.kept ? std::optional<UserAccount>(cached) : std::nullopt);
    }
}

// Every kind of registration failure still ends with isReady true. sessionError carries
// NetworkError text for HTTP failures and a decoding or connection message otherwise. The
// published account falls back to the cached one, or to a placeholder built from the identifier.
TEST_F(SessionServiceTest, FailedRegistrationLeavesTheSessionReadyWithItsReason)
{
    const struct {
        const char* name;
        std::optional<DevBackendReply> reply; // none: the backend cannot be reached
        bool cached;
        QString error;
    } cases[] = {
        {"401", DevBackendReply::json(401, {{"error", "nope"}}), false, QStringLiteral("Session not ready. Please try again.")},
        {"401 with a cached account", DevBackendReply::json(401, {}), true, QStringLiteral("Session not ready. Please try again.")},
        {"500 with a message", DevBackendReply::json(500, {{"error", "db down"}}), false, QStringLiteral("Error (500): db down")},
        {"no token", DevBackendReply::json(200, {{"user", QJsonObject{{"id", "u1"}}}}), false,
         QStringLiteral("The data couldn’t be read because it is missing.")},
        {"not JSON", DevBackendReply::text(200, "<html/>", "text/html"), false,
         QStringLiteral("The data couldn’t be read because it isn’t in the correct format.")},
        {"unreachable", std::nullopt, false, QStringLiteral("Could not connect to the server.")},
    };
    for (const auto& c : cases) {
        // Each round resets the stored identifier and clears the cache so rows do not leak into
        // each other; only the cached rows put an account back.
        keychain.savePassword(kProductionService, kTokenKey, "device-0123456789ABCDEF");
        defaults.remove(kAccountKey);
        const UserAccount cached{QStringLiteral("cached-user"), std::nullopt};
        if (c.cached) cacheAccount(cached);
        if (c.reply) {
            defaults.setString(BackendEndpoint::kBaseURLKey, server().baseUrl());
            server().enqueue(QStringLiteral("/api/auth/device"), *c.reply);
        } else {
            // Listening on an ephemeral localhost port and closing it again leaves a port that
            // refuses connections, which produces the unreachable case without any outside
            // network.
            QTcpServer probe;
            ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
            const quint16 closedPort = probe.serverPort();
            probe.close();
            defaults.setString(BackendEndpoint::kBaseURLKey, QStringLiteral("http://127.0.0.1:%1").arg(closedPort));
        }
        SessionService session(identity, defaults, transport, endpoint, scheduler);
        const Task<> started = session.started();
        ASSERT_TRUE(pumpUntil(scheduler, [&] { return started.isReady(); })) << c.name;

        EXPECT_TRUE(session.isReady.get()) << c.name;
        EXPECT_EQ(session.sessionError.get(), c.error) << c.name;
        // Without a cached account the placeholder shows the identifier; it is never stored.
        const UserAccount expected = c.cached ? cached : UserAccount{QStringLiteral("device-0123456789ABCDEF"), std::nullopt};
        EXPECT_EQ(session.userAccount.get(), expected) << c.name;
        // The placeholder is never written to defaults, and a failed registration leaves an
        // already cached account in place.
        EXPECT_EQ(cachedAccountJson().has_value(), c.cached) << c.name;
    }
}

// Only "id" and "email" from the returned user are published and cached; the extra "plan" field is
// dropped from both.
TEST_F(SessionServiceTest, RegisteredAccountWithEmailIsCachedWhole)
{
    server().enqueue(QStringLiteral("/api/auth/device"),
                     DevBackendReply::json(200, {{"user", QJsonObject{{"id", "u-7"}, {"email", "a@b.c"}, {"plan", "pro"}}},
                                                 {"token", "t"}}));
    startSession();
    EXPECT_EQ(session->userAccount.get(), (UserAccount{QStringLiteral("u-7"), QStringLiteral("a@b.c")}));
    EXPECT_EQ(cachedAccountJson(), (QJsonObject{{"id", "u-7"}, {"email", "a@b.c"}}));
}

// With the keyring reported unavailable, the session still becomes ready with a valid identifier
// held only in memory, registers it, and publishes a notice.
TEST_F(SessionServiceTest, WithoutAKeyringOneIdentityServesTheProcessAndTheNoticeSaysSo)
{
    LogCapture logs;
    keychain.refuseWith(KeychainStatus::Unavailable);
    startSession();
    // The registered identifier is read back from the body of the logged registration request.
    const QString registered = requestsTo("/api/auth/device").value(0).json().value("deviceToken").toString();
    EXPECT_TRUE(DeviceIdentity::isValid(registered));
    EXPECT_EQ(session->deviceToken(), registered);
    EXPECT_EQ(session->keychainNotice.get(), QStringLiteral("Sign-in can't be kept: no keyring is available"));

    // Requests read the identifier again: they carry the one the session registered.
    testing::StreamRecord record = readAll(client.streamPageAnswer(PageContext{}, QStringLiteral("Summarize what this page is about.")));
    ASSERT_TRUE(record.end && !record.end->error);
    // The header is "Bearer " plus the registered identifier, so the API client and the session
    // used the same in-memory identity.
    EXPECT_EQ(requestsTo("/api/explain").value(0).header("Authorization"), "Bearer " + registered.toUtf8());

    // The log says why; the credential is never written to it.
    EXPECT_TRUE(logs.contains(QStringLiteral("No keyring is available")));
    EXPECT_FALSE(logs.contains(registered));
    // mid(7) drops the "device-" prefix, so the log is also checked for the identifier's random
    // part on its own.
    EXPECT_FALSE(logs.contains(registered.mid(7)));
}

// For both Locked and Error, a stored identifier that cannot be read holds the session not ready
// and without a token. API calls are refused as unauthorized without being sent, and the cached
// account is kept. After the keychain recovers, advancing kIdentityRetryInterval lets the next
// attempt read the stored identity and register exactly once.
TEST_F(SessionServiceTest, ALockedOrFailingKeychainHoldsTheSessionUntilItAnswers)
{
    const QString stored = QStringLiteral("device-STORED-0123456789");
    const UserAccount cached{QStringLiteral("cached-user"), QStringLiteral("me@example.com")};
    for (const KeychainStatus failure : {KeychainStatus::Locked, KeychainStatus::Error}) {
        // Refusals are switched off while the item and cache are seeded, then the failure is
        // switched on before a fresh identity and client are built, so it hits their first read.
        keychain.refuseWith(std::nullopt);
        keychain.savePassword(kProductionService, kTokenKey, stored.toUtf8());
        cacheAccount(cached);
        keychain.refuseWith(failure);
        DeviceIdentity freshIdentity(keychainHelper);
        LumenAPIClient freshClient{transport, freshIdentity, endpoint, scheduler, [this] { return preferences; }};
        // Counted first, so this round's one registration can be told apart from earlier rounds'.
        const qsizetype registrationsBefore = requestsTo("/api/auth/device").size();

        SessionService session(freshIdentity, defaults, transport, endpoint, scheduler);
        // Several idle passes give start-up every chance to finish, and it must still be waiting.
        for (int turn = 0; turn < 4; ++turn) scheduler.runUntilIdle();
        EXPECT_FALSE(session.isReady.get());
        EXPECT_EQ(session.deviceToken(), std::nullopt);
        // A locked keyring is said plainly; a failing one has nothing to tell the user.
        EXPECT_EQ(session.keychainNotice.get(),
                  failure == KeychainStatus::Locked ? std::optional(SessionService::kLockedKeyringNotice) : std::nullopt);

        // A request meanwhile is refused without being sent.
        testing::StreamRecord record = readAll(freshClient.streamPageAnswer(PageContext{}, QStringLiteral("Summarize.")));
        ASSERT_TRUE(record.end && record.end->error);
        EXPECT_EQ(record.end->error->kind(), NetworkError::Kind::unauthorized);
        EXPECT_TRUE(requestsTo("/api/explain").isEmpty());
        EXPECT_TRUE(cachedAccountJson()); // the cached account is kept for the stored identity

        // Once the keychain answers, the next attempt picks up the stored identity and its account.
        keychain.refuseWith(std::nullopt);
        // Reading here also confirms the failed reads neither overwrote nor deleted the stored
        // item.
        EXPECT_EQ(storedIdentifier(), stored);
        scheduler.advance(SessionService::kIdentityRetryInterval);
        const Task<> started = session.started();
        ASSERT_TRUE(pumpUntil(scheduler, [&] { return started.isReady(); }));
        EXPECT_EQ(session.deviceToken(), stored);
        EXPECT_EQ(session.keychainNotice.get(), std::nullopt) << "unlocked: the notice goes";
        EXPECT_EQ(requestsTo("/api/auth/device").size(), registrationsBefore + 1);
        EXPECT_EQ(storedIdentifier(), stored);
    }
}

// The keychain's own report of an unlock wakes the session at once, without waiting for the
// next periodic read; a shortcut pressed meanwhile asks the user to unlock again.
TEST_F(SessionServiceTest, AnUnlockTheKeychainReportsRegistersAtOnce)
{
    const QString stored = QStringLiteral("device-STORED-0123456789");
    keychain.savePassword(kProductionService, kTokenKey, stored.toUtf8());
    keychain.refuseWith(KeychainStatus::Locked);
    session.emplace(identity, defaults, transport, endpoint, scheduler);
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return session->keychainNotice.get() == SessionService::kLockedKeyringNotice; }));

    // The unlock request reaches the keychain; pumpUntil waits until exactly one has arrived.
    session->requestKeyringUnlock();
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return keychain.unlockRequests() == 1; }));

    keychain.refuseWith(std::nullopt); // reported as the Secret Service signals an unlock
    const Task<> started = session->started();
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return started.isReady(); })) << "no virtual time passed";
    EXPECT_EQ(session->deviceToken(), stored);
    EXPECT_EQ(session->keychainNotice.get(), std::nullopt);
    EXPECT_EQ(requestsTo("/api/auth/device").size(), 1);
    session->requestKeyringUnlock(); // nothing to unlock any more
    scheduler.runUntilIdle();
    // The count stays at 1, so asking to unlock while the keychain is readable sends nothing.
    EXPECT_EQ(keychain.unlockRequests(), 1);
}

// A keyring that appears after the run went on without one takes the identifier over, without a
// restart.
TEST_F(SessionServiceTest, AKeyringCreatedLaterIsPickedUpWithoutARestart)
{
    keychain.refuseWith(KeychainStatus::Unavailable);
    session.emplace(identity, defaults, transport, endpoint, scheduler);
    const Task<> started = session->started();
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return started.isReady(); }));
    ASSERT_EQ(session->keychainNotice.get(), SessionService::kNoKeyringNotice);
    const std::optional<QString> inMemory = session->deviceToken();
    ASSERT_TRUE(inMemory);
    // Nothing is written to the keychain while no keyring exists; the identifier lives only in
    // memory.
    EXPECT_TRUE(keychain.accounts(kProductionService).isEmpty());

    keychain.refuseWith(std::nullopt); // the user created the keyring after all
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return !session->keychainNotice.get().has_value(); }));
    // Once refusals stop, the same in-memory identifier is saved rather than a new one minted, and
    // the registered account is cached with it.
    EXPECT_EQ(storedIdentifier(), *inMemory);
    EXPECT_EQ(session->deviceToken(), inMemory);
    EXPECT_TRUE(cachedAccountJson()) << "the registered account is kept with the identity now";
}

// The notice follows the keychain both ways: Locked shows kLockedKeyringNotice, waiting for a new
// keyring switches it to kCreatingKeyringNotice, and clearing that flag brings the locked notice
// back.
TEST_F(SessionServiceTest, WhileAKeyringIsBeingCreatedTheNoticeSaysSo)
{
    keychain.refuseWith(KeychainStatus::Locked);
    session.emplace(identity, defaults, transport, endpoint, scheduler);
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return session->keychainNotice.get() == SessionService::kLockedKeyringNotice; }));
    keychain.setAwaitingNewKeyring(true);
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return session->keychainNotice.get() == SessionService::kCreatingKeyringNotice; }));
    EXPECT_TRUE(session->keychainNotice.get()->contains(QStringLiteral("no keyring yet")));
    keychain.setAwaitingNewKeyring(false);
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return session->keychainNotice.get() == SessionService::kLockedKeyringNotice; }));
}

TEST_F(SessionServiceTest, ARunWithoutAKeyringLeavesTheKeptIdentitysCachedAccountAlone)
{
    const UserAccount kept{QStringLiteral("kept-user"), QStringLiteral("me@example.com")};
    cacheAccount(kept);
    keychain.refuseWith(KeychainStatus::Unavailable);
    startSession();
    ASSERT_EQ(session->keychainNotice.get(), SessionService::kNoKeyringNotice);
    ASSERT_TRUE(session->userAccount.get());
    // The published account is the new registration, not the cached one, while the cached JSON
    // stays exactly as encoded.
    EXPECT_NE(session->userAccount.get()->id, kept.id) << "the throw-away identity registered as itself";
    EXPECT_EQ(cachedAccountJson(), QJsonDocument::fromJson(kept.encoded()).object()) << "neither removed nor replaced";
}

// The real keyring locked at start-up: the session says so and waits; once unlocked, the next
// attempt registers the identifier the keyring held.
TEST_F(SessionServiceTest, SecretServiceLockedKeyringIsSaidThenTheSessionRegistersTheSameIdentifier)
{
    LQ_REQUIRE_SECRET_SERVICE();
    // locked saves the identifier under kDeviceTokenKey and then locks it; the session gets
    // locked.helper instead of the fixture's keychain.
    testing::LockedKeyringItem locked;
    const QString stored = DeviceIdentity::makeIdentifier();
    ASSERT_TRUE(locked.saveThenLock(DeviceIdentity::kDeviceTokenKey, stored));

    DeviceIdentity lockedIdentity(locked.helper);
    SessionService lockedSession(lockedIdentity, defaults, transport, endpoint, scheduler);
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return lockedSession.keychainNotice.get().has_value(); }));
    EXPECT_EQ(lockedSession.keychainNotice.get(), SessionService::kLockedKeyringNotice);
    EXPECT_FALSE(lockedSession.isReady.get());

    ASSERT_TRUE(locked.keyring.unlock());
    // Unlocking alone is not enough here: the retry interval is advanced so the next attempt reads
    // the now readable item.
    scheduler.advance(SessionService::kIdentityRetryInterval);
    const Task<> started = lockedSession.started();
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return started.isReady(); }));
    EXPECT_EQ(lockedSession.deviceToken(), stored);
    EXPECT_EQ(lockedSession.keychainNotice.get(), std::nullopt);
    EXPECT_EQ(requestsTo("/api/auth/device").value(0).json().value("deviceToken").toString(), stored);
    // Deletes the saved item so the keyring is left without the test's entry.
    EXPECT_TRUE(locked.helper.deleteItem(DeviceIdentity::kDeviceTokenKey));
}

// Unlocked behind our back with the login password (gnome-keyring announces no change then), the
// real keyring is seen unlocked within a second and the session registers.
TEST_F(SessionServiceTest, SecretServiceUnlockIsNoticedWithinASecond)
{
    LQ_REQUIRE_SECRET_SERVICE();
    testing::LockedKeyringItem locked;
    const QString stored = DeviceIdentity::makeIdentifier();
    ASSERT_TRUE(locked.saveThenLock(DeviceIdentity::kDeviceTokenKey, stored));

    DeviceIdentity lockedIdentity(locked.helper);
    SessionService lockedSession(lockedIdentity, defaults, transport, endpoint, scheduler);
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return lockedSession.keychainNotice.get() == SessionService::kLockedKeyringNotice; }));

    ASSERT_TRUE(locked.keyring.unlock());
    // Only kLockedPollInterval of virtual time passes, so the unlock must be found by polling
    // while locked, with no change signal to react to.
    scheduler.advance(SessionService::kLockedPollInterval);
    const Task<> started = lockedSession.started();
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return started.isReady(); }));
    EXPECT_EQ(lockedSession.deviceToken(), stored);
    EXPECT_EQ(lockedSession.keychainNotice.get(), std::nullopt);
    // Deletes the saved item so the keyring is left without the test's entry.
    EXPECT_TRUE(locked.helper.deleteItem(DeviceIdentity::kDeviceTokenKey));
}

} // namespace
} // namespace lq
