/*
 * Records the microphone into one file per recording and reports on it while it runs.
 * startRecording checks the recordings folder, creates and starts the file recorder, arms the
 * limit, level and elapsed timers, and opens a second input stream for band analysis.
 * stopRecording, stopRecordingAndReadData and cancelRecording tear these down in the same order
 * (timers, bands, recorder) and differ in what becomes of the file. recordingURL and isRecording
 * are the shared state: a failure mid-recording stops everything but leaves both set for the owner
 * to end. Deferred work is posted through the lifetime watch.
 */
#include "flows/AudioCaptureService.h"

#include "base/ComponentLog.h"
#include "base/Main.h"
#include "base/Uuid.h"
#include "flows/AudioFileRecorder.h"
#include "flows/FrequencyBandAnalyzer.h"
#include "flows/RecordingDirectory.h"
#include "platform/AudioInput.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>

namespace lq {

namespace {
constexpr auto audioLog = &componentLog<"AudioCapture">;
} // namespace

AudioCaptureService::AudioCaptureService(Scheduler& scheduler, AudioInput& input, QString recordingsDirectory)
    : scheduler_(scheduler), input_(input), directory_(std::move(recordingsDirectory))
{
    // A problem found here is kept, and it makes every start fail until a later prepare clears it.
    directoryProblem_ = RecordingDirectory::prepare(directory_);
    if (directoryProblem_) audioLog().error(QStringLiteral("Recordings folder unusable: %1").arg(*directoryProblem_));
}

AudioCaptureService::~AudioCaptureService()
{
    // Timers and bands stop first so no callback fires while the recorder stops; the file is not
    // removed here.
    stopTimers();
    stopBandAnalysis();
    if (audioRecorder_) audioRecorder_->stop();
}

float AudioCaptureService::levelForPower(float power)
{
    if (std::isnan(power)) return 0.0f;
    // Maps -50 dB to 0 and 0 dB to 1 linearly, with clamping: -25 dB gives 0.5, -60 dB gives 0,
    // and +3 dB gives 1.
    const float level = std::max(std::min((power + 50.0f) / 50.0f, 1.0f), 0.0f);
    return std::isnan(level) ? 0.0f : level;
}

QString AudioCaptureService::startFailureMessage(const std::optional<QString>& reason)
{
    const QString failed = QStringLiteral("Failed to start recording");
    // The missing-device reason gets its own advice instead of the generic advice.
    if (reason == AudioFileRecorder::kNoInputDevice)
        return failed + QStringLiteral(": no microphone found. Connect a microphone, or choose an input in your sound "
                                       "settings, then try again.");
    QString cause = reason ? reason->trimmed() : QString();
    while (cause.endsWith(QLatin1Char('.'))) cause.chop(1);
    return failed + (cause.isEmpty() ? QString() : QStringLiteral(": ") + cause)
        + QStringLiteral(". Check that the microphone is connected and chosen as the input in your sound settings, "
                         "then try again.");
}

bool AudioCaptureService::startRecording()
{
    // A second start would replace the live recorder and lose its file, so it is refused, and
    // startFailure is left as it was.
    if (isRecording) {
        audioLog().error(QStringLiteral("startRecording called while already recording — refusing to orphan the live recorder"));
        return false;
    }
    const QString path =
        QDir(directory_).filePath(RecordingDirectory::kRecordingPrefix + makeUuidString() + QStringLiteral(".m4a"));
    // Set before the checks so the failure path has a path to clean up; it is cleared again if the
    // start fails.
    recordingURL = path;

    // A folder that failed its checks is never written to; it is checked again at each start,
    // so a folder put right (or a disk with room again) serves the next recording.
    if (directoryProblem_) directoryProblem_ = RecordingDirectory::prepare(directory_);
    // Failures chain: a folder problem skips creation, a creation error skips record(), and the
    // first reason found is the one reported.
    std::optional<QString> failure = directoryProblem_;
    std::unique_ptr<AudioFileRecorder> recorder;
    if (!failure) {
        auto created = AudioFileRecorder::create(input_, path);
        if (auto* error = std::get_if<QString>(&created)) {
            failure = *error;
        } else {
            recorder = std::move(std::get<std::unique_ptr<AudioFileRecorder>>(created));
            failure = recorder->record();
        }
    }
    if (failure) {
        // Nothing was recorded: no file, no recorder, no "Listening..." for a dead microphone.
        audioLog().error(QStringLiteral("Failed to initialize audio recorder: %1").arg(*failure));
        startFailure = failure;
        // Only a created recorder can have made a file, so only then is the path removed.
        const bool created = recorder != nullptr;
        recorder.reset();
        if (created) QFile::remove(path);
        recordingURL.reset();
        audioRecorder_.reset();
        return false;
    }
    startFailure.reset();
    // The raw pointer identifies this recorder, so a report that arrives after a later recorder
    // has replaced it is ignored.
    recorder->onFailure = [this, alive = lifetime_.watch(), failed = recorder.get()](const QString& description) {
        if (!alive.isAlive()) return;
        audioLog().error(QStringLiteral("Recording input stopped: %1").arg(description));
        // Nothing more reaches the file: the meter, the clock and the bands stop with it, and the
        // owner ends the recording. The report may come from inside the stream, so it runs later.
        alive.post([this, failed, description] {
            // isRecording and recordingURL stay set for the owner to end through
            // onRecordingFailed, though stopRecorder clears the URL when the file cannot be
            // completed.
            if (!isRecording || audioRecorder_.get() != failed) return;
            stopTimers();
            stopBandAnalysis();
            stopRecorder();
            if (onRecordingFailed) onRecordingFailed(description);
        });
    };
    audioRecorder_ = std::move(recorder);
    isRecording = true;

    // Fires once after maxDuration seconds and only reports; the recording goes on until the owner
    // stops it.
    durationTimer_ = lifetime_.afterIfAlive(scheduler_, Duration(maxDuration), [this] {
        if (onMaxDurationReached) onMaxDurationReached();
    });
    meteringTimer_ = lifetime_.everyWhileAlive(scheduler_, kMeteringInterval, [this] {
        if (!audioRecorder_) return;
        const float level = levelForPower(audioRecorder_->averagePower());
        if (onAudioLevel) onAudioLevel(level);
    });
    // Elapsed time is counted by timer ticks, not measured: it is reset here and gains one per
    // kElapsedInterval.
    elapsedSeconds = 0;
    elapsedTimer_ = lifetime_.everyWhileAlive(scheduler_, kElapsedInterval, [this] {
        ++elapsedSeconds;
        if (onElapsedTime) onElapsedTime(elapsedSeconds);
    });
    // Started last, and it never fails the start: without bands the recording still returns true.
    startBandAnalysis();
    return true;
}

void AudioCaptureService::stopRecorder()
{
    if (!audioRecorder_) return;
    auto problem = audioRecorder_->stop();
    // A clean stop keeps the file and its URL for the caller.
    if (!problem) return;
    // A file cut short (a full disk) is no recording: nothing half-written is left or sent.
    audioLog().error(QStringLiteral("Recording file could not be completed, and is removed: %1").arg(*problem));
    if (recordingURL) QFile::remove(*recordingURL);
    recordingURL.reset();
}

std::optional<QString> AudioCaptureService::stopRecording()
{
    if (!isRecording) return std::nullopt;
    stopTimers();
    stopBandAnalysis();
    stopRecorder();
    isRecording = false;
    // The optional is moved out and then reset, because a moved-from optional still holds a value.
    std::optional<QString> url = std::move(recordingURL);
    recordingURL.reset();
    return url;
}

std::optional<QByteArray> AudioCaptureService::stopRecordingAndReadData()
{
    stopTimers();
    stopBandAnalysis();
    stopRecorder();
    isRecording = false;
    // A failed start, or a file already removed by stopRecorder, yields no data.
    if (!recordingURL) return std::nullopt;
    const QString path = *recordingURL;
    QFile file(path);
    std::optional<QByteArray> data;
    if (file.open(QIODevice::ReadOnly)) data = file.readAll();
    // A read error discards whatever was read, so partial audio is never returned.
    if (file.error() != QFileDevice::NoError) data.reset();
    file.close();
    // The file is removed whether or not the read succeeded.
    deleteFile(path);
    return data;
}

void AudioCaptureService::deleteRecordingFile()
{
    if (!recordingURL) return;
    QFile::remove(*recordingURL);
    recordingURL.reset();
}

void AudioCaptureService::cancelRecording()
{
    stopTimers();
    stopBandAnalysis();
    stopRecorder();
    isRecording = false;
    // Stops first so the recorder has closed the file before it is deleted.
    deleteRecordingFile();
}

void AudioCaptureService::stopTimers()
{
    durationTimer_.cancel();
    meteringTimer_.cancel();
    elapsedTimer_.cancel();
}

void AudioCaptureService::deleteFile(const QString& path)
{
    QFile::remove(path);
    recordingURL.reset();
}

void AudioCaptureService::startBandAnalysis()
{
    // Runs only when something listens for bands and no engine is running, so a repeat call does
    // nothing.
    if (!onAudioBands || analysisEngine_) return;
    std::unique_ptr<AudioInputStream> engine = input_.openDefaultInput(std::nullopt);
    // Voice processing is requested first; a refusal is logged and the raw input is used.
    if (auto refused = engine->setVoiceProcessingEnabled(true))
        audioLog().notice(QStringLiteral("Voice processing unavailable for band analysis, using raw input: %1").arg(*refused));

    auto analyzer = FrequencyBandAnalyzer::create(kBandCount, bandLane_, scheduler_.clock());
    analyzer->onBands = [this, alive = lifetime_.watch()](std::vector<float> bands) {
        if (alive.isAlive() && onAudioBands) onAudioBands(std::move(bands));
    };

    // A start that fails with voice processing on is tried once more with it off; a second failure
    // leaves no engine, and the recording continues.
    if (!startAnalysisEngine(*engine, analyzer)) {
        bool recovered = false;
        if (engine->isVoiceProcessingEnabled()) {
            engine->setVoiceProcessingEnabled(false);
            recovered = startAnalysisEngine(*engine, analyzer);
            if (recovered) audioLog().notice(QStringLiteral("Band analysis running without voice processing"));
        }
        if (!recovered) {
            audioLog().error(QStringLiteral("Band analysis engine failed to start — recording continues without bands"));
            return;
        }
    }
    analysisEngine_ = std::move(engine);
    bandAnalyzer_ = std::move(analyzer);
    observeEngineConfigurationChanges(*analysisEngine_);
}

bool AudioCaptureService::startAnalysisEngine(AudioInputStream& engine, const std::shared_ptr<FrequencyBandAnalyzer>& analyzer)
{
    const AudioFormat format = engine.format();
    // Written as !(> 0) so that a rate that is not a number is rejected too, before the engine
    // starts with an unusable format.
    if (!(format.sampleRate > 0) || format.channelCount == 0) return false;
    // The buffer callback holds its own reference to the analyzer, so the analyzer stays alive as
    // long as the engine keeps that callback.
    if (auto failure = engine.start([analyzer](const AudioBuffer& buffer) { analyzer->enqueue(buffer); })) {
        // A failed start is stopped, so the retry begins from a stopped engine.
        engine.stop();
        audioLog().notice(QStringLiteral("Analysis engine start failed: %1").arg(*failure));
        return false;
    }
    return true;
}

void AudioCaptureService::observeEngineConfigurationChanges(AudioInputStream& engine)
{
    observingConfiguration_ = true;
    // Each observed engine gets a new number: the first gets 1, its replacement gets 2, and a late
    // post from the first carries 1 and is dropped.
    const int generation = ++engineGeneration_;
    // The handler may end the very engine that calls it, so the work runs in a fresh main-thread
    // turn; by then only the engine still current may restart the analysis.
    engine.onConfigurationChange = [this, alive = lifetime_.watch(), generation] {
        alive.post([this, generation] {
            if (!observingConfiguration_ || generation != engineGeneration_) return;
            stopBandAnalysis();
            // A change after the recording has ended stops the bands and does not restart them.
            if (!isRecording) return;
            startBandAnalysis();
            // An empty band list tells the panel the waveform stopped because the restart failed.
            if (!analysisEngine_ && onAudioBands) onAudioBands({});
        });
    };
}

void AudioCaptureService::stopBandAnalysis()
{
    if (observingConfiguration_) {
        observingConfiguration_ = false;
        // The handler is cleared before the engine stops, so the stopped engine cannot report a
        // change.
        if (analysisEngine_) analysisEngine_->onConfigurationChange = nullptr;
    }
    if (analysisEngine_) {
        analysisEngine_->stop();
        // Voice processing is switched off before the engine is released.
        if (analysisEngine_->isVoiceProcessingEnabled()) analysisEngine_->setVoiceProcessingEnabled(false);
        analysisEngine_.reset();
        bandAnalyzer_.reset();
    }
}

} // namespace lq
