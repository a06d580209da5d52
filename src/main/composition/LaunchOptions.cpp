/*
 * Turns the command line into LaunchOptions or a LaunchOptionsError message, and builds the help
 * and version text. A Parser bundles a QCommandLineParser with its options, and a fresh one is
 * built for each parse and for the help text. parseLaunchOptions reads the values first, then
 * checks how they combine, and finally checks that the scenario path is not a directory, pipe or
 * device. handedOverTrigger reuses the same parse for arguments handed over by a later launch.
 * prepareSnapshotDirectory is a separate step that fills in and tests the demo's output folder,
 * and scenarioResourcePath maps a name to a compiled-in resource.
 */
#include "main/composition/LaunchOptions.h"

#include "settings/AppVersion.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <sys/stat.h>

namespace lq {

namespace {

struct Parser {
    QCommandLineParser parser;
    QCommandLineOption desktop{QStringLiteral("desktop"),
                               QStringLiteral("sim (the simulated desktop, with a development backend on loopback) or x11 "
                                              "(this X11 session). Default: x11, or sim with --demo or --scenario."),
                               QStringLiteral("KIND")};
    QCommandLineOption scenario{QStringLiteral("scenario"),
                                QStringLiteral("The simulated desktop's scenario: a JSON file or a compiled-in name "
                                               "(editor-article.json, browser-article.json, chrome-stub.json, hung-app.json). "
                                               "Default: editor-article.json."),
                                QStringLiteral("FILE")};
    QCommandLineOption demo{QStringLiteral("demo"),
                            QStringLiteral("Run the scripted explain request on the simulated desktop: the shortcut, the "
                                           "capture, the answer streamed into a panel, its pictures and the request "
                                           "summary; then exit.")};
    QCommandLineOption snapshots{QStringLiteral("snapshots"),
                                 QStringLiteral("Where --demo writes PNGs of the panel (light and dark, 1x and 2x) after the "
                                                "first chunk, mid-stream and when finished. Default: demo-snapshots in the "
                                                "user's cache folder (~/.cache/lumenquill)."),
                                 QStringLiteral("DIR")};
    QCommandLineOption successorOf{QStringLiteral("successor-of"),
                                   QStringLiteral("Started by the process PID to take its place (a restart, or the copy "
                                                  "just installed): wait up to 5 s for it to end first."),
                                   QStringLiteral("PID")};
    QCommandLineOption trigger{QStringLiteral("trigger"),
                               QStringLiteral("Start ACTION (explain, transcribe, ask or cancel) in the running Lumenquill, as "
                                              "its shortcut would, and exit: for desktops whose keyboard settings bind keys to a "
                                              "command. Exits with 2 when Lumenquill is not running."),
                               QStringLiteral("ACTION")};
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and exit.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Show the version and exit.")};

