// The sinc converter: parameters, chunking, errors and the quality of the
// converted signal (pass band, stop band, delay, chunk-boundary continuity).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "audio_core/resampler.h"

namespace orvane::audio_core {
namespace {

std::vector<float> sine(double freq, double rate, std::size_t frames, std::size_t channels) {
  std::vector<float> out(frames * channels);
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t c = 0; c < channels; ++c) {
      // Channel c gets a phase offset so channel mix-ups show.
      out[f * channels + c] =
          0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * freq * f / rate + c));
    }
  }
  return out;
}

SincResampler make(std::uint32_t in, std::uint32_t out, std::size_t channels) {
  auto r = create_sinc_resampler(in, out, channels);
  EXPECT_TRUE(r) << r.error().display();
  return std::move(*r);
}

TEST(SincResampler, DerivesRatioAndCutoffFromTheRates) {
  auto up = make(44100, 48000, 2);
  EXPECT_DOUBLE_EQ(up.ratio(), 48000.0 / 44100.0);
  EXPECT_FLOAT_EQ(up.cutoff(), 0.95f);
  auto down = make(48000, 44100, 2);
  EXPECT_FLOAT_EQ(down.cutoff(), 0.95f * 0.91875f);
}

TEST(SincResampler, RefusesBadParameters) {
  for (auto [in, out] : {std::pair{0u, 48000u}, std::pair{48000u, 0u}}) {
    auto r = create_sinc_resampler(in, out, 2);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ResampleErrorKind::InvalidParameter);
    EXPECT_EQ(r.error().display(), "無効なパラメータ: サンプルレートは0より大きい必要があります");
  }
  auto r = make(48000, 44100, 2);
  const float three[3] = {0, 0, 0};
  auto bad = resample_interleaved(r, three, 3);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "無効なパラメータ: サンプル数がチャンネル数で割り切れません");
  EXPECT_EQ(r.buffered_frames(), 0u);
  // Still usable afterwards; an empty call changes nothing.
  auto empty = resample_interleaved(r, three, 0);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(r.buffered_frames(), 0u);
}

TEST(SincResampler, ConvertsWholeChunksOnly) {
  auto r = make(48000, 44100, 2);
  const auto in = sine(1000, 48000, 2048, 2);
  auto first = resample_interleaved(r, in.data(), 2047 * 2);
  ASSERT_TRUE(first);
  EXPECT_EQ(r.buffered_frames(), 1023u);
  EXPECT_NEAR(first->size() / 2.0, 1024 * 0.91875, 1.0);
  auto second = resample_interleaved(r, in.data() + 2047 * 2, 2);
  ASSERT_TRUE(second);
  EXPECT_EQ(r.buffered_frames(), 0u);
  EXPECT_NEAR((first->size() + second->size()) / 2.0, 2048 * 0.91875, 1.0);
}

TEST(SincResampler, OutputDoesNotDependOnHowInputIsSplit) {
  const auto in = sine(440, 44100, 10000, 2);
  auto whole = make(44100, 48000, 2);
  auto expected = resample_interleaved(whole, in.data(), in.size());
  ASSERT_TRUE(expected);
  auto pieces = make(44100, 48000, 2);
  std::vector<float> got;
  std::size_t at = 0;
  for (std::size_t step : {6u, 1000u, 2u, 4094u, 777u * 2}) {
    auto part = resample_interleaved(pieces, in.data() + at, step);
    ASSERT_TRUE(part);
    got.insert(got.end(), part->begin(), part->end());
    at += step;
  }
  auto rest = resample_interleaved(pieces, in.data() + at, in.size() - at);
  ASSERT_TRUE(rest);
  got.insert(got.end(), rest->begin(), rest->end());
  EXPECT_EQ(got, *expected);
}

// Converts a sine and compares the output, past the filter's start-up, with the
// ideal sine at the output rate delayed by 128 input frames.
double worst_error(std::uint32_t in_rate, std::uint32_t out_rate, double freq) {
  const std::size_t frames = 16 * 1024;
  const auto in = sine(freq, in_rate, frames, 2);
  auto r = make(in_rate, out_rate, 2);
  auto out = resample_interleaved(r, in.data(), in.size());
  EXPECT_TRUE(out);
  const double ratio = double(out_rate) / in_rate;
  double worst = 0;
  const std::size_t out_frames = out->size() / 2;
  for (std::size_t j = static_cast<std::size_t>(400 * ratio); j < out_frames; ++j) {
    const double t_in = j / ratio - 128.0;
    for (std::size_t c = 0; c < 2; ++c) {
      const double want = 0.5 * std::sin(2 * std::numbers::pi * freq * t_in / in_rate + c);
      worst = std::max(worst, std::abs((*out)[j * 2 + c] - want));
    }
  }
  return worst;
}

