#include "platform/linux/atspi/AtspiBusEvents.h"

#include <algorithm>
#include <string_view>

namespace lq::atspi {
namespace {

constexpr const char* kObjectEvents = "org.a11y.atspi.Event.Object";

// The events asked for, as the registry names them, and the rules under which the bus sends them
// (the state changes of the focus only: the others are many and none of ours).
constexpr const char* kRegisteredEvents[] = {
    "object:state-changed:focused",
    "object:text-selection-changed",
    "object:text-caret-moved",
};
constexpr const char* kRegistryOwnerRule = "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                                         "member='NameOwnerChanged',arg0='org.a11y.atspi.Registry'";
constexpr const char* kMatchRules[] = {
    kRegistryOwnerRule,
    "type='signal',interface='org.a11y.atspi.Event.Object',member='StateChanged',arg0='focused'",
    "type='signal',interface='org.a11y.atspi.Event.Object',member='TextSelectionChanged'",
    "type='signal',interface='org.a11y.atspi.Event.Object',member='TextCaretMoved'",
};

// Whether a message tells that the registry has a new owner (it started after us, or again).
bool registryRestarted(GDBusMessage* message)
{
    if (g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL) return false;
    const char* member = g_dbus_message_get_member(message);
    const char* sender = g_dbus_message_get_sender(message);
    GVariant* body = g_dbus_message_get_body(message);
    if (!member || !sender || std::string_view(member) != "NameOwnerChanged" || std::string_view(sender) != "org.freedesktop.DBus"
        || !body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(sss)")))
        return false;
    const gchar* name = nullptr;
    const gchar* owner = nullptr;
    g_variant_get(body, "(&s&s&s)", &name, nullptr, &owner);
    return std::string_view(name) == kRegistry && *owner;
}

GDBusMessage* takeEvent(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data)
{
    if (!incoming) return message;
    // Nothing is sent from here (the connection's own thread): the next read registers again.
    if (registryRestarted(message)) (*static_cast<std::shared_ptr<EventFollower>*>(data))->registryRestarted();
    if (auto event = followedEventOf(message)) (*static_cast<std::shared_ptr<EventFollower>*>(data))->take(*event);
    return message;
}

void releaseFollower(gpointer data) { delete static_cast<std::shared_ptr<EventFollower>*>(data); }

// The caller does not wait: an answer would come on a context nobody runs. The registry is
// started for the message where it does not run yet.
void callBus(GDBusConnection* connection, const char* name, const char* path, const char* iface, const char* method,
             GVariant* params)
{
    g_dbus_connection_call(connection, name, path, iface, method, params, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           nullptr, nullptr);
}

} // namespace

std::optional<FollowedEvent> followedEventOf(GDBusMessage* message)
{
    if (g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL) return std::nullopt;
    const char* iface = g_dbus_message_get_interface(message);
    const char* member = g_dbus_message_get_member(message);
    const char* sender = g_dbus_message_get_sender(message);
    const char* path = g_dbus_message_get_path(message);
    if (!iface || !member || !sender || !path || std::string_view(iface) != kObjectEvents) return std::nullopt;
    GVariant* body = g_dbus_message_get_body(message);
    // Every event's body starts with its detail and two numbers (siiv...).
    if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE_TUPLE) || g_variant_n_children(body) < 3) return std::nullopt;
    Variant detail(g_variant_get_child_value(body, 0));
    Variant first(g_variant_get_child_value(body, 1));
    if (!g_variant_is_of_type(detail.get(), G_VARIANT_TYPE_STRING) || !g_variant_is_of_type(first.get(), G_VARIANT_TYPE_INT32))
        return std::nullopt;
    FollowedEvent event;
    event.obj = Obj{sender, path};
    const std::string_view name(member);
    if (name == "StateChanged") {
        // Losing the focus tells nothing: another element's taking it does.
        if (std::string_view(g_variant_get_string(detail.get(), nullptr)) != "focused" || g_variant_get_int32(first.get()) == 0)
            return std::nullopt;
        event.kind = FollowedEvent::Kind::focused;
    } else if (name == "TextSelectionChanged" || name == "TextCaretMoved") {
        event.kind = FollowedEvent::Kind::selectionMoved;
    } else {
        return std::nullopt;
    }
    return event;
}

