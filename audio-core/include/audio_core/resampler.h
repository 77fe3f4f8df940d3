#pragma once
// Streaming sample-rate conversion of interleaved float audio with a
// windowed-sinc filter whose parameters are fixed: 256 taps, 256-fold
// oversampled table, squared Blackman-Harris window, cubic interpolation
// between table points, fixed 1024-frame input chunks.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace orvane::audio_core {

enum class ResampleErrorKind { InvalidParameter, Resampling };

struct ResampleError {
  ResampleErrorKind kind;
  std::string detail;
  // "無効なパラメータ: {detail}" or "リサンプリングエラー: {detail}".
  std::string display() const;
};

inline constexpr std::size_t kSincTaps = 256;
inline constexpr std::size_t kSincOversampling = 256;
inline constexpr std::size_t kResampleChunkFrames = 1024;

class SincResampler {
 public:
  SincResampler(SincResampler&&) noexcept;
  SincResampler& operator=(SincResampler&&) noexcept;
  ~SincResampler();

  double ratio() const;  // output rate / input rate
  float cutoff() const;  // fraction of the input's Nyquist frequency
  std::size_t channels() const;
  std::size_t buffered_frames() const;  // input frames waiting for a full chunk

  struct State;

 private:
  explicit SincResampler(std::unique_ptr<State> state);
  friend Result<SincResampler, ResampleError> create_sinc_resampler(std::uint32_t, std::uint32_t,
                                                                    std::size_t);
  friend Result<std::vector<float>, ResampleError> resample_interleaved(SincResampler&,
                                                                        const float*, std::size_t);
  std::unique_ptr<State> state_;
};

// Errors: InvalidParameter when a rate is 0. Any thread; allocates the filter
// tables (a few hundred KiB).
[[nodiscard]] Result<SincResampler, ResampleError> create_sinc_resampler(std::uint32_t input_rate,
                                                                         std::uint32_t output_rate,
                                                                         std::size_t channels);

// Buffers `count` interleaved samples and returns the output of every 1024-frame
// chunk completed by them (possibly nothing). Output lags input by half the
// filter length (128 input frames); there is no flush: feed silence to push
// the tail out. Errors: InvalidParameter when count is not a multiple of the
// channel count (nothing is buffered then). One thread at a time.
[[nodiscard]] Result<std::vector<float>, ResampleError> resample_interleaved(
    SincResampler& resampler, const float* samples, std::size_t count);

}  // namespace orvane::audio_core
