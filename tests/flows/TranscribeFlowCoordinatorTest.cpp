// The transcribe flow on the simulated microphone against the development backend, with a
// recording fake of the answer panels; delays in virtual time.

#include "flows/TranscribeFlowCoordinator.h"
#include "platform/VirtualKeys.h"

#include "AudioTestSupport.h"
#include "FlowTestSupport.h"
#include "app/ShortcutConfiguration.h"
#include "backend/BackendTestSupport.h"
#include "flows/AacFileWriter.h"
#include "flows/AudioCaptureService.h"
#include "platform/sim/SimMicrophone.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <thread>
#include <numbers>

namespace lq {
namespace {

using devbackend::DevBackendReply;
using testing::pumpUntil;

using FakePanels = testing::RecordingPanels;
using FakePanel = testing::RecordingPanel;

// Builds a successful reply whose JSON carries `text` and `language`. The same shape serves both
// `/api/transcribe` and `/api/transcribe-enhance`, and the flow forwards both fields to the
// enhance request.
DevBackendReply transcript(const QString& text, const QString& language)
{
    return DevBackendReply::json(200, {{"text", text}, {"language", language}});
}

// Members are initialised in declaration order, so `flow`, declared last, is built from
// `services()` only after the scheduler and client (from the base fixture), `recorder`, `panels`
// and the hook state exist. The hook lambdas capture `this` and read the fields when they are
// called, so a test can change `microphoneStatus` after construction.
class TranscribeFlowTest : public testing::BackendFixture {
protected:
    TranscribeFlowTest()
    {
        // A 220 Hz sine at amplitude 0.3 gives the simulated microphone audible, non-silent
        // samples at every virtual instant.
        microphone.setGenerator([](double t) { return float(0.3 * std::sin(2 * std::numbers::pi * 220 * t)); });
    }

    // Each hook records into a fixture field rather than acting. Pastes and their target go to
    // `pasted` and `pastedInto`. The permission alert's completion is held in `pendingAlert` until
    // a test calls it, and the cancel shortcut start and stop are counted. `shortcutInEffect` is
    // left empty.
    TranscribeFlowServices services()
    {
        return {.scheduler = scheduler,
                .apiClient = client,
                .audioCaptureService = recorder,
                .overlayManager = panels,
                .pasteText =
                    [this](QString text, std::optional<std::int32_t> target) {
                        pasted << text;
                        pastedInto.push_back(target);
                    },
                .microphoneStatus = [this] { return microphoneStatus; },
                .showMicrophonePermissionAlert =
                    [this](std::function<void(bool)> completion) { pendingAlert = std::move(completion); },
                .startCancelShortcut = [this] { ++cancelStarts; },
                .stopCancelShortcut = [this] { ++cancelStops; },
                .shortcutInEffect = {}};
    }

    /// Records `seconds` and stops; the file's path.
    QString recordAndStop(double seconds)
    {
        // Passing `kTarget` makes the paste go to that application, which the tests check later
        // through `pastedInto`.
        flow.startRecording(anchor, kTarget);
        EXPECT_TRUE(flow.isRecording);
        // The URL is read while recording, before the stop, so a test can later check whether the
        // file was deleted or kept. It is empty if no recording began.
        const QString url = recorder.recordingURL.value_or(QString());
        // Virtual time drives the simulated microphone, so this produces `seconds` of audio.
        scheduler.advance(Duration(seconds));
        flow.stopRecording();
        return url;
    }

    // The line must match a whole log entry exactly. The result is false if `pumpUntil` gives up
    // before the line appears.
    bool waitFor(const QString& line)
    {
        return pumpUntil(scheduler, [&] { return panels.log.contains(line); });
    }

    /// Lets the network and virtual time run (the client pauses 0.5 s before its retry) until
    /// `predicate` holds; at most 10 s of virtual time.
    bool settle(const std::function<bool()>& predicate)
    {
        // There are 40 rounds. Each runs the scheduler to idle for up to 100 ms of wall-clock
        // time, because replies arrive from the real network, then advances 0.25 s of virtual
        // time. That gives 40 × 0.25 = 10 s of virtual time, enough to cover the client's 0.5 s
        // retry pause. The predicate is checked once more after the last round.
        for (int step = 0; step < 40; ++step) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
            while (std::chrono::steady_clock::now() < until) {
                scheduler.runUntilIdle();
                if (predicate()) return true;
                std::this_thread::yield();
            }
            scheduler.advance(Duration(0.25));
        }
        return predicate();
    }

