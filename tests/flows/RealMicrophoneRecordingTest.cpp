// The recorder on the real microphone path: Qt Multimedia over the private PulseAudio of
// .ci/audio-session, whose default input hears what is played into its speaker. Speech played
// there while recording must come out as an AAC-LC file at 16 kHz mono with sound in it.

#include "flows/AudioFileRecorder.h"
#include "platform/linux/qt/QtAudioInput.h"
#include "support/RunProgram.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lq {
namespace {

/// The loudest sample of the file in dBFS, as ffmpeg measures it; none when it cannot decode it.
std::optional<double> maxVolume(const QString& file)
{
    QByteArray output;
    runProgram(QStringLiteral("ffmpeg"), {QStringLiteral("-hide_banner"), QStringLiteral("-i"), file, QStringLiteral("-af"),
                                          QStringLiteral("volumedetect"), QStringLiteral("-f"), QStringLiteral("null"),
                                          QStringLiteral("-")},
               &output);
    const auto match = QRegularExpression(QStringLiteral("max_volume: (-?[0-9.]+) dB")).match(QString::fromUtf8(output));
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1).toDouble();
}

/// The first stream of the file as ffprobe describes it.
QJsonObject firstStream(const QString& file)
{
    QByteArray output;
    runProgram(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                           QStringLiteral("stream=codec_name,profile,sample_rate,channels"),
                                           QStringLiteral("-of"), QStringLiteral("json"), file},
               &output);
    return QJsonDocument::fromJson(output).object().value(QStringLiteral("streams")).toArray().first().toObject();
}

TEST(RealMicrophoneRecording, SpeechIntoTheMicrophoneBecomesAnAacLcFileAtSixteenKilohertzMono)
{
    const QString speaker = qEnvironmentVariable("LQ_TEST_SPEAKER");
    if (QMediaDevices::audioInputs().isEmpty() || speaker.isEmpty()) {
        if (qEnvironmentVariableIsSet("LQ_TEST_AUDIO_SERVER"))
            FAIL() << "no audio input or speaker although .ci/audio-session started an audio server";
        GTEST_SKIP() << "run inside .ci/audio-session";
    }
    QTemporaryDir dir;
    const QString speech = dir.filePath(QStringLiteral("speech.wav"));
    ASSERT_EQ(runProgram(QStringLiteral("espeak-ng"),
                         {QStringLiteral("-w"), speech, QStringLiteral("Lumenquill writes down what you say into the microphone")}),
              0);
    const QString recording = dir.filePath(QStringLiteral("recording.m4a"));
    QtAudioInput input;
    auto created = AudioFileRecorder::create(input, recording);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<AudioFileRecorder>>(created)) << std::get<QString>(created).toStdString();
    auto& recorder = *std::get<std::unique_ptr<AudioFileRecorder>>(created);
    const auto failure = recorder.record();
    ASSERT_FALSE(failure) << failure->toStdString();

    QProcess playing;
    playing.start(QStringLiteral("paplay"), {QStringLiteral("-d"), speaker, speech});
    // Real time: the speech plays at its own pace while the event loop runs.
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const auto problem = recorder.stop();
    ASSERT_FALSE(problem) << problem->toStdString();
    playing.waitForFinished(10000);

    const QJsonObject stream = firstStream(recording);
    EXPECT_EQ(stream.value(QStringLiteral("codec_name")).toString(), QStringLiteral("aac"));
    EXPECT_EQ(stream.value(QStringLiteral("profile")).toString(), QStringLiteral("LC"));
    EXPECT_EQ(stream.value(QStringLiteral("sample_rate")).toString(), QStringLiteral("16000"));
    EXPECT_EQ(stream.value(QStringLiteral("channels")).toInt(), 1);
    const auto loudest = maxVolume(recording);
    ASSERT_TRUE(loudest) << "the recording does not decode";
    EXPECT_GT(*loudest, -30.0) << "speech, not silence";
}

} // namespace
} // namespace lq
