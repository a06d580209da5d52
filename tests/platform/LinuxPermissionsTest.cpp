// The microphone status is read from the main thread: it must never wait for the audio server
// once it has an answer, and a fresh request must not run on the caller's thread.

#include "platform/linux/freedesktop/LinuxPermissions.h"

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

/// Granting on Linux: what the desktop did, or the reason said to the user. The session's actions
/// are scripted; the probes see no display (or a Wayland one).
struct GrantCase {
    const char* name;
    PermissionPane pane;
    bool accessibilityBus;
    bool soundSettings;
    const char* waylandDisplay;
    bool acted;
    const char* title; // when not acted
};

TEST(LinuxPermissionsTest, GrantsDoWhatGrantsThemHereOrSayWhy)
{
    const GrantCase cases[] = {
        {"accessibility switched on", PermissionPane::accessibility, true, false, "", true, ""},
        {"no AT-SPI bus", PermissionPane::accessibility, false, false, "", false, "Accessibility Unavailable"},
        {"sound settings opened", PermissionPane::microphone, false, true, "", true, ""},
        {"no sound settings", PermissionPane::microphone, false, false, "", false, "No Sound Settings Found"},
        {"keys under Wayland", PermissionPane::inputMonitoring, true, true, "wayland-0", false, "Keyboard Shortcuts Unavailable"},
        {"windows under Wayland", PermissionPane::screenRecording, true, true, "wayland-0", false, "Window Pictures Unavailable"},
        {"browser pages", PermissionPane::automation, true, true, "", false, "Pages Are Read Through Accessibility"},
    };
    for (const GrantCase& c : cases) {
        SCOPED_TRACE(c.name);
        int enables = 0, soundOpens = 0;
        LinuxGrantActions actions;
        actions.enableAccessibility = [&] { ++enables; return c.accessibilityBus; };
        actions.openSoundSettings = [&] { ++soundOpens; return c.soundSettings; };
        actions.environment.display.clear();
        actions.environment.waylandDisplay = QString::fromUtf8(c.waylandDisplay);
        actions.environment.hasSessionBus = false;
        LinuxPermissions permissions([] { return false; }, actions);

        const std::optional<PermissionGrant> grant = permissions.grant(c.pane);
        ASSERT_TRUE(grant.has_value()) << "Linux never sends the user to a settings link";
        EXPECT_EQ(grant->acted, c.acted);
        EXPECT_EQ(grant->title, QString::fromUtf8(c.title));
        EXPECT_EQ(grant->explanation.isEmpty(), c.acted);
        EXPECT_EQ(enables, c.pane == PermissionPane::accessibility ? 1 : 0);
        EXPECT_EQ(soundOpens, c.pane == PermissionPane::microphone ? 1 : 0);
    }
}

TEST(LinuxPermissionsTest, NoInputIsAMissingMicrophoneAndNothingCanBeReset)
{
    LinuxPermissions without([] { return false; });
    EXPECT_EQ(without.microphoneAuthorizationStatus(), AuthorizationStatus::denied);
    EXPECT_FALSE(without.microphoneAvailability());
    EXPECT_FALSE(without.microphoneAvailability().reason.isEmpty());
    EXPECT_FALSE(without.permissionResetAvailability());

    LinuxPermissions with([] { return true; });
    EXPECT_TRUE(with.microphoneAvailability());
}

} // namespace
} // namespace lq
