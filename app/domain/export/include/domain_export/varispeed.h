#pragma once
// The resampling stage of clip writing: tape-style speed change (duration and
// pitch together) and rate conversion, delay-free and of an exactly known
// length. The output frame i is the converter's output frame i + D, where D is
// the converter's delay measured once with an impulse; the length is
// round(input frames fed x r_out / r_in), padded by flushing silence through
// the converter and never longer.
//
// One thread at a time (the clip writer's); blocks only on the writer's I/O.
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio_core/resampler.h"
#include "base/result.h"
#include "domain_export/clip_writer.h"

namespace orvane::domain::export_files {

struct VarispeedFailure {
  bool cancelled = false;
  std::string message;  // when not cancelled: the text after "書き出しに失敗しました: "
};

class Varispeed {
 public:
  // Rates in hundredths of a hertz (input already multiplied by the speed).
  [[nodiscard]] static Result<Varispeed, std::string> create(std::uint32_t r_in, std::uint32_t r_out,
                                                             std::uint16_t channels,
                                                             std::uint64_t range_frames);

  // Resamples one block of interleaved frames and writes what is due.
  [[nodiscard]] Result<void, std::string> feed(std::span<const float> block, ClipWriter& writer);
  // Pushes the tail out and checks the exact length; `cancel` is polled before
  // each flush block.
  [[nodiscard]] Result<void, VarispeedFailure> finish(std::uint64_t input_frames_fed, ClipWriter& writer,
                                                      const std::atomic<bool>& cancel);

  std::int64_t delay() const { return delay_; }
  std::uint64_t expected_frames() const { return expected_; }
  std::uint64_t written_frames() const { return written_; }

 private:
  Varispeed(audio_core::SincResampler resampler, std::uint16_t channels, double ratio,
            std::int64_t delay, std::uint64_t expected)
      : resampler_(std::move(resampler)),
        channels_(channels),
        ratio_(ratio),
        delay_(delay),
        expected_(expected),
        drop_(delay > 0 ? static_cast<std::uint64_t>(delay) : 0),
        silence_(delay < 0 ? static_cast<std::uint64_t>(-delay) : 0) {}
  Result<void, std::string> place(const std::vector<float>& out, ClipWriter& writer);

  audio_core::SincResampler resampler_;
  std::uint16_t channels_;
  double ratio_;
  std::int64_t delay_;
  std::uint64_t expected_;
  std::uint64_t drop_;
  std::uint64_t silence_;
  std::uint64_t written_ = 0;
};

// "リサンプリングエラー: {}" or "無効なパラメータ: {}".
std::string resampler_error_text(const audio_core::ResampleError& error);

}  // namespace orvane::domain::export_files
