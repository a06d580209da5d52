#pragma once
// Global shortcuts on KDE Plasma through kglobalaccel, the desktop's shortcut service on the
// session bus (org.kde.kglobalaccel): KWin keeps a registered key from every application and
// tells its owner of a press. A combination becomes one action of our component "lumenquill",
// named by its keys, with those keys asked for; the service's globalShortcutPressed is the
// press (CompositorShortcutKeyboard has the rest).
//
// - A key the service gives to another component (it answers with other keys than asked) is
//   refused: the shortcut reports a conflict.
// - The user may change an action's keys in the desktop's own shortcut settings: the service
//   tells (yourShortcutGotChanged), and the grab observer hears of the new keys, which the
//   program then takes as the shortcut's; until then the action still runs under its old name.
//   An action left without keys (the user gave them to another action) is refused.
// - Giving a combination back unregisters its action once every grab of it is given back;
//   destroying this keyboard unregisters every action still registered.
//
// Every call to the service is asynchronous; only the destructor waits (at most kTimeoutMs) for
// the service to have taken the last unregistration, so that quitting leaves nothing behind.
// Main thread only.

#include "platform/linux/wayland/CompositorShortcutKeyboard.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace lq {

class KGlobalAccelShortcutKeyboard final : public QObject, public CompositorShortcutKeyboard {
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
    /// The combination of a Qt key code; none for keys without a virtual key here.
    static std::optional<KeyCombination> combinationFor(int qtKey);

protected:
    std::optional<QString> nameFor(KeyCombination combination) const override;
    void bind(const QString& action, KeyCombination combination) override;
    void unbind(const QString& action) override;

private Q_SLOTS:
    void onPressed(const QString& component, const QString& action, qlonglong timestamp);
    void onChanged(const QStringList& actionId, const QList<int>& keys);

private:
    QStringList actionId(const QString& action) const;
    QDBusMessage unregistration(const QString& action) const;

    QDBusConnection bus_;
};

} // namespace lq
