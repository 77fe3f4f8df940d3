// Waveform peak rows and spectral centroids built from streamed blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "audio_core/peaks.h"

namespace orvane::audio_core {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Feeds `samples` in blocks of `block` floats (the last one shorter).
template <typename Push>
void feed(const std::vector<float>& samples, std::size_t block, Push push) {
  for (std::size_t at = 0; at < samples.size(); at += block) {
    push(samples.data() + at, std::min(block, samples.size() - at));
  }
}

TEST(WaveformPeaks, BucketsFollowLengthAndWidth) {
  struct Case {
    const char* name;
    std::uint64_t total, width, per_bucket, fed;
    std::size_t pairs;
  };
  const Case cases[] = {
      {"exact fit", 48000, 100, 480, 48000, 100},
      {"last bucket short", 48001, 100, 481, 48001, 100},
      {"unknown length", 0, 50, 4800, 10000, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = new_peaks_builder(2, c.total, c.width);
    EXPECT_EQ(b.frames_per_bucket(), c.per_bucket);
    std::vector<float> samples(c.fed * 2, 0.25f);
    feed(samples, 4094, [&](const float* s, std::size_t n) { b.push_peaks(s, n); });
    b.finish();
    ASSERT_EQ(b.mins().size(), 2u);
    EXPECT_EQ(b.mins()[1].size(), c.pairs);
    EXPECT_EQ(b.maxs()[0].size(), c.pairs);
  }
}

TEST(WaveformPeaks, RecordsMinAndMaxPerChannelAcrossBlocks) {
  auto b = new_peaks_builder(2, 8, 2);  // 4 frames per bucket
  // Frames of (left, right); the bucket boundary falls inside the second block.
  const std::vector<float> first = {0.1f, -0.1f, -0.5f, 0.2f, 0.3f, 0.0f};
  const std::vector<float> second = {0.0f, 0.9f, 0.2f, -0.2f, -0.7f, 0.4f, 0.6f, 0.1f, 0.0f, 0.0f};
  b.push_peaks(first.data(), first.size());
  b.push_peaks(second.data(), second.size());
  b.finish();
  EXPECT_EQ(b.mins()[0], (std::vector<float>{-0.5f, -0.7f}));
  EXPECT_EQ(b.maxs()[0], (std::vector<float>{0.3f, 0.6f}));
  EXPECT_EQ(b.mins()[1], (std::vector<float>{-0.1f, -0.2f}));
  EXPECT_EQ(b.maxs()[1], (std::vector<float>{0.9f, 0.4f}));
}

TEST(WaveformPeaks, SkipsNonFiniteSamples) {
  auto b = new_peaks_builder(1, 6, 2);  // 3 frames per bucket
  // The second bucket holds nothing finite: it reads as silence, not as
  // +-3.4e38 spikes.
  const std::vector<float> samples = {0.5f, kInf, -kNaN, kNaN, -kInf, kInf};
  b.push_peaks(samples.data(), samples.size());
  b.finish();
  EXPECT_EQ(b.mins()[0], (std::vector<float>{0.5f, 0.0f}));
  EXPECT_EQ(b.maxs()[0], (std::vector<float>{0.5f, 0.0f}));
}

TEST(WaveformPeaks, IgnoresATrailingPartialFrame) {
  auto b = new_peaks_builder(2, 10, 10);
  const float three[3] = {0.5f, -0.5f, 1.0f};
  b.push_peaks(three, 3);
  b.finish();  // one frame filled the 1-frame bucket: nothing is left to close
  EXPECT_EQ(b.maxs()[0], (std::vector<float>{0.5f}));
  EXPECT_EQ(b.mins()[1], (std::vector<float>{-0.5f}));
}

std::vector<float> tone(std::vector<double> freqs, std::size_t frames, double rate) {
  const std::size_t ch = freqs.size();
  std::vector<float> out(frames * ch);
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t c = 0; c < ch; ++c) {
      out[f * ch + c] =
          static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * freqs[c] * f / rate));
    }
  }
  return out;
}

TEST(SpectrumCentroids, FindTheToneOfEachChannel) {
  const std::uint64_t total = 1024 * 200;  // one FFT frame per segment
  auto b = new_spectrum_builder(2, total, 48000);
  EXPECT_EQ(b.segment_frames(), 1024u);
  const auto samples = tone({1000, 5000}, total, 48000);
  feed(samples, 3000, [&](const float* s, std::size_t n) { b.push_spectrum(s, n); });
  b.finish();
  ASSERT_EQ(b.centroids()[0].size(), 200u);
  for (std::size_t i = 0; i < 200; ++i) {
    EXPECT_NEAR(b.centroids()[0][i], 1000.0, 20.0);
    EXPECT_NEAR(b.centroids()[1][i], 5000.0, 20.0);
  }
}

TEST(SpectrumCentroids, ShortSoundsUseWindowedPartialFrames) {
  auto b = new_spectrum_builder(1, 1000, 48000);
  EXPECT_EQ(b.segment_frames(), 5u);
  const auto samples = tone({1000}, 1000, 48000);
  b.push_spectrum(samples.data(), samples.size());
  b.finish();
  ASSERT_EQ(b.centroids()[0].size(), 200u);
  for (float c : b.centroids()[0]) EXPECT_GT(c, 0.0f);

  auto unknown = new_spectrum_builder(1, 0, 48000);
  EXPECT_EQ(unknown.segment_frames(), 4800u);
  unknown.push_spectrum(samples.data(), samples.size());
  unknown.finish();
  EXPECT_EQ(unknown.centroids()[0].size(), 1u);
}

