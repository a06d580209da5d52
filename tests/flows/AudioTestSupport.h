#pragma once
// Audio for the recorder and chunker tests: files decoded back through FFmpeg, a generated sine
// sweep and a spoken phrase made by espeak-ng at test time.

#include <QString>

#include <optional>
#include <vector>

namespace lq::test {

struct DecodedAudio {
    QString codec;
    int sampleRate = 0;
    int channels = 0;
    /// Channel 0, as float.
    std::vector<float> samples;
    double seconds() const { return sampleRate > 0 ? double(samples.size()) / sampleRate : 0; }
};

/// Decodes the whole file; none when it cannot be opened or decoded.
std::optional<DecodedAudio> decodeAudio(const QString& path);

/// A logarithmic sine sweep at half scale.
std::vector<float> sineSweep(double fromHz, double toHz, double seconds, double rate);

/// "Lumenquill turns speech into text" spoken by espeak-ng into `wavPath`, decoded; none when
/// espeak-ng is missing or fails.
std::optional<DecodedAudio> spokenPhrase(const QString& wavPath);

double rms(const std::vector<float>& samples);

} // namespace lq::test
