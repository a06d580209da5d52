#pragma once
// Apple Events: AppleScript source compiled and run in one call, and the automation-permission
// query for a target application. Both block the calling thread (a consent prompt keeps the
// query waiting until the user answers), so they run on a worker thread of their own.

#include "base/Clock.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace lq {

/// Apple Event status codes the system gives back.
namespace AppleEventStatus {
inline constexpr std::int32_t noErr = 0;
inline constexpr std::int32_t procNotFound = -600;            ///< the target application is not running
inline constexpr std::int32_t errAETimeout = -1712;           ///< the target did not answer in time
inline constexpr std::int32_t errAENoSuchObject = -1728;      ///< e.g. "front document" of a browser without windows
inline constexpr std::int32_t errAEEventNotPermitted = -1743; ///< the user denied automation of the target
inline constexpr std::int32_t errAEEventWouldRequireUserConsent = -1744;
} // namespace AppleEventStatus

/// The error dictionary of a failed run; either entry may be missing.
struct AppleScriptError {
    std::optional<std::int32_t> number;
    std::optional<QString> message;
};

/// What running one script gave back.
struct AppleScriptOutcome {
    enum class Kind {
        string,   ///< a result descriptor with a string value (possibly empty)
        other,    ///< a result descriptor without a string value (a number, a list, "missing value")
        noResult, ///< no script object could be made, or no result descriptor came back
        error,    ///< an error dictionary
    };

    Kind kind = Kind::noResult;
    QString string;         ///< the string value, for Kind::string
    AppleScriptError error; ///< for Kind::error

    static AppleScriptOutcome stringValue(QString s) { return {Kind::string, std::move(s), {}}; }
    static AppleScriptOutcome otherValue() { return {Kind::other, {}, {}}; }
    static AppleScriptOutcome noResult() { return {Kind::noResult, {}, {}}; }
    static AppleScriptOutcome failure(std::optional<std::int32_t> number, std::optional<QString> message)
    {
        return {Kind::error, {}, {number, std::move(message)}};
    }
};

class ScriptHost {
public:
    ScriptHost(const ScriptHost&) = delete;
    ScriptHost& operator=(const ScriptHost&) = delete;
    virtual ~ScriptHost() = default;

    /// Compiles and executes `source`; returns when the script has finished (however long the
    /// target takes to answer its events).
    virtual AppleScriptOutcome runAppleScript(const QString& source) = 0;
    /// The same run for a caller that waits at most `limit`: a host that can stop the run (and
    /// free its thread) at that limit does so and reports the time-out (errAETimeout); by default
    /// the run is waited for as above.
    virtual AppleScriptOutcome runAppleScript(const QString& source, Duration limit)
    {
        (void)limit;
        return runAppleScript(source);
    }

    /// Whether this process may send Apple Events of any class and id to the application with
    /// `bundleIdentifier`: noErr (granted), errAEEventNotPermitted (denied),
    /// errAEEventWouldRequireUserConsent (never asked and not asked now), procNotFound (not
    /// running) or another status. With `askUserIfNeeded` the system may show its consent
    /// prompt, and the call returns once the user has answered.
    virtual std::int32_t determinePermissionToAutomate(const QString& bundleIdentifier, bool askUserIfNeeded) = 0;

    /// What this host speaks to browsers, as errors name it ("AppleScript error: …").
    virtual QString scriptingName() const { return QStringLiteral("AppleScript"); }
    /// How the user lets `browserName` run page scripts from this host, when that is not the
    /// browser's own "Allow JavaScript from Apple Events" setting; none: that setting.
    virtual std::optional<QString> scriptingInstructions(const QString& browserName) const
    {
        (void)browserName;
        return std::nullopt;
    }

protected:
    ScriptHost() = default;
};

} // namespace lq