    // `filter` matches substrings, case-sensitively by default, so both `error(plain)` and
    // `error(network)` entries count.
    bool anyError() const { return !panels.log.filter(QStringLiteral("error")).isEmpty(); }

    /// A recording of `seconds`, padded with trailing bytes to `size` (the container ignores them).
    QString paddedRecording(double seconds, qint64 size)
    {
        // The name starts with `lumen_recording_`, not `lumen_chunk_`, so `chunkFiles()` never
        // counts this file.
        const QString path = QDir(folder).filePath(QStringLiteral("lumen_recording_PADDED.m4a"));
        auto created = AacFileWriter::create(path);
        // If `create` returned its error alternative, `std::get` throws and the test fails.
        auto& writer = std::get<std::unique_ptr<AacFileWriter>>(created);
        // 16000 samples make one second of audio at the 16 kHz rate the sine below assumes.
        std::vector<float> second(16000);
        // Only whole seconds are written, because the cast truncates: 400 gives 400 one-second
        // blocks and 10 gives 10.
        for (int s = 0; s < static_cast<int>(seconds); ++s) {
            // A 300 Hz tone at amplitude 0.2. The same one-second buffer is refilled identically
            // on every pass.
            for (int i = 0; i < 16000; ++i) second[i] = float(0.2 * std::sin(2 * std::numbers::pi * 300 * i / 16000.0));
            writer->write(second.data(), second.size());
        }
        // An empty optional from `finish` means the container was written without error.
        EXPECT_FALSE(writer->finish().has_value());
        // The writer is destroyed before the file is reopened for appending.
        writer.reset();
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::Append));
        // Checks that the encoded container is no larger than the requested size, so the padding
        // count below is not negative.
        EXPECT_LE(file.size(), size);
        // For example, an encoded file of 1,000,000 bytes padded to 3,500,001 receives 2,500,001
        // zero bytes, ending exactly at `size`.
        file.write(QByteArray(size - file.size(), '\0'));
        return path;
    }

    // Lists the chunk files the flow writes into the recordings folder, matched by name prefix.
    // The tests expect none to remain after a pass.
    QStringList chunkFiles() const { return QDir(folder).entryList({QStringLiteral("lumen_chunk_*")}, QDir::Files); }

    QTemporaryDir temporary;
    // The recordings live in a subfolder of the temporary directory, which is removed when the
    // fixture is destroyed.
    const QString folder = QDir(temporary.path()).filePath(QStringLiteral("recordings"));
    SimMicrophone microphone{scheduler};
    AudioCaptureService recorder{scheduler, microphone, folder};
    FakePanels panels;
    QStringList pasted;
    /// The application each paste went to.
    std::vector<std::optional<std::int32_t>> pastedInto;
    /// The application in front when the recordings begin.
    static constexpr std::int32_t kTarget = 612;
    // With `authorized`, `startRecording` opens the recording panel directly. The gate test
    // switches this to `notDetermined` to exercise the permission alert.
    AuthorizationStatus microphoneStatus = AuthorizationStatus::authorized;
    std::function<void(bool)> pendingAlert;
    int cancelStarts = 0;
    int cancelStops = 0;
    // The third field is the pointer position at the trigger; the practice test compares
    // `mouseAtTrigger` against its own anchor.
    const AnchorContext anchor{std::nullopt, std::nullopt, QPointF(40, 50), {}};
    // Declared last so that every member captured by `services()` is already constructed.
    TranscribeFlowCoordinator flow{services()};
};

