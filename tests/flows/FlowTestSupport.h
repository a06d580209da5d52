#pragma once
// The explain and ask flows wired to the development backend on loopback, the simulated
// microphone, a scripted text capture and recording panels, in virtual time.

#include "app/ShortcutConfiguration.h"
#include "backend/BackendTestSupport.h"
#include "flows/AudioCaptureService.h"
#include "flows/FlowEnvironment.h"
#include "flows/LumenServices.h"
#include "platform/sim/SimMicrophone.h"
#include "support/RecordingPanels.h"
#include "support/ScriptedTextCapture.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <map>
#include <thread>
#include <numbers>

namespace lq::testing {

/// The sentence the flows' tests select.
inline const QString kSelected = QStringLiteral("Tunnelling lets particles cross barriers.");

class FlowFixture : public BackendFixture {
protected:
    FlowFixture()
    {
        preferences.explainerModel = QStringLiteral("explainer-model");
        preferences.askAnythingModel = QStringLiteral("ask-model");
        microphone.setGenerator([](double t) { return float(0.3 * std::sin(2 * std::numbers::pi * 220 * t)); });
    }

    FlowEnvironment environment()
    {
        FlowEnvironment e;
        e.isAccessibilityTrusted = [this] { return trusted; };
        e.openAccessibilitySettings = [this] { ++settingsOpened; };
        e.isSessionReady = [this] { return sessionReady; };
        e.sessionNotice = [this] { return sessionNotice; };
        e.askToUnlockKeyring = [this] { ++unlockAsks; };
        e.observeSessionReady = [this](std::function<void()> handler) {
            return readiness.observe([handler = std::move(handler)](const bool&) { handler(); });
        };
        e.mouseLocation = [] { return QPointF(300, 400); };
        e.seesPointer = [this] { return pointerSeen; };
        e.frontWindowFrame = [this](std::int32_t pid) {
            return windowFrames ? windowFrames(pid) : Task<std::optional<QRectF>>::fromValue(std::nullopt);
        };
        e.now = [this] { return scheduler.clock().wallNow(); };
        e.microphoneStatus = [this] { return microphoneStatus; };
        e.showMicrophonePermissionAlert = [this](std::function<void(bool)> completion) { pendingAlert = std::move(completion); };
        e.startCancelShortcut = [this] { ++cancelStarts; };
        e.stopCancelShortcut = [this] { ++cancelStops; };
        e.shortcutInEffect = [this](ShortcutAction action) { return shortcutInEffect(shortcuts, action); };
        e.wizardFrame = [this] { return wizardFrame; };
        return e;
    }

    LumenServices services() { return {client, capture, recorder, panels}; }

    static SelectionContext selection(const QString& text, std::optional<QRectF> rect = QRectF(100, 200, 80, 16))
    {
        SelectionContext context;
        context.selectedText = text;
        context.windowTitle = QStringLiteral("notes.txt");
        context.url = QStringLiteral("https://example.org/notes");
        context.selectionScreenRect = rect;
        return context;
    }

    static PageContext page(const QString& content, std::optional<QString> title = QStringLiteral("Alpha decay"))
    {
        PageContext context;
        context.pageContent = content;
        context.windowTitle = std::move(title);
        context.url = QStringLiteral("https://example.org/alpha");
        return context;
    }

    /// A capture whose settled task is already done with `settled` (or none without one).
    SelectionCaptureOutcome outcome(std::optional<SelectionContext> fast,
                                    std::optional<SettledSelectionCapture> settled = std::nullopt)
    {
        SelectionCaptureOutcome o;
        o.fastContext = std::move(fast);
        if (settled) o.settled = Task<SettledSelectionCapture>::fromValue(std::move(*settled));
        o.hotkeyTime = scheduler.clock().now();
        return o;
    }

    /// The panel log without the streamed chunks.
    QStringList steps() const
    {
        QStringList kept;
        for (const QString& line : panels.log)
            if (!line.startsWith(QStringLiteral("content: ")) && !line.startsWith(QStringLiteral("followup: "))
                && !line.startsWith(QStringLiteral("detail: ")))
                kept << line;
        return kept;
    }

    QList<devbackend::DevBackendRequest> explainRequests() { return requestsTo("/api/explain"); }
    QJsonObject lastExplainBody() { return explainRequests().value(explainRequests().size() - 1).json(); }

    /// Lets the network and virtual time run (the client pauses 0.5 s before retrying a
    /// transcription) until `done` holds; at most 10 s of virtual time.
    bool settle(const std::function<bool()>& done)
    {
        for (int step = 0; step < 40; ++step) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
            while (std::chrono::steady_clock::now() < until) {
                scheduler.runUntilIdle();
                if (done()) return true;
                std::this_thread::yield();
            }
            scheduler.advance(Duration(0.25));
        }
        return done();
    }

    bool waitForLog(const QString& prefix)
    {
        return pumpUntil(scheduler, [&] {
            return std::any_of(panels.log.begin(), panels.log.end(), [&](const QString& l) { return l.startsWith(prefix); });
        });
    }

    QTemporaryDir temporary;
    const QString folder = QDir(temporary.path()).filePath(QStringLiteral("recordings"));
    SimMicrophone microphone{scheduler};
    AudioCaptureService recorder{scheduler, microphone, folder};
    ScriptedTextCapture capture;
    RecordingPanels panels;

    bool trusted = true;
    bool sessionReady = true;
    /// Whether the desktop sees the pointer at a press, and where the window list places a
    /// process's front window (unset: nowhere).
    bool pointerSeen = true;
    FrontWindowFrame windowFrames;
    std::optional<QString> sessionNotice;
    /// Tells the flows that the session's readiness changed (set it with `sessionReady`).
    Observable<bool> readiness{false};
    int unlockAsks = 0; // the session asked to show its keyring's unlock prompt again
    int settingsOpened = 0;
    AuthorizationStatus microphoneStatus = AuthorizationStatus::authorized;
    std::function<void(bool)> pendingAlert;
    int cancelStarts = 0;
    int cancelStops = 0;
    std::map<ShortcutAction, Shortcut> shortcuts;
    std::optional<QRectF> wizardFrame;
};

/// The microphone goes away mid-recording; what that leaves: the recording error on its panel,
/// no recording session, and no file.
template<typename Microphone, typename VirtualTime>
void loseMicrophoneAndExpectTheRecordingError(Microphone& microphone, VirtualTime& scheduler,
                                              const RecordingPanels& panels, const QString& file)
{
    microphone.loseDevice(QStringLiteral("unplugged"));
    scheduler.advance(Duration(0.05));
    EXPECT_EQ(panels.log.back(), "error(plain): Recording failed. Please try again.");
    EXPECT_EQ(panels.recording, nullptr);
    EXPECT_FALSE(QFile::exists(file));
}

} // namespace lq::testing
