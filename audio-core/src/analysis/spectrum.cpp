// Spectral centroids: each segment of segment_frames frames is cut into
// non-overlapping Hann-windowed 1024-sample FFT frames whose power spectra are
// summed; the centroid is the power-weighted mean bin frequency, DC left out.
// Each frame's real transform is computed as a complex one of half the length.
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>
#include <vector>

#include "audio_core/peaks.h"

namespace orvane::audio_core {
namespace {

constexpr std::size_t kN = kSpectrumFftSize;
constexpr std::size_t kBins = kSpectrumBins;
constexpr std::size_t kHalf = kN / 2;  // bins 0 .. kHalf, kBins of them
static_assert(kBins == kHalf + 1);
constexpr std::uint64_t kSegments = 200;
constexpr std::uint64_t kUnknownLengthSegment = 4800;

// FFTW's planner is not thread-safe; executing a plan on its own buffers is.
std::mutex& planner_mutex() {
  static std::mutex m;
  return m;
}

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0); }

// The per-sample loops, built twice: for AVX2 where the processor has it
// (chosen once at load time) and for the x86-64 baseline. Elsewhere once.
#if defined(__x86_64__) && defined(__GNUC__)
#define ORVANE_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ORVANE_VECTOR_CLONES
#endif

// out = samples x window; false when a sample is infinite or NaN.
ORVANE_VECTOR_CLONES bool window_frame(const float* s, const float* w, float* out) {
  int bad = 0;
  for (std::size_t i = 0; i < kN; ++i) {
    bad |= !(std::fabs(s[i]) <= std::numeric_limits<float>::max());
    out[i] = s[i] * w[i];
  }
  return bad == 0;
}

// The power spectrum of the real frame x[0..kN) from Z, the kHalf-point
// complex transform of z[n] = x[2n] + i·x[2n+1] (the frame's own memory read
// as complex numbers), added to power[0..kBins). With B = conj(Z[kHalf - k]):
// X[k] = (Z[k] + B) / 2 - i·e^(-2πik/kN)·(Z[k] - B) / 2. Half the transform
// length and a complex transform, which FFTW runs much faster than the real
// one, for one extra pass over the bins. Z arrives split into re and im; the
// reversed reads vectorise as permuted loads.
ORVANE_VECTOR_CLONES void add_power(const float* re, const float* im, const float* cos_k,
                                    const float* sin_k, float* power) {
  for (std::size_t k = 1; k < kHalf; ++k) {
    const float br = re[kHalf - k], bi = -im[kHalf - k];
    const float er = 0.5f * (re[k] + br), ei = 0.5f * (im[k] + bi);
    const float dr = 0.5f * (re[k] - br), di = 0.5f * (im[k] - bi);
    const float xr = er + cos_k[k] * di - sin_k[k] * dr;
    const float xi = ei - cos_k[k] * dr - sin_k[k] * di;
    power[k] += xr * xr + xi * xi;
  }
}

ORVANE_VECTOR_CLONES void split_complex(const float* z, float* re, float* im) {
  for (std::size_t k = 0; k < kHalf; ++k) {
    re[k] = z[2 * k];
    im[k] = z[2 * k + 1];
  }
}

// Sums of a few dozen frames are kept in single precision, then moved into
// the segment's double sums, so the per-bin pass stays in one vector width.
constexpr std::uint64_t kFramesPerFlush = 32;

ORVANE_VECTOR_CLONES void flush_power(float* recent, double* power) {
  for (std::size_t k = 0; k < kBins; ++k) {
    power[k] += double(recent[k]);
    recent[k] = 0.0f;
  }
}

ORVANE_VECTOR_CLONES void split_stereo(const float* block, std::size_t frames, float* left,
                                       float* right) {
  for (std::size_t i = 0; i < frames; ++i) {
    left[i] = block[2 * i];
    right[i] = block[2 * i + 1];
  }
}

