/*
 * Turns microphone buffers into smoothed band levels. enqueue copies channel 0 onto the serial
 * lane, where process gathers the samples and keeps one setup per sample rate. It cuts overlapping
 * frames, runs computeBands on each and smooths the result, and deliverIfDue posts a clamped copy
 * to the main thread for onBands. Both posted tasks hold weak pointers, so an analyzer can be
 * destroyed while its work is still queued.
 */
#include "flows/FrequencyBandAnalyzer.h"

#include "base/Main.h"
#include "base/SerialLane.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <numbers>

namespace lq {

namespace {

// Rounding with halves away from zero, as the bin edges and the FFT size are defined.
long roundAway(double x) { return std::lround(x); }

// Counts every RealFft constructed in the process; relaxed order is enough for a tally read by
// plansMade.
std::atomic<int> planCount{0};

} // namespace

RealFft::RealFft(int size) : size_(size), plan_(kiss_fftr_alloc(size, 0, nullptr, nullptr))
{
    planCount.fetch_add(1, std::memory_order_relaxed);
}

RealFft::~RealFft() { kiss_fftr_free(plan_); }

int RealFft::plansMade() { return planCount.load(std::memory_order_relaxed); }

std::vector<float> RealFft::packedSquaredMagnitudes(const std::vector<float>& windowed)
{
    const int half = size_ / 2;
    std::vector<kiss_fft_cpx> spectrum(static_cast<std::size_t>(half + 1));
    kiss_fftr(plan_, windowed.data(), spectrum.data());
    // The packed form doubles every element and keeps the Nyquist term in bin 0's imaginary part.
    std::vector<float> out(static_cast<std::size_t>(half));
    const float dc = 2.0f * spectrum[0].r;
    const float nyquist = 2.0f * spectrum[static_cast<std::size_t>(half)].r;
    // DC and Nyquist are real for a real input, so both fold into one element: for size 1024,
    // element 0 holds dc² plus the square of twice bin 512's real part.
    out[0] = dc * dc + nyquist * nyquist;
    for (int k = 1; k < half; ++k) {
        const float re = 2.0f * spectrum[static_cast<std::size_t>(k)].r;
        const float im = 2.0f * spectrum[static_cast<std::size_t>(k)].i;
        out[static_cast<std::size_t>(k)] = re * re + im * im;
    }
    return out;
}

std::shared_ptr<FrequencyBandAnalyzer> FrequencyBandAnalyzer::create(int bandCount, SerialLane& lane, const Clock& clock)
{
    // Built with new because the constructor is private; shared ownership is what lets enqueue use
    // weak_from_this.
    return std::shared_ptr<FrequencyBandAnalyzer>(new FrequencyBandAnalyzer(bandCount, lane, clock));
}

FrequencyBandAnalyzer::FrequencyBandAnalyzer(int bandCount, SerialLane& lane, const Clock& clock)
    : bandCount_(std::max(0, bandCount)), lane_(lane), clock_(clock), smoothed_(static_cast<std::size_t>(bandCount_), 0.0f)
{
}

FrequencyBandAnalyzer::~FrequencyBandAnalyzer() = default;

void FrequencyBandAnalyzer::enqueue(const AudioBuffer& buffer)
{
    if (buffer.channels.empty() || buffer.frameLength <= 0) return;
    const std::vector<float>& first = buffer.channels.front();
    // Takes at most frameLength samples and no more than channel 0 holds, and the lane works on
    // this copy after the buffer is gone.
    const auto count = std::min(first.size(), static_cast<std::size_t>(buffer.frameLength));
    std::vector<float> samples(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(count));
    lane_.post([weak = weak_from_this(), samples = std::move(samples), rate = buffer.sampleRate]() mutable {
        if (auto self = weak.lock()) self->process(std::move(samples), rate);
    });
}

std::optional<BandAnalysisSetup> FrequencyBandAnalyzer::setupFor(double r, int bandCount)
{
    if (!(r > 0)) return std::nullopt;
    BandAnalysisSetup s;
    s.sampleRate = r;
    // The FFT size is the power of two nearest the target window, held to 1024...4096: at 48000
    // Hz, 4080 samples give log2 11.99, so 4096; at 16000 Hz, 1360 gives 10.41, so 1024.
    s.log2N = static_cast<int>(std::clamp<long>(roundAway(std::log2(r * targetWindowDuration)), 10, 12));
    s.fftSize = 1 << s.log2N;
    s.hop = s.fftSize / 2;
    const int n = s.fftSize;
    s.window.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        s.window[static_cast<std::size_t>(i)] =
            static_cast<float>(0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * i / n)));

    s.fft = std::make_shared<RealFft>(n);
    // These are one-pole smoothing coefficients for a step of one hop: at 48000 Hz a hop of 2048
    // lasts 0.0427 s, so attack is 1 − e^(−0.853) ≈ 0.57 and decay is 1 − e^(−0.142) ≈ 0.13.
    const float d = -(static_cast<float>(s.hop) / static_cast<float>(r));
    s.attackCoeff = 1.0f - std::exp(d / attackTime);
    s.decayCoeff = 1.0f - std::exp(d / decayTime);

    const double binWidth = r / n;
    const int half = n / 2;
    for (int i = 0; i < bandCount; ++i) {
        // Band edges grow geometrically from 80 to 8000 Hz and become bins: at 48000 Hz (bins of
        // 11.72 Hz) with 16 bands, band 0 spans 80...106.7 Hz, so lo = 7 and hi = 9 − 1 = 8.
        const double low = minFrequency * std::pow(maxFrequency / minFrequency, static_cast<double>(i) / bandCount);
        const double high = minFrequency * std::pow(maxFrequency / minFrequency, static_cast<double>(i + 1) / bandCount);
        long lo = roundAway(low / binWidth);
        const long hi = roundAway(high / binWidth) - 1;
        // A band starting at or above Nyquist reads the top usable bin alone: at 8000 Hz with 1024
        // bins, every band from 4000 Hz up gets 511...511.
        if (lo > 1 && lo >= half) {
            s.bandBinRanges.push_back({half - 1, half - 1});
            continue;
        }
        // Bin 0 packs DC and Nyquist: no band reads it.
        if (lo <= 1) lo = 1;
        // max(lo, hi) gives a narrow band at least one bin; the minimum keeps it below Nyquist.
        const long last = std::min<long>(half - 1, std::max(lo, hi));
        s.bandBinRanges.push_back({static_cast<int>(lo), static_cast<int>(last)});
    }
    return s;
}