    Parser()
    {
        parser.setApplicationDescription(QStringLiteral(
            "Lumenquill explains what you select in any application: select text, press Super+2, and the answer "
            "streams into a panel beside the selection. Super+3 dictates, Super+1 asks a spoken question; Escape "
            "closes the panel. A second launch hands over to the running instance (which opens its settings)."));
        // A single dash before a word reads it as a long option, so "-demo" means "--demo".
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.addOptions({desktop, scenario, demo, snapshots, successorOf, trigger, help, version});
    }
};

} // namespace

std::variant<LaunchOptions, LaunchOptionsError> parseLaunchOptions(const QStringList& arguments)
{
    Parser p;
    // parse() rather than process(): errors come back as a value, and help and version are only
    // reported as set, not acted on.
    if (!p.parser.parse(arguments)) return LaunchOptionsError{p.parser.errorText()};
    // Any positional argument is an error; only the first is named.
    if (!p.parser.positionalArguments().isEmpty())
        return LaunchOptionsError{QStringLiteral("unexpected argument: ") + p.parser.positionalArguments().first()};
    LaunchOptions options;
    options.help = p.parser.isSet(p.help);
    options.version = p.parser.isSet(p.version);
    options.demo = p.parser.isSet(p.demo);
    options.scenario = p.parser.value(p.scenario);
    options.snapshotDirectory = p.parser.value(p.snapshots);
    // Rejects non-numeric values and non-positive ids, such as "abc" or "0".
    if (p.parser.isSet(p.successorOf)) {
        bool ok = false;
        const qint64 pid = p.parser.value(p.successorOf).toLongLong(&ok);
        if (!ok || pid <= 0)
            return LaunchOptionsError{QStringLiteral("--successor-of takes a process id, not \"%1\"").arg(p.parser.value(p.successorOf))};
        options.successorOf = pid;
    }
    if (p.parser.isSet(p.trigger)) {
        const QString name = p.parser.value(p.trigger);
        options.trigger = triggerActionNamed(name);
        if (!options.trigger)
            return LaunchOptionsError{QStringLiteral("--trigger is explain, transcribe, ask or cancel, not \"%1\"").arg(name)};
    }
    // An explicit --desktop wins; otherwise --demo or --scenario implies sim, and without either
    // the struct's default stays.
    if (p.parser.isSet(p.desktop)) {
        const QString kind = p.parser.value(p.desktop);
        if (kind == QLatin1String("sim")) options.desktop = LaunchOptions::Desktop::sim;
        else if (kind == QLatin1String("x11")) options.desktop = LaunchOptions::Desktop::x11;
        else return LaunchOptionsError{QStringLiteral("--desktop is sim or x11, not \"%1\"").arg(kind)};
    } else if (options.demo || p.parser.isSet(p.scenario)) {
        options.desktop = LaunchOptions::Desktop::sim;
    }
    // The checks below see the desktop already decided, so "--desktop=x11 --demo" is refused.
    const bool onSim = options.desktop == LaunchOptions::Desktop::sim;
    if (!onSim && p.parser.isSet(p.scenario))
        return LaunchOptionsError{QStringLiteral("--scenario needs the simulated desktop (--desktop=sim)")};
    if (!onSim && options.demo)
        return LaunchOptionsError{QStringLiteral("--demo runs on the simulated desktop (--desktop=sim)")};
    // A sim desktop implied by --demo or --scenario also counts, so --trigger with either is
    // refused.
    if (options.trigger && (onSim || options.successorOf))
        return LaunchOptionsError{QStringLiteral("--trigger goes to the running Lumenquill and takes no other option")};
    if (!options.demo && p.parser.isSet(p.snapshots))
        return LaunchOptionsError{QStringLiteral("--snapshots goes with --demo")};
    if (onSim && options.scenario.isEmpty()) options.scenario = LaunchOptions::kDefaultScenario;
    // Opening a named pipe without a writer would wait forever; a device may never end.
    struct stat info {};
    // Only a path that exists is checked: a compiled-in name, a missing file or an empty string
    // fails stat and passes through unchanged.
    if (::stat(QFile::encodeName(options.scenario).constData(), &info) == 0 && !S_ISREG(info.st_mode))
        return LaunchOptionsError{QStringLiteral("--scenario takes a scenario file; %1 is %2")
                                      .arg(options.scenario, S_ISDIR(info.st_mode) ? QStringLiteral("a directory")
                                                                                   : QStringLiteral("a named pipe or device"))};
    return options;
}

std::optional<ShortcutAction> triggerActionNamed(const QString& name)
{
    // Matching is exact and case-sensitive against these four names.
    static const std::pair<const char*, ShortcutAction> kNames[] = {
        {"explain", ShortcutAction::explainSelection},
        {"transcribe", ShortcutAction::transcribeOnly},
        {"ask", ShortcutAction::askAnything},
        {"cancel", ShortcutAction::cancelTranscription},
    };
    for (const auto& [known, action] : kNames)
        if (name == QLatin1String(known)) return action;
    return std::nullopt;
}

// Any parse error gives no trigger, so reopenOnHandover reopens the running instance instead.
std::optional<ShortcutAction> handedOverTrigger(const QStringList& arguments)
{
    const auto parsed = parseLaunchOptions(arguments);
    if (const auto* options = std::get_if<LaunchOptions>(&parsed)) return options->trigger;
    return std::nullopt;
}

// Does nothing outside --demo; otherwise fills in the default folder under the generic cache
// location, writing it back into `options`.
std::optional<LaunchOptionsError> prepareSnapshotDirectory(LaunchOptions& options)
{
    if (!options.demo) return std::nullopt;
    if (options.snapshotDirectory.isEmpty()) {
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        options.snapshotDirectory = QDir(cache).filePath(QStringLiteral("lumenquill/demo-snapshots"));
    }
    const QString dir = options.snapshotDirectory;
    // A probe file, not the folder's permission bits: those say nothing of a read-only mount.
    QTemporaryFile probe(QDir(dir).filePath(QStringLiteral(".write-check-XXXXXX")));
    // mkpath comes first so the probe's folder exists; if mkpath fails, the probe is not
    // attempted.
    if (!QDir().mkpath(dir) || !probe.open())
        return LaunchOptionsError{QStringLiteral("--snapshots: cannot write to \"%1\"").arg(dir)};
    return std::nullopt;
}

QStringList builtInScenarioNames()
{
    // Lists only the .json files in the resource folder, sorted by name.
    return QDir(QStringLiteral(":/scenarios")).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
}

QString launchHelpText()
{
    Parser p;
    // The first line names the program as it was started; the help names it as installed.
    const QString text = p.parser.helpText();
    // Keeps the parser's text from its first line break onward and puts a fixed usage line in
    // front of it.
    return QStringLiteral("Usage: lumenquill [options]") + text.mid(text.indexOf(QLatin1Char('\n')));
}

QString launchVersionText()
{
    const AppVersion version = AppVersion::compiledIn();
    // Without a short version the line reads "lumenquill (version unknown)"; a build number is
    // appended in parentheses when present.
    QString text = QStringLiteral("lumenquill ") + version.shortVersion.value_or(QStringLiteral("(version unknown)"));
    if (version.buildNumber) text += QStringLiteral(" (build ") + *version.buildNumber + QLatin1Char(')');
    return text + QLatin1Char('\n');
}

QString scenarioResourcePath(const QString& nameOrPath)
{
    // A file that exists under the given name wins over a compiled-in scenario of the same name,
    // for example an editor-article.json in the working directory.
    if (QFile::exists(nameOrPath)) return nameOrPath;
    return QStringLiteral(":/scenarios/") + nameOrPath;
}

} // namespace lq
