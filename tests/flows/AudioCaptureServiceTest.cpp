/*
 * These tests check the audio capture service against a simulated microphone that plays a 440 Hz
 * sine, in virtual time driven by a manual scheduler. Each test builds a service over the
 * fixture's scheduler, microphone and a recordings folder that does not exist yet, starts and
 * stops it, and advances time so that levels, elapsed seconds, limits and band reports arrive. The
 * results are checked through the callbacks, the files left in the folder and their modes,
 * captured log lines, and the recorded file decoded back as AAC. Fault cases break the microphone,
 * the folder or the file-size limit, and then check that the next recording still works.
 */
#include "flows/AudioCaptureService.h"

#include "AudioTestSupport.h"
#include "base/Log.h"
#include "base/ManualScheduler.h"
#include "flows/AudioFileRecorder.h"
#include "flows/FrequencyBandAnalyzer.h"
#include "platform/sim/SimMicrophone.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace lq {
namespace {

// lstat reports a link's own mode and not its target's. The mask keeps only the permission bits,
// so 0700 compares directly. A missing path gives -1.
int modeOf(const QString& path)
{
    struct stat st {};
    if (::lstat(path.toLocal8Bit().constData(), &st) != 0) return -1;
    return st.st_mode & 0777;
}

class AudioCaptureServiceTest : public ::testing::Test {
protected:
    AudioCaptureServiceTest()
    {
        // Sample value at time t: a 440 Hz sine with amplitude 0.5, used by every test that does
        // not set its own source.
        microphone.setGenerator([](double t) { return float(0.5 * std::sin(2 * std::numbers::pi * 440 * t)); });
    }

    std::unique_ptr<AudioCaptureService> makeService()
    {
        return std::make_unique<AudioCaptureService>(scheduler, microphone, folder);
    }

    // QDir::System is included so that links and special entries show up in the listing as well.
    QStringList filesInFolder() const { return QDir(folder).entryList(QDir::Files | QDir::System); }

    void watchBands(AudioCaptureService& s)
    {
        // Reports are kept in arrival order, so back() is always the latest.
        s.onAudioBands = [this](std::vector<float> bands) { bandReports.push_back(std::move(bands)); };
    }

    ManualScheduler scheduler;
    SimMicrophone microphone{scheduler};
    QTemporaryDir temporary;
    // This folder is not created up front, so the service has to create it and set its mode.
    const QString folder = QDir(temporary.path()).filePath(QStringLiteral("recordings"));
    LogCapture logs;
    std::vector<std::vector<float>> bandReports;
};

TEST_F(AudioCaptureServiceTest, RecordsIntoAPrivateFolderAndRefusesASecondStart)
{
    auto service = makeService();
    ASSERT_TRUE(service->startRecording());
    ASSERT_TRUE(service->recordingURL.has_value());
    const QString url = *service->recordingURL;
    EXPECT_EQ(QFileInfo(url).absolutePath(), folder);
    // The file name is "lumen_recording_", then an uppercase UUID, then ".m4a", so two recordings
    // never share a name.
    EXPECT_TRUE(QFileInfo(url).fileName().contains(
        QRegularExpression(QStringLiteral("^lumen_recording_[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.m4a$"))));
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_EQ(modeOf(url), 0600);

    scheduler.advance(Duration(1.0));
    // The refused second start must leave the running recording untouched: same URL, still
    // recording, and a log line saying why.
    EXPECT_FALSE(service->startRecording());
    EXPECT_TRUE(logs.contains(
        QStringLiteral("startRecording called while already recording — refusing to orphan the live recorder"),
        QStringLiteral("AudioCapture")));
    EXPECT_TRUE(service->isRecording);
    EXPECT_EQ(service->recordingURL, url);

    scheduler.advance(Duration(1.0));
    const auto stopped = service->stopRecording();
    ASSERT_EQ(stopped, url);
    const auto decoded = test::decodeAudio(url);
    ASSERT_TRUE(decoded.has_value());
    // Both seconds, from before and after the refused start, end up in one file, within a
    // tolerance of 0.13 seconds.
    EXPECT_NEAR(decoded->seconds(), 2.0, 0.13);
}

TEST_F(AudioCaptureServiceTest, AStartThatFailsLeavesNothingBehind)
{
    struct Case {
        const char* name;
        std::function<void(SimMicrophone&)> script;
        const char* cause;
    };
    const std::vector<Case> cases{
        {"no device", [](SimMicrophone& m) { m.setNoDevice(true); }, "no microphone found. Connect a microphone"},
        {"start fails", [](SimMicrophone& m) { m.setStartFailure(QStringLiteral("Device busy")); }, "recording: Device busy. Check"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimMicrophone broken(scheduler);
        c.script(broken);
        AudioCaptureService service(scheduler, broken, folder);
        int levels = 0;
        // Any level report would mean that a meter is running without a recording.
        service.onAudioLevel = [&](float) { ++levels; };
        EXPECT_FALSE(service.startRecording());
        EXPECT_FALSE(service.isRecording);
        EXPECT_FALSE(service.recordingURL.has_value());
        EXPECT_EQ(service.audioRecorder(), nullptr);
        EXPECT_TRUE(filesInFolder().isEmpty());
        // The user's message is built from startFailure, so it must name the cause and the next
        // step for each kind of failure.
        EXPECT_TRUE(logs.contains(QStringLiteral("Failed to initialize audio recorder: ")));
        // The user's message names the cause and the next step.
        const QString message = AudioCaptureService::startFailureMessage(service.startFailure);
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.cause))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("sound settings, then try again."))) << message.toStdString();
        scheduler.advance(Duration(2.0));
        EXPECT_EQ(levels, 0);
        // After a failed start no stream may be left running on the broken microphone.
        EXPECT_EQ(broken.runningStreamCount(), 0);
    }
}

