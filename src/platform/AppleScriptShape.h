#pragma once
// The few shapes of AppleScript this system sends to browsers, recognised from their source:
// one-line tab reads ("tell application id "…" to get URL of front document" and kin) and the
// three-line page-script blocks that embed JavaScript in a string literal. Pure; shared by every
// ScriptHost that does not hand the source to the system (the simulated desktop, a host that
// drives browsers over another protocol), so they all understand exactly the same scripts.

#include <QString>

#include <optional>

namespace lq {

struct AppleScriptShape {
    enum class Command {
        frontDocumentURL,  ///< Safari: get URL of front document
        frontDocumentName, ///< Safari: get name of front document
        activeTabURL,      ///< Chrome family: get URL of active tab of front window
        activeTabTitle,    ///< Chrome family: get title of active tab of front window
        frontWindowName,   ///< any application: get name of front window
        doJavaScript,      ///< Safari: do JavaScript "…" in front document
        executeJavaScript, ///< Chrome family: execute front window's active tab javascript "…"
        other,             ///< a command none of the above (the target does not understand it)
    };

    QString bundleIdentifier;
    Command command = Command::other;
    QString commandText;    ///< the command as written, trimmed
    QString javaScript;     ///< doJavaScript / executeJavaScript: the script, unescaped

    /// The shape of `source`; none when it is not a `tell application id "…"` script of one
    /// command, or when the JavaScript literal of a page script is malformed (a syntax error).
    static std::optional<AppleScriptShape> parse(const QString& source);

    /// The text of an AppleScript string literal's escaped contents: \\\\, \\", \\n, \\r and \\t
    /// are unescaped; other backslash sequences are kept as written (as AppleScript does).
    static QString unescapeString(QStringView literal);
};

} // namespace lq
