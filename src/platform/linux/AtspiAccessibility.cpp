/*
 * Answers accessibility reads and writes by sending AT-SPI D-Bus messages to the applications on
 * the accessibility bus. A shared Bus opens that connection on a thread of its own at
 * construction. Under one mutex it also keeps the element-handle table, process ids, interface
 * sets and which applications have stopped answering. Each single read or write makes a
 * short-lived Reader: it turns the handle back into a bus name and path, then sends blocking calls
 * on the calling thread, all bounded by one deadline. A tree read uses TreeReader instead, which
 * sends asynchronous calls on a private main context, at most 64 in flight, and gathers the
 * replies into a snapshot until its deadline passes.
 */
#include "platform/linux/AtspiAccessibility.h"

#include "platform/AccessibilityNames.h"
#include "platform/linux/AtspiElementTable.h"
#include "platform/linux/AtspiRoles.h"
#include "platform/linux/CodePointOffsets.h"

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <atspi/atspi-constants.h>
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <chrono>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <unordered_map>

#include <signal.h>

namespace lq {
namespace {

// The registry daemon's bus name; messages to it skip the per-application health check in
// Reader::call.
constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
// The path AT-SPI gives for a missing reference; Obj::isNull treats it as no object.
constexpr const char* kNullPath = "/org/a11y/atspi/null";
constexpr const char* kAccessibleIface = "org.a11y.atspi.Accessible";
constexpr const char* kTextIface = "org.a11y.atspi.Text";
constexpr const char* kComponentIface = "org.a11y.atspi.Component";
constexpr const char* kValueIface = "org.a11y.atspi.Value";
constexpr const char* kDocumentIface = "org.a11y.atspi.Document";
constexpr const char* kCollectionIface = "org.a11y.atspi.Collection";
// Properties.Get and Properties.Set carry every AT-SPI property read and the Value write.
constexpr const char* kPropertiesIface = "org.freedesktop.DBus.Properties";

// Waiting for the accessibility bus's address and connection at start-up.
constexpr int kConnectTimeoutMs = 3000;
// How many elements a search for the focused element visits before it gives up.
constexpr int kFocusSearchBudget = 4000;

// One AT-SPI object: the application's bus name and the object's path.
struct Obj {
    std::string bus;
    std::string path;
    // An empty bus, an empty path or the null path all mean no object; Reader::call refuses such
    // objects without sending anything.
    bool isNull() const { return bus.empty() || path.empty() || path == kNullPath; }
    // An application's root is the root path on any bus but the registry's; its handle becomes the
    // process's application node, not a table entry.
    bool isApplication() const { return path == kRootPath && bus != kRegistry; }
    friend bool operator==(const Obj&, const Obj&) = default;
};

// The desktop: the registry's root, whose children are the applications' roots.
const Obj kDesktop{kRegistry, kRootPath};

// Owns a GVariant reference.
struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// One GError slot; freed with the slot.
struct Error {
    GError* error = nullptr;
    Error() = default;
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;
    ~Error() { clear(); }
    void clear()
    {
        // The slot may hold an error from an earlier call, which is freed before the slot is
        // emptied.
        if (error) g_error_free(error);
        error = nullptr;
    }
    GError** out()
    {
        // Freeing first lets one Error be reused across calls without leaking, and it always holds
        // the latest call's failure.
        clear();
        return &error;
    }
    // True while an error is held.
    explicit operator bool() const { return error; }
};

// D-Bus reports why a message failed in its error name, which GDBus keeps in the text.
AXError errorFrom(const GError* error)
{
    // A failure that reported no error counts as a generic failure.
    if (!error) return AXError::failure;
    // A GIO time-out, including the ones Reader::call sets itself once the deadline has passed,
    // means the application may still answer later.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) return AXError::cannotComplete;
    // The D-Bus error name is matched inside the message text, case-insensitively; e.g. a text
    // naming org.freedesktop.DBus.Error.ServiceUnknown maps to invalidUIElement.
    const QString message = QString::fromUtf8(error->message ? error->message : "");
    auto has = [&](const char* part) { return message.contains(QLatin1String(part), Qt::CaseInsensitive); };
    if (has("NoReply") || has("did not receive a reply") || has("timeout") || has("timed out")) {
        return AXError::cannotComplete;
    }
    // Names of gone objects or vanished applications: the handle no longer points at anything.
    if (has("UnknownObject") || has("ServiceUnknown") || has("NameHasNoOwner") || has("no longer exists")
        || has("was not provided") || has("Disconnected") || has("defunct")) {
        return AXError::invalidUIElement;
    }
    // The object exists but lacks the method, interface or property asked for.
    if (has("UnknownMethod") || has("UnknownInterface") || has("UnknownProperty") || has("InvalidArgs")) {
        return AXError::attributeUnsupported;
    }
    return AXError::failure;
}

// Roles taken as windows when the window attribute walks up, and the only roles that answer
// minimized.
bool isWindowRole(std::uint32_t role)
{
    return role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_WINDOW || role == ATSPI_ROLE_DIALOG
        || role == ATSPI_ROLE_FILE_CHOOSER || role == ATSPI_ROLE_ALERT;
}

// Only objects with these roles are asked for a document URL; other roles get attributeUnsupported
// for url and document.
bool isDocumentRole(std::uint32_t role)
{
    return role == ATSPI_ROLE_DOCUMENT_WEB || role == ATSPI_ROLE_DOCUMENT_FRAME || role == ATSPI_ROLE_DOCUMENT_TEXT
        || role == ATSPI_ROLE_DOCUMENT_EMAIL;
}

// The interfaces an object offers, as bits.
enum Interface : unsigned {
    kText = 1,
    kComponent = 2,
    kValue = 4,
    kDocument = 8,
    kCollection = 16,
    // Set in every mask built from a GetInterfaces reply, so a remembered set with none of the
    // bits above still differs from the 0 that a failed query returns.
    kInterfacesRead = 1u << 31,
};

// The 64 state bits of an object.
struct States {
    std::uint64_t bits = 0;
    // State n lives in bit n of the two words GetState sends, the first word holding states 0 to
    // 31.
    bool has(AtspiStateType state) const { return (bits >> unsigned(state)) & 1u; }
};

// The wall-clock end of one read: every message of the read shares its time-out.
class ReadDeadline {
public:
    // Zero, negative or NaN seconds give no deadline (time_point::max); positive seconds are
    // capped at 2e6 before being added to now. E.g. 0.25 s starts with about 250 ms left.
    explicit ReadDeadline(double seconds)
        : end_(seconds > 0 ? std::chrono::steady_clock::now()
                       + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(std::min(seconds, 2e6)))
                           : std::chrono::steady_clock::time_point::max())
    {
    }
    /// Milliseconds left for the next message (G_MAXINT without a time-out); 0 once passed.
    int remainingMs() const
    {
        // With no deadline GDBus gets G_MAXINT, which it treats as no time-out.
        if (end_ == std::chrono::steady_clock::time_point::max()) return G_MAXINT;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
        // Zero means expired: every sender checks for ms <= 0 and sends nothing.
        if (left.count() <= 0) return 0;
        // Capped one below G_MAXINT so that a finite deadline never reads as no time-out.
        return int(std::min<std::int64_t>(left.count(), G_MAXINT - 1));
    }

private:
    std::chrono::steady_clock::time_point end_;
};

// The state bits of a "GetState" reply.
States statesFrom(GVariant* reply)
{
    // The reply is (au); its single child is the array of state words.
    Variant words(g_variant_get_child_value(reply, 0));
    States set;
    // Only the first two words are read, covering the 64 states; extra words are ignored, and a
    // shorter array leaves the upper bits zero.
    const gsize count = std::min<gsize>(g_variant_n_children(words.get()), 2);
    for (gsize i = 0; i < count; ++i) {
        guint32 word = 0;
        g_variant_get_child(words.get(), i, "u", &word);
        // Word i fills bits 32*i up to 32*i+31; e.g. word 1 with value 1 sets state 32.
        set.bits |= std::uint64_t(word) << (32 * i);
    }
    return set;
}

// The interface bits of a "GetInterfaces" reply.
unsigned interfacesFrom(GVariant* reply)
{
    unsigned bits = kInterfacesRead;
    GVariantIter* iter = nullptr;
    const gchar* name = nullptr;
    g_variant_get(reply, "(as)", &iter);
    // Interface names not in the list leave no bit set.
    while (g_variant_iter_loop(iter, "&s", &name)) {
        const std::string_view n(name);
        if (n == kTextIface) bits |= kText;
        else if (n == kComponentIface) bits |= kComponent;
        else if (n == kValueIface) bits |= kValue;
        else if (n == kDocumentIface) bits |= kDocument;
        else if (n == kCollectionIface) bits |= kCollection;
    }
    g_variant_iter_free(iter);
    return bits;
}

GDBusConnection* openAccessibilityBus()
{
    Error error;
    // An address given in the environment is used as it is; otherwise the a11y service on the
    // session bus is asked for it.
    QByteArray address = qgetenv("AT_SPI_BUS_ADDRESS");
    if (address.isEmpty()) {
        // Only the session bus's address is wanted here, to open a private connection to it.
        gchar* sessionAddress = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, error.out());
        if (!sessionAddress) return nullptr;
        // A private session connection: the shared one would end the process when it closes.
        GDBusConnection* session = g_dbus_connection_new_for_address_sync(
            sessionAddress, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                                 | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, error.out());
        g_free(sessionAddress);
        if (!session) return nullptr;
        // The a11y bus service reports the accessibility bus's address; if the call fails, the
        // address stays empty and null is returned after cleanup.
        GVariant* reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                      "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                                      G_DBUS_CALL_FLAGS_NONE, kConnectTimeoutMs, nullptr, error.out());
        if (reply) {
            const gchar* text = nullptr;
            g_variant_get(reply, "(&s)", &text);
            address = QByteArray(text ? text : "");
            g_variant_unref(reply);
        }
        // The session connection served only this one query and is closed whether or not it
        // succeeded.
        g_dbus_connection_close_sync(session, nullptr, nullptr);
        g_object_unref(session);
        if (address.isEmpty()) return nullptr;
    }
    // Both paths arrive here with a non-empty address.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.constData(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, error.out());
    if (!bus) return nullptr;
    // The connection closing, for any reason, must not end this process.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    return bus;
}