TEST_F(TranscribeFlowTest, RecordsTranscribesEnhancesShowsThenPastesAndCloses)
{
    // Replies queued for a path are served in order, one per request.
    server().enqueue("/api/transcribe", transcript(QStringLiteral("hello there"), QStringLiteral("en")));
    server().enqueue("/api/transcribe-enhance", transcript(QStringLiteral("Hello there."), QStringLiteral("en")));
    const QString url = recordAndStop(2.0);
    // Starting the recording starts the cancel shortcut once, and stopping it stops the shortcut
    // once.
    EXPECT_EQ(cancelStarts, 1);
    EXPECT_EQ(cancelStops, 1);
    EXPECT_FALSE(flow.isRecording);
    ASSERT_TRUE(waitFor("transcript: Hello there."));
    // The listening prompt names the cancel key: Escape with no modifiers, as the shortcut
    // configuration displays it.
    const QString listening = QStringLiteral("recording: Listening... (") +
        ShortcutConfiguration::displayString(Shortcut{VirtualKey::escape, 0}) + QStringLiteral(" to cancel)");
    // An exact sequence. A recording under the chunking threshold shows the plain
    // `Transcribing...` processing line and never a counted one.
    EXPECT_EQ(panels.log, (QStringList{listening, "limit: 1200", "processing: Transcribing...", "loading: Enhancing...",
                                       "transcript: Hello there."}));
    const auto sent = requestsTo("/api/transcribe");
    ASSERT_EQ(sent.size(), 1);
    // In an MP4 container, bytes 4–7 hold the first box type, `ftyp`, so this checks that the
    // whole container was uploaded rather than raw samples.
    EXPECT_EQ(sent[0].body.mid(4, 4), QByteArray("ftyp"));
    // The enhance request carries the raw transcript's text and language unchanged.
    EXPECT_EQ(requestsTo("/api/transcribe-enhance").value(0).json(),
              (QJsonObject{{"text", "hello there"}, {"language", "en"}}));
    // After a successful delivery the recording file is deleted.
    EXPECT_FALSE(QFile::exists(url));

    // The paste follows 0.15 s after the transcript is on screen; the panel closes at 4.0 s.
    scheduler.advance(Duration(0.149));
    EXPECT_TRUE(pasted.isEmpty());
    scheduler.advance(Duration(0.002));
    EXPECT_EQ(pasted, QStringList{"Hello there."});
    EXPECT_EQ(pastedInto, (std::vector<std::optional<std::int32_t>>{kTarget})) << "the recording's application";
    // 0.151 + 3.848 = 3.999 s, just short of the 4.0 s close; the next 0.002 s reaches 4.001 s.
    scheduler.advance(Duration(3.848));
    EXPECT_FALSE(panels.log.contains("closed"));
    scheduler.advance(Duration(0.002));
    EXPECT_EQ(panels.log.back(), "closed");
}

TEST_F(TranscribeFlowTest, LargeRecordingsGoInChunksCountedOneToN)
{
    struct Case {
        const char* name;
        double seconds;
        qint64 size;
        int requests;
    };
    // The size is the only difference between the first two cases, so the threshold lies between
    // 3,499,999 and 3,500,001. The third case shows that a file over the threshold but only 10 s
    // long is still sent as one request, labelled 1/1.
    for (const Case c : {Case{"one byte below: whole", 400, 3'499'999, 1}, Case{"at the threshold: chunks", 400, 3'500'001, 3},
                         Case{"large but short: itself as 1/1", 10, 3'500'001, 1}}) {
        SCOPED_TRACE(c.name);
        panels.log.clear();
        pasted.clear();
        // The server keeps requests across loop iterations, so this case's requests are the ones
        // after `before`.
        const int before = requestsTo("/api/transcribe").size();
        const QString url = paddedRecording(c.seconds, c.size);
        auto session = panels.createSession(ViewMode::transcribe, std::nullopt, std::nullopt, anchor);
        // `transcribeRecording` is called directly with a fresh transcribe session, skipping the
        // microphone. The returned task is pumped until it is ready.
        Task<void> pass = flow.transcribeRecording(url, session);
        ASSERT_TRUE(pumpUntil(scheduler, [&] { return pass.isReady(); }));
        const auto sent = requestsTo("/api/transcribe").mid(before);
        ASSERT_EQ(sent.size(), c.requests);
        if (c.size < TranscribeFlowCoordinator::kChunkingThreshold) {
            // The whole-file path uploads every byte, trailing padding included.
            EXPECT_EQ(sent[0].body.size(), c.size);
            EXPECT_FALSE(panels.log.contains(QStringLiteral("loading: Transcribing... (1/1)")));
        } else {
            QStringList counted;
            for (int i = 1; i <= c.requests; ++i) counted << QStringLiteral("loading: Transcribing... (%1/%2)").arg(i).arg(c.requests);
            for (const QString& line : counted) EXPECT_TRUE(panels.log.contains(line)) << line.toStdString();
        }
        // Chunk files are temporary and must be gone once the pass ends.
        EXPECT_TRUE(chunkFiles().isEmpty());
        EXPECT_FALSE(QFile::exists(url)); // delivered: the recording goes
        // Closing the session means the next case starts with no panel open.
        panels.closeSession(session);
    }
}

