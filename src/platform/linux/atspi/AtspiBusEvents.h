#pragma once
// What applications tell of their focus and selection as it changes, so that a press asks a slow
// application a few questions instead of searching its window: the element last focused and the
// element where the caret or the selection last moved, per application. Applications send these
// events only while someone has asked for them (the registry's RegisterEvent); the bus sends them
// to us under match rules. They are taken in by a filter of the accessibility connection, which
// sees every incoming message in the order it came: once an application's answer to a read has
// arrived, every event it sent before answering is already known.
//
// What the events name is a guess to be checked, never an answer: an element is taken as the
// selection's holder only once it says itself that it holds a selection (followedSelectionHolder).
// Internal to the AT-SPI implementation.

#include "platform/linux/atspi/AtspiBus.h"
#include "platform/linux/atspi/AtspiEmbeddedText.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace lq::atspi {

/// One event of those followed, as an application sent it.
struct FollowedEvent {
    enum class Kind { focused, selectionMoved };
    Kind kind = Kind::focused;
    Obj obj; ///< the element the event is about (its application's bus name and its path)
};

/// The followed event a message carries; none for any other message.
std::optional<FollowedEvent> followedEventOf(GDBusMessage* message);

/// What the events followed tell of one application.
struct FollowedElements {
    Obj focused;   ///< the element that last said it took the focus (null: none since we follow)
    Obj selection; ///< the element where the caret or the selection last moved
    /// Whether the selection moved after the focus last did (else the focused element rules). The
    /// focus leaving and coming back to the element that had it when the selection moved (its
    /// window under a keyboard grab, as at our own shortcut) leaves the selection newer.
    bool selectionIsNewer = false;
    bool empty() const { return focused.isNull() && selection.isNull(); }
    friend bool operator==(const FollowedElements& a, const FollowedElements& b)
    {
        return a.focused == b.focused && a.selection == b.selection && a.selectionIsNewer == b.selectionIsNewer;
    }
};

// The elements each application's events named last. Any thread.
class EventFollower {
public:
    void take(const FollowedEvent& event);
    FollowedElements known(const std::string& bus) const;
    /// Counts the application's caret and selection events (0: it sent none): what was read of its
    /// texts and selections under one count holds while the count stays.
    std::uint64_t selectionStamp(const std::string& bus) const;
    /// Forgets an application that ended.
    void forget(const std::string& bus);
    /// The registry got a new owner, which knows nothing of what we asked for: once taken (true
    /// once), the events are asked for again.
    void registryRestarted();
    bool takeRegistryRestart();

private:
    // Past this many applications, the one that spoke least recently is forgotten.
    static constexpr std::size_t kApplicationLimit = 128;

    struct Application {
        FollowedElements known;
        Obj focusedAtSelection; ///< the element focused when the selection last moved
        std::uint64_t lastEvent = 0;
        std::uint64_t lastSelectionEvent = 0;
    };
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Application> applications_; // by bus name
    std::uint64_t events_ = 0;
    std::atomic<bool> registryRestarted_{false};
};

/// The element holding an application's selection as the events name it, verified by what it says
/// of itself: the element the selection last moved in, when that is newer than the focus (or the
/// focused element holds no text) and its own selection lies inside its text (a selection that
/// reaches the text's edge may go on past it: a browser reports the part within each paragraph);
/// else the focused element, or the element inside it that holds the selection, when it holds one.
/// Null where neither says so: the window is then searched.
Obj followedSelectionHolder(const FollowedElements& known, EmbeddedText& embedded);

/// Starts following the events on `connection`: the filter, the match rules and the registration
/// with the registry. Returns the filter's id (0: none).
unsigned followEvents(GDBusConnection* connection, const std::shared_ptr<EventFollower>& follower);
/// Asks the registry for the events followed (again). Sends without waiting.
void registerEvents(GDBusConnection* connection);

} // namespace lq::atspi
