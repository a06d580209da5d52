/*
 * Tests the frequency band analyzer at two levels. The static level covers the per-rate setup (bin
 * ranges, FFT size and hop, smoothing coefficients, window, power-to-level curve), the raw
 * spectrum against a naive DFT, and where sines and a sweep land. The live level feeds buffers to
 * an analyzer that runs on a serial lane under a manual scheduler. It checks throttled delivery,
 * attack and decay smoothing, dropped buffers, a rate change, FFT planning and work left for a
 * dropped analyzer.
 */
#include "flows/FrequencyBandAnalyzer.h"

#include "base/ManualScheduler.h"
#include "base/SerialLane.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <set>

namespace lq {
namespace {

// Sample i is amplitude·sin(2π·f·(i+offset)/rate), so an offset continues a wave across calls:
// sine(1000, 16000, 512, 0.5, 1024) picks up where a 1024-sample call stopped.
std::vector<float> sine(double frequency, double rate, int count, double amplitude = 0.5, int offset = 0)
{
    std::vector<float> out(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        out[static_cast<std::size_t>(i)] =
            static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * (i + offset) / rate));
    return out;
}

// Wraps the samples as a one-channel buffer whose frame length is the sample count.
AudioBuffer bufferOf(std::vector<float> samples, double rate)
{
    AudioBuffer b;
    b.frameLength = static_cast<int>(samples.size());
    b.sampleRate = rate;
    b.channels.push_back(std::move(samples));
    return b;
}

// Returns the index of the first maximum, so ties go to the lower band.
int loudestBand(const std::vector<float>& levels)
{
    return static_cast<int>(std::max_element(levels.begin(), levels.end()) - levels.begin());
}

TEST(FrequencyBandSetup, BinTablesAtTheTwoCommonRates)
{
    // Each range starts one past the previous end. At 48 kHz a 4096-point FFT gives bins about
    // 11.7 Hz wide, so bin 7 is near 82 Hz and bin 682 near 8 kHz. At 16 kHz with 1024 points,
    // bins are about 15.6 Hz wide and span a similar range.
    const std::vector<BinRange> at48k{{7, 8},     {9, 12},    {13, 17},   {18, 24},   {25, 34},
                                      {35, 48},   {49, 67},   {68, 94},   {95, 131},  {132, 182},
                                      {183, 253}, {254, 353}, {354, 490}, {491, 682}};
    const std::vector<BinRange> at16k{{5, 6},     {7, 9},     {10, 13},   {14, 18},   {19, 26},
                                      {27, 36},   {37, 50},   {51, 70},   {71, 98},   {99, 136},
                                      {137, 190}, {191, 264}, {265, 367}, {368, 511}};
    EXPECT_EQ(FrequencyBandAnalyzer::setupFor(48000, 14)->bandBinRanges, at48k);
    EXPECT_EQ(FrequencyBandAnalyzer::setupFor(16000, 14)->bandBinRanges, at16k);
    // Zero bands gives an empty table, but a zero or negative rate gives no setup at all.
    EXPECT_TRUE(FrequencyBandAnalyzer::setupFor(48000, 0)->bandBinRanges.empty());
    EXPECT_FALSE(FrequencyBandAnalyzer::setupFor(0, 14).has_value());
    EXPECT_FALSE(FrequencyBandAnalyzer::setupFor(-8000, 14).has_value());
}

TEST(FrequencyBandSetup, FftSizesFactorsAndWindow)
{
    struct Case {
        double rate;
        int fftSize;
    };
    // The FFT size is 1024 at and below 16 kHz and 4096 from 44.1 kHz up to 192 kHz; the hop is
    // always half the size.
    for (const Case c : {Case{16000, 1024}, Case{24000, 2048}, Case{44100, 4096}, Case{48000, 4096}, Case{8000, 1024},
                         Case{192000, 4096}}) {
        SCOPED_TRACE(c.rate);
        const auto s = FrequencyBandAnalyzer::setupFor(c.rate, 14);
        EXPECT_EQ(s->fftSize, c.fftSize);
        EXPECT_EQ(s->hop, c.fftSize / 2);
    }
    const auto s48 = *FrequencyBandAnalyzer::setupFor(48000, 14);
    const auto s16 = *FrequencyBandAnalyzer::setupFor(16000, 14);
    // The coefficients differ by rate because a hop covers a different time: 2048 samples at 48
    // kHz is about 42.7 ms and 512 at 16 kHz is 32 ms, and the longer hop gets the larger step.
    EXPECT_NEAR(s48.attackCoeff, 0.574, 5e-4);
    EXPECT_NEAR(s48.decayCoeff, 0.133, 5e-4);
    EXPECT_NEAR(s16.attackCoeff, 0.473, 5e-4);
    EXPECT_NEAR(s16.decayCoeff, 0.101, 5e-4);
    // Periodic Hann: zero at the first point, one at the middle, not zero at the last.
    EXPECT_EQ(s16.window[0], 0.0f);
    EXPECT_FLOAT_EQ(s16.window[512], 1.0f);
    EXPECT_GT(s16.window[1023], 0.0f);
    // A periodic window is symmetric about N/2, so w[1] equals w[N−1].
    EXPECT_FLOAT_EQ(s16.window[1], s16.window[1023]);
}

TEST(FrequencyBandSetup, LevelsFromPower)
{
    struct Case {
        float power;
        float level;
        float tolerance;
    };
    // Converts decibels to a power ratio, e.g. dB(-24) = 10^-2.4 ≈ 0.00398.
    const auto dB = [](double d) { return static_cast<float>(std::pow(10.0, d / 10.0)); };
    // Powers at or below −60 dB map to 0, −24 dB maps to 0.8, and very large powers come within
    // 1e-4 of 1.
    for (const Case c : {Case{1e-12f, 0, 0}, Case{0, 0, 0}, Case{dB(-60), 0, 1e-6f}, Case{dB(-24), 0.8f, 1e-6f},
                         Case{dB(-15), 0.926f, 1e-3f}, Case{1.0f, 0.986f, 1e-3f}, Case{1e6f, 1.0f, 1e-4f}}) {
        SCOPED_TRACE(c.power);
        const float level = FrequencyBandAnalyzer::levelForPower(c.power);
        EXPECT_NEAR(level, c.level, c.tolerance);
        EXPECT_GE(level, 0.0f);
        EXPECT_LE(level, 1.0f);
    }
    // The knee approaches 1 without reaching it in any useful range.
    EXPECT_LT(FrequencyBandAnalyzer::levelForPower(dB(10)), 1.0f);
}

TEST(FrequencyBandSpectrum, PackedKissFftMatchesANaiveDft)
{
    const int n = 1024;
    // A fixed seed keeps the random input, and so any failure, reproducible.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> dist(-1, 1);
    std::vector<float> x(n);
    for (float& v : x) v = dist(random);
    const std::vector<float> packed = FrequencyBandAnalyzer::packedSquaredMagnitudes(x);
    ASSERT_EQ(packed.size(), static_cast<std::size_t>(n / 2));
    auto dft = [&](int k) {
        std::complex<double> sum = 0;
        for (int i = 0; i < n; ++i) sum += double(x[i]) * std::polar(1.0, -2.0 * std::numbers::pi * k * i / n);
        return sum;
    };
    for (int k : {1, 2, 37, 255, 511}) {
        // The packed result is scaled to twice a plain DFT, so each bin's expected value is
        // |2·X_k|².
        const double expected = std::norm(2.0 * dft(k));
        EXPECT_NEAR(packed[k], expected, expected * 1e-4 + 1e-3) << "bin " << k;
    }
    // Bin 0 packs DC and Nyquist together, both real, so it holds dc² + nyquist².
    const double dc = 2.0 * dft(0).real(), nyquist = 2.0 * dft(n / 2).real();
    EXPECT_NEAR(packed[0], dc * dc + nyquist * nyquist, (dc * dc + nyquist * nyquist) * 1e-4 + 1e-3);
}

TEST(FrequencyBandSpectrum, SinesLandInTheirBands)
{
    const auto s16 = *FrequencyBandAnalyzer::setupFor(16000, 14);
    const std::vector<float> levels = FrequencyBandAnalyzer::computeBands(s16, sine(1000, 16000, 1024));
    // 1000 Hz at 16 kHz with 1024 points is bin 64, which falls in band 7's range 51–70.
    EXPECT_EQ(loudestBand(levels), 7);
    // A full-scale sine's band is near the top of the scale; far bands stay low.
    EXPECT_GT(levels[7], 0.8f);
    EXPECT_LT(levels[0], 0.3f);

    // A logarithmic sweep from 90 Hz to 7500 Hz over 3 s at 48 kHz: the loudest band only climbs,
    // through nearly every band.
    const double rate = 48000, f0 = 90, f1 = 7500, seconds = 3;
    const auto s48 = *FrequencyBandAnalyzer::setupFor(rate, 14);
    const int total = static_cast<int>(rate * seconds);
    std::vector<float> sweep(static_cast<std::size_t>(total));
    // With k = ln(f1/f0)/T, the phase 2π·f0·(e^{kt}−1)/k gives an instantaneous frequency of
    // f0·e^{kt}, rising from 90 Hz to 7500 Hz.
    const double k = std::log(f1 / f0) / seconds;
    for (int i = 0; i < total; ++i) {
        const double t = i / rate;
        sweep[static_cast<std::size_t>(i)] =
            static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * f0 * (std::exp(k * t) - 1.0) / k));
    }
    int previous = 0;
    std::set<int> visited;
    // Frames step by one hop and only whole FFT-size frames are analysed, as the live analyzer
    // does.
    for (int start = 0; start + s48.fftSize <= total; start += s48.hop) {
        const std::vector<float> frame(sweep.begin() + start, sweep.begin() + start + s48.fftSize);
        const int band = loudestBand(FrequencyBandAnalyzer::computeBands(s48, frame));
        EXPECT_GE(band, previous) << "at sample " << start;
        previous = band;
        visited.insert(band);
    }
    // At least 13 of the 14 bands must be loudest at some point.
    EXPECT_GE(visited.size(), 13u);
}