// Runs on the std::async thread that Bus's constructor starts, so its blocking calls, each bounded
// by kConnectTimeoutMs, do not hold up whoever built the Bus.
GDBusConnection* connectToAccessibilityBus()
{
    // The connections are made under a context of their own that nothing iterates: GDBus would
    // otherwise send their later notifications to the default context, which Qt's main thread
    // may run. Replies of calls never go through it (GDBus reads them on its own thread).
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GDBusConnection* bus = openAccessibilityBus();
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return bus;
}

} // namespace

// The accessibility bus connection and the table of element handles, shared by every reading
// thread (GDBus connections are thread-safe; the tables are guarded by `mutex_`).
class AtspiAccessibility::Bus {
public:
    // Connecting starts at once on its own thread; table_ is sized by the element capacity.
    explicit Bus(std::size_t elementCapacity)
        : connecting_(std::async(std::launch::async, connectToAccessibilityBus)), table_(elementCapacity)
    {
        // Called under mutex_, from the table's own sweeps.
        table_.onApplicationEnded = [this](const std::string& bus) { health_.erase(bus); };
    }

    ~Bus()
    {
        // connection() waits for the connecting thread if nothing asked for the connection yet, so
        // destruction blocks until the attempt ends.
        if (GDBusConnection* bus = connection()) {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
    }

    /// The connection once made (the first callers wait for it); none without accessibility bus.
    GDBusConnection* connection() const
    {
        // call_once makes the first caller block on the future and publish its result; later
        // callers read connection_ without waiting, and get() runs only once, as a future allows.
        std::call_once(connected_, [this] { connection_ = connecting_.get(); });
        return connection_;
    }

    AXElement handle(const Obj& obj, std::int32_t pid)
    {
        // Application roots share one node per process, so they need no table entry; resolve()
        // finds the root again by process id.
        if (obj.isApplication()) return AXElement::make(pid, AXElement::kApplicationNode);
        std::lock_guard lock(mutex_);
        // The table maps bus and path to a node id, which object() maps back.
        return AXElement::make(pid, table_.idOf(named(obj)));
    }

    std::optional<Obj> object(std::uint64_t node)
    {
        std::lock_guard lock(mutex_);
        // A node the table does not know yields none, which resolve() reports as invalidUIElement.
        if (auto named = table_.objectOf(node)) return Obj{std::move(named->bus), std::move(named->path)};
        return std::nullopt;
    }

    // Process ids by bus name, filled by Reader::pidOf from the bus daemon's answers.
    std::optional<std::int32_t> knownPid(const std::string& bus) const
    {
        std::lock_guard lock(mutex_);
        return table_.pidOf(bus);
    }
    void rememberPid(const std::string& bus, std::int32_t pid)
    {
        std::lock_guard lock(mutex_);
        table_.rememberPid(bus, pid);
    }

    /// Whether a message may go to `bus` now. An application that let a message time out is
    /// not answering until it answers again: meanwhile one message at a time probes it and the
    /// others fail at once, so a hung application never holds more than one reading thread.
    bool mayCall(const std::string& bus)
    {
        std::lock_guard lock(mutex_);
        auto it = health_.find(bus);
        // Unknown or answering buses always pass.
        if (it == health_.end() || !it->second.notAnswering) return true;
        // E.g. after a time-out, the first caller becomes the probe; every later caller fails at
        // once until answered() clears or re-marks the entry.
        if (it->second.probing) return false;
        it->second.probing = true;
        return true;
    }
    void answered(const std::string& bus, bool timedOut)
    {
        std::lock_guard lock(mutex_);
        // Any answer, even an error reply, removes the entry, so the next messages go out
        // normally.
        if (!timedOut) {
            health_.erase(bus);
            return;
        }
        // A time-out, the probe's included, marks the bus not answering and frees the probe slot
        // for the next caller.
        Health& health = health_[bus];
        health.notAnswering = true;
        health.probing = false;
    }

    // Interface bits cached per object; none until a GetInterfaces reply has been remembered.
    std::optional<unsigned> knownInterfaces(const Obj& obj) const
    {
        std::lock_guard lock(mutex_);
        return table_.interfacesOf(named(obj));
    }
    void rememberInterfaces(const Obj& obj, unsigned bits)
    {
        std::lock_guard lock(mutex_);
        table_.rememberInterfaces(named(obj), bits);
    }

    std::size_t tableSize() const
    {
        std::lock_guard lock(mutex_);
        return table_.size();
    }

private:
    // Consumed once inside call_once; mutable so that the const connection() can consume it.
    mutable std::future<GDBusConnection*> connecting_;
    mutable std::once_flag connected_;
    // Written only inside call_once, so it is read afterwards without the mutex.
    mutable GDBusConnection* connection_ = nullptr;
    // Guards table_ and health_; the table's onApplicationEnded callback runs while it is held,
    // which is why that callback erases from health_ without locking.
    mutable std::mutex mutex_;
    static AtspiElementTable::Object named(const Obj& obj) { return {obj.bus, obj.path}; }

    AtspiElementTable table_;
    struct Health {
        bool notAnswering = false;
        // True while one caller's message is out to a bus marked not answering.
        bool probing = false;
    };
    std::unordered_map<std::string, Health> health_; // by bus name; applications that stopped answering
};

namespace {

// One read: its messages, on the calling thread, sharing the read's deadline.
class Reader {
public:
    // A Reader lives for one request; its deadline starts at construction, so all its messages
    // share the time left.
    Reader(AtspiAccessibility::Bus& bus, double timeout) : bus_(bus), deadline_(timeout) {}

    AXResult read(const Obj& obj, QStringView name);
    AXResult readParameterized(const Obj& obj, QStringView name, const AXValue& parameter);
    AXError write(const Obj& obj, QStringView name, const AXValue& value);
    AXResult readSystemWide(QStringView name);

    std::optional<Obj> application(std::int32_t pid);
    std::int32_t pidOf(const std::string& bus);

private:
    struct TextSnapshot {
        QString text;
        // Converts between the application's character offsets and positions in the UTF-16 text.
        codepoints::TextUnits units;
        qsizetype count = 0; ///< in the application's units
    };

    // The last failed call's error decides the result; if nothing failed, the read simply found no
    // value.
    AXResult fail() const { return error_ ? errorFrom(error_.error) : AXError::noValue; }
    AXResult element(const Obj& obj)
    {
        // A null object becomes the last error, or noValue when nothing failed.
        if (obj.isNull()) return fail();
        // The first handle for a new bus costs one bus-daemon call for its process id.
        return AXValue(bus_.handle(obj, pidOf(obj.bus)));
    }
    AXResult elements(const std::vector<Obj>& objs)
    {
        std::vector<AXElement> handles;
        handles.reserve(objs.size());
        // No null check: children() has already dropped null references.
        for (const auto& obj : objs) handles.push_back(bus_.handle(obj, pidOf(obj.bus)));
        return AXValue(std::move(handles));
    }

    // `params` is consumed (floating references are sunk by GDBus).
    Variant call(const Obj& obj, const char* iface, const char* method, GVariant* params, const char* replyType,
                 Error& error);
    // Records failures in error_, which fail() and the attribute readers consult afterwards.
    Variant call(const Obj& obj, const char* iface, const char* method, GVariant* params, const char* replyType)
    {
        return call(obj, iface, method, params, replyType, error_);
    }
    Variant property(const Obj& obj, const char* iface, const char* name, Error& error);
    Variant property(const Obj& obj, const char* iface, const char* name) { return property(obj, iface, name, error_); }