TEST_F(AudioCaptureServiceTest, TimersLimitOnceLevelAndElapsedSeconds)
{
    auto service = makeService();
    int limits = 0;
    std::vector<int> elapsed;
    std::vector<float> levels;
    service->onMaxDurationReached = [&] { ++limits; };
    service->onElapsedTime = [&](int s) { elapsed.push_back(s); };
    service->onAudioLevel = [&](float l) { levels.push_back(l); };
    service->maxDuration = 2.5;

    ASSERT_TRUE(service->startRecording());
    // After 0.95 seconds there is no tick yet. After 1.05 seconds there is exactly one tick,
    // reporting 1.
    scheduler.advance(Duration(0.95));
    EXPECT_TRUE(elapsed.empty());
    scheduler.advance(Duration(0.1));
    EXPECT_EQ(elapsed, std::vector<int>{1});
    scheduler.advance(Duration(4.0));
    // Across 5.05 seconds the 2.5-second limit fires once and is not repeated.
    EXPECT_EQ(limits, 1);
    EXPECT_TRUE(service->isRecording); // the limit only reports
    EXPECT_EQ(elapsed.back(), 5);
    // 50 levels in 5.05 seconds means one level every 0.1 seconds.
    EXPECT_EQ(levels.size(), 50u);
    // A 0.5-amplitude sine: RMS -9 dBFS, level about 0.82.
    EXPECT_NEAR(levels.back(), (20 * std::log10(0.5 / std::sqrt(2.0)) + 50) / 50, 0.01);

    service->stopRecording();
    scheduler.advance(Duration(3.0));
    // After the stop the clock stays at 5 even though three more seconds pass.
    EXPECT_EQ(elapsed.back(), 5);
    ASSERT_TRUE(service->startRecording());
    scheduler.advance(Duration(1.0));
    EXPECT_EQ(elapsed.back(), 1); // counted from 0 again
}

TEST(AudioCaptureLevel, PowerToLevel)
{
    struct Case {
        float power;
        float level;
    };
    // The level rises linearly from 0 at -50 dB to 1 at 0 dB, so -25 dB gives 0.5. Values outside
    // that range are clamped, and NaN and negative infinity map to 0.
    for (const Case c : {Case{-160, 0}, Case{-50, 0}, Case{-25, 0.5f}, Case{0, 1}, Case{6, 1},
                         Case{-INFINITY, 0}, Case{NAN, 0}}) {
        SCOPED_TRACE(c.power);
        EXPECT_FLOAT_EQ(AudioCaptureService::levelForPower(c.power), c.level);
    }
}

