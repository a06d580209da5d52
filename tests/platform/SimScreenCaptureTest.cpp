/*
 * Tests the simulated screen capture and text recognition on one application with three windows.
 * "derived" draws its text from its accessibility elements. "scripted" shows fixed lines with
 * fixed capture and recognition latencies. Recognition always fails on "broken". shareable() finds
 * a window in the enumerated shareable content, and recognize() captures that window and
 * recognises it the way the screen-context reader does. Tests compare the lines and the simulated
 * time elapsed, and check how permission loss, a closed window and a scripted enumeration error
 * are reported.
 */
#include "SimTestSupport.h"
#include "platform/AccessibilityNames.h"

#include "platform/sim/SimPermissions.h"
#include "platform/sim/SimScreenCapture.h"
#include "platform/sim/SimTextRecognizer.h"

namespace lq {
namespace {

using simtest::SimDesktopTest;

class SimScreenCaptureTest : public SimDesktopTest {
protected:
    template<typename T>
    using Timed = simtest::Timed<T>;

    SimScreenCaptureTest()
    {
        SimElementSetup heading;
        heading.role = AXRole::staticText;
        heading.attributes = {{AXAttribute::value, AXValue(QStringLiteral("Quarterly report"))}};
        SimElementSetup hidden = heading;
        // Same role as the heading, but marked hidden, so its text must not show in the capture.
        hidden.attributes = {{AXAttribute::value, AXValue(QStringLiteral("hidden draft"))},
                             {AXAttribute::hidden, AXValue::boolean(true)}};
        SimElementSetup password;
        password.role = AXRole::textField;
        password.attributes = {{AXAttribute::subrole, AXValue(AXSubrole::secureTextField)}};
        password.text = SimTextSetup{QStringLiteral("hunter2")};
        SimApplicationSetup setup;
        setup.bundleIdentifier = QStringLiteral("com.example.Sheets");
        SimWindowSetup derived;
        derived.name = QStringLiteral("derived");
        derived.title = QStringLiteral("Report");
        derived.children = {heading, hidden, password};
        SimWindowSetup scripted;
        scripted.name = QStringLiteral("scripted");
        // The empty middle string gives an observation with no top candidate.
        scripted.screenText = QStringList{QStringLiteral("Line one"), QString(), QStringLiteral("Line two")};
        scripted.captureLatency = Duration(0.4);
        scripted.recognitionLatency = Duration(0.25);
        SimWindowSetup broken;
        broken.name = QStringLiteral("broken");
        broken.recognitionFails = true;
        setup.windows = {derived, scripted, broken};
        app = &desktop.addApplication(setup);
    }

    // Matches on the window number the app assigned to name, and returns nullopt if enumeration
    // fails or no window matches.
    std::optional<ShareableWindow> shareable(const QString& name)
    {
        const auto number = app->windowNumber(name);
        auto content = onWorker([&] { return capture.shareableContent(true, true); }).value;
        if (!std::holds_alternative<ShareableContent>(content)) return std::nullopt;
        for (const auto& window : std::get<ShareableContent>(content).windows) {
            if (window.windowID == number) return window;
        }
        return std::nullopt;
    }

    /// Screenshot and recognition of one window, as the screen-context reader runs them.
    Timed<std::optional<QStringList>> recognize(const ShareableWindow& window)
    {
        return onWorker([&]() -> std::optional<QStringList> {
            auto image = capture.captureImage(window, {640, 400, false});
            if (!std::holds_alternative<CapturedImage>(image)) return std::nullopt;
            auto observations =
                desktop.textRecognizer().recognizeText(std::get<CapturedImage>(image), TextRecognitionLevel::fast, true, {});
            if (!observations) return std::nullopt;
            QStringList lines;
            for (const auto& o : *observations) lines << o.topCandidate.value_or(QStringLiteral("<none>"));
            return lines;
        });
    }

    SimScreenCapture& capture = desktop.screenCapture();
    SimApplication* app = nullptr;
};

TEST_F(SimScreenCaptureTest, RecognitionReadsTheTextTheWindowShows)
{
    struct Case {
        const char* window;
        std::optional<QStringList> expected;
        double seconds;
    };
    // derived shows its title, then the visible heading, while the hidden text is left out. The
    // secure field shows one bullet per character of its seven-character value. It takes no
    // simulated time. scripted takes 0.4 s to capture plus 0.25 s to recognise, 0.65 s in all.
    const Case cases[] = {
        {"derived", QStringList{QStringLiteral("Report"), QStringLiteral("Quarterly report"), QStringLiteral("\u2022\u2022\u2022\u2022\u2022\u2022\u2022")}, 0},
        {"scripted", QStringList{QStringLiteral("Line one"), QStringLiteral("<none>"), QStringLiteral("Line two")}, 0.65},
        {"broken", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        auto window = shareable(QString::fromLatin1(c.window));
        ASSERT_TRUE(window);
        auto result = recognize(*window);
        EXPECT_EQ(result.value, c.expected);
        EXPECT_NEAR(result.elapsed.count(), c.seconds, 1e-9);
    }
}

TEST_F(SimScreenCaptureTest, NothingCanBeCapturedWithoutScreenRecording)
{
    auto window = shareable(QStringLiteral("derived"));
    ASSERT_TRUE(window);
    // The window is enumerated before the permission is revoked, so the later capture of it fails
    // on permission alone.
    desktop.permissions().setGranted(SimPermission::screenRecording, false);

    EXPECT_FALSE(capture.preflightScreenCaptureAccess());
    EXPECT_FALSE(capture.requestScreenCaptureAccess());
    // requestScreenCaptureAccess counts a prompt even though access stays refused.
    EXPECT_EQ(desktop.permissions().promptCount(SimPermission::screenRecording), 1);
    auto content = onWorker([&] { return capture.shareableContent(true, true); }).value;
    ASSERT_TRUE(std::holds_alternative<ScreenCaptureError>(content));
    EXPECT_FALSE(std::get<ScreenCaptureError>(content).localizedDescription.isEmpty());
    EXPECT_FALSE(recognize(*window).value);
}

TEST_F(SimScreenCaptureTest, ScriptedEnumerationErrorAndClosedWindows)
{
    auto window = shareable(QStringLiteral("derived"));
    ASSERT_TRUE(window);
    // The ShareableWindow obtained earlier outlives the window; capturing it afterwards yields no
    // text.
    app->removeElement(app->element(QStringLiteral("derived")));
    EXPECT_FALSE(recognize(*window).value); // the window closed after the enumeration

    capture.setShareableContentError(ScreenCaptureError{-3802, QStringLiteral("The operation could not be completed.")});
    capture.setShareableContentLatency(Duration(0.3));
    // The scripted error still costs the set latency before the enumeration returns.
    auto failed = onWorker([&] { return capture.shareableContent(true, true); });
    ASSERT_TRUE(std::holds_alternative<ScreenCaptureError>(failed.value));
    EXPECT_EQ(std::get<ScreenCaptureError>(failed.value).code, -3802);
    EXPECT_NEAR(failed.elapsed.count(), 0.3, 1e-9);
}

TEST_F(SimScreenCaptureTest, PointPixelScaleIsTheScaleOfTheWindowsScreen)
{
    auto window = shareable(QStringLiteral("derived"));
    ASSERT_TRUE(window);
    EXPECT_EQ(capture.pointPixelScale(*window), 2.0);
}

} // namespace
} // namespace lq