    std::optional<std::uint32_t> role(const Obj& obj, Error& error);
    std::optional<std::uint32_t> role(const Obj& obj) { return role(obj, error_); }
    std::optional<States> states(const Obj& obj);
    bool hasState(const Obj& obj, AtspiStateType state)
    {
        auto set = states(obj);
        return set && set->has(state);
    }
    unsigned interfaces(const Obj& obj);
    std::optional<QString> stringProperty(const Obj& obj, const char* name);
    Obj parent(const Obj& obj, Error& error);
    std::vector<Obj> children(const Obj& obj);
    Obj activeWindow(const Obj& app);
    Obj focusedElement(const Obj& app);
    Obj focusedByCollection(const Obj& root);
    Obj focusedBySearch(const Obj& root);
    AXResult textRead(const Obj& obj, std::uint32_t role, QStringView name);
    std::optional<TextSnapshot> fullText(const Obj& obj);
    std::optional<int> intCall(const Obj& obj, const char* iface, const char* method, GVariant* params);
    std::optional<bool> boolCall(const Obj& obj, const char* iface, const char* method, GVariant* params, Error& error);
    std::optional<QRectF> extents(const Obj& obj);
    AXResult documentUrl(const Obj& obj, bool asUrl);

    AtspiAccessibility::Bus& bus_;
    ReadDeadline deadline_;
    Error error_;
};

Variant Reader::call(const Obj& obj, const char* iface, const char* method, GVariant* params, const char* replyType,
                     Error& error)
{
    GDBusConnection* connection = bus_.connection();
    const int ms = deadline_.remainingMs();
    // Nothing is sent without a connection, after the deadline or to a null object; the error set
    // here maps through errorFrom like a real one (time-out gives cannotComplete, the other
    // failure).
    if (!connection || ms <= 0 || obj.isNull()) {
        // Sinking and then dropping frees a floating params, so an unsent call does not leak it.
        if (params) g_variant_unref(g_variant_ref_sink(params));
        g_set_error_literal(error.out(), G_IO_ERROR, ms <= 0 ? G_IO_ERROR_TIMED_OUT : G_IO_ERROR_NOT_CONNECTED,
                            ms <= 0 ? "the read's time-out passed" : "no such object");
        return Variant();
    }
    // Only applications are health-checked; the registry is always called.
    const bool toApplication = obj.bus != kRegistry;
    if (toApplication && !bus_.mayCall(obj.bus)) {
        if (params) g_variant_unref(g_variant_ref_sink(params));
        g_set_error_literal(error.out(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "the application is not answering");
        return Variant();
    }
    // NO_AUTO_START makes a message to a name with no owner fail instead of starting a service;
    // the time-out is what is left of the read's deadline.
    GVariant* reply = g_dbus_connection_call_sync(connection, obj.bus.c_str(), obj.path.c_str(), iface, method, params,
                                                  replyType ? G_VARIANT_TYPE(replyType) : nullptr,
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, ms, nullptr, error.out());
    // Any reply (an error one too) shows the application answers; only silence counts against it.
    if (toApplication) bus_.answered(obj.bus, !reply && errorFrom(error.error) == AXError::cannotComplete);
    // A null Variant on failure; the error slot holds why.
    return Variant(reply);
}

Variant Reader::property(const Obj& obj, const char* iface, const char* name, Error& error)
{
    // Properties.Get wraps the value as (v); the inner value is returned, so callers check its
    // type.
    Variant reply = call(obj, kPropertiesIface, "Get", g_variant_new("(ss)", iface, name), "(v)", error);
    if (!reply) return reply;
    GVariant* inner = nullptr;
    // Taking "v" hands out a new reference to the inner value, which the returned Variant owns.
    g_variant_get(reply.get(), "(v)", &inner);
    return Variant(inner);
}

std::optional<std::uint32_t> Reader::role(const Obj& obj, Error& error)
{
    Variant reply = call(obj, kAccessibleIface, "GetRole", nullptr, "(u)", error);
    if (!reply) return std::nullopt;
    guint32 value = 0;
    g_variant_get(reply.get(), "(u)", &value);
    return value;
}

std::optional<States> Reader::states(const Obj& obj)
{
    // Its own Error, so a failed state query leaves error_ alone and hasState() simply answers
    // false.
    Error error;
    Variant reply = call(obj, kAccessibleIface, "GetState", nullptr, "(au)", error);
    if (!reply) return std::nullopt;
    return statesFrom(reply.get());
}

unsigned Reader::interfaces(const Obj& obj)
{
    if (auto known = bus_.knownInterfaces(obj)) return *known;
    // Its own Error, so a missing interface list does not become the error of later fail()
    // results.
    Error error;
    Variant reply = call(obj, kAccessibleIface, "GetInterfaces", nullptr, "(as)", error);
    if (!reply) return 0; // not remembered: the next read asks again
    const unsigned bits = interfacesFrom(reply.get());
    bus_.rememberInterfaces(obj, bits);
    return bits;
}

std::optional<QString> Reader::stringProperty(const Obj& obj, const char* name)
{
    Variant value = property(obj, kAccessibleIface, name);
    // A value of any other type counts as absent.
    if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) return std::nullopt;
    return QString::fromUtf8(g_variant_get_string(value.get(), nullptr));
}

// A reference arrives as (so), bus name and object path; missing parts become empty, which isNull
// treats as no object.
Obj objFrom(GVariant* reference)
{
    const gchar* bus = nullptr;
    const gchar* path = nullptr;
    g_variant_get(reference, "(&s&o)", &bus, &path);
    return Obj{bus ? bus : "", path ? path : ""};
}

Obj Reader::parent(const Obj& obj, Error& error)
{
    Variant value = property(obj, kAccessibleIface, "Parent", error);
    // Anything but a (so) reference gives the null Obj; callers tell failure from no parent by the
    // error slot.
    if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE("(so)"))) return {};
    return objFrom(value.get());
}

std::vector<Obj> Reader::children(const Obj& obj)
{
    std::vector<Obj> result;
    // Uses error_, so read() can tell a failed GetChildren from an empty list.
    Variant reply = call(obj, kAccessibleIface, "GetChildren", nullptr, "(a(so))");
    if (!reply) return result;
    Variant list(g_variant_get_child_value(reply.get(), 0));
    const gsize count = g_variant_n_children(list.get());
    result.reserve(count);
    for (gsize i = 0; i < count; ++i) {
        Variant child(g_variant_get_child_value(list.get(), i));
        Obj kid = objFrom(child.get());
        // References to the null path are skipped, so the result holds real objects only.
        if (!kid.isNull()) result.push_back(std::move(kid));
    }
    return result;
}

std::int32_t Reader::pidOf(const std::string& bus)
{
    // Each bus's process id is asked of the bus daemon at most once while the table remembers it.
    if (auto known = bus_.knownPid(bus)) return *known;
    GDBusConnection* connection = bus_.connection();
    const int ms = deadline_.remainingMs();
    // Zero means unknown and is not remembered, so a later call asks again.
    if (!connection || ms <= 0) return 0;
    // The bus daemon answers this, not the application: a hung application costs nothing here.
    Error error;
    GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                                  g_variant_new("(s)", bus.c_str()), G_VARIANT_TYPE("(u)"),
                                                  G_DBUS_CALL_FLAGS_NONE, ms, nullptr, error.out());
    if (!reply) return 0;
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    bus_.rememberPid(bus, std::int32_t(pid));
    return std::int32_t(pid);
}

std::optional<Obj> Reader::application(std::int32_t pid)
{
    // Only positive ids name a process.
    if (pid <= 0) return std::nullopt;
    // The registry lists the applications; only the bus daemon is asked for their processes.
    for (auto& app : children(kDesktop)) {
        // Returns the root path on the matching bus, whatever path the registry listed.
        if (pidOf(app.bus) == pid) return Obj{app.bus, kRootPath};
    }
    return std::nullopt;
}

Obj Reader::activeWindow(const Obj& app)
{
    Obj first;
    for (auto& window : children(app)) {
        // Each child costs one GetState; the first one marked ACTIVE wins.
        if (hasState(window, ATSPI_STATE_ACTIVE)) return window;
        if (first.isNull()) first = window;
    }
    // Without an active child the first child stands in; with no children the result is null.
    return first;
}

Obj Reader::focusedByCollection(const Obj& root)
{
    // Only objects offering Collection are asked; otherwise focusedElement falls back to the
    // search.
    if (!(interfaces(root) & kCollection)) return {};
    // A match rule (states, attributes, roles, interfaces, invert): every element focused now.
    GVariantBuilder stateWords;
    g_variant_builder_init(&stateWords, G_VARIANT_TYPE("ai"));
    // The state set as two int words: the FOCUSED bit in the first word, nothing in the second.
    g_variant_builder_add(&stateWords, "i", gint32(1u << ATSPI_STATE_FOCUSED));
    g_variant_builder_add(&stateWords, "i", gint32(0));
    GVariantBuilder roleWords;
    g_variant_builder_init(&roleWords, G_VARIANT_TYPE("ai"));
    // Four zero words: no role is asked for.
    for (int i = 0; i < 4; ++i) g_variant_builder_add(&roleWords, "i", gint32(0));
    // Only the state part takes part (MATCH_ALL); the attribute, role and interface parts are
    // empty, and invert is false.
    GVariant* rule = g_variant_new("(aiia{ss}iaiiasib)", &stateWords, gint32(ATSPI_Collection_MATCH_ALL), nullptr,
                                   gint32(ATSPI_Collection_MATCH_NONE), &roleWords, gint32(ATSPI_Collection_MATCH_NONE),
                                   nullptr, gint32(ATSPI_Collection_MATCH_NONE), FALSE);
    Error error;
    // Canonical order and a count of 1, so the reply lists at most the first focused element.
    Variant reply = call(root, kCollectionIface, "GetMatches",
                         g_variant_new("(@(aiia{ss}iaiiasib)uib)", rule, guint32(ATSPI_Collection_SORT_ORDER_CANONICAL),
                                       gint32(1), TRUE),
                         "(a(so))", error);
    if (!reply) return {};
    Variant list(g_variant_get_child_value(reply.get(), 0));
    // An empty list means nothing in the window is focused as far as Collection reports.
    if (g_variant_n_children(list.get()) == 0) return {};
    Variant first(g_variant_get_child_value(list.get(), 0));
    return objFrom(first.get());
}