TEST(SincResampler, KeepsThePassBandAcrossChunkBoundaries) {
  struct Case {
    const char* name;
    std::uint32_t in, out;
    double freq;
  };
  const Case cases[] = {
      {"48k to 44.1k", 48000, 44100, 1000},
      {"44.1k to 48k", 44100, 48000, 5000},
      {"44.1k to 96k", 44100, 96000, 15000},
      // 44101/48000 has no small common period: taps are interpolated per output.
      {"odd rate", 44101, 48000, 3000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(worst_error(c.in, c.out, c.freq), 1e-3);
  }
}

// Noise and distortion of a converted tone in dB against the tone: what is
// left of each channel's output, past the filter's start-up, once the
// best-fitting sine of the tone's frequency is taken away.
double noise_and_distortion_db(std::uint32_t in_rate, std::uint32_t out_rate, double freq,
                               std::size_t channels) {
  const std::size_t frames = 48 * 1024;
  const auto in = sine(freq, in_rate, frames, channels);
  auto r = make(in_rate, out_rate, channels);
  auto out = resample_interleaved(r, in.data(), in.size());
  EXPECT_TRUE(out);
  const double w = 2 * std::numbers::pi * freq / out_rate;
  double worst = -1000;
  for (std::size_t c = 0; c < channels; ++c) {
    // Least squares over sin and cos of the tone (the two are orthogonal
    // enough over thousands of periods to be fitted one by one, twice).
    std::vector<double> y;
    for (std::size_t j = 1024; j + 1024 < out->size() / channels; ++j)
      y.push_back((*out)[j * channels + c]);
    std::vector<double> rest = y;
    for (int pass = 0; pass < 2; ++pass) {
      for (auto basis : {+[](double t) { return std::sin(t); }, +[](double t) { return std::cos(t); }}) {
        double num = 0, den = 0;
        for (std::size_t i = 0; i < rest.size(); ++i) {
          num += rest[i] * basis(w * double(i));
          den += basis(w * double(i)) * basis(w * double(i));
        }
        for (std::size_t i = 0; i < rest.size(); ++i) rest[i] -= num / den * basis(w * double(i));
      }
    }
    double noise = 0, signal = 0;
    for (std::size_t i = 0; i < y.size(); ++i) {
      noise += rest[i] * rest[i];
      signal += (y[i] - rest[i]) * (y[i] - rest[i]);
    }
    worst = std::max(worst, 10 * std::log10(noise / signal));
  }
  return worst;
}

TEST(SincResampler, AddsNoNoiseAboveTheOutputsOwnRounding) {
  // Float output rounds a half-scale tone at about -150 dB; rounding inside
  // the filter (a single-precision table and sums) lifted that to -141 dB.
  struct Case {
    const char* name;
    std::uint32_t in, out;
    double freq;
    std::size_t channels;
  };
  const Case cases[] = {
      {"48k to 44.1k, stereo", 48000, 44100, 1000, 2},
      {"44.1k to 48k, mono", 44100, 48000, 1000, 1},
      {"44.1k to 96k, three channels", 44100, 96000, 5000, 3},
      {"odd rate, taps interpolated per output", 44101, 48000, 3000, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(noise_and_distortion_db(c.in, c.out, c.freq, c.channels), -146.0);
  }
}

TEST(SincResampler, RemovesToneAboveTheNewNyquistFrequency) {
  // 23 kHz fits at 48 kHz but not at 44.1 kHz: it must not fold back.
  const auto in = sine(23000, 48000, 16 * 1024, 1);
  auto r = make(48000, 44100, 1);
  auto out = resample_interleaved(r, in.data(), in.size());
  ASSERT_TRUE(out);
  double peak = 0;
  for (std::size_t j = 1000; j < out->size(); ++j)
    peak = std::max(peak, double(std::abs((*out)[j])));
  EXPECT_LT(peak, 0.5 * 1e-3);  // at least 60 dB down
}

}  // namespace
}  // namespace orvane::audio_core