std::vector<float> FrequencyBandAnalyzer::packedSquaredMagnitudes(const std::vector<float>& windowed)
{
    return RealFft(static_cast<int>(windowed.size())).packedSquaredMagnitudes(windowed);
}

float FrequencyBandAnalyzer::levelForPower(float power)
{
    // Maps −60 dB to 0 and −15 dB to 1; the 1e-12 floor keeps log10 finite, and anything below −60
    // dB gives 0.
    float v = (10.0f * std::log10(std::max(power, 1e-12f)) + 60.0f) / 45.0f;
    v = std::max(v, 0.0f);
    if (v > 0.8f) {
        const float w = 1.0f - 0.8f; // 0.19999999 in single precision
        // Above 0.8 the rest is compressed so the level nears 1 without reaching it: power 1 (0
        // dB) gives 1.333 before this step and 0.986 after.
        v = 0.8f + w * (1.0f - std::exp(-(v - 0.8f) / w));
    }
    return v;
}

std::vector<float> FrequencyBandAnalyzer::computeBands(const BandAnalysisSetup& setup, const std::vector<float>& frame)
{
    std::vector<float> levels(setup.bandBinRanges.size(), 0.0f);
    const auto n = static_cast<std::size_t>(setup.fftSize);
    if (n == 0 || frame.size() < n) return levels;
    std::vector<float> windowed(n);
    for (std::size_t i = 0; i < n; ++i) windowed[i] = frame[i] * setup.window[i];
    const std::vector<float> mags = setup.fft->packedSquaredMagnitudes(windowed);
    // Each packed element is |2X|², so the factor (2/n)² rescales the band sum for the frame size.
    const float scale = (2.0f / static_cast<float>(n)) * (2.0f / static_cast<float>(n));
    for (std::size_t b = 0; b < setup.bandBinRanges.size(); ++b) {
        const BinRange r = setup.bandBinRanges[b];
        float sum = 0;
        for (int k = r.first; k <= r.last; ++k) sum += mags[static_cast<std::size_t>(k)];
        const float power = scale * sum / static_cast<float>(r.last - r.first + 1);
        levels[b] = levelForPower(power);
    }
    return levels;
}

void FrequencyBandAnalyzer::process(std::vector<float> samples, double sampleRate)
{
    // A first buffer or a new sample rate rebuilds the setup and drops the pending samples and the
    // smoothing, so no frame mixes two rates.
    if (!setup_ || sampleRate != setup_->sampleRate) {
        if (auto fresh = setupFor(sampleRate, bandCount_)) {
            setup_ = std::move(fresh);
            pending_.clear();
            smoothed_.assign(static_cast<std::size_t>(bandCount_), 0.0f);
        }
        if (!setup_) return;
    }
    pending_.insert(pending_.end(), samples.begin(), samples.end());
    const auto n = static_cast<std::size_t>(setup_->fftSize);
    const auto hop = static_cast<std::ptrdiff_t>(setup_->hop);
    while (pending_.size() >= n) {
        std::vector<float> frame(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
        pending_.erase(pending_.begin(), pending_.begin() + hop);
        const std::vector<float> levels = computeBands(*setup_, frame);
        for (std::size_t b = 0; b < smoothed_.size() && b < levels.size(); ++b) {
            // Rising levels move by the larger attack coefficient, falling ones by the decay
            // coefficient.
            const float c = levels[b] > smoothed_[b] ? setup_->attackCoeff : setup_->decayCoeff;
            smoothed_[b] = smoothed_[b] + c * (levels[b] - smoothed_[b]);
        }
        deliverIfDue();
    }
}

void FrequencyBandAnalyzer::deliverIfDue()
{
    const Instant now = clock_.now();
    // Called once per frame, but delivers at most once per deliveryInterval; the first frame
    // always delivers.
    if (lastDelivery_ && now - *lastDelivery_ < deliveryInterval) return;
    lastDelivery_ = now;
    std::vector<float> copy(smoothed_.size());
    std::transform(smoothed_.begin(), smoothed_.end(), copy.begin(), [](float v) { return std::clamp(v, 0.0f, 1.0f); });
    Main::post([weak = weak_from_this(), copy = std::move(copy)]() mutable {
        auto self = weak.lock();
        if (self && self->onBands) self->onBands(std::move(copy));
    });
}

} // namespace lq