Obj Reader::focusedBySearch(const Obj& root)
{
    // Depth first through showing elements only: hidden pages hold no focus.
    std::vector<Obj> stack{root};
    // Stops after kFocusSearchBudget objects or at the deadline, giving null either way.
    for (int visited = 0; !stack.empty() && visited < kFocusSearchBudget && deadline_.remainingMs() > 0; ++visited) {
        Obj obj = std::move(stack.back());
        stack.pop_back();
        auto set = states(obj);
        // An object whose states cannot be read is skipped with its subtree.
        if (!set) continue;
        if (set->has(ATSPI_STATE_FOCUSED)) return obj;
        // The root is entered even when not showing; any other unshown element is skipped with its
        // subtree.
        if (!(obj == root) && !set->has(ATSPI_STATE_SHOWING)) continue;
        // An element managing its descendants was tested itself, but its children are not walked.
        if (set->has(ATSPI_STATE_MANAGES_DESCENDANTS)) continue;
        auto kids = children(obj);
        // Pushed in reverse so the first child is popped first, keeping document order: children
        // A, B, C visit A before B.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(std::move(*it));
    }
    return {};
}

Obj Reader::focusedElement(const Obj& app)
{
    const Obj window = activeWindow(app);
    if (window.isNull()) return {};
    // The Collection query costs one message; the search runs only when it is unsupported or finds
    // nothing.
    Obj found = focusedByCollection(window);
    if (!found.isNull()) return found;
    return focusedBySearch(window);
}

std::optional<int> Reader::intCall(const Obj& obj, const char* iface, const char* method, GVariant* params)
{
    Variant reply = call(obj, iface, method, params, "(i)");
    if (!reply) return std::nullopt;
    gint32 value = 0;
    g_variant_get(reply.get(), "(i)", &value);
    return value;
}

std::optional<bool> Reader::boolCall(const Obj& obj, const char* iface, const char* method, GVariant* params,
                                     Error& error)
{
    Variant reply = call(obj, iface, method, params, "(b)", error);
    if (!reply) return std::nullopt;
    gboolean value = FALSE;
    g_variant_get(reply.get(), "(b)", &value);
    return value != FALSE;
}

std::optional<Reader::TextSnapshot> Reader::fullText(const Obj& obj)
{
    // CharacterCount first, then GetText over 0..count, both in the application's units.
    Variant countValue = property(obj, kTextIface, "CharacterCount");
    if (!countValue || !g_variant_is_of_type(countValue.get(), G_VARIANT_TYPE_INT32)) return std::nullopt;
    const int count = g_variant_get_int32(countValue.get());
    // A negative count gives no text.
    if (count < 0) return std::nullopt;
    Variant reply = call(obj, kTextIface, "GetText", g_variant_new("(ii)", gint32(0), gint32(count)), "(s)");
    if (!reply) return std::nullopt;
    const gchar* s = nullptr;
    g_variant_get(reply.get(), "(&s)", &s);
    TextSnapshot snapshot{QString::fromUtf8(s ? s : ""), {}, count};
    // units comes from the text and the application's count, so later offsets can be mapped into
    // the UTF-16 text.
    snapshot.units = codepoints::TextUnits::detect(snapshot.text, count);
    return snapshot;
}

std::optional<QRectF> Reader::extents(const Obj& obj)
{
    // An object without Component has no frame; none is returned with error_ untouched, which
    // read() reports as attributeUnsupported.
    if (!(interfaces(obj) & kComponent)) return std::nullopt;
    // Asks for screen coordinates.
    Variant reply = call(obj, kComponentIface, "GetExtents", g_variant_new("(u)", guint32(ATSPI_COORD_TYPE_SCREEN)),
                         "((iiii))");
    if (!reply) return std::nullopt;
    gint32 x = 0, y = 0, w = 0, h = 0;
    g_variant_get(reply.get(), "((iiii))", &x, &y, &w, &h);
    return QRectF(x, y, w, h);
}

AXResult Reader::documentUrl(const Obj& obj, bool asUrl)
{
    if (!(interfaces(obj) & kDocument)) return AXError::attributeUnsupported;
    // Browsers name the address "DocURL"; some toolkits use "URI".
    for (const char* key : {"DocURL", "URI"}) {
        // Each key has its own error, so failing on the first key does not mark the read failed.
        Error error;
        Variant reply = call(obj, kDocumentIface, "GetAttributeValue", g_variant_new("(s)", key), "(s)", error);
        // A failed or empty answer moves on to the next key; when both fail the result is noValue.
        if (!reply) continue;
        const gchar* value = nullptr;
        g_variant_get(reply.get(), "(&s)", &value);
        const QString url = QString::fromUtf8(value ? value : "");
        if (!url.isEmpty()) return asUrl ? AXValue(AXURL{url}) : AXValue(url);
    }
    return AXError::noValue;
}

AXResult Reader::textRead(const Obj& obj, std::uint32_t role, QStringView name)
{
    if (!(interfaces(obj) & kText)) return AXError::attributeUnsupported;
    // A password field's text is never read out.
    if (role == ATSPI_ROLE_PASSWORD_TEXT) return AXError::noValue;

    if (name == AXAttribute::value) {
        auto all = fullText(obj);
        return all ? AXResult(AXValue(all->text)) : fail();
    }
    if (name == AXAttribute::numberOfCharacters) {
        auto all = fullText(obj);
        // The count is the UTF-16 length of the text, not the application's own count.
        return all ? AXResult(AXValue::number(double(all->text.size()))) : fail();
    }
    if (name == AXAttribute::selectedText || name == AXAttribute::selectedTextRange) {
        // Only the first selection is ever used.
        const auto selections = intCall(obj, kTextIface, "GetNSelections", nullptr);
        if (!selections) return fail();
        int start = 0;
        int end = 0;
        if (*selections > 0) {
            Variant reply = call(obj, kTextIface, "GetSelection", g_variant_new("(i)", gint32(0)), "(ii)");
            if (!reply) return fail();
            gint32 a = 0, b = 0;
            g_variant_get(reply.get(), "(ii)", &a, &b);
            // Ends are ordered, so a backwards selection from 7 to 3 gives start 3 and end 7.
            start = std::min(a, b);
            end = std::max(a, b);
        } else {
            // With no selection the selected text is the empty string, while the range becomes the
            // caret as an empty range.
            if (name == AXAttribute::selectedText) return AXValue(QString());
            Variant caret = property(obj, kTextIface, "CaretOffset");
            if (!caret || !g_variant_is_of_type(caret.get(), G_VARIANT_TYPE_INT32)) return fail();
            start = end = g_variant_get_int32(caret.get());
            // A negative caret offset means there is no caret.
            if (start < 0) return AXError::noValue;
        }
        auto all = fullText(obj);
        if (!all) return fail();
        // Offsets are in the application's units; the range is mapped into the UTF-16 text before
        // either answer is made.
        const text::Utf16Range range = all->units.toUtf16Range(all->text, start, end);
        if (name == AXAttribute::selectedTextRange) return AXValue(range);
        return AXValue(all->text.mid(range.location, range.length));
    }
    if (name == AXAttribute::visibleCharacterRange) {
        auto all = fullText(obj);
        if (!all) return fail();
        // Unless the corners say otherwise, the whole text counts as visible.
        const qsizetype count = all->count;
        qsizetype first = 0;
        qsizetype last = count;
        if (auto frame = extents(obj); frame && !frame->isEmpty()) {
            // Asks for the character at a screen point; the points are one pixel inside the
            // frame's top-left and bottom-right corners.
            const auto offsetAt = [&](double x, double y) {
                return intCall(obj, kTextIface, "GetOffsetAtPoint",
                               g_variant_new("(iiu)", gint32(x), gint32(y), guint32(ATSPI_COORD_TYPE_SCREEN)));
            };
            const auto top = offsetAt(frame->left() + 1, frame->top() + 1);
            const auto bottom = offsetAt(frame->right() - 1, frame->bottom() - 1);
            // Clamped to the count; no answer or a negative offset keeps the default.
            if (top && *top >= 0) first = std::min<qsizetype>(*top, count);
            // The character under the lower right corner is the last one partly visible.
            if (bottom && *bottom >= 0) last = std::min<qsizetype>(*bottom + 1, count);
            // Corners that map out of order give an empty range; e.g. top 40 and bottom 10 make
            // last 11, raised to 40.
            if (last < first) last = first;
        }
        return AXValue(all->units.toUtf16Range(all->text, first, last));
    }
    return AXError::attributeUnsupported;
}

