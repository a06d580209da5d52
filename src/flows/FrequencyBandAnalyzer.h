#pragma once
// Band levels for the recording panel's waveform: the microphone's samples cut into half-
// overlapping Hann-windowed frames of about 85 ms, their spectrum split into bands spaced
// logarithmically from 80 Hz to 8000 Hz, each band's mean power mapped from decibels onto 0...1
// with a soft knee near the top, smoothed with a fast rise and a slower fall, and handed to the
// main thread at most every 0.05 s. All analysis runs on a serial worker lane; only `enqueue`
// is called from the capture thread.

#include "base/Clock.h"
#include "platform/AudioInput.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct kiss_fftr_state;

namespace lq {

class SerialLane;

/// A closed range of FFT bins, first ... last.
struct BinRange {
    int first = 0;
    int last = 0;
    friend bool operator==(const BinRange&, const BinRange&) = default;
};

/// A real-input FFT of one size. Planning allocates and computes the twiddle factors, so a plan
/// is made once per size and reused for every frame; one thread at a time (it has scratch space).
class RealFft {
public:
    explicit RealFft(int size);
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    int size() const { return size_; }
    /// The squared magnitudes of the transform of `windowed` (size() samples) in the packed
    /// form: element k (1 <= k < N/2) is |2·X(k)|²; element 0 packs DC and Nyquist.
    std::vector<float> packedSquaredMagnitudes(const std::vector<float>& windowed);

    /// Plans made by this process so far.
    static int plansMade();

private:
    int size_;
    ::kiss_fftr_state* plan_;
};

/// Everything fixed by one sample rate.
struct BandAnalysisSetup {
    double sampleRate = 0;
    int log2N = 0;
    int fftSize = 0;
    int hop = 0;
    std::vector<float> window;
    std::vector<BinRange> bandBinRanges;
    float attackCoeff = 1.0f;
    float decayCoeff = 1.0f;
    std::shared_ptr<RealFft> fft;
};

class FrequencyBandAnalyzer : public std::enable_shared_from_this<FrequencyBandAnalyzer> {
public:
    static constexpr double minFrequency = 80.0;
    static constexpr double maxFrequency = 8000.0;
    static constexpr double targetWindowDuration = 0.085;
    static constexpr float attackTime = 0.05f;
    static constexpr float decayTime = 0.30f;
    static constexpr Duration deliveryInterval{0.05};

    /// `lane` runs the analysis and must outlive every analyzer that uses it; `clock` times the
    /// deliveries (monotonic, so a wall-clock step cannot hold them back).
    static std::shared_ptr<FrequencyBandAnalyzer> create(int bandCount, SerialLane& lane, const Clock& clock);
    ~FrequencyBandAnalyzer();

    /// Receives the band levels on the main thread. Set it before the first buffer.
    std::function<void(std::vector<float>)> onBands;

    int bandCount() const { return bandCount_; }

    /// Capture thread: copies channel 0 and hands it to the lane. Work queued for an analyzer
    /// that is gone by the time it runs does nothing.
    void enqueue(const AudioBuffer& buffer);

    // --- The arithmetic, pure; public for its reference values ------------------------------
    /// The configuration for a rate; none when the rate is not above 0.
    static std::optional<BandAnalysisSetup> setupFor(double sampleRate, int bandCount);
    /// RealFft::packedSquaredMagnitudes with a plan made for this one call.
    static std::vector<float> packedSquaredMagnitudes(const std::vector<float>& windowed);
    /// A band's mean power mapped onto 0...1.
    static float levelForPower(float power);
    /// The levels of one frame of fftSize samples.
    static std::vector<float> computeBands(const BandAnalysisSetup& setup, const std::vector<float>& frame);

private:
    FrequencyBandAnalyzer(int bandCount, SerialLane& lane, const Clock& clock);
    void process(std::vector<float> samples, double sampleRate);
    void deliverIfDue();

    const int bandCount_;
    SerialLane& lane_;
    const Clock& clock_;
    // Lane only from here on.
    std::optional<BandAnalysisSetup> setup_;
    std::vector<float> pending_;
    std::vector<float> smoothed_;
    std::optional<Instant> lastDelivery_;
};

} // namespace lq
