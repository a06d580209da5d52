#pragma once
// The backend client wired to the development backend on loopback, in virtual time: the test's
// thread is the main thread (ManualScheduler), the client's network thread and the server's
// thread run for real. Waiting for the network pumps main-thread work without moving time.

#include "app/KeychainHelper.h"
#include "backend/AnswerStream.h"
#include "backend/BackendEndpoint.h"
#include "backend/DeviceIdentity.h"
#include "net/HttpTransport.h"
#include "backend/LumenAPIClient.h"
#include "base/ManualScheduler.h"
#include "main/devbackend/DevBackendThread.h"
#include "platform/MemoryKeychain.h"
#include "platform/MemoryUserDefaults.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace lq::testing {

/// Runs main-thread work (without moving virtual time) until `predicate` holds. Real time only
/// bounds a broken test; nothing is asserted about it.
inline bool pumpUntil(ManualScheduler& scheduler, const std::function<bool()>& predicate)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        scheduler.runUntilIdle();
        if (predicate()) return true;
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::yield();
    }
}

/// Awaits a task from the test's main thread.
template<typename T>
T await(ManualScheduler& scheduler, const Task<T>& task)
{
    EXPECT_TRUE(pumpUntil(scheduler, [&] { return task.isReady(); })) << "task never finished";
    return task.result();
}

/// What a consumer saw of an answer stream.
struct StreamRecord {
    QStringList pieces;
    std::optional<AnswerStreamEnd> end;
    QString text() const { return pieces.join(QString()); }
};

/// Reads `stream` through its main-thread callbacks into `record`.
inline void collect(AnswerStream& stream, StreamRecord& record)
{
    stream.onEvents([&record](const QString& piece) { record.pieces << piece; },
                    [&record](const std::optional<NetworkError>& error) { record.end = AnswerStreamEnd{error}; });
}

class BackendFixture : public ::testing::Test {
protected:
    BackendFixture()
    {
        devbackend::DevBackendOptions options;
        options.pieceGapMs = 0;
        server_.emplace(options);
        defaults.setString(BackendEndpoint::kBaseURLKey, server_->baseUrl());
    }

    devbackend::DevBackendServer& server() { return server_->server(); }

    /// Reads a whole stream.
    StreamRecord readAll(AnswerStream stream)
    {
        StreamRecord record;
        collect(stream, record);
        EXPECT_TRUE(pumpUntil(scheduler, [&] { return record.end.has_value(); })) << "stream never ended";
        return record;
    }

    QList<devbackend::DevBackendRequest> requestsTo(const QByteArray& path)
    {
        QList<devbackend::DevBackendRequest> matching;
        for (const auto& request : server().requests())
            if (request.path == path) matching << request;
        return matching;
    }

    ManualScheduler scheduler;
    MemoryKeychain keychain;
    KeychainHelper keychainHelper{keychain};
    MemoryUserDefaults defaults;
    DeviceIdentity identity{keychainHelper};
    BackendEndpoint endpoint{defaults};
    PreferencesSnapshot preferences;

private:
    std::optional<devbackend::DevBackendThread> server_;

protected:
    HttpTransport transport{scheduler};
    LumenAPIClient client{transport, identity, endpoint, scheduler, [this] { return preferences; }};
};

} // namespace lq::testing
