#pragma once
// Logging under the subsystem "com.lumenquill.app", one category per component, with levels,
// plus signpost-style intervals that time a stage. Secrets (the device identifier) are never
// passed to a logger.

#include "base/Clock.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace lq {

inline constexpr const char* kLogSubsystem = "com.lumenquill.app";

enum class LogLevel { Debug, Info, Notice, Error, Fault };

struct LogRecord {
    QString category;
    LogLevel level = LogLevel::Info;
    QString message;
};

/// Where records go. The default sink writes to stderr ("[category] level: message").
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(const LogRecord& record) = 0;
};

/// Installs a sink for the whole process; returns the previous one (nullptr = default sink).
LogSink* installLogSink(LogSink* sink);
/// Records below this level are dropped before reaching the sink (default: Info; LQ_LOG_LEVEL
/// names another: debug, info, notice, error or fault).
void setMinimumLogLevel(LogLevel level);

class Logger;

/// A timed stage ("SelectionRead"): logs "<name> begin" and "<name> end: <n> ms" (whole
/// milliseconds on the given clock) at debug level in the logger's category.
class SignpostInterval {
public:
    SignpostInterval(const Logger& logger, QString name, const Clock& clock);
    SignpostInterval(SignpostInterval&&) noexcept;
    ~SignpostInterval(); // ends the interval if end() was not called
    /// Ends the interval (the first call logs) and returns its length.
    Duration end();

private:
    QString category_; // a copy: the interval may outlive a temporary Logger
    QString name_;
    const Clock* clock_;
    Instant start_;
    Duration length_{0};
    bool ended_ = false;
};

/// One log category. Cheap to copy; typically a static per component.
class Logger {
public:
    explicit Logger(QString category) : category_(std::move(category)) {}

    const QString& category() const { return category_; }

    void log(LogLevel level, const QString& message) const;
    void debug(const QString& message) const { log(LogLevel::Debug, message); }
    void info(const QString& message) const { log(LogLevel::Info, message); }
    void notice(const QString& message) const { log(LogLevel::Notice, message); }
    void error(const QString& message) const { log(LogLevel::Error, message); }
    void fault(const QString& message) const { log(LogLevel::Fault, message); }

    SignpostInterval beginInterval(QString name, const Clock& clock) const
    {
        return SignpostInterval(*this, std::move(name), clock);
    }

private:
    QString category_;
};

/// Test helper: captures every record (all levels) while alive, thread-safe. Installs itself as
/// the sink and lowers the minimum level to Debug; both are restored on destruction.
class LogCapture : public LogSink {
public:
    LogCapture();
    ~LogCapture() override;
    void write(const LogRecord& record) override;
    std::vector<LogRecord> records() const;
    /// Whether any record's message contains `text` (optionally in one category).
    bool contains(const QString& text, const QString& category = {}) const;
    void clear();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace lq
