#pragma once
// The command line of `lumenquill`: which desktop to run on, the simulated desktop's scenario,
// the scripted demo and where it writes its pictures.

#include "app/ShortcutAction.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>
#include <variant>

namespace lq {

struct LaunchOptions {
    enum class Desktop { sim, x11 };
    Desktop desktop = Desktop::x11;
    /// A scenario file, or the name of a compiled-in one; simulated desktop only.
    QString scenario;
    bool demo = false;
    /// Where the demo writes the panel's pictures; empty: the default folder.
    QString snapshotDirectory;
    bool help = false;
    /// --version or -v: print the version and exit.
    bool version = false;
    /// The process this one succeeds (a restart or the installed copy): it waits for that one to
    /// end before it takes the single instance over.
    std::optional<qint64> successorOf;
    /// --trigger: the action handed to the running instance (this process then only ends); for
    /// desktops whose own keyboard settings run a command as a shortcut.
    std::optional<ShortcutAction> trigger;

    static inline const QString kDefaultScenario = QStringLiteral("editor-article.json");
};

/// A usage error, for stderr with exit status 2.
struct LaunchOptionsError {
    QString message;
};

/// Parses `arguments` (the program name first). The simulated desktop is the default when a
/// scenario or the demo is asked for, the X11 desktop otherwise.
std::variant<LaunchOptions, LaunchOptionsError> parseLaunchOptions(const QStringList& arguments);

/// For the demo: fills in the default snapshot folder (demo-snapshots in the user's cache folder,
/// `$XDG_CACHE_HOME/lumenquill`) and makes sure the folder can be written before anything runs.
std::optional<LaunchOptionsError> prepareSnapshotDirectory(LaunchOptions& options);

/// The compiled-in scenarios, by name.
QStringList builtInScenarioNames();

/// The action of a --trigger name: "explain", "transcribe", "ask" or "cancel"; none for others.
std::optional<ShortcutAction> triggerActionNamed(const QString& name);
/// The action a handed-over launch asks for with --trigger; none for a plain launch.
std::optional<ShortcutAction> handedOverTrigger(const QStringList& arguments);

/// What --help prints.
QString launchHelpText();
/// What --version prints: "lumenquill " and the version (with its build number when there is one).
QString launchVersionText();

/// A file path when the file exists, else the compiled-in scenario of that name.
QString scenarioResourcePath(const QString& nameOrPath);

} // namespace lq
