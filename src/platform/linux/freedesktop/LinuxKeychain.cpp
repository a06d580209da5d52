/*
 * Stores, reads and deletes passwords through the freedesktop Secret Service over the session
 * D-Bus. Each public operation builds a SecretConversation, which makes blocking calls, keeps the
 * first failure as a KeychainStatus and turns every later call into a no-op. Locked items lead to
 * an Unlock request whose prompt is shown without waiting. The unlockRequested_ and
 * unlockDismissed_ flags keep that prompt from being shown again until it completes, is dismissed
 * or a later call succeeds. A SignalWatch thread, started once a change handler is set, passes
 * collection, property and prompt signals to reportChange, which calls the handler.
 */
#include "platform/linux/freedesktop/LinuxKeychain.h"

#include "base/ComponentLog.h"
#include "base/Log.h"
#include "platform/linux/common/BlockingCall.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QEventLoop>
#include <QMap>
#include <QThread>
#include <QTimer>

#include <mutex>
#include <optional>

namespace lq::secret_service {

/// The Secret Service's secret struct (oayays): session, algorithm parameters, value, content type.
struct Secret {
    QDBusObjectPath session;
    QByteArray parameters;
    // Sent as raw bytes, because the session is opened with the plain algorithm and parameters
    // stay empty.
    QByteArray value;
    QString contentType;
};

QDBusArgument& operator<<(QDBusArgument& argument, const Secret& secret)
{
    // The field order must match the oayays signature and be the same for writing and reading.
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Secret& secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

} // namespace lq::secret_service

// Lets QVariant hold a Secret so it can travel in message arguments; registerTypes adds the D-Bus
// marshalling for it.
Q_DECLARE_METATYPE(lq::secret_service::Secret)

namespace lq {

namespace {

using secret_service::Secret;
using StringMap = QMap<QString, QString>;
using PathList = QList<QDBusObjectPath>;

const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kCollectionInterface = QStringLiteral("org.freedesktop.Secret.Collection");
const QString kItemInterface = QStringLiteral("org.freedesktop.Secret.Item");
const QString kSessionInterface = QStringLiteral("org.freedesktop.Secret.Session");
const QString kPromptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// The Secret Service's null object path: answered in place of a prompt when none is needed, or in
// place of a collection that does not exist.
const QString kNoPrompt = QStringLiteral("/");

constexpr auto keychainLog = &componentLog<"Keychain">;

void registerTypes()
{
    // Registration runs once per process, from whichever thread first builds a conversation or a
    // watch.
    static std::once_flag once;
    std::call_once(once, [] {
        qDBusRegisterMetaType<Secret>();
        qDBusRegisterMetaType<StringMap>();
    });
}

bool isAbsentService(const QString& errorName)
{
    // These errors mean that no program owns the service name or can be started for it, which is
    // reported as Unavailable rather than Error.
    return errorName == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
        || errorName == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")
        || errorName.startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn."));
}

/// One keychain operation's conversation with the service. The first failure is logged and
/// remembered; every later call then does nothing, so an operation reads as a straight line.
class SecretConversation {
public:
    SecretConversation(const QString& busName, const char* operation, const QString& service, const QString& account)
        : busName_(busName), bus_(QDBusConnection::sessionBus()), operation_(operation), service_(service),
          account_(account)
    {
        registerTypes();
        // Without a bus the conversation starts out failed, so every later call returns none at
        // once.
        if (!bus_.isConnected())
            fail(KeychainStatus::Unavailable, QStringLiteral("there is no D-Bus session bus"));
    }

    ~SecretConversation()
    {
        if (session_.path().isEmpty()) return;
        // Best effort: the service drops the session with the connection anyway.
        QDBusMessage close =
            QDBusMessage::createMethodCall(busName_, session_.path(), kSessionInterface, QStringLiteral("Close"));
        // send does not wait for a reply, so the destructor never blocks.
        bus_.send(close);
    }

