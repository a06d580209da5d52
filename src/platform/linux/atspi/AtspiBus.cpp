/*
 * Holds the state that AtspiAccessibility's reads share. It opens the accessibility-bus connection
 * once, on a background thread started at construction, and provides helpers that turn GDBus
 * replies and errors into the interface's terms. It also keeps short-lived answers (roles,
 * application buses, sheet selections, expanded texts) so the reads of one press can reuse them.
 * Each cache, the element table and the per-application health and single-read records sit behind
 * the one mutex_. Health marks an application that let a message time out, so only one probe
 * reaches it at a time until answered() clears the mark.
 */
#include "platform/linux/atspi/AtspiBus.h"

namespace lq {
namespace atspi {
namespace {

// Waiting for the accessibility bus's address and connection at start-up.
constexpr int kConnectTimeoutMs = 3000;

// How long a role or an application's bus is taken as known: about one press.
constexpr auto kRecentAnswerLifetime = std::chrono::seconds(2);
// How long a sheet's selection is taken as known: the reads of one press come within its 0.8 s wall.
constexpr auto kSheetSelectionLifetime = std::chrono::milliseconds(800);
// How long an expanded text is taken as known, and how many are kept: the reads of one press
// come within its 0.8 s wall, and each asks for a text or two.
constexpr auto kExpansionLifetime = std::chrono::milliseconds(800);
constexpr std::size_t kExpansionsKept = 8;
// Past this many answers remembered, the expired ones are dropped.
constexpr std::size_t kRecentAnswersBeforePruning = 4096;
// A single read's next message follows its last answer within this: the application still
// counts as answering single reads until it has passed.
constexpr auto kSingleReadPause = std::chrono::milliseconds(30);

} // namespace

// D-Bus reports why a message failed in its error name, which GDBus keeps in the text.
AXError errorFrom(const GError* error)
{
    // A missing error is a plain failure. GIO's time-out code is checked first; other causes
    // arrive only as text in the message.
    if (!error) return AXError::failure;
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) return AXError::cannotComplete;
    const QString message = QString::fromUtf8(error->message ? error->message : "");
    auto has = [&](const char* part) { return message.contains(QLatin1String(part), Qt::CaseInsensitive); };
    // Matching is a case-insensitive substring test, so org.freedesktop.DBus.Error.NoReply maps to
    // cannotComplete. Time-out text is tested before the gone and unsupported groups, so a message
    // matching two groups counts as a time-out.
    if (has("NoReply") || has("did not receive a reply") || has("timeout") || has("timed out")) {
        return AXError::cannotComplete;
    }
    // These mean the object or its application is gone.
    if (has("UnknownObject") || has("ServiceUnknown") || has("NameHasNoOwner") || has("no longer exists")
        || has("was not provided") || has("Disconnected") || has("defunct")) {
        return AXError::invalidUIElement;
    }
    // The object exists but lacks what was asked for.
    if (has("UnknownMethod") || has("UnknownInterface") || has("UnknownProperty") || has("InvalidArgs")) {
        return AXError::attributeUnsupported;
    }
    return AXError::failure;
}

States statesFrom(GVariant* reply)
{
    Variant words(g_variant_get_child_value(reply, 0));
    States set;
    // At most two 32-bit words are read and extra ones are ignored. Word i fills bits 32*i upward,
    // so the words (0x1, 0x2) set bits 0 and 33.
    const gsize count = std::min<gsize>(g_variant_n_children(words.get()), 2);
    for (gsize i = 0; i < count; ++i) {
        guint32 word = 0;
        g_variant_get_child(words.get(), i, "u", &word);
        set.bits |= std::uint64_t(word) << (32 * i);
    }
    return set;
}

// The interface bits of a "GetInterfaces" reply.
unsigned interfacesFrom(GVariant* reply)
{
    // kInterfacesRead is always set, so a reply naming no known interface still gives nonzero
    // bits. Unknown names are skipped.
    unsigned bits = kInterfacesRead;
    GVariantIter* iter = nullptr;
    const gchar* name = nullptr;
    g_variant_get(reply, "(as)", &iter);
    while (g_variant_iter_loop(iter, "&s", &name)) {
        const std::string_view n(name);
        if (n == kTextIface) bits |= kText;
        else if (n == kComponentIface) bits |= kComponent;
        else if (n == kValueIface) bits |= kValue;
        else if (n == kDocumentIface) bits |= kDocument;
        else if (n == kCollectionIface) bits |= kCollection;
        else if (n == kHypertextIface) bits |= kHypertext;
        else if (n == kTableIface) bits |= kTable;
        else if (n == kSelectionIface) bits |= kSelection;
    }
    g_variant_iter_free(iter);
    return bits;
}

Obj objFrom(GVariant* reference)
{
    const gchar* bus = nullptr;
    const gchar* path = nullptr;
    g_variant_get(reference, "(&s&o)", &bus, &path);
    // Missing strings become empty ones; objsFrom then drops any reference whose Obj is null.
    return Obj{bus ? bus : "", path ? path : ""};
}

std::vector<Obj> objsFrom(GVariant* reply)
{
    Variant list(g_variant_get_child_value(reply, 0));
    const gsize count = g_variant_n_children(list.get());
    std::vector<Obj> objs;
    objs.reserve(count);
    for (gsize i = 0; i < count; ++i) {
        Variant child(g_variant_get_child_value(list.get(), i));
        Obj obj = objFrom(child.get());
        if (!obj.isNull()) objs.push_back(std::move(obj));
    }
    return objs;
}

namespace {

GDBusConnection* openAccessibilityBus()
{
    Error error;
    // When AT_SPI_BUS_ADDRESS is set, the session bus is never asked.
    QByteArray address = qgetenv("AT_SPI_BUS_ADDRESS");
    if (address.isEmpty()) {
        gchar* sessionAddress = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, error.out());
        if (!sessionAddress) return nullptr;
        // A private session connection: the shared one would end the process when it closes.
        GDBusConnection* session = g_dbus_connection_new_for_address_sync(
            sessionAddress, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                                 | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, error.out());
        g_free(sessionAddress);
        if (!session) return nullptr;
        // Asks the session bus's org.a11y.Bus service for the accessibility bus address, waiting
        // at most 3 s.
        GVariant* reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                      "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                                      G_DBUS_CALL_FLAGS_NONE, kConnectTimeoutMs, nullptr, error.out());
        if (reply) {
            const gchar* text = nullptr;
            g_variant_get(reply, "(&s)", &text);
            address = QByteArray(text ? text : "");
            g_variant_unref(reply);
        }
        // The session connection serves only that one call. It is closed and released whether or
        // not an address came back.
        g_dbus_connection_close_sync(session, nullptr, nullptr);
        g_object_unref(session);
        if (address.isEmpty()) return nullptr;
    }
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.constData(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, error.out());
    if (!bus) return nullptr;
    // Keeps the process running if the accessibility bus closes.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    return bus;
}

GDBusConnection* connectToAccessibilityBus()
{
    // The connections are made under a context of their own that nothing iterates: GDBus would
    // otherwise send their later notifications to the default context, which Qt's main thread
    // may run. Replies of calls never go through it (GDBus reads them on its own thread).
    GMainContext* context = g_main_context_new();
    // Pushed only while connecting, so the connections take this context and not the calling
    // thread's default.
    g_main_context_push_thread_default(context);
    GDBusConnection* bus = openAccessibilityBus();
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return bus;
}

} // namespace
} // namespace atspi

