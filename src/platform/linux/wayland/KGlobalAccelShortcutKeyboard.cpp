#include "platform/linux/wayland/KGlobalAccelShortcutKeyboard.h"

#include "base/Log.h"
#include "platform/linux/x11/X11KeyMap.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QKeySequence>

#include <X11/keysym.h>

#include <algorithm>

namespace lq {

namespace {

const Logger& kdeLog()
{
    static const Logger logger(QStringLiteral("KGlobalAccel"));
    return logger;
}

const QString kPath = QStringLiteral("/kglobalaccel");
const QString kInterface = QStringLiteral("org.kde.KGlobalAccel");
// setShortcut's flags: the keys are present now, and are not to be replaced by earlier ones.
constexpr uint kSetPresent = 2;
constexpr uint kNoAutoloading = 4;

} // namespace

// A tap's state, shared with the keyboard: either may go first.
struct KGlobalAccelTap {
    EventTap::Callback callback;
    bool enabled = true;
    bool valid = true;
};

class KGlobalAccelShortcutKeyboard::Tap final : public EventTap {
public:
    explicit Tap(std::shared_ptr<KGlobalAccelTap> state) : state_(std::move(state)) {}
    ~Tap() override { state_->valid = false; }
    void enable(bool enabled) override { state_->enabled = enabled; }
    bool isEnabled() const override { return state_->enabled; }
    bool isValid() const override { return state_->valid; }
    void invalidate() override { state_->valid = false; }

private:
    std::shared_ptr<KGlobalAccelTap> state_;
};

KGlobalAccelShortcutKeyboard::KGlobalAccelShortcutKeyboard(KeyboardEvents& keys, QDBusConnection bus)
    : keys_(keys), bus_(std::move(bus))
{
    qDBusRegisterMetaType<QList<int>>();
    bus_.connect(kService, QStringLiteral("/component/") + kComponent, QStringLiteral("org.kde.kglobalaccel.Component"),
                 QStringLiteral("globalShortcutPressed"), this, SLOT(onPressed(QString, QString, qlonglong)));
}

KGlobalAccelShortcutKeyboard::~KGlobalAccelShortcutKeyboard()
{
    for (const auto& [action, combination] : registered_) unregisterAction(action);
}

bool KGlobalAccelShortcutKeyboard::isServiceRunning(const QDBusConnection& bus)
{
    return bus.interface() && bus.interface()->isServiceRegistered(kService);
}

std::optional<int> KGlobalAccelShortcutKeyboard::qtKeyFor(std::uint16_t keyCode, std::uint64_t flags)
{
    const auto keysym = x11keys::keysymFor(keyCode);
    if (!keysym) return std::nullopt;
    int key = 0;
    if (*keysym >= 0x20 && *keysym <= 0x7e) key = int(QChar(char16_t(*keysym)).toUpper().unicode()); // Qt names printable keys by their upper case
    else if (*keysym >= XK_F1 && *keysym <= XK_F12) key = Qt::Key_F1 + int(*keysym - XK_F1);
    else if (*keysym == XK_Escape) key = Qt::Key_Escape;
    else if (*keysym == XK_Return) key = Qt::Key_Return;
    else if (*keysym == XK_Tab) key = Qt::Key_Tab;
    else if (*keysym == XK_BackSpace) key = Qt::Key_Backspace;
    else return std::nullopt;
    if (flags & EventFlags::maskCommand) key |= Qt::META;
    if (flags & EventFlags::maskControl) key |= Qt::CTRL;
    if (flags & EventFlags::maskAlternate) key |= Qt::ALT;
    if (flags & EventFlags::maskShift) key |= Qt::SHIFT;
    return key;
}

QStringList KGlobalAccelShortcutKeyboard::actionId(const QString& action) const
{
    // Component and action, each by its unique and its friendly name.
    return {kComponent, action, QStringLiteral("Lumenquill"), action};
}

std::vector<QString> KGlobalAccelShortcutKeyboard::registeredNow() const
{
    std::vector<QString> actions;
    for (const auto& [action, combination] : registered_) actions.push_back(action);
    return actions;
}

bool KGlobalAccelShortcutKeyboard::grabKey(std::uint16_t keyCode, std::uint64_t flags)
{
    const auto key = qtKeyFor(keyCode, flags);
    if (!key) return false;
    const QString action = QKeySequence(*key).toString(QKeySequence::PortableText);
    if (const auto held = registered_.find(action); held != registered_.end()) {
        ++held->second.holders;
        return true;
    }
    QDBusMessage registration = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("doRegister"));
    registration << actionId(action);
    if (bus_.call(registration, QDBus::Block, kTimeoutMs).type() == QDBusMessage::ErrorMessage) {
        kdeLog().error(QStringLiteral("kglobalaccel did not take the shortcut %1").arg(action));
        return false;
    }
    QDBusMessage set = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("setShortcut"));
    set << actionId(action) << QVariant::fromValue(QList<int>{*key}) << uint(kSetPresent | kNoAutoloading);
    const QDBusMessage reply = bus_.call(set, QDBus::Block, kTimeoutMs);
    const QList<int> given = reply.arguments().isEmpty() ? QList<int>() : qdbus_cast<QList<int>>(reply.arguments().first());
    if (reply.type() != QDBusMessage::ReplyMessage || !given.contains(*key)) {
        kdeLog().error(QStringLiteral("kglobalaccel gave the keys of %1 to another component").arg(action));
        unregisterAction(action);
        return false;
    }
    registered_[action] = Combination{keyCode, flags};
    return true;
}

void KGlobalAccelShortcutKeyboard::ungrabKey(std::uint16_t keyCode, std::uint64_t flags)
{
    const auto key = qtKeyFor(keyCode, flags);
    if (!key) return;
    const auto held = registered_.find(QKeySequence(*key).toString(QKeySequence::PortableText));
    if (held == registered_.end() || --held->second.holders > 0) return;
    const QString action = held->first;
    registered_.erase(held);
    unregisterAction(action);
}

void KGlobalAccelShortcutKeyboard::unregisterAction(const QString& action)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("unregister"));
    call << kComponent << action;
    bus_.call(call, QDBus::Block, kTimeoutMs);
}

void KGlobalAccelShortcutKeyboard::onPressed(const QString& component, const QString& action, qlonglong)
{
    if (component != kComponent) return;
    const auto found = registered_.find(action);
    if (found == registered_.end()) return;
    const Combination combination = found->second;
    std::erase_if(taps_, [](const auto& tap) { return !tap->valid; });
    const auto taps = taps_;
    for (EventType kind : {EventType::keyDown, EventType::keyUp})
        for (const auto& tap : taps)
            if (tap->valid && tap->enabled) tap->callback(kind, KeyEvent{kind, combination.keyCode, combination.flags});
}

std::unique_ptr<EventTap> KGlobalAccelShortcutKeyboard::createTap(EventTapLocation, EventTapOptions, EventMask mask,
                                                                  EventTap::Callback callback)
{
    if (!(mask & eventMaskBit(EventType::keyDown))) return nullptr;
    auto state = std::make_shared<KGlobalAccelTap>();
    state->callback = std::move(callback);
    taps_.push_back(state);
    return std::make_unique<Tap>(state);
}

} // namespace lq
