// The streaming converter: input is de-interleaved into per-channel arrays and
// converted 1024 frames at a time. Each channel keeps a window of the last 256
// frames before the chunk so the filter runs across chunk boundaries; the
// output position advances by exactly in/out input frames as a reduced
// fraction, so it never drifts. When the fraction's denominator is small (every
// common rate pair) the taps of each distinct phase are computed once.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>
#include <numeric>

#include "audio_core/resampler.h"
#include "resample/sinc_kernel.h"

namespace orvane::audio_core {
namespace {

constexpr std::size_t kTaps = kSincTaps;
constexpr std::size_t kChunk = kResampleChunkFrames;
constexpr std::size_t kWindow = kTaps + kChunk;       // history + one chunk
constexpr std::size_t kCenterOffset = kTaps / 2 - 1;  // tap 127 sits on the base frame
constexpr std::uint64_t kMaxCachedPhases = 1024;

// Tap tables and windows start on a cache line: the filter's vector loads of
// the taps then never straddle two lines.
template <typename T>
struct CacheLineAllocator {
  using value_type = T;
  static constexpr std::align_val_t kAlign{64};
  CacheLineAllocator() = default;
  template <typename U>
  CacheLineAllocator(const CacheLineAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kAlign)); }
  void deallocate(T* p, std::size_t) { ::operator delete(p, kAlign); }
  bool operator==(const CacheLineAllocator&) const { return true; }
};
template <typename T>
using AlignedVector = std::vector<T, CacheLineAllocator<T>>;

// The filter of one rate pair: the kernel table and, when the pair has a
// small common period, the taps of each phase (sinc_kernel.h): the inner
// taps in double precision, all of them in single precision. Read-only once
// built, so converters of the same rates share it.
struct FilterTables {
  float cutoff = 0;
  std::uint64_t step_num = 0, step_den = 0;
  // Inner taps in double precision (sinc_kernel.h): fewer converting up.
  std::size_t inner = resample::kInnerTaps;
  std::unique_ptr<resample::SincKernel> kernel;
  AlignedVector<double> phase_taps;  // empty when not cached
  AlignedVector<float> phase_taps_single;
  // For aligned reading (sinc_kernel.h): empty unless the processor reads
  // aligned and every output of a phase lies on the same frame modulo
  // kAlignFrames, which holds when step_num is a multiple of it (48 to 44.1 kHz).
  std::vector<std::uint8_t> shift;
  AlignedVector<double> aligned_taps;
  AlignedVector<float> aligned_taps_single;

  FilterTables(float c, std::uint64_t num, std::uint64_t den)
      : cutoff(c),
        step_num(num),
        step_den(den),
        inner(num < den ? resample::kInnerTapsUp : resample::kInnerTaps),
        kernel(std::make_unique<resample::SincKernel>(c)) {
    if (step_den > kMaxCachedPhases) return;
    // The double-precision copy keeps only the inner taps: the tables of
    // every phase stay small enough for the processor's second-level cache.
    phase_taps.resize(step_den * inner);
    phase_taps_single.resize(step_den * kTaps);
    const bool aligned =
        step_num % resample::kAlignFrames == 0 && resample::aligned_reading_available();
    if (aligned) {
      shift = phase_shifts();
      aligned_taps.resize(step_den * resample::aligned_inner_size(inner));
      aligned_taps_single.resize(step_den * resample::aligned_outer_size(inner));
    }
    std::vector<double> taps(kTaps);
    for (std::uint64_t p = 0; p < step_den; ++p) {
      kernel->taps_at(double(p) / double(step_den), taps.data());
      std::copy_n(taps.begin() + static_cast<std::ptrdiff_t>(resample::inner_first(inner)), inner,
                  phase_taps.begin() + static_cast<std::ptrdiff_t>(p * inner));
      std::transform(taps.begin(), taps.end(),
                     phase_taps_single.begin() + static_cast<std::ptrdiff_t>(p * kTaps),
                     [](double t) { return static_cast<float>(t); });
      if (aligned) {
        resample::shift_taps(taps.data(), shift[p], inner,
                             aligned_taps.data() + p * resample::aligned_inner_size(inner),
                             aligned_taps_single.data() + p * resample::aligned_outer_size(inner));
      }
    }
  }

  // The window frame of each phase's outputs modulo kAlignFrames, stepping
  // as the converter does from its first output; chunks move the window by
  // a multiple of kAlignFrames, so it holds for every chunk.
  std::vector<std::uint8_t> phase_shifts() const {
    static_assert(kChunk % resample::kAlignFrames == 0);
    std::vector<std::uint8_t> out(step_den, 0);
    std::uint64_t base = kTaps / 2, phase = 0;
    for (std::uint64_t n = 0; n < step_den; ++n) {
      out[phase] = static_cast<std::uint8_t>((base - kCenterOffset) % resample::kAlignFrames);
      base += step_num / step_den;
      phase += step_num % step_den;
      if (phase >= step_den) {
        phase -= step_den;
        ++base;
      }
    }
    return out;
  }
};

