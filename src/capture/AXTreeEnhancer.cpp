#include "capture/AXTreeEnhancer.h"

#include "base/BlockingPool.h"
#include "platform/AccessibilityNames.h"

#include <map>
#include <mutex>

namespace lq {

namespace {

constexpr const char16_t* kChromiumPrefixes[] = {
    u"com.google.Chrome",           u"com.brave.Browser",        u"com.microsoft.edgemac",
    u"company.thebrowser.Browser",  u"com.vivaldi.Vivaldi",      u"org.chromium.Chromium",
    u"com.operasoftware.Opera",
};
constexpr const char16_t* kElectronPrefixes[] = {
    u"com.microsoft.VSCode", u"com.tinyspeck.slackmacgap", u"com.hnc.Discord", u"notion.id",
    u"md.obsidian",          u"com.figma.Desktop",         u"com.linear",      u"com.postmanlabs.mac",
};

// The application identifiers the same browsers and applications have on Linux (desktop-entry ids,
// Flatpak ids, or the executable's name when no entry is known). Each matches itself and any
// identifier that continues it after "-" or "." (google-chrome-beta, code-insiders).
constexpr const char16_t* kChromiumLinuxIds[] = {
    u"chromium", u"chromium-browser", u"google-chrome", u"chrome", u"brave-browser", u"brave",
    u"microsoft-edge", u"vivaldi", u"vivaldi-stable", u"opera", u"org.chromium.Chromium",
    u"com.google.Chrome", u"com.brave.Browser", u"com.microsoft.Edge", u"com.vivaldi.Vivaldi",
};
constexpr const char16_t* kElectronLinuxIds[] = {
    u"code", u"code-oss", u"visual-studio-code", u"com.visualstudio.code", u"slack", u"com.slack.Slack",
    u"discord", u"com.discordapp.Discord", u"obsidian", u"md.obsidian.Obsidian", u"notion-app",
    u"figma-linux", u"io.github.Figma_Linux", u"postman", u"com.getpostman.Postman", u"linear", u"electron",
};

bool matchesLinuxId(const QString& identifier, const char16_t* id)
{
    const QStringView name(id);
    if (!identifier.startsWith(name, Qt::CaseSensitive)) return false;
    if (identifier.size() == name.size()) return true;
    const QChar next = identifier.at(name.size());
    return next == u'-' || next == u'.';
}

// Overlapping enhancements of one process wait for the first one polling in steps this long.
constexpr Duration kPendingPollStep = Duration(0.01);

} // namespace

struct AXTreeEnhancer::State {
    State(Accessibility& a, const Workspace& w, Scheduler& s) : accessibility(a), workspace(w), scheduler(s) {}

    Accessibility& accessibility;
    const Workspace& workspace;
    Scheduler& scheduler;

    /// A switch-on or switch-off of one process under way; callers that meet it wait for it.
    struct Pending {
        bool done = false;
        /// A switch-off: once it is done, a waiting enhancement starts afresh.
        bool switchingOff = false;
        std::optional<EnhancementToken> result;
    };
    struct Revert {
        TimerHandle timer;
        std::uint64_t generation = 0;
    };

    std::mutex lock;
    std::map<std::int32_t, std::vector<EnhancedAttribute>> tokens;
    std::map<std::int32_t, Revert> revertWorkItems;
    std::map<std::int32_t, std::shared_ptr<Pending>> pending;
    std::uint64_t nextGeneration = 1;

    // Caller holds `lock`.
    void scheduleRevertLocked(std::int32_t pid, const std::shared_ptr<State>& self)
    {
        Revert& revert = revertWorkItems[pid];
        revert.timer.cancel();
        revert.generation = nextGeneration++;
        const std::uint64_t generation = revert.generation;
        std::weak_ptr<State> weak = self;
        // The timer fires on the main thread; the attribute writes go to a worker.
        revert.timer = scheduler.after(revertDelay, [weak, pid, generation] {
            BlockingPool::shared().post([weak, pid, generation] {
                if (auto state = weak.lock()) state->revertIfCurrent(pid, generation);
            });
        });
    }