class FrequencyBandAnalyzerTest : public ::testing::Test {
protected:
    FrequencyBandAnalyzerTest()
    {
        // Collects every delivered band vector so the tests can count deliveries and compare
        // values.
        analyzer->onBands = [this](std::vector<float> bands) { deliveries.push_back(std::move(bands)); };
    }

    void feed(std::vector<float> samples, double rate = 16000)
    {
        // Drains the scheduler afterwards, so the analysis and any delivery the buffer triggers
        // finish before the test checks.
        analyzer->enqueue(bufferOf(std::move(samples), rate));
        scheduler.runUntilIdle();
    }

    ManualScheduler scheduler;
    SerialLane lane{QStringLiteral("com.lumenquill.test.band-analysis")};
    // Held in a shared_ptr so the last test can drop the analyzer while work for it is still
    // queued.
    std::shared_ptr<FrequencyBandAnalyzer> analyzer = FrequencyBandAnalyzer::create(14, lane, scheduler.clock());
    std::vector<std::vector<float>> deliveries;
};

TEST_F(FrequencyBandAnalyzerTest, DeliversTheFirstFrameAtOnceThenAtMostEveryFiftyMilliseconds)
{
    const auto s16 = *FrequencyBandAnalyzer::setupFor(16000, 14);
    // A 1 kHz sine repeats every hop at 16 kHz, so every frame has the same levels.
    const std::vector<float> levels = FrequencyBandAnalyzer::computeBands(s16, sine(1000, 16000, 1024));

    feed(sine(1000, 16000, 1024));
    ASSERT_EQ(deliveries.size(), 1u);
    // Smoothing starts from 0, so the first delivered rise is attack·level.
    EXPECT_FLOAT_EQ(deliveries[0][7], s16.attackCoeff * levels[7]); // a rise moves by the attack factor

    // A second frame 0.04 s later: not delivered, but it moves the levels.
    scheduler.advance(Duration(0.04));
    // 512 more samples complete a new frame, but only 0.04 s has passed since the last delivery,
    // so the frame is smoothed and withheld.
    feed(sine(1000, 16000, 512, 0.5, 1024));
    EXPECT_EQ(deliveries.size(), 1u);
    scheduler.advance(Duration(0.011));
    // 0.051 s after the first delivery a frame is delivered, carrying two attack steps.
    feed(sine(1000, 16000, 512, 0.5, 1536));
    ASSERT_EQ(deliveries.size(), 2u);
    const float a = s16.attackCoeff;
    const float afterTwo = deliveries[0][7] + a * (levels[7] - deliveries[0][7]);
    EXPECT_FLOAT_EQ(deliveries[1][7], afterTwo + a * (levels[7] - afterTwo));
    for (float v : deliveries[1]) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
    }
}

