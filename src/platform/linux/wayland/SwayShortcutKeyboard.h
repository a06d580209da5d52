#pragma once
// Global shortcuts on sway: the keyboard of a sway session, where Xwayland's key grabs fire only
// while an X11 window has the focus. A combination is bound in sway as
// `bindsym <keys> nop lumenquill <keys>`: sway then keeps the keys from every application and
// tells its binding event (CompositorShortcutKeyboard has the rest).
//
// - A combination the user's own sway configuration binds already is refused (sway would silently
//   take it over), as is one sway rejects or one asked for while sway does not answer.
// - Every call to sway runs on an IPC lane of its own, in order, each waiting at most
//   SwayIpc::kTimeoutMs; binding events are read on the event stream's thread. The main thread
//   never waits for sway, except when this keyboard is destroyed: the lane then finishes its
//   calls and unbinds what is still bound, so quitting leaves nothing behind in the compositor.
// - When sway's socket goes away (sway restarted or ended), the keyboard looks for a sway again
//   every `retryInterval` and binds its combinations anew once one answers.
//
// Main thread only.

#include "base/Lifetime.h"
#include "base/Scheduler.h"
#include "base/SerialLane.h"
#include "platform/linux/wayland/CompositorShortcutKeyboard.h"
#include "platform/linux/wayland/SwayIpc.h"

#include <QString>

#include <memory>
#include <optional>
#include <set>

namespace lq {

class SwayShortcutKeyboard final : public CompositorShortcutKeyboard {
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

    /// Whether the event stream is open (sway answered the last time it was asked).
    bool isConnected() const;

protected:
    std::optional<QString> nameFor(KeyCombination combination) const override;
    void bind(const QString& chord, KeyCombination combination) override;
    void unbind(const QString& chord) override;

private:
    /// On the lane: finds sway and subscribes to its events; tells the main thread how it went.
    void connect();
    /// On the lane: why sway does not take `chord`; none once it is bound.
    std::optional<QString> bindOnLane(const QString& chord);
    /// On the main thread: the event stream is gone, or was never there.
    void lost();
    void connected();
    void onEvent(std::uint32_t type, const QJsonDocument& event);
    /// Runs `work` on the main thread unless this keyboard is gone by then.
    void onMain(std::function<void()> work);

    Scheduler& scheduler_;
    const QString fixedSocket_;
    SwayIpc ipc_; // the lane's
    SwayEventStream events_;
    ScopedTimer retry_;
    Lifetime lifetime_;
    // Last: destroyed first, finishing its calls while everything they use is still there.
    SerialLane lane_{QStringLiteral("com.lumenquill.sway-ipc")};
};

} // namespace lq