// The tables of the last few rate pairs: clip export converts file after
// file at the same rates, and building them costs as much as converting
// seconds of audio.
std::shared_ptr<const FilterTables> filter_tables(float cutoff, std::uint64_t step_num,
                                                  std::uint64_t step_den) {
  constexpr std::size_t kKept = 4;
  static std::mutex mutex;
  static std::vector<std::shared_ptr<const FilterTables>> kept;
  {
    std::lock_guard lock(mutex);
    for (const auto& t : kept) {
      if (t->cutoff == cutoff && t->step_num == step_num && t->step_den == step_den) return t;
    }
  }
  auto built = std::make_shared<const FilterTables>(cutoff, step_num, step_den);
  std::lock_guard lock(mutex);
  if (kept.size() == kKept) kept.erase(kept.begin());
  kept.push_back(built);
  return built;
}

}  // namespace

struct SincResampler::State {
  std::size_t channels = 0;
  double ratio = 1.0;
  float cutoff = 0.95f;
  std::shared_ptr<const FilterTables> tables;
  std::vector<std::vector<float>> input;  // per channel, frames not yet converted
  // Per channel, kWindow frames (and kAlignFrames zeros), in both precisions.
  // One block per precision, channel c's window at c·kChannelStride (the
  // filter then reaches two channels from one address).
  AlignedVector<double> window;
  AlignedVector<float> window_single;
  double* window_of(std::size_t c) { return window.data() + c * resample::kChannelStride; }
  float* window_single_of(std::size_t c) {
    return window_single.data() + c * resample::kChannelStride;
  }
  std::size_t buffered_frames = 0;
  // Output position: frame `base` of the window plus phase / step_den.
  std::size_t base = kTaps / 2;
  std::uint64_t phase = 0;
  std::uint64_t step_num = 1;  // input frames per output frame = step_num / step_den
  std::uint64_t step_den = 1;
  std::uint64_t step_whole = 1;  // step_num / step_den
  std::uint64_t step_part = 0;   // step_num % step_den
  AlignedVector<double> scratch_taps = AlignedVector<double>(kTaps);
  AlignedVector<float> scratch_taps_single = AlignedVector<float>(kTaps);

  // Window positions and phases of the outputs of the current chunk.
  std::vector<std::uint32_t> out_at, out_phase;
  std::vector<const double*> window_rows;
  std::vector<const float*> window_single_rows;

  resample::FilterRun filter_run() {
    window_rows.clear();
    window_single_rows.clear();
    for (std::size_t c = 0; c < channels; ++c) {
      window_rows.push_back(window_of(c));
      window_single_rows.push_back(window_single_of(c));
    }
    resample::FilterRun run{window_rows.data(), window_single_rows.data(), channels,
                            tables->phase_taps.data(), tables->phase_taps_single.data(),
                            tables->inner};
    if (!tables->shift.empty()) {
      run.shift = tables->shift.data();
      run.aligned_inner = tables->aligned_taps.data();
      run.aligned_outer = tables->aligned_taps_single.data();
    }
    return run;
  }

  // Converts input frames [first, first + 1024) of every channel.
  void convert_chunk(std::size_t first, std::vector<float>& out) {
    for (std::size_t c = 0; c < channels; ++c) {
      const float* from = input[c].data() + first;
      std::memcpy(window_single_of(c) + kTaps, from, kChunk * sizeof(float));
      double* to = window_of(c) + kTaps;
      for (std::size_t i = 0; i < kChunk; ++i) to[i] = from[i];
    }
    const std::size_t last_base = kWindow - kTaps / 2 - 1;  // tap 255 on the last frame
    // At most this many outputs fall in a chunk; the positions are written
    // through plain pointers and locals, which the compiler keeps in
    // registers (a push_back per output reloads the vectors' ends).
    const std::size_t most =
        base <= last_base ? static_cast<std::size_t>((last_base - base + 1) * step_den / step_num) + 2 : 0;
    out_at.resize(most);
    out_phase.resize(most);
    std::uint32_t* at_out = out_at.data();
    std::uint32_t* phase_out = out_phase.data();
    std::size_t b = base;
    std::uint64_t ph = phase;
    std::size_t n = 0;
    while (b <= last_base) {
      at_out[n] = static_cast<std::uint32_t>(b - kCenterOffset);
      phase_out[n] = static_cast<std::uint32_t>(ph);
      ++n;
      // phase += step_num, carried into base without a division per output.
      b += step_whole;
      ph += step_part;
      if (ph >= step_den) {
        ph -= step_den;
        ++b;
      }
    }
    base = b;
    phase = ph;
    out_at.resize(n);
    out_phase.resize(n);
    const std::size_t start = out.size();
    out.resize(start + out_at.size() * channels);
    resample::FilterRun run = filter_run();
    if (!tables->phase_taps.empty()) {
      run.period = step_den;
      run.even_steps = true;  // step_num frames a period
      resample::filter_run(run, out_at.data(), out_phase.data(), out_at.size(),
                           out.data() + start);
    } else {
      // No small common period: each output's taps are interpolated for it.
      run.inner_taps = scratch_taps.data() + resample::inner_first(tables->inner);
      run.outer_taps = scratch_taps_single.data();
      const std::uint32_t phase_zero = 0;
      for (std::size_t i = 0; i < out_at.size(); ++i) {
        tables->kernel->taps_at(double(out_phase[i]) / double(step_den), scratch_taps.data());
        for (std::size_t m = 0; m < kTaps; ++m) scratch_taps_single[m] = float(scratch_taps[m]);
        resample::filter_run(run, &out_at[i], &phase_zero, 1, out.data() + start + i * channels);
      }
    }
    base -= kChunk;
    for (std::size_t c = 0; c < channels; ++c) {
      std::memmove(window_of(c), window_of(c) + kChunk, kTaps * sizeof(double));
      std::memmove(window_single_of(c), window_single_of(c) + kChunk,
                   kTaps * sizeof(float));
    }
  }
};