void EventFollower::take(const FollowedEvent& event)
{
    std::lock_guard lock(mutex_);
    auto it = applications_.find(event.obj.bus);
    if (it == applications_.end()) {
        if (applications_.size() >= kApplicationLimit) {
            const auto stalest = std::min_element(applications_.begin(), applications_.end(), [](const auto& a, const auto& b) {
                return a.second.lastEvent < b.second.lastEvent;
            });
            applications_.erase(stalest);
        }
        it = applications_.emplace(event.obj.bus, Application{}).first;
    }
    Application& app = it->second;
    app.lastEvent = ++events_;
    switch (event.kind) {
    case FollowedEvent::Kind::focused:
        app.known.focused = event.obj;
        app.known.selectionIsNewer = !app.known.selection.isNull() && event.obj == app.focusedAtSelection;
        break;
    case FollowedEvent::Kind::selectionMoved:
        app.known.selection = event.obj;
        app.known.selectionIsNewer = true;
        app.focusedAtSelection = app.known.focused;
        app.lastSelectionEvent = events_;
        break;
    }
}

FollowedElements EventFollower::known(const std::string& bus) const
{
    std::lock_guard lock(mutex_);
    const auto it = applications_.find(bus);
    return it == applications_.end() ? FollowedElements{} : it->second.known;
}

std::uint64_t EventFollower::selectionStamp(const std::string& bus) const
{
    std::lock_guard lock(mutex_);
    const auto it = applications_.find(bus);
    return it == applications_.end() ? 0 : it->second.lastSelectionEvent;
}

void EventFollower::forget(const std::string& bus)
{
    std::lock_guard lock(mutex_);
    applications_.erase(bus);
}

Obj followedSelectionHolder(const FollowedElements& known, EmbeddedText& embedded)
{
    // A browser reports the part of a selection within each paragraph: one that reaches the text's
    // edge may go on past it, and only the element above holds it whole.
    const auto fromSelection = [&]() -> Obj {
        if (known.selection.isNull()) return {};
        const HeldSelection held = embedded.heldSelection(known.selection);
        const bool inside = held.selection && held.selection->location > 0 && held.selection->end() < held.text.size();
        return inside ? held.holder : Obj{};
    };
    const auto fromFocus = [&]() -> HeldSelection {
        if (known.focused.isNull()) return {};
        return embedded.heldSelection(known.focused);
    };
    const auto holds = [](const HeldSelection& held) { return held.selection && held.selection->length > 0; };
    if (known.selectionIsNewer) {
        if (Obj holder = fromSelection(); !holder.isNull()) return holder;
        const HeldSelection focused = fromFocus();
        return holds(focused) ? focused.holder : Obj{};
    }
    const HeldSelection focused = fromFocus();
    if (focused.offersText) return holds(focused) ? focused.holder : Obj{};
    // The focus is on what holds no text (a window, a button): the selection shown is the one
    // the selection's events named, as a search of the window for selected text would find it.
    return fromSelection();
}

unsigned followEvents(GDBusConnection* connection, const std::shared_ptr<EventFollower>& follower)
{
    const unsigned filter =
        g_dbus_connection_add_filter(connection, takeEvent, new std::shared_ptr<EventFollower>(follower), releaseFollower);
    for (const char* rule : kMatchRules)
        callBus(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch",
                g_variant_new("(s)", rule));
    registerEvents(connection);
    return filter;
}

void registerEvents(GDBusConnection* connection)
{
    for (const char* event : kRegisteredEvents)
        callBus(connection, kRegistry, "/org/a11y/atspi/registry", "org.a11y.atspi.Registry", "RegisterEvent",
                g_variant_new("(s@ass)", event, g_variant_new_strv(nullptr, 0), ""));
}

void EventFollower::registryRestarted() { registryRestarted_.store(true); }

bool EventFollower::takeRegistryRestart() { return registryRestarted_.exchange(false); }

} // namespace lq::atspi
