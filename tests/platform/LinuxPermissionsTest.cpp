// The microphone status is read from the main thread: it must never wait for the audio server
// once it has an answer, and a fresh request must not run on the caller's thread.

#include "platform/linux/LinuxPermissions.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace lq {
namespace {

/// An audio server whose answer and responsiveness the test controls.
struct ScriptedAudioServer {
    std::mutex mutex;
    std::condition_variable opened;
    bool responsive = true;
    bool hasInput = true;

    bool probe()
    {
        std::unique_lock lock(mutex);
        opened.wait(lock, [&] { return responsive; });
        return hasInput;
    }
    void set(bool isResponsive, bool input)
    {
        {
            std::lock_guard lock(mutex);
            responsive = isResponsive;
            hasInput = input;
        }
        opened.notify_all();
    }
};

TEST(LinuxPermissionsTest, ReadsAnswerFromTheLastProbeWhileTheServerHangs)
{
    auto server = std::make_shared<ScriptedAudioServer>();
    LinuxPermissions permissions([server] { return server->probe(); });

    EXPECT_EQ(permissions.microphoneAuthorizationStatus(), AuthorizationStatus::authorized);

    // The input goes away and the server stops answering: reads keep the last answer, at once.
    server->set(false, false);
    EXPECT_EQ(permissions.microphoneAuthorizationStatus(), AuthorizationStatus::authorized);
    EXPECT_EQ(permissions.microphoneAuthorizationStatus(), AuthorizationStatus::authorized);

    // A request probes afresh on another thread; once it has answered, reads follow.
    std::promise<std::pair<bool, std::thread::id>> answered;
    permissions.requestMicrophoneAccess(
        [&answered](bool granted) { answered.set_value({granted, std::this_thread::get_id()}); });
    server->set(true, false);
    const auto [granted, thread] = answered.get_future().get();
    EXPECT_FALSE(granted);
    EXPECT_NE(thread, std::this_thread::get_id());
    EXPECT_EQ(permissions.microphoneAuthorizationStatus(), AuthorizationStatus::denied);
}

} // namespace
} // namespace lq