AXResult Reader::read(const Obj& obj, QStringView name)
{
    // Toolkits here expose their whole tree all the time: the enhanced interface is always on.
    if (name == AXAttribute::enhancedUserInterface || name == AXAttribute::manualAccessibility) return AXValue::boolean(true);
    // Every other attribute first asks for the role; if that fails, the read fails with that
    // call's error.
    const auto objRole = role(obj);
    if (!objRole) return fail();
    const std::uint32_t r = *objRole;
    const bool isApp = r == ATSPI_ROLE_APPLICATION;

    if (name == AXAttribute::role || name == AXAttribute::subrole) {
        // The multi-line state picks between role names for one-line and multi-line text.
        const bool multiLine = hasState(obj, ATSPI_STATE_MULTI_LINE);
        const AXRoleNames names = axRoleNames(r, multiLine);
        const QString& value = name == AXAttribute::role ? names.role : names.subrole;
        if (value.isEmpty()) return AXError::noValue;
        return AXValue(value);
    }
    if (name == AXAttribute::roleDescription) {
        // The toolkit's own name for the role.
        Variant reply = call(obj, kAccessibleIface, "GetRoleName", nullptr, "(s)");
        if (!reply) return fail();
        const gchar* s = nullptr;
        g_variant_get(reply.get(), "(&s)", &s);
        return AXValue(QString::fromUtf8(s ? s : ""));
    }
    if (name == AXAttribute::title || name == AXAttribute::description) {
        auto text = stringProperty(obj, name == AXAttribute::title ? "Name" : "Description");
        if (!text) return fail();
        // An empty title or description counts as no value.
        return text->isEmpty() ? AXResult(AXError::noValue) : AXResult(AXValue(*text));
    }
    if (name == AXAttribute::parent) {
        // Applications have no parent here.
        if (isApp) return AXError::noValue;
        const Obj up = parent(obj, error_);
        // A null or desktop parent gives noValue, unless the Parent query itself failed.
        if (up.isNull() || up == kDesktop) return error_ ? fail() : AXResult(AXError::noValue);
        return element(up);
    }
    // An application's windows are its children.
    if (name == AXAttribute::children || (isApp && name == AXAttribute::windows)) {
        auto kids = children(obj);
        // role() succeeded, so error_ can only hold a failed GetChildren here.
        if (error_) return fail();
        return elements(kids);
    }
    // Focused and main window are the same here: the active window, or the first one.
    if (isApp && (name == AXAttribute::focusedWindow || name == AXAttribute::mainWindow)) return element(activeWindow(obj));
    if (isApp && name == AXAttribute::focusedUIElement) {
        const Obj focused = focusedElement(obj);
        if (!focused.isNull()) return element(focused);
        return AXError::noValue;
    }
    if (name == AXAttribute::window || name == AXAttribute::topLevelUIElement) {
        Obj current = obj;
        // At most 256 steps up, each costing a role and a parent message; the first window role
        // found is the answer.
        for (int depth = 0; depth < 256; ++depth) {
            // Per-step Error: a failed message ends the walk with noValue rather than an error.
            Error error;
            const auto currentRole = role(current, error);
            if (!currentRole) break;
            if (isWindowRole(*currentRole)) return element(current);
            Obj up = parent(current, error);
            if (up.isNull() || up == kDesktop) break;
            // A top-level element is a window whatever its role (a bare Qt widget shown alone).
            if (up.isApplication()) return element(current);
            current = std::move(up);
        }
        return AXError::noValue;
    }
    if (name == AXAttribute::position || name == AXAttribute::size || name == AXAttribute::frame) {
        auto frame = extents(obj);
        // error_ set means a message failed; otherwise the object lacks Component.
        if (!frame) return error_ ? fail() : AXResult(AXError::attributeUnsupported);
        if (name == AXAttribute::position) return AXValue(frame->topLeft());
        if (name == AXAttribute::size) return AXValue(frame->size());
        return AXValue(*frame);
    }
    // A failed state read reads as false.
    if (name == AXAttribute::focused) return AXValue::boolean(hasState(obj, ATSPI_STATE_FOCUSED));
    if (name == AXAttribute::enabled) return AXValue::boolean(hasState(obj, ATSPI_STATE_ENABLED));
    if (name == AXAttribute::hidden) {
        // What is not shown now (a closed menu's items, a page behind another tab) is hidden.
        auto set = states(obj);
        if (!set) return fail();
        // Hidden unless both SHOWING and VISIBLE are set; an application is never hidden.
        return AXValue::boolean(!isApp && !(set->has(ATSPI_STATE_SHOWING) && set->has(ATSPI_STATE_VISIBLE)));
    }
    // Only window roles answer minimized; other roles fall through to attributeUnsupported.
    if (name == AXAttribute::minimized && isWindowRole(r)) return AXValue::boolean(hasState(obj, ATSPI_STATE_ICONIFIED));
    if (name == AXAttribute::url || name == AXAttribute::document) {
        if (!isDocumentRole(r)) return AXError::attributeUnsupported;
        return documentUrl(obj, name == AXAttribute::url);
    }
    if (name == AXAttribute::placeholderValue) {
        Variant reply = call(obj, kAccessibleIface, "GetAttributes", nullptr, "(a{ss})");
        if (!reply) return fail();
        Variant attributes(g_variant_get_child_value(reply.get(), 0));
        const gchar* value = nullptr;
        // Only the placeholder-text object attribute is used; when it is missing the result is
        // noValue.
        if (!g_variant_lookup(attributes.get(), "placeholder-text", "&s", &value)) return AXError::noValue;
        return AXValue(QString::fromUtf8(value));
    }
    // Objects with the Value interface report a number; the others fall through to the text
    // readers.
    if (name == AXAttribute::value && (interfaces(obj) & kValue)) {
        Variant current = property(obj, kValueIface, "CurrentValue");
        if (!current || !g_variant_is_of_type(current.get(), G_VARIANT_TYPE_DOUBLE)) return fail();
        return AXValue::number(g_variant_get_double(current.get()));
    }
    if (name == AXAttribute::value || name == AXAttribute::selectedText || name == AXAttribute::selectedTextRange
        || name == AXAttribute::numberOfCharacters || name == AXAttribute::visibleCharacterRange) {
        return textRead(obj, r, name);
    }
    return AXError::attributeUnsupported;
}

AXResult Reader::readParameterized(const Obj& obj, QStringView name, const AXValue& parameter)
{
    const bool isString = name == AXParameterizedAttribute::stringForRange;
    const bool isAttributed = name == AXParameterizedAttribute::attributedStringForRange;
    const bool isBounds = name == AXParameterizedAttribute::boundsForRange;
    if (!isString && !isAttributed && !isBounds) return AXError::parameterizedAttributeUnsupported;
    const auto range = parameter.range();
    // The range must have a non-negative location and length.
    if (!range || range->location < 0 || range->length < 0) return AXError::illegalArgument;
    if (!(interfaces(obj) & kText)) return error_ ? fail() : AXResult(AXError::parameterizedAttributeUnsupported);
    const auto objRole = role(obj);
    // A password field gives bounds but never its text.
    if (objRole == std::uint32_t(ATSPI_ROLE_PASSWORD_TEXT) && !isBounds) return AXError::noValue;
    auto all = fullText(obj);
    if (!all) return fail();
    // The range is checked against the UTF-16 length: location 5 with length 3 needs at least 8
    // code units.
    if (range->end() > all->text.size()) return AXError::illegalArgument;
    // String forms are cut from the UTF-16 text directly; only bounds need the application's
    // offsets.
    if (isString) return AXValue(all->text.mid(range->location, range->length));
    if (isAttributed) return AXValue(AXAttributedString{all->text.mid(range->location, range->length)});

    // The UTF-16 range is turned into the application's offsets for GetRangeExtents.
    const auto [start, end] = all->units.fromUtf16Range(all->text, *range);
    Variant reply = call(obj, kTextIface, "GetRangeExtents",
                         g_variant_new("(iiu)", gint32(start), gint32(end), guint32(ATSPI_COORD_TYPE_SCREEN)),
                         "(iiii)");
    if (!reply) return fail();
    gint32 x = 0, y = 0, w = 0, h = 0;
    g_variant_get(reply.get(), "(iiii)", &x, &y, &w, &h);
    return AXValue(QRectF(x, y, w, h));
}