using atspi::Obj;

// Connecting starts at once on its own thread, and connection() waits for it on first use, so
// construction does not block.
AtspiAccessibility::Bus::Bus(std::size_t elementCapacity, FrontWindowProbe frontWindow)
    : connecting_(std::async(std::launch::async, atspi::connectToAccessibilityBus)), frontWindow_(std::move(frontWindow)),
      table_(elementCapacity),
      roles_{atspi::kRecentAnswerLifetime, {}}, applicationBuses_{atspi::kRecentAnswerLifetime, {}},
      sheetSelections_{atspi::kSheetSelectionLifetime, {}}
{
    // Called under mutex_, from the table's own sweeps.
    table_.onApplicationEnded = [this](const std::string& bus) {
        // Dropping an ended application's records keeps these maps from growing with every
        // application ever seen.
        health_.erase(bus);
        singleReads_.erase(bus);
    };
}

AtspiAccessibility::Bus::~Bus()
{
    // connection() waits for a connect still in progress, so a Bus destroyed early still closes
    // what was opened.
    if (GDBusConnection* bus = connection()) {
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
}

GDBusConnection* AtspiAccessibility::Bus::connection() const
{
    // The first caller takes the future's result and the others wait for it. A failed connect
    // stays null for the life of the Bus.
    std::call_once(connected_, [this] { connection_ = connecting_.get(); });
    return connection_;
}

AXElement AtspiAccessibility::Bus::handle(const Obj& obj, std::int32_t pid)
{
    // Application objects never enter the table: their handle is the pid with kApplicationNode,
    // the same handle applicationElement makes.
    if (obj.isApplication()) return AXElement::make(pid, AXElement::kApplicationNode);
    std::lock_guard lock(mutex_);
    return AXElement::make(pid, table_.idOf(named(obj)));
}

std::optional<Obj> AtspiAccessibility::Bus::object(std::uint64_t node)
{
    std::lock_guard lock(mutex_);
    if (auto named = table_.objectOf(node)) return Obj{std::move(named->bus), std::move(named->path)};
    return std::nullopt;
}

std::optional<std::int32_t> AtspiAccessibility::Bus::knownPid(const std::string& bus) const
{
    std::lock_guard lock(mutex_);
    return table_.pidOf(bus);
}

void AtspiAccessibility::Bus::rememberPid(const std::string& bus, std::int32_t pid)
{
    std::lock_guard lock(mutex_);
    table_.rememberPid(bus, pid);
}

bool AtspiAccessibility::Bus::mayCall(const std::string& bus)
{
    std::lock_guard lock(mutex_);
    auto it = health_.find(bus);
    // An unknown or answering application may always be called. One that timed out gets a single
    // probe: the first caller takes it, and the rest are refused until answered() reports back.
    if (it == health_.end() || !it->second.notAnswering) return true;
    if (it->second.probing) return false;
    it->second.probing = true;
    return true;
}

void AtspiAccessibility::Bus::answered(const std::string& bus, bool timedOut)
{
    std::lock_guard lock(mutex_);
    // Any answer clears the record. A time-out marks the application as not answering and frees
    // the probe slot, so the next call probes again.
    if (!timedOut) {
        health_.erase(bus);
        return;
    }
    Health& health = health_[bus];
    health.notAnswering = true;
    health.probing = false;
}

std::optional<unsigned> AtspiAccessibility::Bus::knownInterfaces(const Obj& obj) const
{
    std::lock_guard lock(mutex_);
    return table_.interfacesOf(named(obj));
}

void AtspiAccessibility::Bus::rememberInterfaces(const Obj& obj, unsigned bits)
{
    std::lock_guard lock(mutex_);
    table_.rememberInterfaces(named(obj), bits);
}

template <typename Key, typename Value>
std::optional<Value> AtspiAccessibility::Bus::Recent<Key, Value>::find(const Key& key, Instant now) const
{
    const auto it = answers.find(key);
    // An entry is stale once its age reaches the lifetime: with 2 s, an answer from 1.9 s ago is
    // found and one from 2.0 s ago is not.
    if (it == answers.end() || now - it->second.second >= lifetime) return std::nullopt;
    return it->second.first;
}

template <typename Key, typename Value>
void AtspiAccessibility::Bus::Recent<Key, Value>::remember(const Key& key, Value value, Instant now)
{
    // Expired entries are swept only once the map holds 4096 or more, and live entries can push it
    // past that.
    if (answers.size() >= atspi::kRecentAnswersBeforePruning)
        std::erase_if(answers, [&](const auto& entry) { return now - entry.second.second >= lifetime; });
    answers.insert_or_assign(key, std::pair{std::move(value), now});
}

namespace {
// The newline keeps different bus/path pairs from joining into the same key.
std::string objectKey(const Obj& obj) { return obj.bus + '\n' + obj.path; }
} // namespace

std::optional<std::uint32_t> AtspiAccessibility::Bus::recentRole(const Obj& obj) const
{
    std::lock_guard lock(mutex_);
    return roles_.find(objectKey(obj), std::chrono::steady_clock::now());
}

void AtspiAccessibility::Bus::rememberRole(const Obj& obj, std::uint32_t role)
{
    std::lock_guard lock(mutex_);
    roles_.remember(objectKey(obj), role, std::chrono::steady_clock::now());
}

// An empty outer optional means nothing recent is known. An empty inner optional is a remembered
// answer that there is no selection.
std::optional<std::optional<atspi::SheetSelection>> AtspiAccessibility::Bus::recentSheetSelection(const Obj& sheet) const
{
    std::lock_guard lock(mutex_);
    return sheetSelections_.find(objectKey(sheet), std::chrono::steady_clock::now());
}

void AtspiAccessibility::Bus::rememberSheetSelection(const Obj& sheet, const std::optional<atspi::SheetSelection>& selection)
{
    std::lock_guard lock(mutex_);
    sheetSelections_.remember(objectKey(sheet), selection, std::chrono::steady_clock::now());
}

std::optional<std::string> AtspiAccessibility::Bus::recentApplicationBus(std::int32_t pid) const
{
    std::lock_guard lock(mutex_);
    return applicationBuses_.find(pid, std::chrono::steady_clock::now());
}

void AtspiAccessibility::Bus::rememberApplicationBus(std::int32_t pid, const std::string& bus)
{
    std::lock_guard lock(mutex_);
    applicationBuses_.remember(pid, bus, std::chrono::steady_clock::now());
}

namespace {
std::string expansionKey(const Obj& obj, int variant) { return objectKey(obj) + '\n' + std::to_string(variant); }
} // namespace

std::shared_ptr<const atspi::ExpandedText> AtspiAccessibility::Bus::recentExpansion(const Obj& obj, int variant) const
{
    const std::string key = expansionKey(obj, variant);
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    // Keys are unique because rememberExpansion drops the old entry first, so the first match is
    // the only one. It counts only within 800 ms.
    for (auto it = expansions_.rbegin(); it != expansions_.rend(); ++it) {
        if (it->key == key) return now - it->at < atspi::kExpansionLifetime ? it->text : nullptr;
    }
    return nullptr;
}

void AtspiAccessibility::Bus::rememberExpansion(const Obj& obj, int variant, std::shared_ptr<const atspi::ExpandedText> expanded)
{
    std::string key = expansionKey(obj, variant);
    std::lock_guard lock(mutex_);
    std::erase_if(expansions_, [&](const Expansion& known) { return known.key == key; });
    // When eight entries are held, the oldest is dropped before the new one is added.
    if (expansions_.size() >= atspi::kExpansionsKept) expansions_.pop_front();
    expansions_.push_back({std::move(key), std::move(expanded), std::chrono::steady_clock::now()});
}

void AtspiAccessibility::Bus::singleReadSent(const std::string& bus)
{
    std::lock_guard lock(mutex_);
    ++singleReads_[bus].outstanding;
}

void AtspiAccessibility::Bus::singleReadAnswered(const std::string& bus)
{
    std::lock_guard lock(mutex_);
    SingleReads& reads = singleReads_[bus];
    // Clamped at zero, so an answer that arrives after the record was dropped recreates it at 0
    // instead of -1.
    reads.outstanding = std::max(0, reads.outstanding - 1);
    reads.lastAnswer = std::chrono::steady_clock::now();
}

bool AtspiAccessibility::Bus::answeringSingleReads(const std::string& bus) const
{
    std::lock_guard lock(mutex_);
    const auto it = singleReads_.find(bus);
    if (it == singleReads_.end()) return false;
    // An application counts as answering single reads while one is outstanding or within 30 ms of
    // its last answer. An application never seen counts as not answering.
    return it->second.outstanding > 0 || std::chrono::steady_clock::now() - it->second.lastAnswer < atspi::kSingleReadPause;
}

std::size_t AtspiAccessibility::Bus::tableSize() const
{
    std::lock_guard lock(mutex_);
    return table_.size();
}

} // namespace lq
