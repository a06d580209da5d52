/*
 * Carries the shortcut grabs of CompositorShortcutKeyboard to KDE's kglobalaccel over D-Bus. Each
 * combination is turned into a Qt key code, registered as an action of kComponent, and then asked
 * for with setShortcut, whose answer decides whether the grab stands or is refused. Presses and
 * changes made in the desktop's settings arrive as D-Bus signals, connected in the constructor and
 * filtered to this component, and are passed on as pressed, refused or moved. Keys are translated
 * both ways through X11 keysyms, so only printable ASCII, F1 to F12, Escape, Return, Tab and
 * Backspace can be bound.
 */
#include "platform/linux/wayland/KGlobalAccelShortcutKeyboard.h"

#include "platform/linux/common/X11KeyMap.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QKeySequence>

#include <X11/keysym.h>

namespace lq {

namespace {

const QString kPath = QStringLiteral("/kglobalaccel");
const QString kInterface = QStringLiteral("org.kde.KGlobalAccel");
// setShortcut's flags: the keys are present now, and are not to be replaced by earlier ones.
constexpr uint kSetPresent = 2;
constexpr uint kNoAutoloading = 4;
// These are the four modifier bits that qtKeyFor ORs in, and the same bits combinationFor strips
// to find the bare key.
constexpr int kModifiers = int(Qt::META | Qt::CTRL | Qt::ALT | Qt::SHIFT);

} // namespace

KGlobalAccelShortcutKeyboard::KGlobalAccelShortcutKeyboard(KeyboardEvents& keys, QDBusConnection bus)
    : CompositorShortcutKeyboard(keys, QStringLiteral("KGlobalAccel")), bus_(std::move(bus))
{
    // QList<int> is registered with Qt's D-Bus type system so that yourShortcutGotChanged's key
    // list can reach onChanged and setShortcut's reply can be read as
    // QDBusPendingReply<QList<int>>.
    qDBusRegisterMetaType<QList<int>>();
    // Presses come from the component's own object, /component/ followed by kComponent, and
    // onPressed still checks the component name.
    bus_.connect(kService, QStringLiteral("/component/") + kComponent, QStringLiteral("org.kde.kglobalaccel.Component"),
                 QStringLiteral("globalShortcutPressed"), this, SLOT(onPressed(QString, QString, qlonglong)));
    // What the user changes in the desktop's shortcut settings; the service tells every owner.
    bus_.connect(kService, kPath, kInterface, QStringLiteral("yourShortcutGotChanged"), this,
                 SLOT(onChanged(QStringList, QList<int>)));
}

KGlobalAccelShortcutKeyboard::~KGlobalAccelShortcutKeyboard()
{
    const std::vector<QString> actions = boundNow();
    for (const QString& action : actions) unbind(action);
    // The service answers in order: once the last unregistration is answered, all were taken.
    if (!actions.empty()) bus_.call(unregistration(actions.back()), QDBus::Block, kTimeoutMs);
}

std::optional<int> KGlobalAccelShortcutKeyboard::qtKeyFor(std::uint16_t keyCode, std::uint64_t flags)
{
    // A key code with no keysym in the X11 key map gives none.
    const auto keysym = x11keys::keysymFor(keyCode);
    if (!keysym) return std::nullopt;
    int key = 0;
    // Keysyms of printable ASCII equal their code points. For example, 'a' (0x61) becomes Qt's 'A'
    // (0x41).
    if (*keysym >= 0x20 && *keysym <= 0x7e) key = int(QChar(char16_t(*keysym)).toUpper().unicode()); // Qt names printable keys by their upper case
    else if (*keysym >= XK_F1 && *keysym <= XK_F12) key = Qt::Key_F1 + int(*keysym - XK_F1);
    else if (*keysym == XK_Escape) key = Qt::Key_Escape;
    else if (*keysym == XK_Return) key = Qt::Key_Return;
    else if (*keysym == XK_Tab) key = Qt::Key_Tab;
    else if (*keysym == XK_BackSpace) key = Qt::Key_Backspace;
    else return std::nullopt;
    // Modifiers are ORed into the high bits. Ctrl+Shift+A becomes CTRL|SHIFT|'A', which
    // QKeySequence names "Ctrl+Shift+A".
    if (flags & EventFlags::maskCommand) key |= Qt::META;
    if (flags & EventFlags::maskControl) key |= Qt::CTRL;
    if (flags & EventFlags::maskAlternate) key |= Qt::ALT;
    if (flags & EventFlags::maskShift) key |= Qt::SHIFT;
    return key;
}

std::optional<KeyCombination> KGlobalAccelShortcutKeyboard::combinationFor(int qtKey)
{
    // Printable keys are lower-cased back to their keysym because Qt names them in upper case, so
    // 'A' turns back into 0x61.
    const int key = qtKey & ~kModifiers;
    std::optional<unsigned long> keysym;
    if (key >= 0x20 && key <= 0x7e) keysym = QChar(char16_t(key)).toLower().unicode();
    else if (key >= Qt::Key_F1 && key <= Qt::Key_F12) keysym = XK_F1 + (key - Qt::Key_F1);
    else if (key == Qt::Key_Escape) keysym = XK_Escape;
    else if (key == Qt::Key_Return) keysym = XK_Return;
    else if (key == Qt::Key_Tab) keysym = XK_Tab;
    else if (key == Qt::Key_Backspace) keysym = XK_BackSpace;
    // Both a key outside the handled set and a keysym with no key code on this keyboard give none.
    const auto keyCode = keysym ? x11keys::keyCodeFor(*keysym) : std::nullopt;
    if (!keyCode) return std::nullopt;
    std::uint64_t flags = 0;
    if (qtKey & Qt::META) flags |= EventFlags::maskCommand;
    if (qtKey & Qt::CTRL) flags |= EventFlags::maskControl;
    if (qtKey & Qt::ALT) flags |= EventFlags::maskAlternate;
    if (qtKey & Qt::SHIFT) flags |= EventFlags::maskShift;
    return KeyCombination::of(*keyCode, flags);
}

std::optional<QString> KGlobalAccelShortcutKeyboard::nameFor(KeyCombination combination) const
{
    const auto key = qtKeyFor(combination.keyCode, combination.flags);
    if (!key) return std::nullopt;
    // PortableText names keys the same way in every language, so an action's name does not depend
    // on the user's locale.
    return QKeySequence(*key).toString(QKeySequence::PortableText);
}

QStringList KGlobalAccelShortcutKeyboard::actionId(const QString& action) const
{
    // Component and action, each by its unique and its friendly name.
    return {kComponent, action, QStringLiteral("Lumenquill"), action};
}

QDBusMessage KGlobalAccelShortcutKeyboard::unregistration(const QString& action) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("unregister"));
    // unregister takes the component's and the action's unique names.
    call << kComponent << action;
    return call;
}