// One plan for the process, shared by every builder, which runs it on its own
// buffers (FFTW allows that for buffers of the same alignment, and
// fftwf_alloc_* gives every buffer the same). Estimated, not measured: for
// this size FFTW's estimate runs as fast as a measured plan, and measuring
// cost every process a tenth of a second.
fftwf_plan shared_plan() {
  static const fftwf_plan plan = [] {
    std::lock_guard lock(planner_mutex());
    fftwf_complex* in = fftwf_alloc_complex(kHalf);
    fftwf_complex* out = fftwf_alloc_complex(kHalf);
    const fftwf_plan p =
        fftwf_plan_dft_1d(static_cast<int>(kHalf), in, out, FFTW_FORWARD, FFTW_ESTIMATE);
    fftwf_free(in);
    fftwf_free(out);
    return p;
  }();
  return plan;
}

struct Twiddles {
  std::vector<float> cos_k = std::vector<float>(kHalf), sin_k = std::vector<float>(kHalf);
  Twiddles() {
    for (std::size_t k = 0; k < kHalf; ++k) {
      const double a = 2 * std::numbers::pi * double(k) / double(kN);
      cos_k[k] = static_cast<float>(std::cos(a));
      sin_k[k] = static_cast<float>(std::sin(a));
    }
  }
};

const Twiddles& twiddles() {
  static const Twiddles t;
  return t;
}

}  // namespace

struct SpectrumBuilder::State {
  std::size_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint64_t segment_frames = kUnknownLengthSegment;
  std::uint64_t frames_in_segment = 0;
  std::vector<float> window = std::vector<float>(kN);
  float* fft_in = nullptr;           // kN real samples, read by the transform as kHalf complex
  fftwf_complex* fft_out = nullptr;  // kHalf bins
  // The bins split into real and imaginary parts, and again in reverse order,
  // so that the power pass runs on plain arrays.
  std::vector<float> re = std::vector<float>(kHalf), im = std::vector<float>(kHalf);
  std::vector<std::vector<float>> frame_buf;
  std::vector<std::size_t> fill;
  std::vector<std::vector<double>> power;
  std::vector<std::vector<float>> recent_power;  // frames not yet moved into power
  std::vector<std::uint64_t> recent_frames;
  std::vector<std::uint64_t> frames_done;
  std::vector<std::vector<float>> centroids;

  ~State() {
    fftwf_free(fft_in);
    fftwf_free(fft_out);
  }

  // Adds the power spectrum of the first n samples of channel c's frame buffer.
  void analyse(std::size_t c, std::size_t n) {
    const float* s = frame_buf[c].data();
    auto clean = [](float v) { return std::isfinite(v) ? v : 0.0f; };
    if (n == kN) {
      // A frame holding an infinity or NaN (rare) is redone with those
      // samples as silence.
      if (!window_frame(s, window.data(), fft_in)) {
        for (std::size_t i = 0; i < kN; ++i) fft_in[i] = clean(s[i]) * window[i];
      }
    } else {
      // A partial frame at a segment end gets a Hann window of its own length.
      for (std::size_t i = 0; i < kN; ++i) fft_in[i] = 0.0f;
      if (n == 1) {
        fft_in[0] = clean(s[0]);
      } else {
        for (std::size_t i = 0; i < n; ++i) {
          const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(n - 1));
          fft_in[i] = clean(s[i]) * static_cast<float>(w);
        }
      }
    }
    fftwf_execute_dft(shared_plan(), reinterpret_cast<fftwf_complex*>(fft_in), fft_out);
    split_complex(reinterpret_cast<const float*>(fft_out), re.data(), im.data());
    float* p = recent_power[c].data();
    // Bins 0 and kHalf are real: the sum and the difference of Z[0]'s parts.
    const float dc = re[0] + im[0], nyquist = re[0] - im[0];
    p[0] += dc * dc;
    p[kHalf] += nyquist * nyquist;
    const Twiddles& t = twiddles();
    add_power(re.data(), im.data(), t.cos_k.data(), t.sin_k.data(), p);
    if (++recent_frames[c] == kFramesPerFlush) flush(c);
    ++frames_done[c];
  }

  void flush(std::size_t c) {
    flush_power(recent_power[c].data(), power[c].data());
    recent_frames[c] = 0;
  }
};

