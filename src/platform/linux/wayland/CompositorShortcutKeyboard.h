#pragma once
// The part every compositor's shortcut keyboard shares (sway's IPC, KDE's kglobalaccel): the
// compositor keeps a bound combination from every application and reports its presses, which
// reach this keyboard's taps as the combination's key-down and key-up. Everything else
// (synthetic keys, secure input, Input Monitoring) is the wrapped X11 keyboard's.
//
// - Reserving a combination (grabKey) asks the compositor to bind it under its name there and
//   answers true at once: the compositor's refusal, which comes later, drops the combination and
//   reaches the grab observer with its reason (the shortcut then reports a conflict).
// - A combination held twice (a panel's Escape and the cancel shortcut) is bound once and
//   unbound when the last holder gives it back.
// - A subclass binds and unbinds, and reports presses, refusals and keys the user changed in the
//   desktop's own settings through pressed, refused and moved; it unbinds what is still bound
//   when it is destroyed.
//
// Main thread only.

#include "base/Log.h"
#include "platform/HeldCombinations.h"
#include "platform/KeyboardEvents.h"

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace lq {

class CompositorShortcutKeyboard : public KeyboardEvents {
public:
    ~CompositorShortcutKeyboard() override;

    /// The combinations bound (or being bound) for us now, by the compositor's names.
    std::vector<QString> boundNow() const;

    std::unique_ptr<EventTap> createTap(EventTapLocation location, EventTapOptions options, EventMask mask,
                                        EventTap::Callback callback) override;
    std::optional<EventSource> createEventSource(EventSourceState state) override { return keys_.createEventSource(state); }
    std::optional<KeyEvent> createKeyboardEvent(const std::optional<EventSource>& source, std::uint16_t keyCode,
                                                bool keyDown) override
    {
        return keys_.createKeyboardEvent(source, keyCode, keyDown);
    }
    std::optional<ScrollWheelEvent> createScrollWheelEvent(const std::optional<EventSource>& source, std::int32_t wheelCount,
                                                           std::int32_t deltaLines) override
    {
        return keys_.createScrollWheelEvent(source, wheelCount, deltaLines);
    }
    void post(const KeyEvent& event, EventTapLocation location) override { keys_.post(event, location); }
    void post(const ScrollWheelEvent& event, EventTapLocation location) override { keys_.post(event, location); }
    Availability availability() const override { return keys_.availability(); }
    bool preflightListenEventAccess() override { return keys_.preflightListenEventAccess(); }
    bool requestListenEventAccess() override { return keys_.requestListenEventAccess(); }
    bool isSecureEventInputEnabled() const override { return keys_.isSecureEventInputEnabled(); }
    std::uint64_t editingModifier() const override { return keys_.editingModifier(); }
    bool grabKey(std::uint16_t keyCode, std::uint64_t flags) final;
    void ungrabKey(std::uint16_t keyCode, std::uint64_t flags) final;
    void observeGrabs(GrabObserver observer) override { observer_ = std::move(observer); }

protected:
    /// `keys` must outlive this keyboard; `logName` labels its log lines.
    CompositorShortcutKeyboard(KeyboardEvents& keys, const QString& logName);

    /// The compositor's name of a combination; none for keys it cannot name.
    virtual std::optional<QString> nameFor(KeyCombination combination) const = 0;
    /// Asks the compositor to bind (unbind) the combination of `name`; answers come through refused.
    virtual void bind(const QString& name, KeyCombination combination) = 0;
    virtual void unbind(const QString& name) = 0;

    /// The compositor ran the binding of `name`: its combination's key-down and key-up.
    void pressed(const QString& name);
    /// The compositor refused (or took away) the binding of `name`.
    void refused(const QString& name, const QString& reason);
    /// The user gave the binding of `name` the keys of `to` in the desktop's own settings.
    void moved(const QString& name, KeyCombination to);
    /// Whether `name` is bound (or being bound) for us.
    bool isBound(const QString& name) const { return byName_.contains(name); }

    const Logger log_;

private:
    class Tap;
    struct TapState;

    KeyboardEvents& keys_;
    HeldCombinations held_;
    std::map<QString, KeyCombination> byName_;
    /// Combinations given back: a press the compositor took for us just before it let go of the
    /// binding still arrives, and is the user's (an Escape as the pointer leaves the card).
    std::map<QString, KeyCombination> givenBack_;
    std::vector<std::shared_ptr<TapState>> taps_;
    GrabObserver observer_;
};

} // namespace lq