TEST_F(TranscribeFlowTest, ChunkTextsJoinUntrimmedAndTheLastLanguageWins)
{
    server().enqueue("/api/transcribe", transcript(QStringLiteral(" bonjour "), QStringLiteral("fr")));
    server().enqueue("/api/transcribe", transcript(QStringLiteral("und hallo"), QStringLiteral("de")));
    server().enqueue("/api/transcribe", transcript(QStringLiteral("  end"), QStringLiteral("nl")));
    // The enhancement fails: the joined text itself is shown and pasted, nothing reported.
    server().enqueue("/api/transcribe-enhance", DevBackendReply::json(400, {{"error", "bad"}}));
    // 3,600,000 bytes over 400 s is above the threshold, so three chunk requests consume the three
    // replies above in order.
    const QString url = paddedRecording(400, 3'600'000);
    auto session = panels.createSession(ViewMode::transcribe, std::nullopt, std::nullopt, anchor);
    Task<void> pass = flow.transcribeRecording(url, session);
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return pass.isReady(); }));
    // The chunk texts are joined with one space and never trimmed. " bonjour " + " " + "und hallo"
    // + " " + "  end" gives two spaces before "und" and three before "end".
    const QString joined = QStringLiteral(" bonjour  und hallo   end");
    // The language sent for enhancement is the last chunk's, `nl`.
    EXPECT_EQ(requestsTo("/api/transcribe-enhance").value(0).json(), (QJsonObject{{"text", joined}, {"language", "nl"}}));
    EXPECT_EQ(panels.log.back(), "transcript: " + joined);
    // 0.2 s passes the 0.15 s paste delay.
    scheduler.advance(Duration(0.2));
    EXPECT_EQ(pasted, QStringList{joined});
}

