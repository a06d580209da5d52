#include "platform/linux/wayland/SwayShortcutKeyboard.h"

#include "base/Log.h"
#include "platform/linux/x11/X11KeyMap.h"

#include <QJsonObject>
#include <QRegularExpression>

#include <xkbcommon/xkbcommon.h>

#include <algorithm>

namespace lq {

namespace {

const Logger& swayLog()
{
    static const Logger logger(QStringLiteral("SwayShortcuts"));
    return logger;
}

const QString kTag = QStringLiteral("nop lumenquill ");

} // namespace

// A tap's state, shared with the keyboard: either may go first.
struct SwayTapState {
    EventTap::Callback callback;
    bool enabled = true;
    bool valid = true;
};

class SwayShortcutKeyboard::Tap final : public EventTap {
public:
    explicit Tap(std::shared_ptr<SwayTapState> state) : state_(std::move(state)) {}
    ~Tap() override { state_->valid = false; }
    void enable(bool enabled) override { state_->enabled = enabled; }
    bool isEnabled() const override { return state_->enabled; }
    bool isValid() const override { return state_->valid; }
    void invalidate() override { state_->valid = false; }

private:
    std::shared_ptr<SwayTapState> state_;
};

SwayShortcutKeyboard::SwayShortcutKeyboard(KeyboardEvents& keys, Scheduler& scheduler, QString socketPath)
    : keys_(keys), scheduler_(scheduler), ipc_(std::move(socketPath)), fixedSocket_(!ipc_.socketPath().isEmpty()),
      events_([this](std::uint32_t type, const QJsonDocument& event) { onEvent(type, event); }, [this] { lost(); })
{
    if (!connect()) lost();
}

SwayShortcutKeyboard::~SwayShortcutKeyboard()
{
    retry_.cancel();
    events_.close();
    if (bound_.empty()) return;
    QStringList commands;
    for (const auto& [chord, combination] : bound_) commands << QStringLiteral("unbindsym ") + chord;
    ipc_.run(commands.join(QStringLiteral("; ")));
}

std::optional<QString> SwayShortcutKeyboard::chordFor(std::uint16_t keyCode, std::uint64_t flags)
{
    const auto keysym = x11keys::keysymFor(keyCode);
    if (!keysym) return std::nullopt;
    char name[64] = {};
    if (xkb_keysym_get_name(xkb_keysym_t(*keysym), name, sizeof(name)) <= 0) return std::nullopt;
    QString chord;
    if (flags & EventFlags::maskCommand) chord += QStringLiteral("Mod4+");
    if (flags & EventFlags::maskControl) chord += QStringLiteral("Ctrl+");
    if (flags & EventFlags::maskAlternate) chord += QStringLiteral("Mod1+");
    if (flags & EventFlags::maskShift) chord += QStringLiteral("Shift+");
    return chord + QString::fromLatin1(name);
}

QString SwayShortcutKeyboard::normalizedChord(const QString& chord)
{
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
    std::vector<std::pair<QString, QString>> variables; // longest name first when expanding
    int modeDepth = 0;
    static const QRegularExpression kSpaces(QStringLiteral("\\s+"));
    for (QString line : configuration.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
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

std::vector<QString> SwayShortcutKeyboard::boundNow() const
{
    std::vector<QString> chords;
    for (const auto& [chord, combination] : bound_) chords.push_back(chord);
    return chords;
}

bool SwayShortcutKeyboard::connect()
{
    if (!fixedSocket_) ipc_.setSocketPath(swayipc::findSocket());
    if (ipc_.socketPath().isEmpty()) return false;
    return events_.open(ipc_.socketPath(), {QStringLiteral("binding"), QStringLiteral("shutdown")});
}

void SwayShortcutKeyboard::lost()
{
    if (retry_.isActive()) return;
    swayLog().error(QStringLiteral("sway's IPC socket is gone; global shortcuts wait for sway to answer again"));
    retry_ = scheduler_.every(retryInterval, [this] {
        if (!connect()) return;
        retry_.cancel();
        swayLog().info(QStringLiteral("sway answers again; binding the shortcuts anew"));
        for (const auto& [chord, combination] : bound_)
            if (!bind(chord)) swayLog().error(QStringLiteral("sway refused the shortcut %1 after its restart").arg(chord));
    });
}

bool SwayShortcutKeyboard::bind(const QString& chord)
{
    const auto results = ipc_.run(QStringLiteral("bindsym %1 %2%1").arg(chord, kTag));
    const bool bound = !results.empty() && std::all_of(results.begin(), results.end(), [](const auto& r) { return r.success; });
    if (!bound)
        swayLog().error(QStringLiteral("sway refused the shortcut %1: %2")
                            .arg(chord, results.empty() ? QStringLiteral("no answer") : results.front().error));
    return bound;
}

bool SwayShortcutKeyboard::grabKey(std::uint16_t keyCode, std::uint64_t flags)
{
    const auto chord = chordFor(keyCode, flags);
    if (!chord) return false;
    if (const auto held = bound_.find(*chord); held != bound_.end()) {
        ++held->second.holders;
        return true;
    }
    if (!isConnected() && !connect()) return false;
    // sway would take a combination of the user's configuration over without a word.
    if (const auto config = ipc_.query(swayipc::getConfig)) {
        const QString text = config->object().value(QStringLiteral("config")).toString();
        if (boundChords(text).contains(normalizedChord(*chord))) {
            swayLog().error(QStringLiteral("The sway configuration binds %1 already").arg(*chord));
            return false;
        }
    }
    if (!bind(*chord)) return false;
    bound_[*chord] = Combination{keyCode, flags};
    return true;
}

void SwayShortcutKeyboard::ungrabKey(std::uint16_t keyCode, std::uint64_t flags)
{
    const auto chord = chordFor(keyCode, flags);
    const auto held = chord ? bound_.find(*chord) : bound_.end();
    if (held == bound_.end() || --held->second.holders > 0) return;
    bound_.erase(held);
    if (isConnected()) ipc_.run(QStringLiteral("unbindsym ") + *chord);
}

void SwayShortcutKeyboard::onEvent(std::uint32_t type, const QJsonDocument& event)
{
    if (type == swayipc::kShutdownEvent) {
        events_.close();
        lost();
        return;
    }
    if (type != swayipc::kBindingEvent) return;
    const QString command = event.object().value(QStringLiteral("binding")).toObject().value(QStringLiteral("command")).toString();
    if (!command.startsWith(kTag)) return;
    const auto found = bound_.find(command.mid(kTag.size()));
    if (found == bound_.end()) return;
    const Combination combination = found->second;
    // sway runs a binding once per press and keeps the keys: the tap sees the press and release.
    std::erase_if(taps_, [](const std::shared_ptr<SwayTapState>& tap) { return !tap->valid; });
    const auto taps = taps_;
    for (EventType kind : {EventType::keyDown, EventType::keyUp}) {
        for (const auto& tap : taps)
            if (tap->valid && tap->enabled) tap->callback(kind, KeyEvent{kind, combination.keyCode, combination.flags});
    }
}

std::unique_ptr<EventTap> SwayShortcutKeyboard::createTap(EventTapLocation, EventTapOptions, EventMask mask,
                                                          EventTap::Callback callback)
{
    if (!(mask & eventMaskBit(EventType::keyDown))) return nullptr;
    auto state = std::make_shared<SwayTapState>();
    state->callback = std::move(callback);
    taps_.push_back(state);
    return std::make_unique<Tap>(state);
}

std::optional<EventSource> SwayShortcutKeyboard::createEventSource(EventSourceState state)
{
    return keys_.createEventSource(state);
}

std::optional<KeyEvent> SwayShortcutKeyboard::createKeyboardEvent(const std::optional<EventSource>& source,
                                                                  std::uint16_t keyCode, bool keyDown)
{
    return keys_.createKeyboardEvent(source, keyCode, keyDown);
}

std::optional<ScrollWheelEvent> SwayShortcutKeyboard::createScrollWheelEvent(const std::optional<EventSource>& source,
                                                                             std::int32_t wheelCount, std::int32_t deltaLines)
{
    return keys_.createScrollWheelEvent(source, wheelCount, deltaLines);
}

void SwayShortcutKeyboard::post(const KeyEvent& event, EventTapLocation location)
{
    keys_.post(event, location);
}

void SwayShortcutKeyboard::post(const ScrollWheelEvent& event, EventTapLocation location)
{
    keys_.post(event, location);
}

Availability SwayShortcutKeyboard::availability() const
{
    return keys_.availability();
}

bool SwayShortcutKeyboard::preflightListenEventAccess()
{
    return keys_.preflightListenEventAccess();
}

bool SwayShortcutKeyboard::requestListenEventAccess()
{
    return keys_.requestListenEventAccess();
}

bool SwayShortcutKeyboard::isSecureEventInputEnabled() const
{
    return keys_.isSecureEventInputEnabled();
}

std::uint64_t SwayShortcutKeyboard::editingModifier() const
{
    return keys_.editingModifier();
}

} // namespace lq