    /// Waits for another call's switch; its result when it was a switch-on, none when it was a
    /// switch-off (the caller then starts afresh).
    std::optional<std::optional<EnhancementToken>> awaitPending(std::int32_t pid, const std::shared_ptr<Pending>& theirs,
                                                                const std::shared_ptr<State>& self);
    void revertIfCurrent(std::int32_t pid, std::optional<std::uint64_t> generation);
    void revert(std::int32_t pid, const std::optional<std::vector<EnhancedAttribute>>& attributes);
};

AXTreeEnhancer::AXTreeEnhancer(Accessibility& accessibility, const Workspace& workspace, Scheduler& scheduler)
    : state_(std::make_shared<State>(accessibility, workspace, scheduler))
{
}

AXTreeEnhancer::~AXTreeEnhancer()
{
    std::lock_guard lock(state_->lock);
    for (auto& [pid, revert] : state_->revertWorkItems) revert.timer.cancel();
}

AXTreeEnhancer::AppKind AXTreeEnhancer::appKind(const std::optional<QString>& bundleIdentifier)
{
    if (!bundleIdentifier || bundleIdentifier->isEmpty()) return AppKind::other;
    for (const char16_t* prefix : kChromiumPrefixes) {
        if (bundleIdentifier->startsWith(QStringView(prefix), Qt::CaseSensitive)) return AppKind::chromium;
    }
    for (const char16_t* prefix : kElectronPrefixes) {
        if (bundleIdentifier->startsWith(QStringView(prefix), Qt::CaseSensitive)) return AppKind::electron;
    }
    for (const char16_t* id : kChromiumLinuxIds) {
        if (matchesLinuxId(*bundleIdentifier, id)) return AppKind::chromium;
    }
    for (const char16_t* id : kElectronLinuxIds) {
        if (matchesLinuxId(*bundleIdentifier, id)) return AppKind::electron;
    }
    return AppKind::other;
}

QStringList AXTreeEnhancer::attributesFor(AppKind kind)
{
    switch (kind) {
    case AppKind::chromium:
        return {AXAttribute::enhancedUserInterface};
    case AppKind::electron:
        return {AXAttribute::manualAccessibility, AXAttribute::enhancedUserInterface};
    case AppKind::other:
        break;
    }
    return {};
}

void AXTreeEnhancer::enhanceAhead(std::int32_t pid, std::optional<QString> bundleIdentifier)
{
    if (appKind(bundleIdentifier) == AppKind::other) return;
    BlockingPool::shared().post([weak = std::weak_ptr<State>(state_), pid, bundleIdentifier] {
        if (auto state = weak.lock()) enhance(state, pid, bundleIdentifier);
    });
}

std::optional<AXTreeEnhancer::EnhancementToken> AXTreeEnhancer::enhance(std::int32_t pid,
                                                                        std::optional<QString> bundleIdentifier)
{
    return enhance(state_, pid, std::move(bundleIdentifier));
}

std::optional<AXTreeEnhancer::EnhancementToken> AXTreeEnhancer::enhance(const std::shared_ptr<State>& state_,
                                                                        std::int32_t pid,
                                                                        std::optional<QString> bundleIdentifier)
{
    State& s = *state_;
    if (!bundleIdentifier) {
        if (auto app = s.workspace.runningApplication(pid)) bundleIdentifier = app->bundleIdentifier;
    }
    const AppKind kind = appKind(bundleIdentifier);
    if (kind == AppKind::other) return std::nullopt;

    std::shared_ptr<State::Pending> mine;
    while (!mine) {
        std::shared_ptr<State::Pending> theirs;
        {
            std::lock_guard lock(s.lock);
            if (auto it = s.tokens.find(pid); it != s.tokens.end()) {
                s.scheduleRevertLocked(pid, state_);
                return EnhancementToken{pid, it->second};
            }
            // Another call is switching this process on or off right now: on, its prior states are
            // the true ones (ours would read its writes as "already on" and never switch them off);
            // off, its writes must be over before ours begin.
            if (auto it = s.pending.find(pid); it != s.pending.end()) theirs = it->second;
            else s.pending[pid] = mine = std::make_shared<State::Pending>();
        }
        if (!theirs) break;
        if (auto shared = s.awaitPending(pid, theirs, state_)) return *shared;
    }

    const AXElement application = s.accessibility.applicationElement(pid);
    std::vector<EnhancedAttribute> attributes;
    bool newlyOn = false;
    for (const QString& name : attributesFor(kind)) {
        const bool prior = s.accessibility.attribute(application, name).boolean().value_or(false);
        if (s.accessibility.setAttribute(application, name, AXValue::boolean(true)) != AXError::success) continue;
        attributes.push_back({name, prior});
        newlyOn = newlyOn || !prior;
    }

    // The tree needs a moment to build itself after being switched on. The token is kept only
    // after it: until then a second caller waits for this one rather than reading a bare tree.
    if (newlyOn) s.scheduler.blockUntil(s.scheduler.now() + settleTime);
    std::optional<EnhancementToken> result;
    if (!attributes.empty()) result = EnhancementToken{pid, attributes};
    {
        std::lock_guard lock(s.lock);
        if (result) {
            s.tokens[pid] = attributes;
            s.scheduleRevertLocked(pid, state_);
        }
        mine->done = true;
        mine->result = result;
        s.pending.erase(pid);
    }
    return result;
}

std::optional<std::optional<AXTreeEnhancer::EnhancementToken>>
AXTreeEnhancer::State::awaitPending(std::int32_t pid, const std::shared_ptr<Pending>& theirs,
                                    const std::shared_ptr<State>& self)
{
    for (;;) {
        {
            std::lock_guard guard(lock);
            if (theirs->done) {
                if (theirs->switchingOff) return std::nullopt;
                if (theirs->result && tokens.contains(pid)) scheduleRevertLocked(pid, self);
                return theirs->result;
            }
        }
        scheduler.blockUntil(scheduler.now() + kPendingPollStep);
    }
}

void AXTreeEnhancer::revert(std::int32_t pid, const std::optional<std::vector<EnhancedAttribute>>& attributes)
{
    state_->revert(pid, attributes);
}

bool AXTreeEnhancer::isEnhanced(std::int32_t pid) const
{
    std::lock_guard lock(state_->lock);
    return state_->tokens.contains(pid);
}

void AXTreeEnhancer::State::revertIfCurrent(std::int32_t pid, std::optional<std::uint64_t> generation)
{
    std::optional<std::vector<EnhancedAttribute>> attributes;
    {
        std::lock_guard guard(lock);
        // An enhance between the timer firing and this worker running re-armed the switch-off.
        if (generation) {
            auto it = revertWorkItems.find(pid);
            if (it == revertWorkItems.end() || it->second.generation != *generation) return;
        }
        if (auto it = tokens.find(pid); it != tokens.end()) attributes = it->second;
    }
    revert(pid, attributes);
}

void AXTreeEnhancer::State::revert(std::int32_t pid, const std::optional<std::vector<EnhancedAttribute>>& attributes)
{
    if (!attributes) return;
    // An enhancement arriving while the attributes go off waits for this switch-off to end, so it
    // never keeps a token over attributes that are off.
    const auto switching = std::make_shared<Pending>();
    switching->switchingOff = true;
    {
        std::lock_guard guard(lock);
        if (auto it = revertWorkItems.find(pid); it != revertWorkItems.end()) {
            it->second.timer.cancel();
            revertWorkItems.erase(it);
        }
        if (tokens.erase(pid) == 0) return;
        pending[pid] = switching;
    }
    const AXElement application = accessibility.applicationElement(pid);
    for (const auto& attribute : *attributes) {
        if (!attribute.priorWasTrue) accessibility.setAttribute(application, attribute.name, AXValue::boolean(false));
    }
    std::lock_guard guard(lock);
    switching->done = true;
    if (auto it = pending.find(pid); it != pending.end() && it->second == switching) pending.erase(it);
}

} // namespace lq