    bool ok() const { return status_ == KeychainStatus::Success; }
    KeychainStatus status() const { return status_; }
    QDBusConnection& bus() { return bus_; }

    std::optional<QList<QVariant>> call(const QString& path, const QString& interface, const QString& method,
                                        const QList<QVariant>& arguments = {})
    {
        if (!ok()) return std::nullopt;
        QDBusMessage message = QDBusMessage::createMethodCall(busName_, path, interface, method);
        message.setArguments(arguments);
        // Blocks the calling thread for up to kCallTimeoutMs; a timeout comes back as an error
        // reply whose name is not in the lists below, so it counts as Error.
        const QDBusMessage reply = bus_.call(message, QDBus::Block, LinuxKeychain::kCallTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage) return reply.arguments();
        const QString name = reply.errorName();
        const QString why = QStringLiteral("%1 (%2: %3)").arg(method, name, reply.errorMessage());
        if (isAbsentService(name)) fail(KeychainStatus::Unavailable, why);
        else if (name == QLatin1String("org.freedesktop.Secret.Error.IsLocked")) fail(KeychainStatus::Locked, why);
        else fail(KeychainStatus::Error, why);
        return std::nullopt;
    }

    std::optional<QVariant> property(const QString& path, const QString& interface, const QString& name)
    {
        // Properties.Get returns the value wrapped in a D-Bus variant, which is unwrapped below.
        auto reply = call(path, kPropertiesInterface, QStringLiteral("Get"), {interface, name});
        if (!reply) return std::nullopt;
        if (reply->isEmpty()) return replyUnreadable(QStringLiteral("Get"));
        return reply->at(0).value<QDBusVariant>().variant();
    }

