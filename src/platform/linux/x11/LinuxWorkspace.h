#pragma once
// The workspace of an X11 desktop.
//
// - Applications are the processes owning the window manager's managed windows (_NET_CLIENT_LIST,
//   _NET_WM_PID), in the manager's order; the frontmost owns _NET_ACTIVE_WINDOW.
// - In place of a bundle identifier an application has the id of its .desktop file: the one it
//   was launched from (GIO_LAUNCHED_DESKTOP_FILE), else the one whose Exec/TryExec names its
//   executable, else the one named like the executable; without any, the executable's name.
// - A watcher thread follows _NET_ACTIVE_WINDOW and _NET_CLIENT_LIST and reports activations and
//   launches on the main thread.
// - A terminal emulator is told by its desktop entry's TerminalEmulator category or its WM_CLASS.
// - This application's becoming active is Qt's application state turning active (a window of
//   ours took the focus); it needs a Qt GUI application.
// - Wake and unlock are the session's D-Bus signals (LinuxSessionSignals: logind's
//   PrepareForSleep, the screensaver's ActiveChanged, logind's session Unlock), followed from the
//   first observer of either on (the main thread). The screens' waking is the X server's screen
//   saver or DPMS power level turning back on (X11ScreenPower), followed from the first observer on.
// Queries are callable from any thread.

#include "base/Lifetime.h"
#include "base/Notifier.h"
#include "platform/Workspace.h"
#include "platform/linux/common/DesktopEntryIndex.h"
#include "platform/linux/common/LinuxSessionSignals.h"
#include "platform/linux/x11/X11EventWatcher.h"
#include "platform/linux/x11/X11ScreenPower.h"

#include <QHash>

#include <atomic>
#include <mutex>
#include <set>

typedef struct _XDisplay Display;
class QObject;

namespace lq {

class LinuxWorkspace final : public Workspace {
public:
    /// Connects to the display named by $DISPLAY; without one no application is in front.
    LinuxWorkspace();
    ~LinuxWorkspace() override;

    std::optional<RunningApplication> frontmostApplication() const override;
    std::vector<RunningApplication> runningApplications() const override;
    std::optional<RunningApplication> runningApplication(std::int32_t processIdentifier) const override;
    std::int32_t currentProcessIdentifier() const override;
    std::optional<QString> mainBundleIdentifier() const override;
    QString mainBundlePath() const override;
    bool activate(std::int32_t processIdentifier) override;
    /// A terminal by its desktop entry (category TerminalEmulator) or, without one, by the
    /// WM_CLASS of one of its windows (the known terminal emulators' classes).
    bool isTerminalEmulator(std::int32_t processIdentifier) const override;
    /// Hands http and https addresses to the desktop's URL opener; refuses (and logs) any other.
    bool openURL(const QString& url) override;
    /// The address as the opener receives it, when it is a valid http or https address with a
    /// host; none otherwise (javascript:, file:, the platform's settings links, ...).
    static std::optional<QString> openableURL(const QString& url);
    std::optional<QString> bundleIdentifierOfApplicationToOpen(const QString& url) const override;

    Subscription observeDidActivateApplication(std::function<void(const RunningApplication&)> observer) override;
    Subscription observeDidLaunchApplication(std::function<void(const RunningApplication&)> observer) override;
    Subscription observeDidWake(std::function<void()> observer) override;
    Subscription observeScreensDidWake(std::function<void()> observer) override;
    Subscription observeScreenIsUnlocked(std::function<void()> observer) override;
    Subscription observeApplicationDidBecomeActive(std::function<void()> observer) override;

    /// Follows wake and unlock on these buses instead of the desktop's own (tests: a fake logind
    /// and screensaver on a private bus). Main thread, before the first observer.
    void followSessionSignals(LinuxSessionSignals::Buses buses);

    /// The application identifier of a process as described above; none when it does not run.
    std::optional<QString> applicationIdentifier(std::int32_t processIdentifier) const;

    /// The shown desktop entry the first of a window's classes that names one names
    /// (WindowApplicationNamer): an office's spreadsheet window is Calc's whichever document is in front.
    std::optional<DesktopEntry> applicationOfWindow(const std::vector<QString>& windowClasses) const;
    /// The program an executable stands behind, whose desktop entry names it: an office suite's
    /// "soffice.bin" is started as "soffice", a terminal's "gnome-terminal-server" as
    /// "gnome-terminal". Empty for an executable that is its own program.
    static QString launcherOf(const QString& executablePath);

private:
    std::optional<DesktopEntry> desktopEntryOf(std::int32_t processIdentifier) const;
    /// The desktop-file index, read at the first question. Needs mutex_.
    const DesktopEntryIndex& entriesLocked() const;
    std::optional<RunningApplication> application(std::int32_t processIdentifier) const;
    std::int32_t activePid(Display* display) const;
    std::vector<std::int32_t> clientPids(Display* display) const;
    /// The window classes of the process's windows, its active window's first. Needs mutex_.
    std::vector<QString> windowClassesOf(std::int32_t processIdentifier) const;
    /// On the watcher's thread: the state to compare with, then each root property change.
    void startWatching();
    void watched(const XEvent& event);

    mutable std::mutex mutex_; ///< guards display_ and the desktop-file index
    Display* display_ = nullptr;
    mutable std::optional<DesktopEntryIndex> entries_; ///< read at the first question
    mutable std::vector<qint64> entryFolderStamps_; ///< the folders' modification times when read

    Notifier<RunningApplication> activated_;
    Notifier<RunningApplication> launched_;
    Notifier<> didWake_;
    Notifier<> screensDidWake_;
    Notifier<> screenIsUnlocked_;
    Notifier<> didBecomeActive_;
    /// Main thread: the connection to Qt's application state, made with the first observer.
    std::unique_ptr<QObject> stateContext_;
    /// Main thread: the session's signals, followed from the first wake or unlock observer on.
    std::unique_ptr<LinuxSessionSignals> sessionSignals_;
    void followSessionSignalsOnce();
    /// Main thread: the screens' power, followed from the first screens-wake observer on.
    std::unique_ptr<X11ScreenPower> screenPower_;
    Lifetime lifetime_;

    // The watcher's thread only.
    std::int32_t watchedFront_ = 0;
    std::set<std::int32_t> watchedPids_;
    /// Last, so that its thread stops before anything it uses goes away.
    X11EventWatcher watcher_;
};

} // namespace lq