TEST_F(FrequencyBandAnalyzerTest, FallingLevelsMoveByTheDecayFactor)
{
    const auto s16 = *FrequencyBandAnalyzer::setupFor(16000, 14);
    // 4096 samples make seven overlapping frames, but they arrive at one instant, so only one is
    // delivered.
    feed(sine(1000, 16000, 4096));
    // Silence: after the frame that still overlaps the sine, every frame's level is 0.
    for (int i = 0; i < 6; ++i) {
        scheduler.advance(Duration(0.051));
        feed(std::vector<float>(512, 0.0f));
    }
    // One delivery for the sine, then one for each of the six silent buffers.
    ASSERT_EQ(deliveries.size(), 7u);
    for (std::size_t i = 3; i < deliveries.size(); ++i)
        EXPECT_NEAR(deliveries[i][7] / deliveries[i - 1][7], 1.0f - s16.decayCoeff, 1e-5) << i;
}

TEST_F(FrequencyBandAnalyzerTest, BuffersThatCarryNothingOrNoRate)
{
    // Carries a frame length but no channel data, so it is dropped like the empty buffer after it.
    AudioBuffer noData;
    noData.frameLength = 1024;
    noData.sampleRate = 16000;
    analyzer->enqueue(noData);
    analyzer->enqueue(bufferOf({}, 16000));
    feed(sine(1000, 16000, 2048), 0); // unconfigured: a rate of 0 is dropped
    EXPECT_TRUE(deliveries.empty());

    feed(sine(1000, 16000, 1024));
    ASSERT_EQ(deliveries.size(), 1u);
    scheduler.advance(Duration(0.051));
    // Once a setup exists, a rate of 0 reuses it, so this frame is analysed and delivered.
    feed(sine(1000, 16000, 512, 0.5, 1024), 0); // configured: analysed with the existing setup
    EXPECT_EQ(deliveries.size(), 2u);
}