TEST(SpectrumCentroids, SilenceAndNonFiniteSamplesGiveZero) {
  auto b = new_spectrum_builder(1, 4096, 48000);
  std::vector<float> samples(4096, 0.0f);
  samples[7] = kNaN;
  samples[900] = kInf;
  b.push_spectrum(samples.data(), samples.size());
  b.finish();
  for (float c : b.centroids()[0]) EXPECT_EQ(c, 0.0f);
}

TEST(SpectrumCentroids, DropThePartialFrameOfASegmentThatHadAFullOne) {
  // 3000-frame segments: two full FFT frames of 1 kHz; the trailing 952
  // samples of 10 kHz would pull the centroid up if they were analysed.
  auto b = new_spectrum_builder(1, 3000 * 200, 48000);
  ASSERT_EQ(b.segment_frames(), 3000u);
  auto samples = tone({1000}, 3000, 48000);
  const auto high = tone({10000}, 3000, 48000);
  std::copy(high.begin() + 2048, high.end(), samples.begin() + 2048);
  b.push_spectrum(samples.data(), samples.size());
  ASSERT_EQ(b.centroids()[0].size(), 1u);
  EXPECT_NEAR(b.centroids()[0][0], 1000.0, 20.0);
}

// The centroid of one segment by its definition, in double precision: the
// power spectra of the segment's whole Hann-windowed 1024-sample frames (its
// only frame, windowed to its own length, when it has no whole one), summed,
// then the power-weighted mean bin frequency without DC. A direct DFT.
double reference_centroid(const float* x, std::size_t frames, std::uint32_t rate) {
  constexpr std::size_t kN = 1024;
  std::vector<double> power(kN / 2 + 1, 0.0);
  auto add_frame = [&](const float* f, std::size_t n) {
    for (std::size_t k = 0; k <= kN / 2; ++k) {
      double re = 0, im = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const double w = n == 1 ? 1.0 : 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (n - 1));
        const double a = -2 * std::numbers::pi * double(k * i % kN) / kN;
        re += f[i] * w * std::cos(a);
        im += f[i] * w * std::sin(a);
      }
      power[k] += re * re + im * im;
    }
  };
  if (frames < kN) add_frame(x, frames);
  for (std::size_t at = 0; at + kN <= frames; at += kN) add_frame(x + at, kN);
  double weighted = 0, total = 0;
  for (std::size_t k = 1; k <= kN / 2; ++k) {
    weighted += k * double(rate) / kN * power[k];
    total += power[k];
  }
  return total > 0 ? weighted / total : 0.0;
}

TEST(SpectrumCentroids, MatchTheirDefinitionOnBroadbandSound) {
  // Noise shaped by a slowly moving resonance, so every bin counts and the
  // centroid moves from segment to segment; whole frames and partial ones.
  struct Case {
    const char* name;
    std::uint64_t frames;
    std::uint32_t rate;
  };
  const Case cases[] = {
      {"three whole frames per segment", 3 * 1024 * 4, 48000},
      {"whole frames and a dropped remainder", 2500 * 4, 44100},
      {"only partial frames", 700 * 3, 96000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> x(c.frames);
    std::uint32_t seed = 12345;
    double low = 0, band = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      seed = seed * 1664525u + 1013904223u;
      const double white = double(seed >> 8) / double(1u << 24) - 0.5;
      const double mix = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * double(i) / double(x.size()));
      low += 0.05 * (white - low);
      band += 0.7 * (white - band);
      x[i] = static_cast<float>(mix * low * 4 + (1 - mix) * (white - band));
    }
    auto b = new_spectrum_builder(1, c.frames, c.rate);
    const std::uint64_t segment = b.segment_frames();
    feed(x, 777, [&](const float* s, std::size_t n) { b.push_spectrum(s, n); });
    b.finish();
    const auto& got = b.centroids()[0];
    ASSERT_EQ(got.size(), (c.frames + segment - 1) / segment);
    for (std::size_t i = 0; i < got.size(); ++i) {
      const std::size_t start = i * segment;
      const std::size_t n = std::min<std::size_t>(segment, c.frames - start);
      const double want = reference_centroid(x.data() + start, n, c.rate);
      EXPECT_NEAR(got[i], want, want * 1e-4) << "segment " << i;
    }
  }
}

TEST(WaveformAnalysisSink, FeedsBothBuilders) {
  WaveformAnalysis a{new_peaks_builder(1, 2048, 4), new_spectrum_builder(1, 2048, 48000)};
  const auto samples = tone({1000}, 2048, 48000);
  a.analyse_block(samples.data(), samples.size());
  a.finish();
  EXPECT_EQ(a.peaks.maxs()[0].size(), 4u);
  EXPECT_EQ(a.spectrum->centroids()[0].size(), 187u);  // ceil(2048 / 11)
}

}  // namespace
}  // namespace orvane::audio_core
