#pragma once
// The accessibility bus as every AT-SPI read sees it: the protocol's names, one object's address,
// the GLib values a message carries, and the connection and element table shared by every read.
// Internal to the AT-SPI implementation (AtspiAccessibility, its reader and its tree reader).

#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/atspi/AtspiElementTable.h"
#include "platform/linux/atspi/AtspiSheet.h"

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <atspi/atspi-constants.h>
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <algorithm>
#include <chrono>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace lq::atspi {

constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* kNullPath = "/org/a11y/atspi/null";
constexpr const char* kAccessibleIface = "org.a11y.atspi.Accessible";
constexpr const char* kTextIface = "org.a11y.atspi.Text";
constexpr const char* kComponentIface = "org.a11y.atspi.Component";
constexpr const char* kValueIface = "org.a11y.atspi.Value";
constexpr const char* kDocumentIface = "org.a11y.atspi.Document";
constexpr const char* kCollectionIface = "org.a11y.atspi.Collection";
constexpr const char* kHypertextIface = "org.a11y.atspi.Hypertext";
constexpr const char* kHyperlinkIface = "org.a11y.atspi.Hyperlink";
constexpr const char* kTableIface = "org.a11y.atspi.Table";
constexpr const char* kSelectionIface = "org.a11y.atspi.Selection";
constexpr const char* kApplicationIface = "org.a11y.atspi.Application";
constexpr const char* kPropertiesIface = "org.freedesktop.DBus.Properties";

// One AT-SPI object: the application's bus name and the object's path.
struct Obj {
    std::string bus;
    std::string path;
    bool isNull() const { return bus.empty() || path.empty() || path == kNullPath; }
    bool isApplication() const { return path == kRootPath && bus != kRegistry; }
    friend bool operator==(const Obj&, const Obj&) = default;
};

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
        if (error) g_error_free(error);
        error = nullptr;
    }
    GError** out()
    {
        clear();
        return &error;
    }
    explicit operator bool() const { return error; }
};

// D-Bus reports why a message failed in its error name, which GDBus keeps in the text.
AXError errorFrom(const GError* error);

// The interfaces an object offers, as bits.
enum Interface : unsigned {
    kText = 1,
    kComponent = 2,
    kValue = 4,
    kDocument = 8,
    kCollection = 16,
    kHypertext = 32,
    kTable = 64,
    kSelection = 128,
    kInterfacesRead = 1u << 31,
};

// The 64 state bits of an object.
struct States {
    std::uint64_t bits = 0;
    bool has(AtspiStateType state) const { return (bits >> unsigned(state)) & 1u; }
};

// The wall-clock end of one read: every message of the read shares its time-out.
class ReadDeadline {
public:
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
        if (end_ == std::chrono::steady_clock::time_point::max()) return G_MAXINT;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
        if (left.count() <= 0) return 0;
        return int(std::min<std::int64_t>(left.count(), G_MAXINT - 1));
    }

private:
    std::chrono::steady_clock::time_point end_;
};

// The state bits of a "GetState" reply.
States statesFrom(GVariant* reply);

struct ExpandedText; // AtspiEmbeddedText.h

// The interface bits of a "GetInterfaces" reply.
unsigned interfacesFrom(GVariant* reply);

// The object a "(so)" reference names.
Obj objFrom(GVariant* reference);

// The objects an "(a(so))" reply lists, null ones left out.
std::vector<Obj> objsFrom(GVariant* reply);

} // namespace lq::atspi

namespace lq {

// The accessibility bus connection and the table of element handles, shared by every reading
// thread (GDBus connections are thread-safe; the tables are guarded by `mutex_`).
class AtspiAccessibility::Bus {
public:
    Bus(std::size_t elementCapacity, FrontWindowProbe frontWindow);
    ~Bus();

    /// The window system's front window; none when it tells none (or no probe was given).
    std::optional<FrontWindow> frontWindow() const { return frontWindow_ ? frontWindow_() : std::nullopt; }

    /// The connection once made (the first callers wait for it); none without accessibility bus.
    GDBusConnection* connection() const;