TEST_F(AudioCaptureServiceTest, WhoOwnsTheFileAfterStopCancelAndRead)
{
    auto service = makeService();
    // With nothing recording, stop returns nothing.
    EXPECT_FALSE(service->stopRecording().has_value()); // idle

    // stop: the file is the caller's; a later cancel or delete leaves it alone.
    ASSERT_TRUE(service->startRecording());
    scheduler.advance(Duration(1.0));
    const auto kept = service->stopRecording();
    ASSERT_TRUE(kept.has_value());
    EXPECT_FALSE(service->recordingURL.has_value());
    EXPECT_FALSE(service->stopRecording().has_value());
    // Once stop has handed the file over, cancel and delete have no file of their own left, so the
    // kept file survives.
    service->cancelRecording();
    service->deleteRecordingFile();
    EXPECT_TRUE(QFile::exists(*kept));

    // cancel removes the running recording's file.
    ASSERT_TRUE(service->startRecording());
    const QString cancelled = *service->recordingURL;
    scheduler.advance(Duration(1.0));
    service->cancelRecording();
    EXPECT_FALSE(service->isRecording);
    EXPECT_FALSE(QFile::exists(cancelled));

    // read: the bytes come back, the file goes.
    ASSERT_TRUE(service->startRecording());
    const QString read = *service->recordingURL;
    scheduler.advance(Duration(1.0));
    const auto bytes = service->stopRecordingAndReadData();
    ASSERT_TRUE(bytes.has_value());
    EXPECT_GT(bytes->size(), 1000);
    // The bytes returned are a complete MP4 file, which the "ftyp" box type at offset 4 shows.
    EXPECT_EQ(bytes->mid(4, 4), QByteArray("ftyp"));
    EXPECT_FALSE(QFile::exists(read));
    EXPECT_FALSE(service->stopRecordingAndReadData().has_value());

    // Only the file kept after the stop remains. Cancel and read each removed their own file.
    EXPECT_EQ(filesInFolder(), QStringList{QFileInfo(*kept).fileName()});
}

