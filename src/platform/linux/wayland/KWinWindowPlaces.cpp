/*
 * Loads a generated JavaScript into KWin over org.kde.kwin.Scripting and receives its reports on
 * the session bus. The constructor exports this object, writes the script to a temporary file, and
 * then chains unloadScript, loadScript and run, each answer starting the next call. The script
 * calls report with a JSON array whenever a window is added, removed, activated, moved, resized or
 * retitled. report parses it and swaps the whole list under mutex_, so readers see either a
 * complete report or the previous one. The destructor unloads the script with a short blocking
 * call, unregisters the object and deletes the file.
 */
#include "platform/linux/wayland/KWinWindowPlaces.h"

#include "base/ComponentLog.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>

namespace lq {
namespace {

const QString kKWin = QStringLiteral("org.kde.KWin");
const QString kScripting = QStringLiteral("org.kde.kwin.Scripting");
const QString kPluginName = QStringLiteral("lumenquill-window-places");
const QString kObjectPath = QStringLiteral("/org/lumenquill/KWinWindowPlaces");
// This timeout applies to each asynchronous scripting call and to the run calls.
constexpr int kScriptCallTimeoutMs = 3000;

QDBusMessage scriptingCall(const QString& method, const QVariantList& arguments)
{
    // Every scripting call goes to the /Scripting object of the org.kde.KWin service.
    QDBusMessage call = QDBusMessage::createMethodCall(kKWin, QStringLiteral("/Scripting"), kScripting, method);
    call.setArguments(arguments);
    return call;
}

/// Runs `then` with the reply once `call` is answered (or has failed), on `context`'s thread.
void whenAnswered(QDBusConnection& bus, const QDBusMessage& call, QObject* context, std::function<void(const QDBusMessage&)> then)
{
    // The watcher is parented to context, so if context is destroyed first the callback never
    // runs.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kScriptCallTimeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, then = std::move(then)] {
        watcher->deleteLater();
        // The reply may be an error message, so each callback checks its type itself.
        then(watcher->reply());
    });
}

QRect rectOf(const QJsonValue& value)
{
    // The script writes a rectangle as [x, y, width, height] or as null. Anything else gives an
    // empty QRect, which parseReport treats as unmeasured.
    const QJsonArray r = value.toArray();
    if (r.size() != 4) return {};
    // toAlignedRect rounds outward. For example, x 10.5 with width 100 spans 10.5 to 110.5 and
    // becomes x 10 with width 101.
    return QRectF(r[0].toDouble(), r[1].toDouble(), r[2].toDouble(), r[3].toDouble()).toAlignedRect();
}

} // namespace

QString KWinWindowPlaces::script(const QString& service, const QString& path)
{
    // KWin 5 names windows "clients"; KWin 6 "windows". KWin's scripts have no timers, so a window
    // going away is left out by hand: it is still listed while its removal is announced.
    static const char* const body = R"JS(
(function () {
    var service = %1, path = %2;
    function list() { return workspace.windowList ? workspace.windowList() : workspace.clientList(); }
    function rect(g) { return g ? [g.x, g.y, g.width, g.height] : null; }
    function report(gone) {
        var out = [];
        var windows = list();
        for (var i = 0; i < windows.length; ++i) {
            var w = windows[i];
            if (w === gone || !w.frameGeometry) continue;
            out.push({pid: w.pid, caption: w.caption, frame: rect(w.frameGeometry),
                      surface: rect(w.bufferGeometry || w.frameGeometry), active: w.active});
        }
        callDBus(service, path, "org.lumenquill.KWinWindowPlaces", "report", JSON.stringify(out));
    }
    function watch(w) {
        if (w.frameGeometryChanged) w.frameGeometryChanged.connect(function () { report(); });
        if (w.bufferGeometryChanged) w.bufferGeometryChanged.connect(function () { report(); });
        if (w.captionChanged) w.captionChanged.connect(function () { report(); });
    }
    var windows = list();
    for (var i = 0; i < windows.length; ++i) watch(windows[i]);
    var added = workspace.windowAdded || workspace.clientAdded;
    var removed = workspace.windowRemoved || workspace.clientRemoved;
    var activated = workspace.windowActivated || workspace.clientActivated;
    added.connect(function (w) { watch(w); report(); });
    removed.connect(function (w) { report(w); });
    activated.connect(function () { report(); });
    report();
})();
)JS";
    // The text is JSON-encoded as a one-element array and the brackets are cut off, leaving a
    // quoted and escaped JavaScript string. For example, :1.42 becomes [":1.42"] and then ":1.42"
    // with its quotes.
    const auto quoted = [](const QString& text) {
        return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    };
    return QString::fromUtf8(body).arg(quoted(service), quoted(path));
}

std::optional<std::vector<KWinWindowPlaces::Window>> KWinWindowPlaces::parseReport(const QString& json)
{
    // Unparsable text, or any JSON that is not an array, gives none, so report keeps the last
    // list.
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    if (!document.isArray()) return std::nullopt;
    std::vector<Window> windows;
    for (const QJsonValue& entry : document.array()) {
        const QJsonObject w = entry.toObject();
        // Missing fields read as 0, empty or false; a pid of 0 is then dropped below.
        Window window{std::int32_t(w.value(QStringLiteral("pid")).toInteger()), w.value(QStringLiteral("caption")).toString(),
                      rectOf(w.value(QStringLiteral("frame"))), rectOf(w.value(QStringLiteral("surface"))),
                      w.value(QStringLiteral("active")).toBool()};
        // Entries without a process or with an empty frame are skipped one by one; they do not
        // fail the whole report.
        if (window.processIdentifier <= 0 || window.frame.isEmpty()) continue;
        // A window whose surface KWin does not measure is taken as all surface.
        if (window.surface.isEmpty()) window.surface = window.frame;
        windows.push_back(std::move(window));
    }
    // An empty array gives an empty list rather than none, so a report with no windows still
    // counts.
    return windows;
}

