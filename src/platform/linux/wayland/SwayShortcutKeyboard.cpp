/*
 * Binds global shortcuts through sway's IPC. Each combination becomes a bindsym whose command is
 * kTag followed by the chord, so sway's binding event names the chord back. Every call that waits
 * for sway (connect, bindOnLane, unbind) runs in order on lane_. Outcomes and connection changes
 * come back to the main thread through onMain, which lifetime_ drops once the keyboard is gone. A
 * lost stream starts retry_, which reconnects on the lane every retryInterval; connected then
 * binds anew every chord still bound.
 */
#include "platform/linux/wayland/SwayShortcutKeyboard.h"

#include "base/Main.h"
#include "platform/linux/common/X11KeyMap.h"

#include <QJsonObject>
#include <QRegularExpression>

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <map>

namespace lq {

namespace {

// The trailing space separates tag and chord: binding Mod4+2 sends "bindsym Mod4+2 nop lumenquill
// Mod4+2", and onEvent strips the tag to recover "Mod4+2".
const QString kTag = QStringLiteral("nop lumenquill ");

} // namespace

SwayShortcutKeyboard::SwayShortcutKeyboard(KeyboardEvents& keys, Scheduler& scheduler, QString socketPath)
    : CompositorShortcutKeyboard(keys, QStringLiteral("SwayShortcuts")), scheduler_(scheduler),
      fixedSocket_(std::move(socketPath)), ipc_(fixedSocket_),
      events_([this](std::uint32_t type, const QJsonDocument& event) { onEvent(type, event); }, [this] { lost(); })
{
    // Connecting waits up to the request time-out, so it goes to the lane rather than running here
    // on the main thread.
    lane_.post([this] { connect(); });
}

SwayShortcutKeyboard::~SwayShortcutKeyboard()
{
    // Stopping the retry and ending the lifetime first means no reconnect and no main-thread
    // callback follows destruction.
    retry_.cancel();
    lifetime_.end();
    QStringList commands;
    for (const QString& chord : boundNow()) commands << QStringLiteral("unbindsym ") + chord;
    // The commands are captured by value; lane_, destroyed first, finishes this task while ipc_
    // and events_ still exist.
    lane_.post([this, commands] {
        if (!commands.isEmpty() && events_.isOpen()) ipc_.run(commands.join(QStringLiteral("; ")));
        events_.close();
    });
}

std::optional<QString> SwayShortcutKeyboard::chordFor(std::uint16_t keyCode, std::uint64_t flags)
{
    const auto keysym = x11keys::keysymFor(keyCode);
    if (!keysym) return std::nullopt;
    char name[64] = {};
    // A result of zero or less means xkb has no name for the keysym, so there is no chord.
    if (xkb_keysym_get_name(xkb_keysym_t(*keysym), name, sizeof(name)) <= 0) return std::nullopt;
    QString chord;
    // Modifiers always come in the order Mod4, Ctrl, Mod1, Shift; Command plus Shift on the space
    // key gives "Mod4+Shift+space".
    if (flags & EventFlags::maskCommand) chord += QStringLiteral("Mod4+");
    if (flags & EventFlags::maskControl) chord += QStringLiteral("Ctrl+");
    if (flags & EventFlags::maskAlternate) chord += QStringLiteral("Mod1+");
    if (flags & EventFlags::maskShift) chord += QStringLiteral("Shift+");
    return chord + QString::fromLatin1(name);
}

QString SwayShortcutKeyboard::normalizedChord(const QString& chord)
{
    // Example: "Ctrl+Super+A" becomes key "a" and the set {control, mod4}, giving
    // "control+mod4+a". The std::set sorts the modifiers and drops duplicates.
    QStringList parts = chord.toLower().split(QLatin1Char('+'));
    if (parts.isEmpty()) return {};
    const QString key = parts.takeLast();
    static const std::map<QString, QString> kSpellings = {
        {QStringLiteral("super"), QStringLiteral("mod4")}, {QStringLiteral("ctrl"), QStringLiteral("control")},
        {QStringLiteral("alt"), QStringLiteral("mod1")},
    };
    std::set<QString> modifiers;
    for (const QString& part : parts) {
        const auto spelled = kSpellings.find(part);
        modifiers.insert(spelled == kSpellings.end() ? part : spelled->second);
    }
    QString normal;
    for (const QString& modifier : modifiers) normal += modifier + QLatin1Char('+');
    return normal + key;
}

std::set<QString> SwayShortcutKeyboard::boundChords(const QString& configuration)
{
    std::set<QString> chords;
    // Longest first, so "$mod" is not replaced inside a longer name such as "$mod2" before that
    // one is.
    std::vector<std::pair<QString, QString>> variables; // longest name first when expanding
    int modeDepth = 0;
    static const QRegularExpression kSpaces(QStringLiteral("\\s+"));
    for (QString line : configuration.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        // Expansion runs before the split and on set lines too, so a variable may use ones defined
        // earlier.
        for (const auto& [name, value] : variables) line.replace(name, value);
        const QStringList words = line.split(kSpaces, Qt::SkipEmptyParts);
        if (words.first() == QLatin1String("set") && words.size() >= 3 && words[1].startsWith(QLatin1Char('$'))) {
            variables.emplace_back(words[1], words.mid(2).join(QLatin1Char(' ')));
            std::sort(variables.begin(), variables.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
            continue;
        }
        // Bindings of other modes are active only there.
        if (words.first() == QLatin1String("mode") && words.last() == QLatin1String("{")) {
            ++modeDepth;
            continue;
        }
        if (modeDepth > 0) {
            if (words.first() == QLatin1String("}")) --modeDepth;
            continue;
        }
        if (words.first() != QLatin1String("bindsym")) continue;
        // The first word not starting with "--" is the chord: "bindsym --release $mod+q kill" with
        // $mod set to Mod4 yields "mod4+q".
        for (const QString& word : words.mid(1)) {
            if (word.startsWith(QLatin1String("--"))) continue;
            chords.insert(normalizedChord(word));
            break;
        }
    }
    return chords;
}

bool SwayShortcutKeyboard::isConnected() const
{
    return events_.isOpen();
}

std::optional<QString> SwayShortcutKeyboard::nameFor(KeyCombination combination) const
{
    return chordFor(combination.keyCode, combination.flags);
}

void SwayShortcutKeyboard::onMain(std::function<void()> work)
{
    lifetime_.post(std::move(work));
}

void SwayShortcutKeyboard::connect()
{
    if (fixedSocket_.isEmpty()) ipc_.setSocketPath(swayipc::findSocket());
    // findSocket runs again on each connect without a fixed socket, so a restarted sway's new
    // socket is found. An empty path fails without trying.
    const bool open = !ipc_.socketPath().isEmpty()
        && events_.open(ipc_.socketPath(), {QStringLiteral("binding"), QStringLiteral("shutdown")});
    // retry_ and the log belong to the main thread, so the outcome is handed there.
    onMain([this, open] { open ? connected() : lost(); });
}

void SwayShortcutKeyboard::connected()
{
    // Only a reconnection after a loss rebinds; on the first connection, bind calls bind each
    // chord themselves.
    if (!retry_.isActive()) return;
    retry_.cancel();
    log_.info(QStringLiteral("sway answers again; binding the shortcuts anew"));
    for (const QString& chord : boundNow()) bind(chord, {});
}

void SwayShortcutKeyboard::lost()
{
    if (retry_.isActive()) return;
    log_.error(QStringLiteral("sway's IPC socket is gone; global shortcuts wait for sway to answer again"));
    // Each tick queues one connect on the lane; connected cancels the timer.
    retry_ = scheduler_.every(retryInterval, [this] { lane_.post([this] { connect(); }); });
}

std::optional<QString> SwayShortcutKeyboard::bindOnLane(const QString& chord)
{
    // A bind tries one reconnect itself before refusing.
    if (!events_.isOpen()) connect();
    if (!events_.isOpen())
        return QStringLiteral("sway does not answer, so the shortcut %1 cannot be set there; it is tried again later").arg(chord);
    // sway would take a combination of the user's configuration over without a word.
    if (const auto config = ipc_.query(swayipc::getConfig)) {
        const QString text = config->object().value(QStringLiteral("config")).toString();
        if (boundChords(text).contains(normalizedChord(chord)))
            return QStringLiteral("Your sway configuration binds %1 already").arg(chord);
    }
    const auto results = ipc_.run(QStringLiteral("bindsym %1 %2%1").arg(chord, kTag));
    // Success needs at least one result and every result successful; an empty list means sway did
    // not answer.
    if (!results.empty() && std::all_of(results.begin(), results.end(), [](const auto& r) { return r.success; }))
        return std::nullopt;
    return QStringLiteral("sway refused the shortcut %1: %2")
        .arg(chord, results.empty() ? QStringLiteral("no answer") : results.front().error);
}

void SwayShortcutKeyboard::bind(const QString& chord, KeyCombination)
{
    lane_.post([this, chord] {
        if (auto refusal = bindOnLane(chord)) onMain([this, chord, refusal = *refusal] { refused(chord, refusal); });
    });
}

void SwayShortcutKeyboard::unbind(const QString& chord)
{
    lane_.post([this, chord] {
        if (events_.isOpen()) ipc_.run(QStringLiteral("unbindsym ") + chord);
    });
}

void SwayShortcutKeyboard::onEvent(std::uint32_t type, const QJsonDocument& event)
{
    if (type == swayipc::kShutdownEvent) {
        // The stream is closed on the lane, in order with the other calls, before lost starts the
        // retry.
        lane_.post([this] {
            events_.close();
            onMain([this] { lost(); });
        });
        return;
    }
    if (type != swayipc::kBindingEvent) return;
    const QString command = event.object().value(QStringLiteral("binding")).toObject().value(QStringLiteral("command")).toString();
    if (command.startsWith(kTag)) pressed(command.mid(kTag.size()));
}

} // namespace lq
