#include "platform/linux/wayland/SwayTree.h"

#include "platform/linux/wayland/SwayIpc.h"

#include "base/BlockingPool.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <functional>


namespace lq::swaytree {
namespace {

void collect(const QJsonObject& node, const QString& output, const QRect& outputRect, bool visible,
             std::vector<WaylandWindow>& windows)
{
    QString currentOutput = output;
    QRect currentOutputRect = outputRect;
    const QString type = node.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("output")) {
        currentOutput = node.value(QStringLiteral("name")).toString();
        currentOutputRect = swayipc::rectOf(node.value(QStringLiteral("rect")));
    }
    // The scratchpad lives on the hidden output "__i3"; its windows are not on screen.
    if (type == QLatin1String("output") && currentOutput.startsWith(QLatin1String("__"))) visible = false;
    const bool isView = node.contains(QStringLiteral("pid")) && (type == QLatin1String("con") || type == QLatin1String("floating_con"))
        && node.value(QStringLiteral("nodes")).toArray().isEmpty();
    if (isView) {
        WaylandWindow window;
        window.number = std::uint32_t(node.value(QStringLiteral("id")).toInteger());
        window.title = node.value(QStringLiteral("name")).toString();
        window.appId = node.value(QStringLiteral("app_id")).toString();
        if (window.appId.isEmpty())
            window.appId = node.value(QStringLiteral("window_properties")).toObject().value(QStringLiteral("class")).toString();
        window.activated = node.value(QStringLiteral("focused")).toBool();
        window.minimized = !visible || !node.value(QStringLiteral("visible")).toBool(true);
        window.processIdentifier = std::int32_t(node.value(QStringLiteral("pid")).toInt());
        window.bounds = swayipc::rectOf(node.value(QStringLiteral("rect")));
        window.outputName = currentOutput;
        if (!currentOutput.isEmpty()) window.outputBounds = currentOutputRect;
        windows.push_back(std::move(window));
    }
    for (const char* children : {"nodes", "floating_nodes"})
        for (const QJsonValue& child : node.value(QLatin1String(children)).toArray())
            collect(child.toObject(), currentOutput, currentOutputRect, visible, windows);
}

} // namespace

std::vector<WaylandWindow> windowsOf(const QJsonObject& tree)
{
    std::vector<WaylandWindow> windows;
    collect(tree, QString(), QRect(), true, windows);
    return windows;
}

std::optional<QJsonObject> getTree(const QString& socketPath)
{
    const SwayIpc ipc(socketPath.isEmpty() ? swayipc::findSocket() : socketPath);
    const auto tree = ipc.query(swayipc::getTree);
    if (!tree || !tree->isObject()) return std::nullopt;
    return tree->object();
}

} // namespace lq::swaytree

namespace lq {

// Shared with the background reads, which may finish after the cache is gone.
struct SwayTreeCache::State {
    std::mutex mutex;
    std::condition_variable settled;
    std::optional<QJsonObject> tree;
    Instant readAt;
    /// Bumped by each change sway announces; a tree read before a change is not kept as current.
    std::uint64_t generation = 0;
    std::uint64_t treeGeneration = 0;
    bool refreshing = false;
    bool subscribed = false;
    std::uint64_t requests = 0;
    /// The cache's clock, gone with the cache.
    const Clock* clock = nullptr;

    /// Asks sway on `socket` for its tree and keeps it, unless sway announced a change while it
    /// was read or the cache is gone. `settle`, given, is told under the lock whether the tree is
    /// current, so that no change slips between that answer and what it decides.
    std::optional<QJsonObject> readAndKeep(const QString& socket, const std::function<void(bool current)>& settle = {})
    {
        std::uint64_t asked = 0;
        {
            std::lock_guard lock(mutex);
            asked = generation;
            ++requests;
        }
        auto read = swaytree::getTree(socket);
        std::lock_guard lock(mutex);
        const bool current = asked == generation;
        if (read && current && clock) {
            tree = read;
            readAt = clock->now();
            treeGeneration = asked;
        }
        if (settle) settle(current);
        return read;
    }
};

SwayTreeCache::SwayTreeCache(const Clock& clock, QString socketPath)
    : clock_(clock), socketPath_(std::move(socketPath)), state_(std::make_shared<State>())
{
    state_->clock = &clock_;
}

SwayTreeCache::~SwayTreeCache()
{
    if (events_) events_->close();
    std::lock_guard lock(state_->mutex);
    state_->clock = nullptr;
}

std::uint64_t SwayTreeCache::requests() const
{
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

void SwayTreeCache::ensureSubscribed()
{
    std::lock_guard subscribing(subscribing_);
    if (events_ && events_->isOpen()) return;
    {
        std::lock_guard lock(state_->mutex);
        state_->subscribed = false;
        ++state_->generation;
    }
    if (!events_) {
        // Events are acted on where they arrive: a main thread busy with the press would hand a
        // change over only after the placement that needed it.
        events_ = std::make_unique<SwayEventStream>(nullptr, nullptr);
        events_->setOnArrival([this](std::uint32_t) { changed(); });
    }
    const QString socket = socketPath_.isEmpty() ? swayipc::findSocket() : socketPath_;
    const bool open = events_->open(socket, {QStringLiteral("window"), QStringLiteral("workspace"),
                                             QStringLiteral("output"), QStringLiteral("binding")});
    std::lock_guard lock(state_->mutex);
    state_->subscribed = open;
}

void SwayTreeCache::changed()
{
    {
        std::lock_guard lock(state_->mutex);
        ++state_->generation;
        if (state_->refreshing) return; // the read in flight is followed by another once it ends
        state_->refreshing = true;
    }
    BlockingPool::shared().post([state = std::weak_ptr<State>(state_), socket = socketPath_] {
        // Read until a read finds no newer change, or the cache is gone.
        for (bool settled = false; !settled;) {
            const auto alive = state.lock();
            if (!alive) return;
            alive->readAndKeep(socket, [&](bool current) {
                if (!current && alive->clock) return;
                alive->refreshing = false;
                alive->settled.notify_all();
                settled = true;
            });
        }
    });
}

std::optional<QJsonObject> SwayTreeCache::tree()
{
    ensureSubscribed();
    {
        std::unique_lock lock(state_->mutex);
        // A change announced a moment ago is being read: its tree is worth the wait.
        if (state_->refreshing) {
            state_->settled.wait_for(lock, std::chrono::milliseconds(SwayIpc::kTimeoutMs),
                                     [&] { return !state_->refreshing; });
        }
        if (state_->subscribed && state_->tree && state_->treeGeneration == state_->generation
            && clock_.now() - state_->readAt < kLifetime)
            return state_->tree;
    }
    return state_->readAndKeep(socketPath_);
}

} // namespace lq