AXError Reader::write(const Obj& obj, QStringView name, const AXValue& value)
{
    // Toolkits on this desktop expose their full tree without being asked: these requests have
    // nothing to switch on and succeed as they are.
    if (name == AXAttribute::enhancedUserInterface || name == AXAttribute::manualAccessibility) return AXError::success;
    if (name == AXAttribute::value) {
        auto number = value.number();
        // Only numbers are written, and only to objects with Value.
        if (!(interfaces(obj) & kValue) || !number) return AXError::attributeUnsupported;
        // Properties.Set with the new value wrapped in a variant; no reply type is checked.
        Variant reply = call(obj, kPropertiesIface, "Set",
                             g_variant_new("(ssv)", kValueIface, "CurrentValue", g_variant_new_double(*number)), nullptr);
        return reply ? AXError::success : errorFrom(error_.error);
    }
    if (name == AXAttribute::selectedTextRange) {
        auto range = value.range();
        if (!(interfaces(obj) & kText)) return AXError::attributeUnsupported;
        // Checked before the text is fetched, so a bad range costs only the interface query.
        if (!range || range->location < 0 || range->length < 0) return AXError::illegalArgument;
        auto all = fullText(obj);
        if (!all) return errorFrom(error_.error);
        if (range->end() > all->text.size()) return AXError::illegalArgument;
        const auto [start, end] = all->units.fromUtf16Range(all->text, *range);
        // A failed count reads as no selections.
        const int selections = intCall(obj, kTextIface, "GetNSelections", nullptr).value_or(0);
        std::optional<bool> done;
        // An empty range means a caret: every selection is removed, highest index first, then the
        // caret is placed.
        if (start == end) {
            for (int i = selections - 1; i >= 0; --i) {
                Error ignored;
                // Removal failures are ignored; only the SetCaretOffset answer counts.
                boolCall(obj, kTextIface, "RemoveSelection", g_variant_new("(i)", gint32(i)), ignored);
            }
            done = boolCall(obj, kTextIface, "SetCaretOffset", g_variant_new("(i)", gint32(start)), error_);
        } else if (selections > 0) {
            done = boolCall(obj, kTextIface, "SetSelection", g_variant_new("(iii)", gint32(0), gint32(start), gint32(end)),
                            error_);
        } else {
            done = boolCall(obj, kTextIface, "AddSelection", g_variant_new("(ii)", gint32(start), gint32(end)), error_);
        }
        // With no reply the error decides; a reply of false is a plain failure.
        if (!done) return errorFrom(error_.error);
        return *done ? AXError::success : AXError::failure;
    }
    if (name == AXAttribute::focused) {
        if (!(interfaces(obj) & kComponent)) return AXError::attributeUnsupported;
        // Setting focused to false, or to a non-boolean, does nothing and succeeds.
        if (!value.boolean().value_or(false)) return AXError::success;
        const auto done = boolCall(obj, kComponentIface, "GrabFocus", nullptr, error_);
        if (!done) return errorFrom(error_.error);
        return *done ? AXError::success : AXError::failure;
    }
    return AXError::attributeUnsupported;
}

AXResult Reader::readSystemWide(QStringView name)
{
    // The role is answered without any message.
    if (name == AXAttribute::role) return AXValue(AXRole::systemWide);
    if (name != AXAttribute::focusedApplication && name != AXAttribute::focusedUIElement) return AXError::attributeUnsupported;
    // The front application is the one whose window is active.
    for (auto& app : children(kDesktop)) {
        // Windows are listed from the application's root path, whatever path the registry gave.
        const Obj root{app.bus, kRootPath};
        for (auto& window : children(root)) {
            if (!hasState(window, ATSPI_STATE_ACTIVE)) continue;
            if (name == AXAttribute::focusedApplication) return element(root);
            const Obj focused = focusedElement(root);
            if (!focused.isNull()) return element(focused);
            return AXError::noValue;
        }
    }
    return AXError::noValue;
}

// The AT-SPI object behind a handle; none (with the reason) when it is gone.
std::optional<Obj> resolve(AtspiAccessibility::Bus& bus, Reader& reader, const AXElement& element, AXError& reason)
{
    // Application handles carry only the pid, so the root is looked up through the registry on
    // every use.
    if (element.node() == AXElement::kApplicationNode) {
        auto app = reader.application(element.ownerPid());
        // kill with signal 0 only tests the process: if it exists but no root was found, the
        // result is cannotComplete, otherwise invalidUIElement.
        if (!app) reason = ::kill(element.ownerPid(), 0) == 0 ? AXError::cannotComplete : AXError::invalidUIElement;
        return app;
    }
    // Every other node goes through the element table.
    auto obj = bus.object(element.node());
    if (!obj) reason = AXError::invalidUIElement;
    return obj;
}

} // namespace

namespace {

// A tree read: the messages for a whole subtree go out together, each sent as soon as what it
// depends on has arrived, so the walk costs about one round trip per level instead of a dozen per
// element. The replies come back on a context of this read's own, iterated by the calling thread
// alone (no event loop of the process sees them). The values are those `Reader::read` gives.
class TreeReader {
public:
    /// `timeout` bounds the whole read; `messageTimeout` (the element's messaging time-out) each message.
    TreeReader(AtspiAccessibility::Bus& bus, const AXTreeRequest& request, double timeout, double messageTimeout)
        : bus_(bus), request_(request), deadline_(timeout), messageTimeout_(messageTimeout), reader_(bus, timeout)
    {
    }

    AXTreeSnapshot read(const Obj& root);

private:
    using Reply = std::function<void(GVariant* reply, const GError* error)>;
    // Heap record handed to GDBus as user data; finished() takes ownership and deletes it.
    struct Sent {
        TreeReader* self;
        std::string bus;
        Reply done;
    };
    // A call waiting for a free slot; its params are already sunk and owned by the record.
    struct Queued {
        Obj obj;
        const char* iface;
        const char* method;
        GVariant* params;
        const char* replyType;
        Reply done;
    };
    // One element's first two answers, gathered before its role is known.
    struct Element {
        // Shared by both first callbacks and every later one, so the element lives until its last
        // reply is handled.
        Obj obj;
        AXElement handle;
        int depth = 0;
        // Counts the GetRole and GetState replies still due; the reply that brings it to zero
        // classifies the element.
        int waiting = 2;
        std::optional<std::uint32_t> role;
        std::optional<States> states;
        // Stored in place of the values when the matching reply failed.
        AXError roleError = AXError::noValue;
        AXError statesError = AXError::noValue;
    };
    using ElementPtr = std::shared_ptr<Element>;

    // Messages in flight at once: enough to keep an application busy, few enough for the bus's
    // limit of pending replies per connection.
    static constexpr int kInFlight = 64;

    void send(const Obj& obj, const char* iface, const char* method, GVariant* params, const char* replyType, Reply done);
    void dispatch(Queued call);
    static void finished(GObject* source, GAsyncResult* result, gpointer data);

    void visit(const Obj& obj, int depth);
    void classified(const ElementPtr& element);
    void readAttribute(const ElementPtr& element, const QString& name);
    void readString(const ElementPtr& element, const QString& name, const char* property);
    void readValue(const ElementPtr& element, const QString& name);
    void readText(const ElementPtr& element, const QString& name, unsigned interfaces);
    void readWholeText(const ElementPtr& element, std::function<void(std::optional<QString>, qsizetype, AXError)> done);
    void readChildren(const ElementPtr& element);
    void withInterfaces(const ElementPtr& element, std::function<void(unsigned)> then);
    // Every answer, value or error, ends up here under the element's handle.
    void store(const ElementPtr& element, const QString& name, AXResult result)
    {
        snapshot_.store(element->handle, name, std::move(result));
    }

