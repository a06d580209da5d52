#include "flows/AudioChunker.h"

#include "AudioTestSupport.h"
#include "base/ManualScheduler.h"
#include "flows/AacFileWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace lq {
namespace {

class AudioChunkerTest : public ::testing::Test {
protected:
    // A recording of `seconds` of a quiet tone, written straight through the encoder.
    QString recording(double seconds, const QString& name = QStringLiteral("lumen_recording_TEST.m4a"))
    {
        const QString path = QDir(temporary.path()).filePath(name);
        auto created = AacFileWriter::create(path);
        auto& writer = std::get<std::unique_ptr<AacFileWriter>>(created);
        const int total = static_cast<int>(seconds * AacFileWriter::kSampleRate);
        std::vector<float> block(16000);
        for (int done = 0; done < total;) {
            const int n = std::min<int>(static_cast<int>(block.size()), total - done);
            for (int i = 0; i < n; ++i)
                block[static_cast<std::size_t>(i)] = float(0.2 * std::sin(2 * std::numbers::pi * 300 * (done + i) / 16000.0));
            EXPECT_FALSE(writer->write(block.data(), static_cast<std::size_t>(n)).has_value());
            done += n;
        }
        EXPECT_FALSE(writer->finish().has_value());
        return path;
    }

    QStringList chunkFiles() const { return QDir(temporary.path()).entryList({QStringLiteral("lumen_chunk_*")}, QDir::Files); }

    QTemporaryDir temporary;
};

TEST(ChunkErrorText, Descriptions)
{
    EXPECT_EQ(ChunkError::invalidAsset().localizedDescription(), QStringLiteral("Invalid audio file"));
    EXPECT_EQ(ChunkError::exportFailed().localizedDescription(), QStringLiteral("Failed to split audio file"));
    EXPECT_EQ(ChunkError::exportFailed(QStringLiteral("No space left on device")).localizedDescription(),
              QStringLiteral("Failed to split audio file: No space left on device"));
}

TEST_F(AudioChunkerTest, InvalidInputs)
{
    // A chunk duration of 0 or below fails before the file is read (it does not even exist).
    auto chunkError = [](const ChunkSplitOutcome& outcome) -> std::optional<ChunkError> {
        if (const auto* error = std::get_if<ChunkError>(&outcome)) return *error;
        if (const auto* error = std::get_if<AudioLoadError>(&outcome)) ADD_FAILURE() << error->localizedDescription.toStdString();
        return std::nullopt;
    };
    for (double d : {0.0, -1.0, std::nan("")})
        EXPECT_EQ(chunkError(AudioChunker::splitBlocking(QStringLiteral("/nonexistent.m4a"), d)), ChunkError::invalidAsset());
    EXPECT_TRUE(std::holds_alternative<AudioLoadError>(AudioChunker::splitBlocking(QStringLiteral("/nonexistent.m4a"), 180)));
    // A file with a header and no audio has no duration.
    const QString empty = recording(0, QStringLiteral("empty.m4a"));
    EXPECT_EQ(chunkError(AudioChunker::splitBlocking(empty, 180)), ChunkError::invalidAsset());
}

TEST_F(AudioChunkerTest, AFourHundredSecondRecordingGivesThreeDecodableChunks)
{
    const QString path = recording(400);
    ManualScheduler scheduler;
    Task<ChunkSplitOutcome> split = AudioChunker::split(path, 180);
    ASSERT_TRUE(scheduler.runUntil([&] { return split.isReady(); }, Duration(1)));
    const auto& chunks = std::get<std::vector<QString>>(split.result());
    ASSERT_EQ(chunks.size(), 3u);
    const double expected[] = {180, 180, 40};
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(QFileInfo(chunks[i]).absolutePath(), QFileInfo(path).absolutePath());
        EXPECT_TRUE(QFileInfo(chunks[i]).fileName().startsWith(QStringLiteral("lumen_chunk_%1_").arg(i)));
        EXPECT_TRUE(QFileInfo(chunks[i]).fileName().endsWith(QStringLiteral(".m4a")));
        const auto decoded = test::decodeAudio(chunks[i]);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->codec, QStringLiteral("aac"));
        EXPECT_EQ(decoded->sampleRate, 16000);
        EXPECT_NEAR(decoded->seconds(), expected[i], 0.064);
        const auto duration = AudioChunker::loadDuration(chunks[i]);
        EXPECT_NEAR(std::get<double>(duration), expected[i], 0.064);
    }
    AudioChunker::removeChunks(chunks, path);
    EXPECT_TRUE(chunkFiles().isEmpty());
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(AudioChunkerTest, AShortRecordingIsItsOwnOnlyChunkAndSurvivesTheRemoval)
{
    const QString path = recording(5);
    for (double d : {5.5, 180.0}) {
        const auto outcome = AudioChunker::splitBlocking(path, d);
        EXPECT_EQ(std::get<std::vector<QString>>(outcome), std::vector<QString>{path});
        AudioChunker::removeChunks(std::get<std::vector<QString>>(outcome), path);
        EXPECT_TRUE(QFile::exists(path));
    }
    EXPECT_TRUE(chunkFiles().isEmpty());
}

TEST_F(AudioChunkerTest, AFailedExportRemovesEveryChunkFile)
{
    const QString path = recording(10);
    for (const std::optional<QString>& reason : {std::optional<QString>(QStringLiteral("disk full")), std::optional<QString>()}) {
        int calls = 0;
        AudioChunker::Exporter failingSecond = [&](const QString& source, const QString& destination, double start,
                                                   double end, bool toEnd) -> std::optional<AudioChunker::ExportFailure> {
            if (++calls == 1) return AudioChunker::copyFrames(source, destination, start, end, toEnd);
            QFile partial(destination);
            EXPECT_TRUE(partial.open(QIODevice::WriteOnly));
            partial.write("partial");
            return AudioChunker::ExportFailure{reason};
        };
        const auto outcome = AudioChunker::splitBlocking(path, 4, failingSecond);
        EXPECT_EQ(calls, 2);
        EXPECT_EQ(std::get<ChunkError>(outcome), ChunkError::exportFailed(reason));
        EXPECT_TRUE(chunkFiles().isEmpty());
        EXPECT_TRUE(QFile::exists(path));
    }
}

} // namespace
} // namespace lq
