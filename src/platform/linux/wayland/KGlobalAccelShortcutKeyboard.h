#pragma once
// Global shortcuts on KDE Plasma through kglobalaccel, the desktop's shortcut service on the
// session bus (org.kde.kglobalaccel): KWin keeps a registered key from every application and
// tells its owner of a press. Reserving a combination (grabKey) registers one action of our
// component "lumenquill" per combination and asks for its key; the service's
// globalShortcutPressed reaches this keyboard's taps as the combination's key-down and key-up.
// Everything else (synthetic keys, secure input, Input Monitoring) is the wrapped X11 keyboard's.
//
// - A key the service gives to another component (it answers with other keys than asked) is
//   refused: the shortcut reports a conflict.
// - A key the user changes in the desktop's own shortcut settings stays ours: the service tells
//   the action's press with its new key, and the action still runs.
// - Giving a combination back unregisters its action once every grab of it is given back;
//   destroying this keyboard unregisters every action still registered.
//
// Main thread only; the calls to the service wait at most kTimeoutMs.

#include "platform/KeyboardEvents.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace lq {

struct KGlobalAccelTap;

class KGlobalAccelShortcutKeyboard final : public QObject, public KeyboardEvents {
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 1000;
    static inline const QString kService = QStringLiteral("org.kde.kglobalaccel");
    static inline const QString kComponent = QStringLiteral("lumenquill");

    /// `keys` must outlive this keyboard.
    KGlobalAccelShortcutKeyboard(KeyboardEvents& keys, QDBusConnection bus = QDBusConnection::sessionBus());
    ~KGlobalAccelShortcutKeyboard() override;

    /// The Qt key code (key and modifiers) kglobalaccel knows a combination by; none for a key
    /// without one here.
    static std::optional<int> qtKeyFor(std::uint16_t keyCode, std::uint64_t flags);
    /// Whether the service runs on `bus`.
    static bool isServiceRunning(const QDBusConnection& bus);

    std::vector<QString> registeredNow() const;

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
    bool grabKey(std::uint16_t keyCode, std::uint64_t flags) override;
    void ungrabKey(std::uint16_t keyCode, std::uint64_t flags) override;

private Q_SLOTS:
    void onPressed(const QString& component, const QString& action, qlonglong timestamp);

private:
    class Tap;
    struct Combination {
        std::uint16_t keyCode = 0;
        std::uint64_t flags = 0;
        int holders = 1;
    };
    QStringList actionId(const QString& action) const;
    void unregisterAction(const QString& action);

    KeyboardEvents& keys_;
    QDBusConnection bus_;
    /// Registered actions (named by their Qt key code), and the combinations they stand for.
    std::map<QString, Combination> registered_;
    std::vector<std::shared_ptr<KGlobalAccelTap>> taps_;
};

} // namespace lq
