#pragma once
// Runs JavaScript in the front tab of a browser and returns what it returned, as text,
// within a time limit. The JavaScript goes into an AppleScript `tell` block addressed to the
// browser by its bundle identifier and runs on the AppleScript lane; the time-out races it, and
// exactly one of the two delivers.

#include "base/Scheduler.h"
#include "base/Task.h"
#include "context/browser/AppleScriptLane.h"
#include "context/browser/BrowserInfo.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace lq {

struct ScriptRunnerError {
    enum class Kind { unsupportedBrowser, appleScriptError, timeout, emptyResult, permissionDenied, noBrowserWindow };

    Kind kind = Kind::emptyResult;
    BrowserType browserType = BrowserType::unknown; ///< unsupportedBrowser
    QString message;                                ///< appleScriptError: the AppleScript error message
    std::int32_t number = 0;                        ///< appleScriptError: its error number (-1 when missing)
    QString scripting = QStringLiteral("AppleScript"); ///< appleScriptError: what carried the script

    static ScriptRunnerError unsupportedBrowser(BrowserType type) { return {Kind::unsupportedBrowser, type, {}, 0}; }
    static ScriptRunnerError appleScriptError(QString message, std::int32_t number)
    {
        return {Kind::appleScriptError, BrowserType::unknown, std::move(message), number};
    }
    static ScriptRunnerError of(Kind kind) { return {kind, BrowserType::unknown, {}, 0}; }

    /// The user-facing description.
    QString errorDescription() const;

    friend bool operator==(const ScriptRunnerError&, const ScriptRunnerError&) = default;
};

/// Exactly one of `content` and `error` is present.
struct ScriptResult {
    std::optional<QString> content;
    std::optional<ScriptRunnerError> error;
    std::int64_t executionTimeMs = 0; ///< from the call until the run finished or timed out

    friend bool operator==(const ScriptResult&, const ScriptResult&) = default;
};

class BrowserScriptRunner {
public:
    static constexpr qsizetype kMaximumContentLength = 500000; ///< characters

    /// `lane` and `scheduler` must outlive every run.
    BrowserScriptRunner(AppleScriptLane& lane, Scheduler& scheduler) : lane_(lane), scheduler_(scheduler) {}

    /// Never fails to deliver: every failure is a result with `error` set. A browser without
    /// JavaScript over Apple Events, or an identifier that cannot be addressed safely, fails at
    /// once without touching the lane. A run still waiting on the lane when its time-out fires is
    /// dropped there before any Apple Event is sent.
    Task<ScriptResult> executeScript(QString javaScript, BrowserInfo browser, double timeoutSeconds);

    /// Escapes for an AppleScript string literal: backslash, double quote, LF, CR, tab, U+2028 and
    /// U+2029, in that order (so the added backslashes are not doubled).
    static QString escapeForAppleScript(QStringView text);
    /// The three-line `tell` block for the browser's family; empty for a family without JavaScript.
    static QString appleScriptSource(QStringView javaScript, const BrowserInfo& browser);
    /// A script's outcome as this runner reports it (error numbers -1728 and -1743 have their own cases).
    static ScriptResult resultOf(const AppleScriptOutcome& outcome, std::int64_t executionTimeMs);

private:
    AppleScriptLane& lane_;
    Scheduler& scheduler_;
};

} // namespace lq