SpectrumBuilder new_spectrum_builder(std::size_t channels, std::uint64_t total_frames,
                                     std::uint32_t sample_rate) {
  auto s = std::make_unique<SpectrumBuilder::State>();
  s->channels = channels;
  s->sample_rate = sample_rate;
  std::uint64_t expected = kSegments;
  if (total_frames > 0) {
    s->segment_frames = ceil_div(total_frames, kSegments);
    expected = ceil_div(total_frames, s->segment_frames);
  }
  for (std::size_t i = 0; i < kN; ++i) {
    s->window[i] =
        static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(kN - 1)));
  }
  s->fft_in = fftwf_alloc_real(kN);
  s->fft_out = fftwf_alloc_complex(kHalf);
  s->frame_buf.assign(channels, std::vector<float>(kN, 0.0f));
  s->fill.assign(channels, 0);
  s->power.assign(channels, std::vector<double>(kBins, 0.0));
  s->recent_power.assign(channels, std::vector<float>(kBins, 0.0f));
  s->recent_frames.assign(channels, 0);
  s->frames_done.assign(channels, 0);
  s->centroids.resize(channels);
  for (auto& c : s->centroids) c.reserve(expected);
  return SpectrumBuilder(std::move(s));
}

SpectrumBuilder::SpectrumBuilder(std::unique_ptr<State> state) : state_(std::move(state)) {}
SpectrumBuilder::SpectrumBuilder(SpectrumBuilder&&) noexcept = default;
SpectrumBuilder& SpectrumBuilder::operator=(SpectrumBuilder&&) noexcept = default;
SpectrumBuilder::~SpectrumBuilder() = default;

std::size_t SpectrumBuilder::channels() const { return state_->channels; }
std::uint64_t SpectrumBuilder::segment_frames() const { return state_->segment_frames; }
std::uint64_t SpectrumBuilder::frames_in_segment() const { return state_->frames_in_segment; }
const std::vector<std::vector<float>>& SpectrumBuilder::centroids() const {
  return state_->centroids;
}

void SpectrumBuilder::push_spectrum(const float* samples, std::size_t count) {
  auto& s = *state_;
  if (s.channels == 0 || count < s.channels) return;
  const std::size_t frames = count / s.channels;
  std::size_t f = 0;
  while (f < frames) {
    // Copy up to the end of the block, the segment or the next full FFT frame
    // (channels fill in step, so channel 0's fill stands for all).
    std::uint64_t run = std::min<std::uint64_t>(frames - f, s.segment_frames - s.frames_in_segment);
    run = std::min<std::uint64_t>(run, kN - s.fill[0]);
    const float* block = samples + f * s.channels;
    if (s.channels == 1) {
      std::copy_n(block, run, s.frame_buf[0].data() + s.fill[0]);
    } else if (s.channels == 2) {
      // Both channels in one pass: the compiler vectorises this, not the
      // strided copy below.
      split_stereo(block, run, s.frame_buf[0].data() + s.fill[0], s.frame_buf[1].data() + s.fill[1]);
    } else {
      for (std::size_t c = 0; c < s.channels; ++c) {
        float* dst = s.frame_buf[c].data() + s.fill[c];
        for (std::uint64_t i = 0; i < run; ++i) dst[i] = block[i * s.channels + c];
      }
    }
    for (std::size_t c = 0; c < s.channels; ++c) {
      s.fill[c] += run;
      if (s.fill[c] == kN) {
        s.analyse(c, kN);
        s.fill[c] = 0;
      }
    }
    f += run;
    s.frames_in_segment += run;
    if (s.frames_in_segment == s.segment_frames) emit_centroids();
  }
}

void SpectrumBuilder::emit_centroids() {
  auto& s = *state_;
  const double bin_hz = double(s.sample_rate) / double(kN);
  for (std::size_t c = 0; c < s.channels; ++c) {
    if (s.frames_done[c] == 0 && s.fill[c] > 0) s.analyse(c, s.fill[c]);
    s.flush(c);
    double weighted = 0.0, total = 0.0;
    for (std::size_t k = 1; k < kBins; ++k) {
      weighted += double(k) * bin_hz * s.power[c][k];
      total += s.power[c][k];
    }
    s.centroids[c].push_back(total > 0.0 ? static_cast<float>(weighted / total) : 0.0f);
    std::fill(s.power[c].begin(), s.power[c].end(), 0.0);
    s.frames_done[c] = 0;
    s.fill[c] = 0;
  }
  s.frames_in_segment = 0;
}

void SpectrumBuilder::finish() {
  if (state_->frames_in_segment != 0) emit_centroids();
}

}  // namespace orvane::audio_core