    /// The transfer session for secrets, opened on first use.
    std::optional<QDBusObjectPath> session()
    {
        // The session is opened once per conversation and closed by the destructor.
        if (!session_.path().isEmpty()) return session_;
        // "plain" with an empty input opens a session without encryption, which is why a Secret's
        // parameters stay empty and its value travels as is.
        auto reply = call(kServicePath, kServiceInterface, QStringLiteral("OpenSession"),
                          {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
        if (!reply) return std::nullopt;
        if (reply->size() < 2) return replyUnreadable(QStringLiteral("OpenSession"));
        // The second reply value is the session object; the first is the algorithm's output, which
        // is unused here.
        session_ = reply->at(1).value<QDBusObjectPath>();
        return session_;
    }

    /// Items carrying our service and account attributes, split as the service reports them.
    std::optional<std::pair<PathList, PathList>> search()
    {
        auto reply = call(kServicePath, kServiceInterface, QStringLiteral("SearchItems"),
                          {QVariant::fromValue(attributes())});
        if (!reply) return std::nullopt;
        if (reply->size() < 2) return replyUnreadable(QStringLiteral("SearchItems"));
        // The first list holds items in unlocked collections and the second items in locked ones;
        // callers unpack them in that order.
        return std::pair{qdbus_cast<PathList>(reply->at(0)), qdbus_cast<PathList>(reply->at(1))};
    }

    /// The collection new items go to; "/" when the service has none.
    std::optional<QString> defaultCollection()
    {
        // When no default collection exists, ReadAlias answers "/" rather than an error.
        auto reply = call(kServicePath, kServiceInterface, QStringLiteral("ReadAlias"), {QStringLiteral("default")});
        if (!reply) return std::nullopt;
        if (reply->isEmpty()) return replyUnreadable(QStringLiteral("ReadAlias"));
        return reply->at(0).value<QDBusObjectPath>().path();
    }

    std::optional<bool> isLocked(const QString& collection)
    {
        auto locked = property(collection, kCollectionInterface, QStringLiteral("Locked"));
        if (!locked) return std::nullopt;
        return locked->toBool();
    }

    StringMap attributes() const
    {
        return {{QStringLiteral("service"), service_}, {QStringLiteral("account"), account_}};
    }

    void fail(KeychainStatus status, const QString& why)
    {
        // Only the first failure is recorded and logged, so status() tells what stopped the
        // operation.
        if (!ok()) return;
        status_ = status;
        const QString subject = QStringLiteral("Keychain %1 for %2 / %3").arg(QLatin1String(operation_), service_, account_);
        switch (status) {
        case KeychainStatus::Unavailable:
            keychainLog().error(QStringLiteral("%1: no keyring is available: %2").arg(subject, why));
            break;
        // A locked keyring is an expected state, so it is logged as a notice while the other
        // failures are errors.
        case KeychainStatus::Locked: keychainLog().notice(QStringLiteral("%1: the keyring is locked: %2").arg(subject, why)); break;
        default: keychainLog().error(QStringLiteral("%1 failed: %2").arg(subject, why)); break;
        }
    }

private:
    // Returns nullopt_t so that any function returning an optional can write "return
    // replyUnreadable(...)".
    std::nullopt_t replyUnreadable(const QString& method)
    {
        fail(KeychainStatus::Error, QStringLiteral("%1 answered in an unexpected form").arg(method));
        return std::nullopt;
    }

    QString busName_;
    QDBusConnection bus_;
    const char* operation_;
    QString service_;
    QString account_;
    KeychainStatus status_ = KeychainStatus::Success;
    QDBusObjectPath session_;
};

QStringList pathsOf(const PathList& paths)
{
    QStringList result;
    for (const auto& path : paths) result.append(path.path());
    return result;
}

} // namespace

namespace {

/// Waits on the calling thread for a prompt's Completed signal; the thread's own event loop
/// receives it, so the main thread is never involved.
class PromptCompletion : public QObject {
    Q_OBJECT
public:
    PromptCompletion(QDBusConnection& bus, const QString& busName, const QString& prompt)
    {
        // The slot's signature (bool, QDBusVariant) matches Completed's arguments, so QtDBus
        // delivers both to completed() on this object.
        bus.connect(busName, prompt, kPromptInterface, QStringLiteral("Completed"), this,
                    SLOT(completed(bool, QDBusVariant)));
    }
    /// Whether the prompt completed (answered or dismissed) rather than timed out.
    bool completed() const { return done_; }
    /// The prompt's result when the user went through with it; none when dismissed or timed out.
    std::optional<QVariant> wait(std::chrono::milliseconds timeout)
    {
        // The loop is skipped when the slot already ran; otherwise the timer ends it at the
        // timeout, or completed() ends it earlier.
        if (!done_) {
            QTimer::singleShot(timeout, &loop_, &QEventLoop::quit);
            loop_.exec();
        }
        if (!done_ || dismissed_) return std::nullopt;
        return result_;
    }

public Q_SLOTS:
    void completed(bool dismissed, const QDBusVariant& result)
    {
        done_ = true;
        dismissed_ = dismissed;
        result_ = result.variant();
        loop_.quit();
    }

private:
    QEventLoop loop_;
    bool done_ = false;
    // Starts true, so no result is used unless a Completed signal says the prompt was gone
    // through.
    bool dismissed_ = true;
    QVariant result_;
};

/// Receives the Secret Service's signals on the watch's thread and reports them to the keychain.
class SecretServiceSignals : public QObject {
    Q_OBJECT
public:
    explicit SecretServiceSignals(LinuxKeychain& keychain) : keychain_(keychain) {}

public Q_SLOTS:
    void changed(const QDBusMessage& message)
    {
        // Any of the service's signals under its path counts as a change; the content is not
        // examined.
        if (message.path().startsWith(kServicePath)) keychain_.reportChange();
    }
    void promptCompleted(const QDBusMessage& message)
    {
        if (!message.path().startsWith(kServicePath)) return;
        // Completed carries (dismissed, result); a message without arguments counts as not
        // dismissed.
        const bool dismissed = !message.arguments().isEmpty() && message.arguments().constFirst().toBool();
        keychain_.reportChange(message.path(), dismissed);
    }

private:
    LinuxKeychain& keychain_;
};

} // namespace

/// A thread of its own whose loop receives the service's signals, so they arrive whatever the
/// main thread is doing (and in tests, whose main thread runs no Qt loop).
class LinuxKeychain::SignalWatch {
public:
    SignalWatch(LinuxKeychain& keychain, const QString& busName)
    {
        thread_.setObjectName(QStringLiteral("lq.keychain-signals"));
        thread_.start();
        // Made and connected on the watch's own thread: QtDBus delivers nothing to a receiver
        // connected from another thread than its own.
        anchor_ = new QObject;
        // The anchor now lives on the watch thread and is handed to callBlocking, so the setup
        // below, receiver_ included, is made on that thread as the comment above requires.
        anchor_->moveToThread(&thread_);
        callBlocking(
            anchor_,
            [this, &keychain, &busName] {
                // The receiver is made before the bus check, so even without a bus the destructor
                // has an object to hand to callBlocking.
                receiver_ = new SecretServiceSignals(keychain);
                QDBusConnection bus = QDBusConnection::sessionBus();
                if (!bus.isConnected()) return;
                // Signals of the service only (its well-known name, followed when its owner
                // changes), so other services' traffic never wakes this thread.
                for (const char* signal : {"CollectionCreated", "CollectionChanged", "CollectionDeleted"})
                    bus.connect(busName, kServicePath, kServiceInterface, QLatin1String(signal), receiver_,
                                SLOT(changed(QDBusMessage)));
                // Collections announce Locked changing through their properties.
                bus.connect(busName, QString(), kPropertiesInterface, QStringLiteral("PropertiesChanged"), receiver_,
                            SLOT(changed(QDBusMessage)));
                // An empty path matches every object of the service, so the Completed of any
                // prompt reaches promptCompleted; reportChange then compares its path with
                // unlockPrompt_.
                bus.connect(busName, QString(), kPromptInterface, QStringLiteral("Completed"), receiver_,
                            SLOT(promptCompleted(QDBusMessage)));
            });
    }
    ~SignalWatch()
    {
        // Copied into locals so that the lambda deletes both objects on the watch thread, where
        // they live, before that thread is stopped.
        QObject* receiver = receiver_;
        QObject* anchor = anchor_;
        callBlocking(receiver, [receiver, anchor] {
            delete anchor;
            delete receiver;
        });
        thread_.quit();
        thread_.wait();
    }

private:
    QThread thread_;
    QObject* anchor_ = nullptr;
    SecretServiceSignals* receiver_ = nullptr;
};

namespace {

/// The path of a new default collection; none (the conversation failed) when not created.
std::optional<QString> createDefaultCollection(SecretConversation& conversation, const QString& busName, LinuxKeychain& keychain)
{
    // One CreateCollection call labels the new collection and gives it the alias "default".
    const QVariantMap properties{{QStringLiteral("org.freedesktop.Secret.Collection.Label"), QStringLiteral("Login")}};
    const auto reply = conversation.call(kServicePath, kServiceInterface, QStringLiteral("CreateCollection"),
                                         {properties, QStringLiteral("default")});
    if (!reply) return std::nullopt;
    if (reply->size() < 2) {
        conversation.fail(KeychainStatus::Error, QStringLiteral("CreateCollection answered in an unexpected form"));
        return std::nullopt;
    }
    const QString collection = reply->at(0).value<QDBusObjectPath>().path();
    // A collection path other than "/" means it was created without a prompt.
    if (collection != kNoPrompt) return collection;
    const QString prompt = reply->at(1).value<QDBusObjectPath>().path();
    std::optional<QVariant> result;
    if (prompt != kNoPrompt) {
        // Connected before Prompt is sent, so a Completed signal that arrives quickly is not
        // missed.
        PromptCompletion completion(conversation.bus(), busName, prompt);
        QDBusMessage show = QDBusMessage::createMethodCall(busName, prompt, kPromptInterface, QStringLiteral("Prompt"));
        // Prompt's only argument is a window id; an empty one gives the dialog no parent window.
        show.setArguments({QString()});
        conversation.bus().send(show);
        keychainLog().info(QStringLiteral("The keyring has no default collection; asked the desktop to create one."));
        // Each call reports a change, so the change handler runs both when the wait starts and
        // when it ends.
        keychain.setAwaitingNewKeyring(true);
        // Blocks this thread for up to kCreatePromptTimeout while PromptCompletion's own event
        // loop runs.
        result = completion.wait(LinuxKeychain::kCreatePromptTimeout);
        if (!completion.completed()) {
            // Nobody answered: the prompt is withdrawn rather than left to create a keyring
            // after we stopped waiting for it.
            conversation.bus().send(
                QDBusMessage::createMethodCall(busName, prompt, kPromptInterface, QStringLiteral("Dismiss")));
            keychainLog().notice(QStringLiteral("Nobody answered the prompt to create a keyring; it was withdrawn."));
        }
        keychain.setAwaitingNewKeyring(false);
    }
    // A completed prompt's result is the new collection's path; a dismissal, a timeout or an empty
    // or "/" path all end as Unavailable.
    const QString createdPath = result ? result->value<QDBusObjectPath>().path() : QString();
    if (createdPath.isEmpty() || createdPath == kNoPrompt) {
        // Refused (or nobody can answer the prompt): as good as no keyring at all.
        conversation.fail(KeychainStatus::Unavailable, QStringLiteral("the default collection was not created"));
        return std::nullopt;
    }
    return createdPath;
}

} // namespace

LinuxKeychain::LinuxKeychain(QString busName) : busName_(std::move(busName)) {}

LinuxKeychain::~LinuxKeychain()
{
    // The handler is cleared first, so signals still arriving while the watch stops call nothing.
    setChangeHandler({});
    watch_.reset();
}

void LinuxKeychain::setChangeHandler(std::function<void()> changed)
{
    // Only a non-empty handler starts the watch; an empty one leaves a running watch in place, but
    // reportChange then calls nothing.
    const bool watch = bool(changed);
    {
        std::lock_guard lock(mutex_);
        onChange_ = std::move(changed);
    }
    if (watch && !watch_) {
        registerTypes();
        watch_ = std::make_unique<SignalWatch>(*this, busName_);
    }
}

void LinuxKeychain::reportChange(const QString& completedPrompt, bool dismissed)
{
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        // Only the Completed signal of the unlock prompt that requestUnlock showed changes any
        // state; other prompts just notify.
        if (!completedPrompt.isEmpty() && completedPrompt == unlockPrompt_) {
            unlockPrompt_.clear();
            if (dismissed) {
                unlockDismissed_ = true;
                // After a dismissal, requestUnlock returns early until a successful operation or a
                // call with again clears unlockDismissed_.
                unlockRequested_ = false;
                keychainLog().notice(QStringLiteral("The prompt to unlock the keyring was dismissed; it is shown again when asked for."));
            }
        }
        // The handler is copied under the lock and called after the lock is released, so it can
        // call back into this keychain without a deadlock.
        handler = onChange_;
    }
    if (handler) handler();
}

void LinuxKeychain::setAwaitingNewKeyring(bool awaiting)
{
    awaitingNewKeyring_ = awaiting;
    reportChange();
}

void LinuxKeychain::requestUnlock()
{
    // Empty service and account: only ReadAlias and Unlock are called here, and neither uses the
    // attributes.
    SecretConversation conversation(busName_, "unlock", QString(), QString());
    const auto collection = conversation.defaultCollection();
    // There is nothing to unlock when the call fails or the service has no default collection.
    if (!collection || *collection == kNoPrompt) return;
    // again = true lets this explicit request show the prompt even after the user dismissed an
    // earlier one.
    requestUnlock({*collection}, true);
}

KeychainStatus LinuxKeychain::savePassword(const QString& service, const QString& account, const QByteArray& secret)
{
    SecretConversation conversation(busName_, "save", service, account);
    auto collection = conversation.defaultCollection();
    if (!collection) return conversation.status();
    if (*collection == kNoPrompt) {
        // A fresh session where the keyring starts on demand has no default collection yet:
        // have the service create it (its prompt asks the user for the new keyring's password).
        const std::optional<QString> created = createDefaultCollection(conversation, busName_, *this);
        if (!created) return conversation.status();
        *collection = *created;
    }
    const auto locked = conversation.isLocked(*collection);
    if (!locked) return conversation.status();
    // The save is not retried after asking for the unlock; it fails as Locked right away.
    if (*locked) {
        requestUnlock({*collection});
        conversation.fail(KeychainStatus::Locked, QStringLiteral("the default collection is locked"));
        return conversation.status();
    }
    const auto session = conversation.session();
    if (!session) return conversation.status();

    const QVariantMap properties{
        {QStringLiteral("org.freedesktop.Secret.Item.Label"), QStringLiteral("%1 (%2)").arg(account, service)},
        {QStringLiteral("org.freedesktop.Secret.Item.Attributes"), QVariant::fromValue(conversation.attributes())},
    };
    // The parameters stay empty to match the plain session.
    const Secret value{*session, {}, secret, QStringLiteral("application/octet-stream")};
    // replace = true: the service swaps the item with the same attributes in one step, so a
    // refused write leaves the stored item as it was.
    const auto reply = conversation.call(*collection, kCollectionInterface, QStringLiteral("CreateItem"),
                                         {properties, QVariant::fromValue(value), true});
    if (!reply) return conversation.status();
    // A prompt path other than "/" means the service wants a confirmation that is never shown
    // here, so the save counts as an Error.
    if (reply->size() >= 2 && reply->at(1).value<QDBusObjectPath>().path() != kNoPrompt) {
        conversation.fail(KeychainStatus::Error, QStringLiteral("the keyring asked for a confirmation"));
        return conversation.status();
    }
    // A successful call shows that the keyring is usable and resets both unlock flags, so a later
    // lock prompts again.
    unlockRequested_ = false;
    unlockDismissed_ = false;
    return KeychainStatus::Success;
}

KeychainRead LinuxKeychain::loadPassword(const QString& service, const QString& account)
{
    SecretConversation conversation(busName_, "load", service, account);
    const auto found = conversation.search();
    if (!found) return {conversation.status(), {}};
    const auto& [unlocked, locked] = *found;
    if (!unlocked.isEmpty()) {
        const auto session = conversation.session();
        if (!session) return {conversation.status(), {}};
        // When several items carry the same attributes, only the first unlocked one is read.
        const auto reply = conversation.call(unlocked.front().path(), kItemInterface, QStringLiteral("GetSecret"),
                                             {QVariant::fromValue(*session)});
        if (!reply) return {conversation.status(), {}};
        if (reply->isEmpty()) {
            conversation.fail(KeychainStatus::Error, QStringLiteral("GetSecret answered in an unexpected form"));
            return {conversation.status(), {}};
        }
        unlockRequested_ = false;
        unlockDismissed_ = false;
        // qdbus_cast unpacks the Secret struct, and only its value is returned.
        return {KeychainStatus::Success, qdbus_cast<Secret>(reply->at(0)).value};
    }
    if (!locked.isEmpty()) {
        // The locked items' own paths are passed to Unlock.
        requestUnlock(pathsOf(locked));
        conversation.fail(KeychainStatus::Locked, QStringLiteral("the item is in a locked collection"));
        return {conversation.status(), {}};
    }
    // Nothing visible: only an unlocked default collection makes that a real "not found".
    const auto collection = conversation.defaultCollection();
    if (!collection) return {conversation.status(), {}};
    // With no default collection at all, nothing can be locked, so the absence counts as NotFound.
    if (*collection != kNoPrompt) {
        const auto isLocked = conversation.isLocked(*collection);
        if (!isLocked) return {conversation.status(), {}};
        if (*isLocked) {
            requestUnlock({*collection});
            conversation.fail(KeychainStatus::Locked, QStringLiteral("the default collection is locked"));
            return {conversation.status(), {}};
        }
    }
    unlockRequested_ = false;
    unlockDismissed_ = false;
    return {KeychainStatus::NotFound, {}};
}

KeychainStatus LinuxKeychain::deletePassword(const QString& service, const QString& account)
{
    SecretConversation conversation(busName_, "delete", service, account);
    const auto found = conversation.search();
    if (!found) return conversation.status();
    const auto& [unlocked, locked] = *found;
    // Any locked match stops the delete before anything is removed.
    if (!locked.isEmpty()) {
        requestUnlock(pathsOf(locked));
        conversation.fail(KeychainStatus::Locked, QStringLiteral("an item is in a locked collection"));
        return conversation.status();
    }
    if (unlocked.isEmpty()) {
        // Nothing matched at all: loadPassword runs its own conversation to tell NotFound from a
        // locked default collection. A Success there means an item appeared in the meantime, which
        // is reported as Error.
        const KeychainRead read = loadPassword(service, account); // tells NotFound from Locked
        return read.status == KeychainStatus::Success ? KeychainStatus::Error : read.status;
    }
    // Every unlocked match is deleted in turn; a failure stops the loop, and the items deleted
    // before it stay deleted.
    for (const auto& item : unlocked) {
        const auto reply = conversation.call(item.path(), kItemInterface, QStringLiteral("Delete"));
        if (!reply) return conversation.status();
        if (!reply->isEmpty() && reply->at(0).value<QDBusObjectPath>().path() != kNoPrompt) {
            conversation.fail(KeychainStatus::Error, QStringLiteral("the keyring asked for a confirmation"));
            return conversation.status();
        }
    }
    return KeychainStatus::Success;
}


void LinuxKeychain::requestUnlock(const QStringList& objects, bool again)
{
    // again clears an earlier dismissal along with the pending flag; exchange tests and clears
    // unlockDismissed_ in one step.
    if (again && unlockDismissed_.exchange(false)) unlockRequested_ = false;
    if (unlockDismissed_) return;
    // exchange(true) lets only one caller through; the others return while the flag stays set.
    if (unlockRequested_.exchange(true)) return;
    SecretConversation conversation(busName_, "unlock", QString(), QString());
    PathList paths;
    for (const auto& object : objects) paths.append(QDBusObjectPath(object));
    const auto reply = conversation.call(kServicePath, kServiceInterface, QStringLiteral("Unlock"),
                                         {QVariant::fromValue(paths)});
    // Unlock answers the objects it unlocked at once and a prompt path; only the prompt is used.
    if (!reply || reply->size() < 2) return;
    const QString prompt = reply->at(1).value<QDBusObjectPath>().path();
    if (prompt == kNoPrompt) {
        unlockRequested_ = false;
        reportChange(); // unlocked without asking
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // Stored under the mutex because reportChange compares it on the signal thread.
        unlockPrompt_ = prompt;
    }
    // The prompt is the desktop's own password dialog; nothing here waits for the user, the
    // next keychain call finds the collection unlocked (or still locked).
    QDBusMessage show = QDBusMessage::createMethodCall(busName_, prompt, kPromptInterface, QStringLiteral("Prompt"));
    show.setArguments({QString()});
    conversation.bus().send(show);
    keychainLog().info(QStringLiteral("The keyring is locked; asked the desktop to unlock it."));
}

} // namespace lq

#include "LinuxKeychain.moc"