std::string ResampleError::display() const {
  switch (kind) {
    case ResampleErrorKind::InvalidParameter:
      return "無効なパラメータ: " + detail;
    case ResampleErrorKind::Resampling:
      return "リサンプリングエラー: " + detail;
  }
  return detail;
}

SincResampler::SincResampler(std::unique_ptr<State> state) : state_(std::move(state)) {}
SincResampler::SincResampler(SincResampler&&) noexcept = default;
SincResampler& SincResampler::operator=(SincResampler&&) noexcept = default;
SincResampler::~SincResampler() = default;

double SincResampler::ratio() const { return state_->ratio; }
float SincResampler::cutoff() const { return state_->cutoff; }
std::size_t SincResampler::channels() const { return state_->channels; }
std::size_t SincResampler::buffered_frames() const { return state_->buffered_frames; }

Result<SincResampler, ResampleError> create_sinc_resampler(std::uint32_t input_rate,
                                                           std::uint32_t output_rate,
                                                           std::size_t channels) {
  if (input_rate == 0 || output_rate == 0) {
    return unexpected(ResampleError{ResampleErrorKind::InvalidParameter,
                                    "サンプルレートは0より大きい必要があります"});
  }
  auto s = std::make_unique<SincResampler::State>();
  s->channels = channels;
  s->ratio = double(output_rate) / double(input_rate);
  // Keep the pass band below the lower rate's Nyquist frequency.
  s->cutoff = s->ratio >= 1.0 ? 0.95f : 0.95f * static_cast<float>(s->ratio);
  const std::uint64_t g = std::gcd(input_rate, output_rate);
  s->step_num = input_rate / g;
  s->step_den = output_rate / g;
  s->step_whole = s->step_num / s->step_den;
  s->step_part = s->step_num % s->step_den;
  s->tables = filter_tables(s->cutoff, s->step_num, s->step_den);
  s->input.assign(channels, {});
  // Zeros past the end for aligned reading, never written.
  static_assert(kWindow + resample::kAlignFrames <= resample::kChannelStride);
  s->window.assign(channels * resample::kChannelStride, 0.0);
  s->window_single.assign(channels * resample::kChannelStride, 0.0f);
  return SincResampler(std::move(s));
}

Result<std::vector<float>, ResampleError> resample_interleaved(SincResampler& resampler,
                                                               const float* samples,
                                                               std::size_t count) {
  std::vector<float> out;
  if (count == 0) return out;
  auto& s = *resampler.state_;
  if (s.channels == 0 || count % s.channels != 0) {
    return unexpected(ResampleError{ResampleErrorKind::InvalidParameter,
                                    "サンプル数がチャンネル数で割り切れません"});
  }
  const std::size_t channels = s.channels;
  const std::size_t frames = count / channels;
  for (std::size_t c = 0; c < channels; ++c) {
    auto& in = s.input[c];
    const std::size_t old = in.size();
    in.resize(old + frames);
    float* to = in.data() + old;
    const float* from = samples + c;
    for (std::size_t f = 0; f < frames; ++f) to[f] = from[f * channels];
  }
  s.buffered_frames += frames;
  const std::size_t chunks = s.buffered_frames / kChunk;
  out.reserve(static_cast<std::size_t>(chunks * (kChunk * s.ratio + 2)) * s.channels);
  for (std::size_t i = 0; i < chunks; ++i) s.convert_chunk(i * kChunk, out);
  // The remainder moves to the front once, whatever the number of chunks.
  const std::size_t used = chunks * kChunk;
  if (used > 0) {
    for (auto& in : s.input) in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(used));
  }
  s.buffered_frames -= used;
  return out;
}

}  // namespace orvane::audio_core