TEST_F(TranscribeFlowTest, EndingsThatShowAMessage)
{
    struct Case {
        const char* name;
        DevBackendReply reply;
        QString shown;
        bool kept;
    };
    // Only the 503 keeps the recording for a retry. A whitespace-only transcript or a 400 deletes
    // it.
    const std::vector<Case> cases{
        {"no speech", transcript(QStringLiteral(" \n\t "), QStringLiteral("en")),
         QStringLiteral("error(plain): No speech detected. Try speaking closer to the microphone."), false},
        {"client error", DevBackendReply::json(400, {{"error", "Unsupported audio"}}), QStringLiteral("error(plain): "), false},
        {"server down", DevBackendReply::json(503, {{"error", "down"}}), QStringLiteral("error(network): "), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        panels.log.clear();
        server().enqueue("/api/transcribe", c.reply);
        // A 400 gets a single reply because the client does not retry it, while a 503 needs a
        // second reply for the client's retry.
        if (c.kept) server().enqueue("/api/transcribe", c.reply); // the client's own retry
        const QString url = recordAndStop(1.0);
        // `settle` is needed because the retry's 0.5 s pause only passes in virtual time.
        ASSERT_TRUE(settle([&] { return anyError(); }));
        const QString error = panels.log.filter("error").value(0);
        EXPECT_TRUE(error.startsWith(c.shown)) << error.toStdString();
        EXPECT_EQ(QFile::exists(url), c.kept);
        EXPECT_TRUE(pasted.isEmpty());
        // 5 s is past the 4.0 s at which a transcript panel closes, yet error panels stay open.
        scheduler.advance(Duration(5.0));
        EXPECT_FALSE(panels.log.contains("closed")); // an error panel stays
    }
}

TEST_F(TranscribeFlowTest, RetryAfterANetworkFailureTranscribesTheKeptRecording)
{
    // Two 503 replies cover the first request and the client's own retry. The third reply answers
    // the panel's retry.
    server().enqueue("/api/transcribe", DevBackendReply::json(503, {{"error", "down"}}));
    server().enqueue("/api/transcribe", DevBackendReply::json(503, {{"error", "down"}}));
    server().enqueue("/api/transcribe", transcript(QStringLiteral("second try"), QStringLiteral("en")));
    server().enqueue("/api/transcribe-enhance", transcript(QStringLiteral("Second try."), QStringLiteral("en")));
    const QString url = recordAndStop(1.0);
    // The reference is taken now so that `onRetry` belongs to the panel that will show the network
    // error.
    FakePanel& panel = panels.last();
    ASSERT_TRUE(settle([&] { return !panels.log.filter("error(network)").isEmpty(); }));
    ASSERT_TRUE(QFile::exists(url));
    ASSERT_TRUE(panel.onRetry);
    // The retry re-sends the kept recording, and the paste still goes to the recording's original
    // target.
    panel.onRetry();
    ASSERT_TRUE(waitFor("transcript: Second try."));
    EXPECT_FALSE(QFile::exists(url));
    scheduler.advance(Duration(0.2));
    EXPECT_EQ(pasted, QStringList{"Second try."});
    EXPECT_EQ(pastedInto, (std::vector<std::optional<std::int32_t>>{kTarget})) << "a retry keeps the application";
}

TEST_F(TranscribeFlowTest, ARecordingKeptForRetryGoesWhenItsPanelCloses)
{
    server().enqueue("/api/transcribe", DevBackendReply::json(503, {{"error", "down"}}));
    server().enqueue("/api/transcribe", DevBackendReply::json(503, {{"error", "down"}}));
    const QString url = recordAndStop(1.0);
    ASSERT_TRUE(settle([&] { return !panels.log.filter("error(network)").isEmpty(); }));
    ASSERT_TRUE(QFile::exists(url));

    // Closing the panel that offered the retry deletes the kept file.
    panels.closeSession(panels.open.back());
    EXPECT_FALSE(QFile::exists(url));
}

TEST_F(TranscribeFlowTest, AClosedPanelEndsQuietlyAndRemovesTheRecording)
{
    // Closed while recording: the stop finds no recording session.
    flow.startRecording(anchor);
    // Dereferenced without a check: the recording must have started.
    const QString first = *recorder.recordingURL;
    scheduler.advance(Duration(1.0));
    // `panels.recording` is the session open during the recording. Closing it first leaves
    // `stopRecording` with no session to deliver to.
    panels.closeSession(panels.recording);
    flow.stopRecording();
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_TRUE(requestsTo("/api/transcribe").isEmpty());

    // Closed while the transcript is on its way: nothing shown, pasted or kept, even on failure.
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        panels.log.clear();
        if (fails) {
            server().enqueue("/api/transcribe", DevBackendReply::json(503, {{"error", "down"}}));
            server().enqueue("/api/transcribe", DevBackendReply::json(503, {{"error", "down"}}));
        } else {
            server().enqueue("/api/transcribe", transcript(QStringLiteral("late"), QStringLiteral("en")));
        }
        const QString url = recordAndStop(1.0);
        panels.closeSession(panels.open.back());
        // Deletion may wait for the request to finish or fail, so virtual and network time are
        // allowed to run.
        EXPECT_TRUE(settle([&] { return !QFile::exists(url); }));
        EXPECT_FALSE(anyError());
        EXPECT_TRUE(panels.log.filter("transcript").isEmpty());
        EXPECT_TRUE(pasted.isEmpty());
    }
}

TEST_F(TranscribeFlowTest, ALostMicrophoneEndsTheRecordingWithItsError)
{
    // The application delegate's wiring, in short.
    recorder.onRecordingFailed = [this](QString) { flow.recordingFailed(); };
    flow.startRecording(anchor, kTarget);
    const QString url = recorder.recordingURL.value_or(QString());
    scheduler.advance(Duration(1.0));
    // The shared helper removes the microphone and checks the panel's recording error and the
    // state of the file.
    testing::loseMicrophoneAndExpectTheRecordingError(microphone, scheduler, panels, url);
    EXPECT_FALSE(flow.isRecording);
    // The cancel shortcut was stopped once even though `stopRecording` was never called.
    EXPECT_EQ(cancelStops, 1);
    flow.stopRecording(); // the user's second press finds nothing left to stop
    scheduler.advance(Duration(1.0));
    EXPECT_TRUE(requestsTo("/api/transcribe").isEmpty());
    EXPECT_TRUE(pasted.isEmpty());
}

