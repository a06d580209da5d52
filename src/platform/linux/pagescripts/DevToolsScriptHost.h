#pragma once
// Page scripts in Chromium-family browsers over the DevTools protocol. The scripts callers send
// are the "tell application id …" shapes AppleScriptShape knows; this host answers the
// Chromium-family ones (tab URL and title, front window name, "execute … javascript") and
// refuses the rest as the browser itself would.
//
// A browser is only ever scripted when its user started it with a debugging port: the port is
// the one the browser announces in its profile's DevToolsActivePort file, it must be a loopback
// listening socket held by that very browser process (a stale file whose port some other program
// reuses is never written to), and the connection goes to 127.0.0.1 only. Without such a port
// scripting is reported off (error 12), which the capture treats as the browser's JavaScript
// setting being off. There is no per-browser consent on Linux: a running browser is granted.
//
// Every run costs at most its time-out or its caller's limit, whichever is shorter, counted on the
// Scheduler; a page script still running then is terminated by the browser. runAppleScript blocks its
// calling thread (the AppleScript lane) and runs a local event loop there for the socket.

#include "base/Scheduler.h"
#include "platform/ScriptHost.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace lq {

class Workspace;
class WindowList;

class DevToolsScriptHost final : public ScriptHost {
public:
    /// One running process of the browser a script names.
    struct BrowserProcess {
        std::int32_t pid = 0;
        QString profileDirectory; ///< where the browser writes DevToolsActivePort
        QString windowTitle;      ///< title of its front window; empty without one (headless)
    };
    /// The processes running the application with this identifier, the front one first.
    using ProcessFinder = std::function<std::vector<BrowserProcess>(const QString& identifier)>;

    /// The debugging endpoint a profile announces.
    struct Endpoint {
        quint16 port = 0;
        QString browserPath; ///< "/devtools/browser/<id>"
        friend bool operator==(const Endpoint&, const Endpoint&) = default;
    };

    /// Apple Events wait two minutes for an answer by default; a browser here gets as long.
    static constexpr Duration kDefaultTimeout{120};
    /// The largest message taken from the browser: the longest page text a capture keeps
    /// (500,000 characters), each as its longest JSON escape (6 bytes), plus room for the reply's
    /// framing. A larger one ends the conversation as a lost connection before it is buffered.
    static constexpr qint64 kMaxMessageBytes = 500'000 * 6 + 64 * 1024;

    DevToolsScriptHost(Scheduler& scheduler, ProcessFinder finder, Duration timeout = kDefaultTimeout);

    AppleScriptOutcome runAppleScript(const QString& source) override;
    /// Ends at `limit` (or the host's own time-out, when shorter): the page's script is stopped by
    /// the browser at the time left (Runtime.evaluate's timeout) and the socket is abandoned then.
    AppleScriptOutcome runAppleScript(const QString& source, Duration limit) override;
    std::int32_t determinePermissionToAutomate(const QString& bundleIdentifier, bool askUserIfNeeded) override;
    QString scriptingName() const override;
    std::optional<QString> scriptingInstructions(const QString& browserName) const override;

    /// Name and default profile directory (under the user's configuration directory) of a
    /// Chromium-family browser, by its .desktop id or its bundle identifier; none for others.
    struct Family {
        QString name;
        QString configSubdirectory;
    };
    static std::optional<Family> chromiumFamily(const QString& identifier);

    /// The endpoint `profileDirectory`/DevToolsActivePort announces; none when the file is
    /// missing or malformed.
    static std::optional<Endpoint> announcedEndpoint(const QString& profileDirectory);
    /// Whether process `pid` holds a TCP socket listening on `port` on the loopback interface
    /// (or on every interface), as /proc reports it.
    static bool holdsListeningSocket(std::int32_t pid, quint16 port);

    /// Finds the browsers among the workspace's running applications: profile from the process's
    /// --user-data-dir, else the family's default; front window title from the window list.
    static ProcessFinder workspaceFinder(const Workspace& workspace, const WindowList& windows);

private:
    Scheduler& scheduler_;
    ProcessFinder finder_;
    Duration timeout_;
};

} // namespace lq
