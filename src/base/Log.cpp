/*
 * Sends log records through one process-wide state: a minimum level, read from LQ_LOG_LEVEL on
 * first use, and an optional sink that is replaced under a mutex. Records below the minimum are
 * dropped; the rest go to the sink, or to stderr when none is installed. SignpostInterval logs a
 * begin line when it is built and the measured length on its first end. LogCapture installs itself
 * as the sink at Debug level, and its destructor puts back the sink and level it found.
 */
#include "base/Log.h"

#include <QByteArray>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace lq {

namespace {

const char* levelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug: return "debug";
    case LogLevel::Info: return "info";
    case LogLevel::Notice: return "notice";
    case LogLevel::Error: return "error";
    case LogLevel::Fault: return "fault";
    }
    // Reached only for a value outside the enum's named members, which then prints as info.
    return "info";
}

LogLevel levelFromEnvironment()
{
    // Case and surrounding spaces are ignored, so " Debug " selects Debug. An unset or unknown
    // name gives Info.
    const QByteArray name = qgetenv("LQ_LOG_LEVEL").trimmed().toLower();
    for (auto level : {LogLevel::Debug, LogLevel::Info, LogLevel::Notice, LogLevel::Error, LogLevel::Fault})
        if (name == levelName(level)) return level;
    return LogLevel::Info;
}

struct LogState {
    // The environment is read only once, when state() first runs. After that, only
    // setMinimumLogLevel changes the level.
    std::atomic<LogLevel> minimum{levelFromEnvironment()};
    // Held while a record is written, so that a sink is never used after it was replaced.
    std::mutex sinkMutex;
    LogSink* sink = nullptr;
};

LogState& state()
{
    // Function-local static: it is created on first use, and its initialisation is thread-safe.
    static LogState instance;
    return instance;
}

void writeToStderr(const LogRecord& record)
{
    const QByteArray line = QStringLiteral("[%1] %2: %3\n")
                                .arg(record.category, QLatin1String(levelName(record.level)), record.message)
                                .toUtf8();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
}

} // namespace

LogSink* installLogSink(LogSink* sink)
{
    auto& s = state();
    std::lock_guard lock(s.sinkMutex);
    return std::exchange(s.sink, sink);
}

void setMinimumLogLevel(LogLevel level)
{
    state().minimum = level;
}

void Logger::log(LogLevel level, const QString& message) const
{
    auto& s = state();
    // Compares by enum order Debug < Info < Notice < Error < Fault. With minimum Notice, for
    // example, Info and Debug return here before any record is built or lock taken.
    if (level < s.minimum.load()) return;
    const LogRecord record{category_, level, message};
    // The sink writes with the lock held, so installLogSink waits until any write in progress has
    // returned.
    std::lock_guard lock(s.sinkMutex);
    if (s.sink)
        s.sink->write(record);
    else
        writeToStderr(record);
}

// ---- SignpostInterval

SignpostInterval::SignpostInterval(const Logger& logger, QString name, const Clock& clock)
    : category_(logger.category()), name_(std::move(name)), clock_(&clock), start_(clock.now())
{
    Logger(category_).debug(name_ + QStringLiteral(" begin"));
}

SignpostInterval::SignpostInterval(SignpostInterval&& other) noexcept
    : category_(std::move(other.category_)),
      name_(std::move(other.name_)),
      clock_(other.clock_),
      start_(other.start_),
      length_(other.length_),
      ended_(std::exchange(other.ended_, true))
{
}

SignpostInterval::~SignpostInterval()
{
    end();
}

Duration SignpostInterval::end()
{
    // Later calls return the first length without logging again.
    if (ended_) return length_;
    ended_ = true;
    length_ = clock_->now() - start_;
    Logger(category_).debug(QStringLiteral("%1 end: %2 ms").arg(name_).arg(wholeMilliseconds(length_)));
    return length_;
}

// ---- LogCapture

struct LogCapture::Impl {
    mutable std::mutex mutex;
    std::vector<LogRecord> records;
    LogSink* previousSink = nullptr;
    LogLevel previousMinimum = LogLevel::Info;
};

LogCapture::LogCapture() : impl_(std::make_unique<Impl>())
{
    // Lowering the level and saving the old one happen in a single exchange, so the destructor
    // restores exactly the value that was replaced.
    impl_->previousMinimum = state().minimum.exchange(LogLevel::Debug);
    impl_->previousSink = installLogSink(this);
}

LogCapture::~LogCapture()
{
    installLogSink(impl_->previousSink);
    setMinimumLogLevel(impl_->previousMinimum);
}

void LogCapture::write(const LogRecord& record)
{
    std::lock_guard lock(impl_->mutex);
    impl_->records.push_back(record);
}

std::vector<LogRecord> LogCapture::records() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->records;
}

bool LogCapture::contains(const QString& text, const QString& category) const
{
    std::lock_guard lock(impl_->mutex);
    for (const auto& record : impl_->records)
        if ((category.isEmpty() || record.category == category) && record.message.contains(text)) return true;
    return false;
}

void LogCapture::clear()
{
    std::lock_guard lock(impl_->mutex);
    impl_->records.clear();
}

} // namespace lq
