// The real microphone through Qt Multimedia. Without an audio server the input reports itself
// missing and the microphone counts as denied; with one (.ci/audio-session runs the real capture
// against a silent source), a short capture must deliver 1024-frame float buffers at the
// requested format, and stopping hands over the rest, the last buffer shorter.

#include "platform/linux/freedesktop/LinuxPermissions.h"
#include "platform/linux/qt/QtAudioInput.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMediaDevices>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace lq {
namespace {

TEST(QtAudioInputTest, MicrophoneStatusFollowsTheInputList)
{
    const bool hasInput = !QMediaDevices::audioInputs().isEmpty();
    EXPECT_EQ(LinuxPermissions().microphoneAuthorizationStatus(),
              hasInput ? AuthorizationStatus::authorized : AuthorizationStatus::denied);

    QtAudioInput input;
    auto stream = input.openDefaultInput(AudioFormat{16000, 1});
    // Linux has no voice processing on the input: refused, and switching it off is harmless.
    EXPECT_TRUE(stream->setVoiceProcessingEnabled(true).has_value());
    EXPECT_FALSE(stream->setVoiceProcessingEnabled(false).has_value());
    EXPECT_FALSE(stream->isVoiceProcessingEnabled());
    if (!hasInput) {
        EXPECT_EQ(stream->format(), AudioFormat{});
        EXPECT_EQ(stream->start([](const AudioBuffer&) {}), QStringLiteral("No audio input device is available"));
        stream->stop();
    }
}

TEST(QtAudioInputTest, CapturesBuffersFromARealAudioServer)
{
    if (QMediaDevices::audioInputs().isEmpty()) {
        if (qEnvironmentVariableIsSet("LQ_TEST_AUDIO_SERVER"))
            FAIL() << "no audio input although .ci/audio-session started an audio server";
        GTEST_SKIP() << "set LQ_TEST_AUDIO_SERVER=1 with an audio server running (.ci/audio-session)";
    }
    QtAudioInput input;
    auto stream = input.openDefaultInput(AudioFormat{16000, 1});
    ASSERT_EQ(stream->format(), (AudioFormat{16000, 1}));
    std::mutex mutex;
    int buffers = 0;
    bool wellFormed = true;
    bool stopping = false;
    int shortBuffers = 0;
    const auto failure = stream->start([&](const AudioBuffer& b) {
        std::lock_guard lock(mutex);
        ++buffers;
        // Only the last buffer, handed over by stop(), may be shorter.
        const bool full = b.frameLength == AudioInputStream::kFramesPerBuffer;
        if (!full) ++shortBuffers;
        wellFormed = wellFormed && (full || stopping) && b.frameLength > 0 && b.sampleRate == 16000
            && b.channels.size() == 1 && b.channels[0].size() == std::size_t(b.frameLength);
    });
    ASSERT_FALSE(failure.has_value()) << failure->toStdString();
    QElapsedTimer elapsed;
    elapsed.start();
    // Real time: a device delivers at its own pace (16 buffers a second at 16 kHz).
    while (elapsed.elapsed() < 3000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::lock_guard lock(mutex);
        if (buffers >= 10) break;
    }
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    stream->stop();
    std::lock_guard lock(mutex);
    EXPECT_GE(buffers, 10);
    EXPECT_TRUE(wellFormed);
    EXPECT_LE(shortBuffers, 1);
}

} // namespace
} // namespace lq
