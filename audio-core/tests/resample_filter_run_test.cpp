// The sinc converter's filter loop against a plain sum, on every path: outputs
// filtered one by one, and outputs sharing a phase filtered in lane groups of
// every size, with 256-bit and (where the processor has them) 512-bit vectors,
// windows apart or in one block, with either count of inner taps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "audio_core/resampler.h"
#include "resample/sinc_kernel.h"

namespace orvane::audio_core::resample {
namespace {

constexpr std::size_t kTaps = kSincTaps;
constexpr std::size_t kWindow = 1280;

struct Bench {
  std::size_t channels, phases, inner_count;
  std::vector<std::vector<double>> windows;
  std::vector<std::vector<float>> windows_single;
  std::vector<double> inner;
  std::vector<float> outer;
  std::vector<const double*> rows;
  std::vector<const float*> rows_single;
  // The windows again in one block, kChannelStride apart, as the converter
  // lays them out.
  std::vector<double> block;
  std::vector<float> block_single;

  Bench(std::size_t c, std::size_t p, bool in_block, std::size_t inner_taps)
      : channels(c), phases(p), inner_count(inner_taps) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    for (std::size_t ch = 0; ch < channels; ++ch) {
      std::vector<float> w(kWindow + kAlignFrames, 0.0f);  // zeros past the end
      for (std::size_t i = 0; i < kWindow; ++i) w[i] = sample(random);
      windows_single.push_back(w);
      windows.emplace_back(w.begin(), w.end());
    }
    inner.resize(phases * inner_count);
    outer.resize(phases * kTaps);
    for (auto& t : inner) t = sample(random) / 64.0;
    for (auto& t : outer) t = sample(random) / 4096.0f;
    if (in_block) {
      block.resize(channels * kChannelStride, 0.0);
      block_single.resize(channels * kChannelStride, 0.0f);
      for (std::size_t ch = 0; ch < channels; ++ch) {
        std::copy(windows[ch].begin(), windows[ch].end(), block.begin() + ch * kChannelStride);
        std::copy(windows_single[ch].begin(), windows_single[ch].end(),
                  block_single.begin() + ch * kChannelStride);
      }
    }
    for (std::size_t ch = 0; ch < channels; ++ch) {
      rows.push_back(in_block ? block.data() + ch * kChannelStride : windows[ch].data());
      rows_single.push_back(in_block ? block_single.data() + ch * kChannelStride
                                     : windows_single[ch].data());
    }
  }

  // The aligned tables of each phase for the given shifts.
  std::vector<std::uint8_t> shifts;
  std::vector<double> aligned_inner;
  std::vector<float> aligned_outer;
  void align(std::vector<std::uint8_t> s) {
    shifts = std::move(s);
    aligned_inner.resize(phases * aligned_inner_size(inner_count));
    aligned_outer.resize(phases * aligned_outer_size(inner_count));
    for (std::size_t p = 0; p < phases; ++p) {
      std::vector<double> taps(kTaps);
      for (std::size_t m = 0; m < kTaps; ++m) taps[m] = tap(p, m);
      shift_taps(taps.data(), shifts[p], inner_count,
                 aligned_inner.data() + p * aligned_inner_size(inner_count),
                 aligned_outer.data() + p * aligned_outer_size(inner_count));
    }
  }

  FilterRun run(std::size_t period, bool wide) const {
    FilterRun r{rows.data(), rows_single.data(), channels, inner.data(), outer.data(), inner_count};
    r.period = period;
    r.wide = wide;
    if (!shifts.empty()) {
      r.shift = shifts.data();
      r.aligned_inner = aligned_inner.data();
      r.aligned_outer = aligned_outer.data();
    }
    return r;
  }

  long double tap(std::size_t phase, std::size_t m) const {
    const std::size_t first = inner_first(inner_count);
    const bool in_inner = m >= first && m < first + inner_count;
    return in_inner ? inner[phase * inner_count + (m - first)] : outer[phase * kTaps + m];
  }