    AXElement handle(const atspi::Obj& obj, std::int32_t pid);
    std::optional<atspi::Obj> object(std::uint64_t node);

    std::optional<std::int32_t> knownPid(const std::string& bus) const;
    void rememberPid(const std::string& bus, std::int32_t pid);

    /// Whether a message may go to `bus` now. An application that let a message time out is
    /// not answering until it answers again: meanwhile one message at a time probes it and the
    /// others fail at once, so a hung application never holds more than one reading thread.
    bool mayCall(const std::string& bus);
    void answered(const std::string& bus, bool timedOut);

    std::optional<unsigned> knownInterfaces(const atspi::Obj& obj) const;
    void rememberInterfaces(const atspi::Obj& obj, unsigned bits);

    /// Answers that hold for the length of a press, remembered for `kRecentAnswerLifetime`: an
    /// object's role and the bus of the application a process runs, each otherwise asked again by
    /// every read of a press.
    std::optional<std::uint32_t> recentRole(const atspi::Obj& obj) const;
    void rememberRole(const atspi::Obj& obj, std::uint32_t role);
    std::optional<std::string> recentApplicationBus(std::int32_t pid) const;
    void rememberApplicationBus(std::int32_t pid, const std::string& bus);
    /// A sheet's selection as last read (none: nothing selected), for a shorter while than the
    /// answers above, as a user may select again: one press asks for its text, its range and its
    /// place, each a read of its own, and a sheet's selection costs a read of many cells.
    std::optional<std::optional<atspi::SheetSelection>> recentSheetSelection(const atspi::Obj& sheet) const;
    void rememberSheetSelection(const atspi::Obj& sheet, const std::optional<atspi::SheetSelection>& selection);

    /// An element's text with its embedded objects expanded (`variant`: how it was expanded), as a
    /// read left it within as short a while as a sheet's selection: one press reads a page's text
    /// for its selection, its value, its content and its place, each a read of its own that would
    /// otherwise ask for every paragraph's text again. Only the last few are kept (a page's can
    /// be 200,000 characters).
    std::shared_ptr<const atspi::ExpandedText> recentExpansion(const atspi::Obj& obj, int variant) const;
    void rememberExpansion(const atspi::Obj& obj, int variant, std::shared_ptr<const atspi::ExpandedText> expanded);

    /// A single read's message to `bus` goes out / has its answer. While an application is
    /// answering single reads, the tree reads sent to it keep few messages ahead of them.
    void singleReadSent(const std::string& bus);
    void singleReadAnswered(const std::string& bus);
    bool answeringSingleReads(const std::string& bus) const;

    std::size_t tableSize() const;

private:
    mutable std::future<GDBusConnection*> connecting_;
    mutable std::once_flag connected_;
    mutable GDBusConnection* connection_ = nullptr;
    mutable std::mutex mutex_;
    const FrontWindowProbe frontWindow_;
    static AtspiElementTable::Object named(const atspi::Obj& obj) { return {obj.bus, obj.path}; }

    AtspiElementTable table_;
    struct Health {
        bool notAnswering = false;
        bool probing = false;
    };
    std::unordered_map<std::string, Health> health_; // by bus name; applications that stopped answering

    using Instant = std::chrono::steady_clock::time_point;
    template <typename Key, typename Value>
    struct Recent {
        std::chrono::steady_clock::duration lifetime;
        std::unordered_map<Key, std::pair<Value, Instant>> answers;
        std::optional<Value> find(const Key& key, Instant now) const;
        void remember(const Key& key, Value value, Instant now);
    };
    Recent<std::string, std::uint32_t> roles_;             // by bus name and path
    Recent<std::int32_t, std::string> applicationBuses_; // by process id
    Recent<std::string, std::optional<atspi::SheetSelection>> sheetSelections_; // by bus name and path
    struct Expansion {
        std::string key; // bus name, path and variant
        std::shared_ptr<const atspi::ExpandedText> text;
        Instant at;
    };
    std::deque<Expansion> expansions_; // newest last
    struct SingleReads {
        int outstanding = 0;
        Instant lastAnswer;
    };
    std::unordered_map<std::string, SingleReads> singleReads_; // by bus name
};

} // namespace lq
