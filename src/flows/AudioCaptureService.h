#pragma once
// The single microphone recorder: one compressed file per recording in the private recordings
// folder, a duration limit that only reports, the input level ten times a second, the elapsed
// whole seconds once a second, and, beside the file, a second capture of the input at the
// device's own rate that feeds the band analysis for the recording panel's waveform. The band
// analysis is best effort: when it cannot start, the recording goes on without bands.
// Main thread only; every callback runs on the main thread. Callers check microphone access.

#include "base/Lifetime.h"
#include "base/Log.h"
#include "base/Scheduler.h"
#include "base/SerialLane.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lq {

class AudioFileRecorder;
class AudioInput;
class AudioInputStream;
class FrequencyBandAnalyzer;

class AudioCaptureService {
public:
    static constexpr Duration kMeteringInterval{0.1};
    static constexpr Duration kElapsedInterval{1.0};
    static constexpr int kBandCount = 14;

    /// Prepares `recordingsDirectory` (see RecordingDirectory: private, leftovers swept).
    AudioCaptureService(Scheduler& scheduler, AudioInput& input, QString recordingsDirectory);
    virtual ~AudioCaptureService();
    AudioCaptureService(const AudioCaptureService&) = delete;
    AudioCaptureService& operator=(const AudioCaptureService&) = delete;

    /// True only when the microphone runs and the file is open; `startFailure` says why not.
    virtual bool startRecording();
    /// What the user reads when a recording does not start: what happened (no microphone, or
    /// the input's own reason) and what to do about it.
    static QString startFailureMessage(const std::optional<QString>& reason);
    /// The recording's file, now complete, or none when idle. The caller owns the file from
    /// here on: the service forgets it, so a later cancel or delete cannot remove it.
    virtual std::optional<QString> stopRecording();
    /// Stops (whatever the state), reads the file and removes it.
    virtual std::optional<QByteArray> stopRecordingAndReadData();
    virtual void deleteRecordingFile();
    virtual void cancelRecording();
    virtual void stopTimers();
    virtual void startBandAnalysis();
    virtual bool startAnalysisEngine(AudioInputStream& engine, const std::shared_ptr<FrequencyBandAnalyzer>& analyzer);
    virtual void observeEngineConfigurationChanges(AudioInputStream& engine);
    virtual void stopBandAnalysis();
    void deleteFile(const QString& path);

    /// RMS power in dBFS to the meter's 0...1 (-50 dB and below 0, 0 dB 1, not a number 0).
    static float levelForPower(float power);

    const QString& recordingsDirectory() const { return directory_; }
    AudioFileRecorder* audioRecorder() const { return audioRecorder_.get(); }
    AudioInputStream* analysisEngine() const { return analysisEngine_.get(); }
    FrequencyBandAnalyzer* bandAnalyzer() const { return bandAnalyzer_.get(); }

    std::optional<QString> recordingURL;
    bool isRecording = false;
    /// Why the last startRecording failed; none once one started.
    std::optional<QString> startFailure;
    /// Limit of the next recording; each caller sets it before starting.
    double maxDuration = 120;
    int elapsedSeconds = 0;

    std::function<void()> onMaxDurationReached;
    std::function<void(float)> onAudioLevel;
    std::function<void(int)> onElapsedTime;
    /// Band levels 0...1; an empty list means the bands stopped.
    std::function<void(std::vector<float>)> onAudioBands;
    /// The input was lost mid-recording: everything has stopped and the file holds what came
    /// before. The recording stays open (`isRecording`, `recordingURL`) until its owner ends it.
    std::function<void(QString description)> onRecordingFailed;

private:
    void stopRecorder();

    Scheduler& scheduler_;
    AudioInput& input_;
    const QString directory_;
    std::optional<QString> directoryProblem_;
    std::unique_ptr<AudioFileRecorder> audioRecorder_;
    ScopedTimer durationTimer_;
    ScopedTimer meteringTimer_;
    ScopedTimer elapsedTimer_;
    std::unique_ptr<AudioInputStream> analysisEngine_;
    std::shared_ptr<FrequencyBandAnalyzer> bandAnalyzer_;
    bool observingConfiguration_ = false;
    int engineGeneration_ = 0;
    SerialLane bandLane_{QStringLiteral("com.lumenquill.app.band-analysis")};
    Lifetime lifetime_;
};

} // namespace lq