TEST_F(FrequencyBandAnalyzerTest, ANewRateRestartsTheSmoothing)
{
    feed(sine(1000, 16000, 1024));
    scheduler.advance(Duration(0.051));
    feed(sine(1000, 48000, 4096), 48000);
    ASSERT_EQ(deliveries.size(), 2u);
    const auto s48 = *FrequencyBandAnalyzer::setupFor(48000, 14);
    const auto levels = FrequencyBandAnalyzer::computeBands(s48, sine(1000, 48000, 4096));
    // A new rate restarts smoothing from 0, so every band equals attack·level for the 48 kHz
    // frame.
    for (int b = 0; b < 14; ++b) EXPECT_FLOAT_EQ(deliveries[1][b], s48.attackCoeff * levels[b]) << b;
}

TEST_F(FrequencyBandAnalyzerTest, TheFftIsPlannedOncePerSampleRateNotPerFrame)
{
    // plansMade is a running count, so the test compares differences rather than absolute values.
    const int before = RealFft::plansMade();
    for (int i = 0; i < 20; ++i) feed(sine(1000, 16000, 512, 0.5, 512 * i));
    EXPECT_EQ(RealFft::plansMade() - before, 1);
    // Switching to 48 kHz plans a second FFT; the twenty 16 kHz buffers together planned one.
    feed(sine(1000, 48000, 4096 * 3), 48000);
    EXPECT_EQ(RealFft::plansMade() - before, 2);
}

TEST_F(FrequencyBandAnalyzerTest, WorkQueuedForADroppedAnalyzerDoesNothing)
{
    // Blocks the lane for one virtual second, so the buffer's work waits behind it until after the
    // analyzer is dropped.
    lane.post([this] { scheduler.blockUntil(scheduler.now() + Duration(1.0)); });
    analyzer->enqueue(bufferOf(sine(1000, 16000, 4096), 16000));
    analyzer.reset();
    scheduler.advance(Duration(1.0));
    scheduler.runUntilIdle();
    EXPECT_TRUE(deliveries.empty());
}

} // namespace
} // namespace lq