KWinWindowPlaces::KWinWindowPlaces(QDBusConnection bus) : bus_(std::move(bus))
{
    // Each early return records a reason. availability reports that reason, and the destructor
    // then skips unregistering and removing the file.
    if (!bus_.isConnected()) {
        unavailableReason_ = QStringLiteral("There is no session bus to reach KWin on.");
        return;
    }
    // ExportScriptableSlots exposes only the Q_SCRIPTABLE slot report, which is the script's
    // callback.
    if (!bus_.registerObject(kObjectPath, this, QDBusConnection::ExportScriptableSlots)) {
        unavailableReason_ = QStringLiteral("Another object of ours already listens for KWin's window places.");
        return;
    }
    // KWin reads the script from a file; one of our own, which no other user may replace.
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/lumenquill-kwin-XXXXXX.js"));
    // The file has to outlive the QTemporaryFile, because KWin reads it later by path; the
    // destructor removes it.
    file.setAutoRemove(false);
    // baseService() is our unique bus name, which the script calls back on.
    if (!file.open() || file.write(script(bus_.baseService(), kObjectPath).toUtf8()) < 0) {
        unavailableReason_ = QStringLiteral("The script telling KWin's window places could not be written.");
        return;
    }
    // KWin may run as another user (a session started for tests): it only reads the file.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    scriptPath_ = file.fileName();
    file.close();
    // A script left by an earlier run that ended without unloading it is replaced. Nothing here
    // waits for KWin on the main thread.
    whenAnswered(bus_, scriptingCall(QStringLiteral("unloadScript"), {kPluginName}), this, [this](const QDBusMessage&) {
        whenAnswered(bus_, scriptingCall(QStringLiteral("loadScript"), {scriptPath_, kPluginName}), this,
                     [this](const QDBusMessage& loaded) {
                         // loadScript answers with the script's number. A missing argument gives
                         // -1, which is treated like a refusal.
                         const int id = loaded.arguments().value(0, -1).toInt();
                         if (loaded.type() != QDBusMessage::ReplyMessage || id < 0) {
                             componentLog<"Desktop">().notice(QStringLiteral("KWin did not load the script telling window places (%1): "
                                                       "native windows' frames are inferred.")
                                            .arg(loaded.errorMessage()));
                             return;
                         }
                         // loaded_ is set once KWin accepts the script, even before run is
                         // answered, so the destructor unloads it.
                         loaded_ = true;
                         // KWin 5 names a loaded script's object by its number; KWin 6 under /Scripting.
                         for (const QString& path : {QStringLiteral("/Scripting/Script%1").arg(id), QStringLiteral("/%1").arg(id)})
                             bus_.asyncCall(QDBusMessage::createMethodCall(kKWin, path, QStringLiteral("org.kde.kwin.Script"),
                                                                           QStringLiteral("run")),
                                            kScriptCallTimeoutMs);
                     });
    });
}

KWinWindowPlaces::~KWinWindowPlaces()
{
    // loaded_ is set only in the load callback, so no unload is sent before KWin has taken the
    // script. The call waits at most 500 ms.
    if (loaded_) bus_.call(scriptingCall(QStringLiteral("unloadScript"), {kPluginName}), QDBus::Block, 500);
    if (!unavailableReason_.isEmpty()) return;
    bus_.unregisterObject(kObjectPath);
    if (!scriptPath_.isEmpty()) QFile::remove(scriptPath_);
}

Availability KWinWindowPlaces::availability() const
{
    // unavailableReason_ is written only in the constructor, so it is read without the lock.
    if (!unavailableReason_.isEmpty()) return Availability::missing(unavailableReason_);
    std::lock_guard lock(mutex_);
    // The object becomes available only after the first parsed report, even an empty one.
    if (!reported_) return Availability::missing(QStringLiteral("KWin has not told the window places yet."));
    return Availability::here();
}

void KWinWindowPlaces::report(const QString& json)
{
    // Parsing happens outside the lock so readers wait only for the swap. An unparsable report is
    // dropped and the previous list stays.
    auto windows = parseReport(json);
    if (!windows) return;
    std::lock_guard lock(mutex_);
    windows_ = std::move(*windows);
    reported_ = true;
}

std::vector<KWinWindowPlaces::Window> KWinWindowPlaces::windows() const
{
    std::lock_guard lock(mutex_);
    return windows_;
}

std::optional<KWinWindowPlaces::Window> KWinWindowPlaces::windowOf(std::int32_t processIdentifier, const QString& caption) const
{
    std::lock_guard lock(mutex_);
    const Window* chosen = nullptr;
    // Example for pid 7 with windows "A" (inactive) and "B" (active): caption "A" returns A at
    // once, while caption "C" returns B as the active one. When none is active the first listed is
    // kept, and an empty caption skips exact matching.
    for (const Window& window : windows_) {
        if (window.processIdentifier != processIdentifier) continue;
        if (!caption.isEmpty() && window.caption == caption) return window;
        if (!chosen || (window.active && !chosen->active)) chosen = &window;
    }
    return chosen ? std::optional(*chosen) : std::nullopt;
}

} // namespace lq