TEST_F(AudioCaptureServiceTest, LeftoversAreSweptAndTheFolderIsChecked)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    ::chmod(folder.toLocal8Bit().constData(), 0755);
    // The first two names follow the service's recording and chunk patterns, while notes.txt does
    // not.
    for (const char* name : {"lumen_recording_OLD.m4a", "lumen_chunk_0_OLD.m4a", "notes.txt"}) {
        QFile f(QDir(folder).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    auto service = makeService();
    // The sweep happens while the service is being constructed, before any start, and it removes
    // only the files that match those patterns.
    EXPECT_EQ(filesInFolder(), QStringList{QStringLiteral("notes.txt")});
    EXPECT_EQ(modeOf(folder), 0700);

    // A link in place of the folder is never recorded into.
    const QString elsewhere = QDir(temporary.path()).filePath(QStringLiteral("elsewhere"));
    const QString linked = QDir(temporary.path()).filePath(QStringLiteral("linked"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // "linked" is a symbolic link to another folder. Starting must refuse it rather than write
    // through the link.
    ASSERT_TRUE(QFile::link(elsewhere, linked));
    AudioCaptureService viaLink(scheduler, microphone, linked);
    EXPECT_FALSE(viaLink.startRecording());
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    EXPECT_TRUE(logs.contains(QStringLiteral("Recordings folder unusable")));

    // A fresh account's cache folder does not exist yet: it is made on the way.
    const QString nested = QDir(temporary.path()).filePath(QStringLiteral("cache/lumenquill/recordings"));
    AudioCaptureService fresh(scheduler, microphone, nested);
    EXPECT_TRUE(fresh.startRecording());
    EXPECT_EQ(modeOf(nested), 0700);
    fresh.cancelRecording();
}

TEST_F(AudioCaptureServiceTest, BandsOnlyWhenSomeoneListens)
{
    auto service = makeService();
    ASSERT_TRUE(service->startRecording());
    EXPECT_EQ(microphone.openedStreamCount(), 1); // the file's input only
    EXPECT_EQ(service->analysisEngine(), nullptr);
    service->stopRecording();

    watchBands(*service);
    ASSERT_TRUE(service->startRecording());
    // A band listener adds streams for analysis, and the count goes from 1 to 3 across the two
    // starts.
    EXPECT_EQ(microphone.openedStreamCount(), 3);
    ASSERT_NE(service->analysisEngine(), nullptr);
    EXPECT_EQ(service->analysisEngine()->format(), (AudioFormat{48000, 1}));
    scheduler.advance(Duration(1.0));
    // A frame every 2048 samples at 48 kHz (42.7 ms): with 0.05 s between deliveries, every
    // other frame is delivered.
    EXPECT_GE(bandReports.size(), 11u);
    // One second at 48 kHz gives about 23.4 frames of 2048 samples, so delivering every other
    // frame gives 11 or 12 reports.
    EXPECT_LE(bandReports.size(), 12u);
    // Each report holds 14 band values.
    EXPECT_EQ(bandReports.back().size(), 14u);
    service->stopRecording();
    EXPECT_EQ(microphone.runningStreamCount(), 0);
    EXPECT_EQ(service->analysisEngine(), nullptr);
    // The stop releases every stream, the engine and the analyzer.
    EXPECT_EQ(service->bandAnalyzer(), nullptr);
}

TEST_F(AudioCaptureServiceTest, BandAnalysisLadder)
{
    struct Case {
        const char* name;
        std::optional<QString> voiceProcessingRefusal;
        int failingStarts;
        AudioFormat device;
        bool bands;
        QString log;
    };
    // Each case tells the microphone how many starts to fail. Voice processing is tried first,
    // then raw input. Each of these cases gives at most one try that runs, and a format of {0, 0}
    // gives none.
    const std::vector<Case> cases{
        {"voice processing refused, raw input runs", QStringLiteral("unsupported"), 0, {48000, 1}, true,
         QStringLiteral("Voice processing unavailable for band analysis, using raw input: unsupported")},
        {"start fails with voice processing, runs without", std::nullopt, 1, {48000, 1}, true,
         QStringLiteral("Band analysis running without voice processing")},
        {"start fails both times", std::nullopt, 2, {48000, 1}, false,
         QStringLiteral("Band analysis engine failed to start — recording continues without bands")},
        {"raw start fails", QStringLiteral("unsupported"), 1, {48000, 1}, false,
         QStringLiteral("Band analysis engine failed to start — recording continues without bands")},
        {"no usable format", std::nullopt, 0, {0, 0}, false,
         QStringLiteral("Band analysis engine failed to start — recording continues without bands")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        bandReports.clear();
        microphone.setVoiceProcessingRefusal(c.voiceProcessingRefusal);
        microphone.failNextNativeStarts(c.failingStarts, QStringLiteral("engine error"));
        microphone.setDeviceFormat(c.device);
        auto service = makeService();
        watchBands(*service);
        ASSERT_TRUE(service->startRecording());
        // The log tells which rung of the ladder was reached, and only under the "AudioCapture"
        // category.
        EXPECT_TRUE(logs.contains(c.log, QStringLiteral("AudioCapture")));
        EXPECT_EQ(service->analysisEngine() != nullptr, c.bands);
        scheduler.advance(Duration(0.5));
        EXPECT_EQ(!bandReports.empty(), c.bands);
        // Band analysis that fails never stops the recording, and the file still decodes in every
        // case.
        EXPECT_TRUE(service->isRecording);
        if (c.bands) {
            // Every case that runs bands ends up without voice processing, either because it was
            // refused or because the start failed with it.
            EXPECT_FALSE(service->analysisEngine()->isVoiceProcessingEnabled());
        }
        const auto url = service->stopRecording();
        ASSERT_TRUE(url.has_value());
        EXPECT_TRUE(test::decodeAudio(*url).has_value());
    }
}

TEST_F(AudioCaptureServiceTest, ConfigurationChangesRestartTheBandsWhileRecording)
{
    auto service = makeService();
    watchBands(*service);
    ASSERT_TRUE(service->startRecording());
    const int opened = microphone.openedStreamCount();

    // A new device format makes the service open one more stream and rebuild the engine in that
    // format, here 44.1 kHz stereo.
    microphone.changeConfiguration({44100, 2});
    scheduler.runUntilIdle();
    EXPECT_EQ(microphone.openedStreamCount(), opened + 1);
    ASSERT_NE(service->analysisEngine(), nullptr);
    EXPECT_EQ(service->analysisEngine()->format(), (AudioFormat{44100, 2}));
    EXPECT_NE(service->bandAnalyzer(), nullptr);

    // The restart fails: one empty report, the recording goes on.
    microphone.failNextNativeStarts(2, QStringLiteral("engine error"));
    microphone.changeConfiguration({48000, 1});
    scheduler.runUntilIdle();
    EXPECT_EQ(service->analysisEngine(), nullptr);
    ASSERT_FALSE(bandReports.empty());
    // An empty report tells the listener that the bands have stopped.
    EXPECT_TRUE(bandReports.back().empty());
    const auto reports = bandReports.size();
    microphone.changeConfiguration({16000, 1});
    scheduler.advance(Duration(0.5));
    EXPECT_EQ(bandReports.size(), reports); // nothing observes a failed engine
    EXPECT_TRUE(service->isRecording);

    // A change announced just before a stop does not reach the service after it.
    service->stopRecording();
    ASSERT_TRUE(service->startRecording());
    // The change is announced and then the recording stops before the scheduler runs, so the
    // pending restart must find the service stopped and open nothing.
    microphone.changeConfiguration({44100, 1});
    service->stopRecording();
    const int afterStop = microphone.openedStreamCount();
    scheduler.advance(Duration(0.5));
    EXPECT_EQ(microphone.openedStreamCount(), afterStop);
    EXPECT_EQ(microphone.runningStreamCount(), 0);
}

// A full disk (played by the file-size limit, which fails writes as a full disk does) ends the
// recording at once with an error the owner hears; no half-written file stays or is handed on,
// and once there is room the next recording works. A folder that could not be used at start-up
// is checked again at the next start.
TEST_F(AudioCaptureServiceTest, AFullDiskOrAnUnusableFolderFailsCleanlyAndTheNextRecordingWorks)
{
    auto service = makeService();
    QStringList failures;
    service->onRecordingFailed = [&](QString description) { failures << description; };
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit full = saved;
    // A limit of 40 KiB is soon reached by the encoded file, which is what a full disk would do.
    full.rlim_cur = 40 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    const bool started = service->startRecording();
    const QString url = service->recordingURL.value_or(QString());
    // Time advances one second at a time, for at most 60 seconds, until the failure is reported.
    for (int second = 0; second < 60 && failures.isEmpty(); ++second) scheduler.advance(Duration(1.0));
    const std::optional<QString> stopped = service->stopRecording();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ASSERT_TRUE(started);
    EXPECT_EQ(failures.size(), 1) << "the owner hears of the full disk while recording";
    EXPECT_FALSE(stopped.has_value());
    EXPECT_FALSE(QFile::exists(url));
    EXPECT_TRUE(filesInFolder().isEmpty());
    EXPECT_TRUE(logs.contains(QStringLiteral("could not be completed, and is removed")));

    // With the limit lifted, the same service records normally: the failure did not leave it
    // stuck.
    ASSERT_TRUE(service->startRecording());
    scheduler.advance(Duration(2.0));
    const auto next = service->stopRecording();
    ASSERT_TRUE(next.has_value());
    const auto decoded = test::decodeAudio(*next);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_NEAR(decoded->seconds(), 2.0, 0.13);
    QFile::remove(*next);

    // A file where the folder should be: no recording, until the folder can be made.
    const QString blocked = QDir(temporary.path()).filePath(QStringLiteral("blocked"));
    {
        QFile file(blocked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    AudioCaptureService later(scheduler, microphone, blocked);
    EXPECT_FALSE(later.startRecording());
    ASSERT_TRUE(QFile::remove(blocked));
    // The folder is checked again at each start, so once the file is gone the same service can
    // record.
    EXPECT_TRUE(later.startRecording());
    scheduler.advance(Duration(1.0));
    EXPECT_TRUE(later.stopRecording().has_value());
}

TEST_F(AudioCaptureServiceTest, ALostDeviceStillLeavesACompleteFile)
{
    auto service = makeService();
    ASSERT_TRUE(service->startRecording());
    scheduler.advance(Duration(1.0));
    microphone.loseDevice(QStringLiteral("unplugged"));
    scheduler.advance(Duration(1.0));
    EXPECT_TRUE(logs.contains(QStringLiteral("Recording input stopped: unplugged")));
    const auto url = service->stopRecording();
    ASSERT_TRUE(url.has_value());
    const auto decoded = test::decodeAudio(*url);
    ASSERT_TRUE(decoded.has_value());
    // The file holds only the second before the loss, but it is complete and decodes.
    EXPECT_NEAR(decoded->seconds(), 1.0, 0.13);
}

TEST_F(AudioCaptureServiceTest, ALostDeviceStopsTheMeterClockAndBandsAndTellsTheOwner)
{
    auto service = makeService();
    int levels = 0, ticks = 0, bands = 0;
    QStringList failures;
    service->onAudioLevel = [&](float) { ++levels; };
    service->onElapsedTime = [&](int) { ++ticks; };
    service->onAudioBands = [&](std::vector<float>) { ++bands; };
    service->onRecordingFailed = [&](QString description) { failures << description; };
    ASSERT_TRUE(service->startRecording());
    scheduler.advance(Duration(1.0));
    ASSERT_GT(levels, 0);
    microphone.loseDevice(QStringLiteral("unplugged"));
    // 0.05 seconds is enough for the loss to reach the owner once.
    scheduler.advance(Duration(0.05));
    EXPECT_EQ(failures, QStringList{"unplugged"});
    const int levelsAtLoss = levels, ticksAtLoss = ticks, bandsAtLoss = bands;
    scheduler.advance(Duration(3.0));
    EXPECT_EQ(levels, levelsAtLoss) << "a meter that still reports after the loss shows a frozen level";
    EXPECT_EQ(ticks, ticksAtLoss);
    EXPECT_EQ(bands, bandsAtLoss);
    // All streams are stopped after the loss, not just the callbacks.
    EXPECT_EQ(microphone.runningStreamCount(), 0);
    EXPECT_EQ(failures.size(), 1);
}

TEST_F(AudioCaptureServiceTest, RealEncodingOfASweepAndASpokenPhrase)
{
    struct Case {
        const char* name;
        std::vector<float> samples;
        double rate;
    };
    // espeak-ng writes the phrase into the temporary folder as a WAV file.
    const auto phrase = test::spokenPhrase(QDir(temporary.path()).filePath(QStringLiteral("phrase.wav")));
    ASSERT_TRUE(phrase.has_value()) << "espeak-ng must be installed (./run installs it)";
    ASSERT_GT(phrase->seconds(), 1.0);
    // The sweep goes from 100 Hz to 7000 Hz over three seconds at 44.1 kHz. The phrase keeps its
    // own sample rate.
    const std::vector<Case> cases{{"sweep", test::sineSweep(100, 7000, 3.0, 44100), 44100},
                                  {"phrase", phrase->samples, double(phrase->sampleRate)}};
    auto service = makeService();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        microphone.setSource(c.samples, c.rate);
        ASSERT_TRUE(service->startRecording());
        const double seconds = double(c.samples.size()) / c.rate;
        scheduler.advance(Duration(seconds));
        const auto url = service->stopRecording();
        ASSERT_TRUE(url.has_value());
        // What the microphone delivered: whole buffers of 1024 frames at 16 kHz.
        const double delivered = std::floor(seconds * 16000 / 1024) * 1024 / 16000;
        const auto decoded = test::decodeAudio(*url);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->codec, QStringLiteral("aac"));
        EXPECT_EQ(decoded->sampleRate, 16000);
        EXPECT_EQ(decoded->channels, 1);
        // The tolerance of 0.064 seconds is one buffer, 1024 samples at 16 kHz.
        EXPECT_NEAR(decoded->seconds(), delivered, 0.064);
        // The sound survives: the decoded level is close to the input's.
        EXPECT_NEAR(test::rms(decoded->samples), test::rms(c.samples), 0.3 * test::rms(c.samples));
    }
}

} // namespace
} // namespace lq
