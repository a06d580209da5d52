#pragma once
// Global shortcuts on sway: the keyboard of a sway session, where Xwayland's key grabs fire only
// while an X11 window has the focus. Reserving a combination (grabKey) binds it in sway as
// `bindsym <keys> nop lumenquill <keys>`: sway then keeps the keys from every application and
// tells its binding event, which this keyboard's taps receive as the combination's key-down and
// key-up. Everything else (synthetic keys, secure input, Input Monitoring) is the wrapped X11
// keyboard's, which reaches the applications running on Xwayland.
//
// - A combination the user's own sway configuration binds already is refused (sway would silently
//   take it over), as is one sway rejects: the shortcut then reports a conflict.
// - Giving a combination back unbinds it once every grab of it is given back (a panel's Escape
//   and the cancel shortcut may hold the same key); destroying this keyboard unbinds every
//   combination still bound: quitting leaves nothing behind in the compositor.
// - When sway's socket goes away (sway restarted or ended), the keyboard looks for a sway again
//   every `retryInterval` and binds its combinations anew once one answers.
//
// Main thread only.

#include "base/Scheduler.h"
#include "platform/KeyboardEvents.h"
#include "platform/linux/wayland/SwayIpc.h"

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace lq {

struct SwayTapState;

class SwayShortcutKeyboard final : public KeyboardEvents {
public:
    static constexpr Duration retryInterval{2.0};

    /// `keys` and `scheduler` must outlive this keyboard; `socketPath` empty: sway's own
    /// (swayipc::findSocket).
    SwayShortcutKeyboard(KeyboardEvents& keys, Scheduler& scheduler, QString socketPath = {});
    ~SwayShortcutKeyboard() override;

    /// sway's name of a combination ("Mod4+2", "Mod4+Shift+space", "Escape"); none for a key
    /// without a keysym.
    static std::optional<QString> chordFor(std::uint16_t keyCode, std::uint64_t flags);
    /// The combinations bound by `bindsym` lines of a sway configuration (variables expanded;
    /// bindings of other modes than the default left out), each in the normal form of normalizedChord.
    static std::set<QString> boundChords(const QString& configuration);
    /// A combination with its modifiers in one order and one spelling (Super is Mod4, Ctrl is
    /// Control, Alt is Mod1), lower case.
    static QString normalizedChord(const QString& chord);

    bool isConnected() const;
    /// The combinations bound in sway for us now.
    std::vector<QString> boundNow() const;

    std::unique_ptr<EventTap> createTap(EventTapLocation location, EventTapOptions options, EventMask mask,
                                        EventTap::Callback callback) override;
    std::optional<EventSource> createEventSource(EventSourceState state) override;
    std::optional<KeyEvent> createKeyboardEvent(const std::optional<EventSource>& source, std::uint16_t keyCode,
                                                bool keyDown) override;
    std::optional<ScrollWheelEvent> createScrollWheelEvent(const std::optional<EventSource>& source,
                                                           std::int32_t wheelCount, std::int32_t deltaLines) override;
    void post(const KeyEvent& event, EventTapLocation location) override;
    void post(const ScrollWheelEvent& event, EventTapLocation location) override;
    Availability availability() const override;
    bool preflightListenEventAccess() override;
    bool requestListenEventAccess() override;
    bool isSecureEventInputEnabled() const override;
    std::uint64_t editingModifier() const override;
    bool grabKey(std::uint16_t keyCode, std::uint64_t flags) override;
    void ungrabKey(std::uint16_t keyCode, std::uint64_t flags) override;

private:
    class Tap;
    struct Combination {
        std::uint16_t keyCode = 0;
        std::uint64_t flags = 0;
        int holders = 1; ///< grabs not yet given back: the combination stays bound until none is left
    };

    bool connect();
    void lost();
    bool bind(const QString& chord);
    void onEvent(std::uint32_t type, const QJsonDocument& event);

    KeyboardEvents& keys_;
    Scheduler& scheduler_;
    SwayIpc ipc_;
    bool fixedSocket_ = false;
    SwayEventStream events_;
    /// Bound combinations, by chord.
    std::map<QString, Combination> bound_;
    std::vector<std::shared_ptr<SwayTapState>> taps_;
    ScopedTimer retry_;
};

} // namespace lq