    AtspiAccessibility::Bus& bus_;
    // Held by reference: the request must outlive the read.
    const AXTreeRequest& request_;
    ReadDeadline deadline_;
    // Each message's own bound, applied together with the whole read's deadline.
    const double messageTimeout_;
    Reader reader_; // the bus daemon's answers (process ids), cached by the bus
    AXTreeSnapshot snapshot_;
    // Exists only during read(); cancels whatever is still out once the deadline passes.
    GCancellable* cancel_ = nullptr;
    // Calls sent and not yet finished; never above kInFlight.
    int inFlight_ = 0;
    std::deque<Queued> queue_;
};

void TreeReader::send(const Obj& obj, const char* iface, const char* method, GVariant* params, const char* replyType,
                      Reply done)
{
    // params is sunk here so the record owns a full reference; dispatch() or read() releases it.
    Queued call{obj, iface, method, params ? g_variant_ref_sink(params) : nullptr, replyType, std::move(done)};
    // At the limit the call waits; finished() drains the queue as replies come in.
    if (inFlight_ >= kInFlight) {
        queue_.push_back(std::move(call));
        return;
    }
    dispatch(std::move(call));
}

void TreeReader::dispatch(Queued call)
{
    // The shorter of the read's remaining time and a fresh per-message time-out; e.g. 5 s left and
    // a 1 s message time-out give 1000 ms.
    const int ms = std::min(deadline_.remainingMs(), ReadDeadline(messageTimeout_).remainingMs());
    GDBusConnection* connection = bus_.connection();
    // The callback never runs for a dropped call, so nothing is stored for it.
    if (ms <= 0 || !connection || g_cancellable_is_cancelled(cancel_)) {
        // Past the deadline nothing more is asked: what is missing is left out of the snapshot.
        if (call.params) g_variant_unref(call.params);
        return;
    }
    ++inFlight_;
    // Sent keeps the bus name so the reply can update that application's health.
    auto* sent = new Sent{this, call.obj.bus, std::move(call.done)};
    // The reply callback is delivered on the thread-default context that read() pushed.
    g_dbus_connection_call(connection, call.obj.bus.c_str(), call.obj.path.c_str(), call.iface, call.method, call.params,
                           call.replyType ? G_VARIANT_TYPE(call.replyType) : nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, ms,
                           cancel_, &TreeReader::finished, sent);
    // The record's reference is released once the call has been made.
    if (call.params) g_variant_unref(call.params);
}

void TreeReader::finished(GObject* source, GAsyncResult* result, gpointer data)
{
    // Owning the record frees it on every path below.
    std::unique_ptr<Sent> sent(static_cast<Sent*>(data));
    TreeReader* self = sent->self;
    Error error;
    Variant reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
    // The slot is freed before the callback, so sends made from the callback can go out at once.
    --self->inFlight_;
    // Cancelled calls belong to a read that is ending: no health update and no callback.
    const bool cancelled = error && g_error_matches(error.error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (!cancelled) {
        // Silence counts against the application, as in Reader::call.
        self->bus_.answered(sent->bus, !reply && errorFrom(error.error) == AXError::cannotComplete);
        sent->done(reply.get(), error.error);
    }
    // Each finished reply frees a slot, so waiting calls go out from here.
    while (self->inFlight_ < kInFlight && !self->queue_.empty()) {
        Queued next = std::move(self->queue_.front());
        self->queue_.pop_front();
        self->dispatch(std::move(next));
    }
}

AXTreeSnapshot TreeReader::read(const Obj& root)
{
    // No connection, a null root or a not-answering application gives an empty snapshot with
    // nothing sent; mayCall may make this read the bus's probe.
    if (!bus_.connection() || root.isNull() || !bus_.mayCall(root.bus)) return {};
    // A context of this read's own, pushed so the asynchronous replies are delivered to it and
    // nowhere else.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    cancel_ = g_cancellable_new();
    // Visiting the root sends its first two messages; everything after is sent from callbacks.
    visit(root, 0);
    while ((inFlight_ > 0 || !queue_.empty()) && deadline_.remainingMs() > 0) g_main_context_iteration(context, TRUE);
    // Whatever is still out is abandoned; its callbacks run here before the read's state goes.
    g_cancellable_cancel(cancel_);
    // Calls never sent still own their params.
    for (Queued& left : queue_)
        if (left.params) g_variant_unref(left.params);
    queue_.clear();
    while (inFlight_ > 0) g_main_context_iteration(context, TRUE);
    // Reached only with nothing in flight, so no callback can still see cancel_.
    g_object_unref(cancel_);
    cancel_ = nullptr;
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    // The snapshot is moved out, leaving this TreeReader used up.
    return std::move(snapshot_);
}

void TreeReader::visit(const Obj& obj, int depth)
{
    auto element = std::make_shared<Element>();
    element->obj = obj;
    // The handle is made before any reply, so all the element's answers are stored under it.
    element->handle = bus_.handle(obj, reader_.pidOf(obj.bus));
    element->depth = depth;
    // Both queries go out together; whichever reply arrives second calls classified().
    send(obj, kAccessibleIface, "GetRole", nullptr, "(u)", [this, element](GVariant* reply, const GError* error) {
        if (reply) {
            guint32 value = 0;
            g_variant_get(reply, "(u)", &value);
            element->role = value;
        } else {
            // The error is kept and stored as the role and, via classified(), in place of the
            // other attributes.
            element->roleError = errorFrom(error);
        }
        if (--element->waiting == 0) classified(element);
    });
    send(obj, kAccessibleIface, "GetState", nullptr, "(au)", [this, element](GVariant* reply, const GError* error) {
        if (reply) {
            element->states = statesFrom(reply);
        } else {
            element->statesError = errorFrom(error);
        }
        if (--element->waiting == 0) classified(element);
    });
}

void TreeReader::classified(const ElementPtr& element)
{
    // Without a role, all three carry the role error.
    AXResult hidden = element->roleError;
    AXResult role = element->roleError;
    AXResult subrole = element->roleError;
    if (element->role) {
        const std::uint32_t r = *element->role;
        const bool isApp = r == ATSPI_ROLE_APPLICATION;
        // Missing states count as single-line.
        const AXRoleNames names = axRoleNames(r, element->states && element->states->has(ATSPI_STATE_MULTI_LINE));
        role = names.role.isEmpty() ? AXResult(AXError::noValue) : AXResult(AXValue(names.role));
        subrole = names.subrole.isEmpty() ? AXResult(AXError::noValue) : AXResult(AXValue(names.subrole));
        // A known role with failed states: hidden carries the states error.
        if (!element->states) hidden = element->statesError;
        else
            hidden = AXValue::boolean(!isApp
                                      && !(element->states->has(ATSPI_STATE_SHOWING)
                                           && element->states->has(ATSPI_STATE_VISIBLE)));
    }
    // These three are stored before the request's filter sees them, so even elements it rejects
    // keep them.
    store(element, AXAttribute::hidden, hidden);
    store(element, AXAttribute::role, role);
    store(element, AXAttribute::subrole, subrole);
    // enters may stop the element here: no further attributes and no children.
    if (request_.enters && !request_.enters(hidden, role, subrole)) return;
    // The attribute list depends on the role name; an unknown role passes the empty name.
    const QStringList names =
        request_.attributesFor ? request_.attributesFor(role.string().value_or(QString())) : QStringList();
    for (const QString& name : names) {
        // Without a role each requested attribute records the role error instead of sending a
        // message.
        if (!element->role) store(element, name, element->roleError);
        else readAttribute(element, name);
    }
    // At maxDepth the element's attributes are read but its children are not asked for; maxDepth 0
    // reads the root alone.
    if (element->depth >= request_.maxDepth) return;
    if (!element->role) store(element, AXAttribute::children, element->roleError);
    else readChildren(element);
}

void TreeReader::readAttribute(const ElementPtr& element, const QString& name)
{
    if (name == AXAttribute::title) readString(element, name, "Name");
    else if (name == AXAttribute::description) readString(element, name, "Description");
    else if (name == AXAttribute::value || name == AXAttribute::selectedText) readValue(element, name);
    else if (name == AXAttribute::placeholderValue) {
        send(element->obj, kAccessibleIface, "GetAttributes", nullptr, "(a{ss})",
             [this, element, name](GVariant* reply, const GError* error) {
                 // A failed GetAttributes stores its error for this attribute only.
                 if (!reply) return store(element, name, errorFrom(error));
                 Variant attributes(g_variant_get_child_value(reply, 0));
                 const gchar* value = nullptr;
                 // A missing placeholder-text attribute is noValue.
                 if (!g_variant_lookup(attributes.get(), "placeholder-text", "&s", &value))
                     return store(element, name, AXError::noValue);
                 store(element, name, AXValue(QString::fromUtf8(value)));
             });
    } else if (name == AXAttribute::help) {
        store(element, name, AXError::attributeUnsupported); // AT-SPI has no help text
    }
    // Any other name is left to the walk's own read.
}

void TreeReader::readString(const ElementPtr& element, const QString& name, const char* property)
{
    send(element->obj, kPropertiesIface, "Get", g_variant_new("(ss)", kAccessibleIface, property), "(v)",
         [this, element, name](GVariant* reply, const GError* error) {
             if (!reply) return store(element, name, errorFrom(error));
             // The reply is (v): child 0 is the box, unwrapped on the next line.
             Variant inner(g_variant_get_child_value(reply, 0));
             Variant value(g_variant_get_variant(inner.get()));
             // Any type but a string counts as no value.
             if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) return store(element, name, AXError::noValue);
             const QString text = QString::fromUtf8(g_variant_get_string(value.get(), nullptr));
             store(element, name, text.isEmpty() ? AXResult(AXError::noValue) : AXResult(AXValue(text)));
         });
}

void TreeReader::withInterfaces(const ElementPtr& element, std::function<void(unsigned)> then)
{
    // A cached set answers at once, so then may run before this returns.
    if (auto known = bus_.knownInterfaces(element->obj)) return then(*known);
    send(element->obj, kAccessibleIface, "GetInterfaces", nullptr, "(as)",
         [this, element, then = std::move(then)](GVariant* reply, const GError*) {
             if (!reply) return then(0); // not remembered: a later read asks again
             const unsigned bits = interfacesFrom(reply);
             bus_.rememberInterfaces(element->obj, bits);
             then(bits);
         });
}

void TreeReader::readValue(const ElementPtr& element, const QString& name)
{
    withInterfaces(element, [this, element, name](unsigned interfaces) {
        // Value-interface objects answer value with their number; selectedText always goes to the
        // text readers.
        if (name == AXAttribute::value && (interfaces & kValue)) {
            send(element->obj, kPropertiesIface, "Get", g_variant_new("(ss)", kValueIface, "CurrentValue"), "(v)",
                 [this, element, name](GVariant* reply, const GError* error) {
                     if (!reply) return store(element, name, errorFrom(error));
                     Variant inner(g_variant_get_child_value(reply, 0));
                     Variant value(g_variant_get_variant(inner.get()));
                     if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_DOUBLE))
                         return store(element, name, AXError::noValue);
                     store(element, name, AXValue::number(g_variant_get_double(value.get())));
                 });
            return;
        }
        // Anything else, selected text included, goes to the text readers.
        readText(element, name, interfaces);
    });
}

