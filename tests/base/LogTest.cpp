/*
 * Checks the logging front end: a LogCapture replaces the installed sink for its scope and sees
 * records at every level regardless of the minimum. On destruction it restores the previous sink
 * and level. Signpost intervals log a begin line and exactly one end line with whole elapsed
 * milliseconds read from a scheduler's clock. Loggers on several threads at once lose no record.
 */
#include "base/Log.h"
#include "base/ManualScheduler.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace lq {
namespace {

/// A sink that keeps what reaches it (the minimum level applies to it).
class ListSink : public LogSink {
public:
    void write(const LogRecord& record) override { records.push_back(record); }
    std::vector<LogRecord> records;
};

TEST(Log, CaptureSeesEveryLevelAndRestoresThePreviousSinkAndLevel)
{
    ListSink outer;
    // installLogSink returns the sink it replaces; the test reinstalls it at the end, together
    // with the Info level, so later tests get them back.
    LogSink* original = installLogSink(&outer);
    setMinimumLogLevel(LogLevel::Error);
    const Logger logger(QStringLiteral("GlobalShortcut"));
    {
        LogCapture capture;
        // Debug is below the Error minimum, yet the capture keeps it.
        logger.debug(QStringLiteral("tap created"));
        logger.fault(QStringLiteral("tap disabled"));
        const auto records = capture.records();
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].category, "GlobalShortcut");
        EXPECT_EQ(records[0].level, LogLevel::Debug);
        EXPECT_EQ(records[1].message, "tap disabled");
        EXPECT_TRUE(capture.contains(QStringLiteral("disabled"), QStringLiteral("GlobalShortcut")));
        EXPECT_FALSE(capture.contains(QStringLiteral("disabled"), QStringLiteral("Capture")));
        capture.clear();
        EXPECT_TRUE(capture.records().empty());
    }
    logger.notice(QStringLiteral("below the minimum")); // Error again after the capture ended
    logger.error(QStringLiteral("kept"));
    ASSERT_EQ(outer.records.size(), 1u);
    EXPECT_EQ(outer.records[0].message, "kept");

    setMinimumLogLevel(LogLevel::Info);
    installLogSink(original);
}

TEST(Log, SignpostIntervalsLogBeginAndEndWithElapsedMilliseconds)
{
    ManualScheduler scheduler;
    LogCapture capture;
    {
        SignpostInterval interval = Logger(QStringLiteral("Capture")).beginInterval(QStringLiteral("SelectionRead"), scheduler.clock());
        // 0.2567 s is 256.7 ms and is logged as 256 ms, so the milliseconds are truncated, not
        // rounded; the 0.0429 s below likewise gives 42 ms.
        scheduler.advance(Duration(0.2567));
        EXPECT_NEAR(interval.end().count(), 0.2567, 1e-9);
        scheduler.advance(Duration(1));
        // A second end returns the first elapsed time and logs no further end line.
        EXPECT_NEAR(interval.end().count(), 0.2567, 1e-9); // ends once
    }
    {
        // This Logger shadows the LogCapture named capture, for this block only.
        const Logger capture(QStringLiteral("Capture"));
        auto first = capture.beginInterval(QStringLiteral("Assembly"), scheduler.clock());
        SignpostInterval moved = std::move(first);
        scheduler.advance(Duration(0.0429));
    } // the destructor ends the moved-to interval; the moved-from one logs nothing

    std::vector<QString> messages;
    for (const auto& r : capture.records()) {
        EXPECT_EQ(r.category, "Capture");
        messages.push_back(r.message);
    }
    EXPECT_EQ(messages, (std::vector<QString>{"SelectionRead begin", "SelectionRead end: 256 ms",
                                              "Assembly begin", "Assembly end: 42 ms"}));
}

TEST(Log, LoggingFromManyThreadsLosesNothing)
{
    LogCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            const Logger logger(QStringLiteral("Worker%1").arg(t));
            for (int i = 0; i < 100; ++i) logger.info(QString::number(i));
        });
    }
    for (auto& t : threads) t.join();
    // Four threads of 100 records each.
    EXPECT_EQ(capture.records().size(), 400u);
}

} // namespace
} // namespace lq