TEST_F(TranscribeFlowTest, MicrophoneGateAndStartFailure)
{
    // With `notDetermined`, `startRecording` opens no panel and asks through the alert hook
    // instead.
    microphoneStatus = AuthorizationStatus::notDetermined;
    flow.startRecording(anchor);
    EXPECT_TRUE(panels.log.isEmpty());
    EXPECT_FALSE(flow.isRecording);
    EXPECT_TRUE(flow.isStarting) << "while the gate asks, no other recording may take the microphone";
    ASSERT_TRUE(pendingAlert);
    // The status is switched to authorized before the completion is called, mirroring a user's
    // grant.
    microphoneStatus = AuthorizationStatus::authorized;
    pendingAlert(true);
    EXPECT_FALSE(flow.isStarting);
    EXPECT_TRUE(flow.isRecording);
    // The grant opens exactly one panel.
    EXPECT_EQ(panels.anchors.size(), 1u);
    // The granted recording is transcribed to its end, so no request outlives the test.
    server().enqueue("/api/transcribe", transcript(QStringLiteral("granted"), QStringLiteral("en")));
    scheduler.advance(Duration(1.0));
    flow.stopRecording();
    ASSERT_TRUE(settle([&] { return !panels.log.filter(QStringLiteral("transcript")).isEmpty() || anyError(); }))
        << panels.log.join(QStringLiteral(" | ")).toStdString();

    panels.log.clear();
    // A second microphone with no device, behind its own recorder. Only `audioCaptureService`
    // differs from the fixture's services.
    SimMicrophone dead(scheduler);
    dead.setNoDevice(true);
    AudioCaptureService deadRecorder(scheduler, dead, folder);
    auto s = services();
    TranscribeFlowServices deadServices{
        .scheduler = s.scheduler,
        .apiClient = s.apiClient,
        .audioCaptureService = deadRecorder,
        .overlayManager = s.overlayManager,
        .pasteText = s.pasteText,
        .microphoneStatus = s.microphoneStatus,
        .showMicrophonePermissionAlert = s.showMicrophonePermissionAlert,
        .startCancelShortcut = s.startCancelShortcut,
        .stopCancelShortcut = s.stopCancelShortcut,
        .shortcutInEffect = s.shortcutInEffect};
    TranscribeFlowCoordinator deadFlow(deadServices);
    deadFlow.startRecording(anchor);
    EXPECT_FALSE(deadFlow.isRecording);
    // What happened and what to do about it.
    EXPECT_EQ(panels.log, QStringList{"error(plain): Failed to start recording: no microphone found. Connect a microphone, "
                                      "or choose an input in your sound settings, then try again."});
    // A start that fails leaves no recording session behind.
    EXPECT_EQ(panels.recording, nullptr);
}

TEST_F(TranscribeFlowTest, PracticeHooksTakeTheOutcomeInsteadOfThePaste)
{
    std::vector<QString> transcripts;
    int errors = 0;
    const AnchorContext practiceAnchor{std::nullopt, std::nullopt, QPointF(900, 900), {}};
    // The three hooks supply the panel's anchor, receive the final transcript, and receive the
    // session on failure.
    flow.practiceHooks = TranscribeFlowCoordinator::PracticeHooks{
        [&] { return practiceAnchor; }, [&](QString t) { transcripts.push_back(t); },
        [&](std::shared_ptr<OverlaySession>) { ++errors; }};
    server().enqueue("/api/transcribe", transcript(QStringLiteral("practice"), QStringLiteral("en")));
    server().enqueue("/api/transcribe-enhance", transcript(QStringLiteral("Practice."), QStringLiteral("en")));
    recordAndStop(1.0);
    // The panel opens at the hook's anchor instead of the fixture's.
    EXPECT_EQ(panels.anchors.back().mouseAtTrigger, QPointF(900, 900));
    FakePanel& panel = panels.last();
    EXPECT_TRUE(panel.suppressKeyGrab);
    ASSERT_TRUE(waitFor("transcript: Practice."));
    EXPECT_EQ(transcripts, std::vector<QString>{"Practice."});
    // A practice panel closes between 2.99 s and 3.01 s after its transcript, sooner than the
    // normal flow's 4.0 s.
    scheduler.advance(Duration(2.99));
    EXPECT_FALSE(panels.log.contains("closed"));
    scheduler.advance(Duration(0.02));
    EXPECT_TRUE(panels.log.contains("closed"));
    EXPECT_TRUE(pasted.isEmpty());

    // A failure goes to the hooks, not the panel.
    panels.log.clear();
    // A single 400 reply suffices because the client does not retry it.
    server().enqueue("/api/transcribe", DevBackendReply::json(400, {{"error", "bad"}}));
    recordAndStop(1.0);
    // The failure reaches the error hook once, and no error line appears in the panel log.
    ASSERT_TRUE(settle([&] { return errors == 1; }));
    EXPECT_TRUE(panels.log.filter("error").isEmpty());
}

} // namespace
} // namespace lq