  // The output of channel c at window frame `at` with the taps of `phase`.
  double reference(std::size_t c, std::uint32_t at, std::uint32_t phase) const {
    long double sum = 0;
    for (std::size_t m = 0; m < kTaps; ++m) {
      sum += tap(phase, m) * static_cast<long double>(windows[c][at + m]);
    }
    return static_cast<double>(sum);
  }
};

TEST(SincFilterRun, EveryPathMatchesThePlainSum) {
  struct Case {
    const char* name;
    std::size_t channels, phases, count, period;
    bool in_block = false;
  };
  const Case cases[] = {
      {"one by one, stereo", 2, 5, 40, 0},
      {"one by one, three channels", 3, 5, 40, 0},
      {"by phase, small groups", 2, 147, 941, 147},
      {"by phase, one group per phase", 1, 7, 70, 7},
      {"by phase, several groups of every size", 3, 7, 400, 7},
      {"by phase, the period ends inside the run", 2, 9, 100, 9},
      {"by phase, stereo in one block", 2, 160, 1114, 160, true},
      {"by phase, three channels in one block, groups of every size", 3, 7, 400, 7, true},
  };
  for (const auto& c : cases) for (const std::size_t inner_count : {kInnerTaps, kInnerTapsUp}) {
    SCOPED_TRACE(c.name);
    SCOPED_TRACE(inner_count);
    const Bench bench(c.channels, c.phases, c.in_block, inner_count);
    std::vector<std::uint32_t> at(c.count), phase(c.count);
    for (std::size_t j = 0; j < c.count; ++j) {
      at[j] = static_cast<std::uint32_t>(j * (kWindow - kTaps - 1) / c.count);
      phase[j] = static_cast<std::uint32_t>(j % c.phases);
    }
    for (const bool wide : {false, true}) {
      SCOPED_TRACE(wide ? "512-bit where available" : "256-bit");
      std::vector<float> out(c.count * c.channels, -9.0f);
      filter_run(bench.run(c.period, wide), at.data(), phase.data(), c.count, out.data());
      int wrong = 0;
      for (std::size_t j = 0; j < c.count; ++j) {
        for (std::size_t ch = 0; ch < c.channels; ++ch) {
          const double want = bench.reference(ch, at[j], phase[j]);
          const double got = out[j * c.channels + ch];
          if (std::abs(got - want) > 1e-6 * (1 + std::abs(want)) && wrong++ < 3) {
            ADD_FAILURE() << "output " << j << " channel " << ch << ": " << got << ", want "
                          << want;
          }
        }
      }
    }
  }
}

// Aligned reading: phases whose outputs all lie on their shift modulo
// kAlignFrames read from 64-byte boundaries with shifted taps; a phase with an
// output off its shift (phase 3 here) is filtered as usual. Outputs on the
// window's last frame read the zeros past its end.
TEST(SincFilterRun, AlignedReadingMatchesThePlainSum) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> shifts;
    std::vector<std::uint32_t> at;
  };
  std::vector<Case> cases;
  {
    Case c{"five phases, one off its shift", {0, 5, 15, 7, 9}, {}};
    for (std::uint32_t k = 0; k < 6; ++k) {
      for (std::uint32_t p = 0; p < 5; ++p) c.at.push_back(k * 160 + 16 * p + c.shifts[p]);
    }
    c.at[2 * 5 + 3] += 1;
    cases.push_back(c);
  }
  cases.push_back({"up to the window's last frame", {0}, {992, 1008, 1024}});
  for (const auto& c : cases) for (const std::size_t inner_count : {kInnerTaps, kInnerTapsUp}) {
    SCOPED_TRACE(c.name);
    SCOPED_TRACE(inner_count);
    const std::size_t period = c.shifts.size();
    Bench bench(2, period, false, inner_count);
    bench.align(c.shifts);
    std::vector<std::uint32_t> phase(c.at.size());
    for (std::size_t j = 0; j < phase.size(); ++j) phase[j] = static_cast<std::uint32_t>(j % period);
    for (const bool wide : {false, true}) {
      SCOPED_TRACE(wide ? "512-bit where available" : "256-bit");
      std::vector<float> out(c.at.size() * 2, -9.0f);
      filter_run(bench.run(period, wide), c.at.data(), phase.data(), c.at.size(), out.data());
      for (std::size_t j = 0; j < c.at.size(); ++j) {
        for (std::size_t ch = 0; ch < 2; ++ch) {
          const double want = bench.reference(ch, c.at[j], phase[j]);
          EXPECT_NEAR(out[j * 2 + ch], want, 1e-6 * (1 + std::abs(want))) << "output " << j;
        }
      }
    }
  }
}

}  // namespace
}  // namespace orvane::audio_core::resample

namespace orvane::audio_core::resample {
namespace {

// Converting up, phases whose outputs lie on the same frame or 16 frames on
// share their input's loads: outputs placed as the converter places them at
// 44.1 to 48 kHz (and 44.1 to 96 kHz), mono, stereo and three channels, are
// the plain sum's, and the same bit for bit as without the sharing.
TEST(SincFilterRun, PhasesSharingTheirLoadsGiveTheSameOutputs) {
  struct Case {
    const char* name;
    std::size_t channels, step_num, step_den;
  };
  const Case cases[] = {
      {"44.1 to 48 kHz, stereo", 2, 147, 160},
      {"44.1 to 48 kHz, mono", 1, 147, 160},
      {"44.1 to 48 kHz, three channels", 3, 147, 160},
      {"44.1 to 96 kHz, stereo", 2, 147, 320},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bench bench(c.channels, c.step_den, true, kInnerTapsUp);
    std::vector<std::uint32_t> at, phase;
    // From a position part-way into the period, as a later chunk starts.
    std::size_t base = 128, ph = 37;
    while (base <= kWindow - 129) {
      at.push_back(static_cast<std::uint32_t>(base - 127));
      phase.push_back(static_cast<std::uint32_t>(ph));
      base += c.step_num / c.step_den;
      ph += c.step_num % c.step_den;
      if (ph >= c.step_den) {
        ph -= c.step_den;
        ++base;
      }
    }
    std::vector<float> shared(at.size() * c.channels, -9.0f), apart = shared;
    FilterRun run = bench.run(c.step_den, true);
    run.even_steps = true;
    filter_run(run, at.data(), phase.data(), at.size(), shared.data());
    run.share_loads = false;
    filter_run(run, at.data(), phase.data(), at.size(), apart.data());
    int wrong = 0;
    for (std::size_t j = 0; j < at.size(); ++j) {
      for (std::size_t ch = 0; ch < c.channels; ++ch) {
        const double want = bench.reference(ch, at[j], phase[j]);
        const float got = shared[j * c.channels + ch];
        if ((std::abs(got - want) > 1e-6 * (1 + std::abs(want)) || got != apart[j * c.channels + ch]) &&
            wrong++ < 3) {
          ADD_FAILURE() << "output " << j << " channel " << ch << ": " << got << ", without sharing "
                        << apart[j * c.channels + ch] << ", want " << want;
        }
      }
    }
  }
}

}  // namespace
}  // namespace orvane::audio_core::resample