void TreeReader::readWholeText(const ElementPtr& element, std::function<void(std::optional<QString>, qsizetype, AXError)> done)
{
    send(element->obj, kPropertiesIface, "Get", g_variant_new("(ss)", kTextIface, "CharacterCount"), "(v)",
         [this, element, done = std::move(done)](GVariant* reply, const GError* error) mutable {
             // done always runs once: with the text, or with none and an error.
             if (!reply) return done(std::nullopt, 0, errorFrom(error));
             Variant inner(g_variant_get_child_value(reply, 0));
             Variant value(g_variant_get_variant(inner.get()));
             // A count that is not an int or is negative gives noValue.
             if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_INT32) || g_variant_get_int32(value.get()) < 0)
                 return done(std::nullopt, 0, AXError::noValue);
             const gint32 count = g_variant_get_int32(value.get());
             // The second message needs the count, so it goes out from the first reply.
             send(element->obj, kTextIface, "GetText", g_variant_new("(ii)", gint32(0), count), "(s)",
                  [done = std::move(done), count](GVariant* text, const GError* failure) {
                      if (!text) return done(std::nullopt, 0, errorFrom(failure));
                      const gchar* s = nullptr;
                      g_variant_get(text, "(&s)", &s);
                      // done gets the decoded text together with the application's count, for
                      // mapping offsets.
                      done(QString::fromUtf8(s ? s : ""), count, AXError::success);
                  });
         });
}

void TreeReader::readText(const ElementPtr& element, const QString& name, unsigned interfaces)
{
    // Objects without Text get attributeUnsupported, as in the blocking reader.
    if (!(interfaces & kText)) return store(element, name, AXError::attributeUnsupported);
    // A password field's text is never read out.
    if (element->role == std::uint32_t(ATSPI_ROLE_PASSWORD_TEXT)) return store(element, name, AXError::noValue);
    if (name == AXAttribute::value) {
        readWholeText(element, [this, element, name](std::optional<QString> text, qsizetype, AXError error) {
            store(element, name, text ? AXResult(AXValue(*text)) : AXResult(error));
        });
        return;
    }
    // Selected text takes three replies in a row: the selection count, the first selection's
    // offsets, then the whole text.
    send(element->obj, kTextIface, "GetNSelections", nullptr, "(i)", [this, element, name](GVariant* reply, const GError* error) {
        if (!reply) return store(element, name, errorFrom(error));
        gint32 selections = 0;
        g_variant_get(reply, "(i)", &selections);
        // No selection gives the empty string.
        if (selections <= 0) return store(element, name, AXValue(QString()));
        send(element->obj, kTextIface, "GetSelection", g_variant_new("(i)", gint32(0)), "(ii)",
             [this, element, name](GVariant* range, const GError* failure) {
                 if (!range) return store(element, name, errorFrom(failure));
                 gint32 a = 0, b = 0;
                 g_variant_get(range, "(ii)", &a, &b);
                 // Ends are ordered as in Reader::textRead.
                 readWholeText(element, [this, element, name, start = std::min(a, b), end = std::max(a, b)](
                                            std::optional<QString> text, qsizetype count, AXError error) {
                     if (!text) return store(element, name, error);
                     // Offsets map into UTF-16 the same way Reader::textRead maps them.
                     const auto units = codepoints::TextUnits::detect(*text, count);
                     const text::Utf16Range r = units.toUtf16Range(*text, start, end);
                     store(element, name, AXValue(text->mid(r.location, r.length)));
                 });
             });
    });
}

void TreeReader::readChildren(const ElementPtr& element)
{
    send(element->obj, kAccessibleIface, "GetChildren", nullptr, "(a(so))", [this, element](GVariant* reply, const GError* error) {
        // A failed GetChildren stores its error as the children attribute and visits nothing.
        if (!reply) return store(element, AXAttribute::children, errorFrom(error));
        Variant list(g_variant_get_child_value(reply, 0));
        const gsize count = g_variant_n_children(list.get());
        std::vector<Obj> kids;
        kids.reserve(count);
        for (gsize i = 0; i < count; ++i) {
            Variant child(g_variant_get_child_value(list.get(), i));
            Obj kid = objFrom(child.get());
            if (!kid.isNull()) kids.push_back(std::move(kid));
        }
        std::vector<AXElement> handles;
        handles.reserve(kids.size());
        // Every child gets a handle and is stored, even those beyond maxChildren.
        for (const Obj& kid : kids) handles.push_back(bus_.handle(kid, reader_.pidOf(kid.bus)));
        store(element, AXAttribute::children, AXValue(std::move(handles)));
        // Only the first maxChildren are visited, and a negative limit counts as zero; e.g. 10
        // children with maxChildren 3 visits the first three.
        const std::size_t n = std::min<std::size_t>(kids.size(), std::size_t(std::max(0, request_.maxChildren)));
        for (std::size_t i = 0; i < n; ++i) visit(kids[i], element->depth + 1);
    });
}

} // namespace

AtspiAccessibility::AtspiAccessibility(std::size_t elementCapacity) : bus_(std::make_unique<Bus>(elementCapacity)) {}

std::size_t AtspiAccessibility::elementTableSize() const { return bus_->tableSize(); }

AtspiAccessibility::~AtspiAccessibility() = default;

// True once the accessibility bus was reached; the first call may wait for the connection attempt
// to end.
bool AtspiAccessibility::isProcessTrusted() const { return bus_->connection() != nullptr; }

// The options argument has no effect here.
bool AtspiAccessibility::isProcessTrustedWithOptions(bool) { return isProcessTrusted(); }

// The system-wide element has process id 0 and its own node.
AXElement AtspiAccessibility::systemWideElement() { return AXElement::make(0, AXElement::kSystemWideNode); }

AXElement AtspiAccessibility::applicationElement(std::int32_t processIdentifier)
{
    // No message is sent: the application is looked up only when the handle is used.
    return AXElement::make(processIdentifier, AXElement::kApplicationNode);
}

double AtspiAccessibility::timeoutFor(const AXElement& element) const
{
    // The element's own time-out first, then the process-wide one, then the default; zero means
    // not set.
    if (element.messagingTimeout() > 0) return element.messagingTimeout();
    if (processWideTimeout_.load() > 0) return processWideTimeout_.load();
    return kDefaultMessagingTimeout;
}

AXResult AtspiAccessibility::attribute(const AXElement& element, QStringView name)
{
    // Checked before trust, so a null element is an illegal argument even without a bus.
    if (element.isNull()) return AXError::illegalArgument;
    if (!isProcessTrusted()) return AXError::apiDisabled;
    // A fresh Reader per call: its deadline starts now.
    Reader reader(*bus_, timeoutFor(element));
    if (element.isSystemWide()) return reader.readSystemWide(name);
    AXError reason = AXError::invalidUIElement;
    const auto obj = resolve(*bus_, reader, element, reason);
    if (!obj) return reason;
    return reader.read(*obj, name);
}

AXResult AtspiAccessibility::parameterizedAttribute(const AXElement& element, QStringView name,
                                                    const AXValue& parameter)
{
    if (element.isNull()) return AXError::illegalArgument;
    if (element.isSystemWide()) return AXError::parameterizedAttributeUnsupported;
    if (!isProcessTrusted()) return AXError::apiDisabled;
    Reader reader(*bus_, timeoutFor(element));
    AXError reason = AXError::invalidUIElement;
    const auto obj = resolve(*bus_, reader, element, reason);
    if (!obj) return reason;
    return reader.readParameterized(*obj, name, parameter);
}

AXError AtspiAccessibility::setAttribute(const AXElement& element, QStringView name, const AXValue& value)
{
    if (element.isNull()) return AXError::illegalArgument;
    if (element.isSystemWide()) return AXError::attributeUnsupported;
    if (!isProcessTrusted()) return AXError::apiDisabled;
    Reader reader(*bus_, timeoutFor(element));
    AXError reason = AXError::invalidUIElement;
    const auto obj = resolve(*bus_, reader, element, reason);
    if (!obj) return reason;
    return reader.write(*obj, name, value);
}

AXError AtspiAccessibility::setMessagingTimeout(const AXElement& element, double seconds)
{
    // Negative or NaN seconds are rejected; zero clears the setting, so timeoutFor uses the next
    // fallback.
    if (element.isNull() || !(seconds >= 0)) return AXError::illegalArgument;
    // The system-wide element sets the time-out for every element without one of its own.
    if (element.isSystemWide()) processWideTimeout_.store(seconds);
    else element.storeMessagingTimeout(seconds);
    return AXError::success;
}

std::optional<std::int32_t> AtspiAccessibility::processIdentifier(const AXElement& element)
{
    if (element.isNull() || element.isSystemWide()) return std::nullopt;
    // The pid comes from the handle itself, with no message.
    return element.ownerPid();
}

AXTreeSnapshot AtspiAccessibility::readTree(const AXElement& root, const AXTreeRequest& request, double timeoutSeconds)
{
    // Requires a positive total time-out; otherwise the snapshot is empty and nothing is sent.
    if (root.isNull() || root.isSystemWide() || !isProcessTrusted() || !(timeoutSeconds > 0)) return {};
    // This Reader serves only to resolve the root; an application handle needs the registry walk.
    Reader reader(*bus_, timeoutSeconds);
    AXError reason = AXError::invalidUIElement;
    const auto obj = resolve(*bus_, reader, root, reason);
    if (!obj) return {};
    // The root's own messaging time-out bounds each message, timeoutSeconds the whole walk.
    return TreeReader(*bus_, request, timeoutSeconds, timeoutFor(root)).read(*obj);
}

} // namespace lq