void KGlobalAccelShortcutKeyboard::bind(const QString& action, KeyCombination combination)
{
    const int key = *qtKeyFor(combination.keyCode, combination.flags);
    QDBusMessage registration = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("doRegister"));
    registration << actionId(action);
    bus_.asyncCall(registration, kTimeoutMs);
    // Calls on one connection are answered in order: the registration comes first.
    QDBusMessage set = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("setShortcut"));
    // setShortcut answers with the keys the service actually gave the action, which the watcher
    // below compares with the key asked for.
    set << actionId(action) << QVariant::fromValue(QList<int>{key}) << uint(kSetPresent | kNoAutoloading);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(set, kTimeoutMs), this);
    // action and key are captured by value because the answer can arrive after the action was
    // given back. The isBound check then drops the stale answer.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, action, key](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<QList<int>> reply = *call;
        if (!isBound(action)) return; // given back meanwhile
        if (reply.isError()) {
            refused(action, QStringLiteral("KDE's shortcut service did not take the shortcut %1: %2").arg(action, reply.error().message()));
            return;
        }
        // If the asked key is among the keys given, the grab stands. Otherwise another component
        // holds it, so the grab is refused and the action unregistered.
        if (reply.value().contains(key)) return;
        refused(action, QStringLiteral("KDE Plasma gives %1 to another program's shortcut").arg(action));
        bus_.send(unregistration(action));
    });
}

void KGlobalAccelShortcutKeyboard::unbind(const QString& action)
{
    // No reply is awaited here; only the destructor waits for the last unregistration.
    bus_.send(unregistration(action));
}

void KGlobalAccelShortcutKeyboard::onPressed(const QString& component, const QString& action, qlonglong)
{
    // The timestamp is not used.
    if (component == kComponent) pressed(action);
}

void KGlobalAccelShortcutKeyboard::onChanged(const QStringList& id, const QList<int>& keys)
{
    // id is laid out as actionId builds it: component first, action second. value() gives an empty
    // string for a short list, so a malformed id fails the checks.
    if (id.value(0) != kComponent || !isBound(id.value(1))) return;
    const QString action = id.value(1);
    // An empty key list, or a first key of 0, means the action was left without keys.
    if (keys.isEmpty() || keys.first() == 0) {
        refused(action, QStringLiteral("KDE Plasma's shortcut settings took %1 from Lumenquill").arg(action));
        return;
    }
    // Only the first key is taken. Keys that combinationFor cannot express are logged, and the
    // action keeps its old combination.
    if (const auto to = combinationFor(keys.first())) moved(action, *to);
    else log_.error(QStringLiteral("KDE Plasma's shortcut settings gave %1 keys Lumenquill cannot take; it stays under its old name").arg(action));
}

} // namespace lq
