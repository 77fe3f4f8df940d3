#pragma once
// The resampling stage of clip writing: tape-style speed change (duration and
// pitch together) and rate conversion, delay-free and of an exactly known
// length. The output frame i is the converter's output frame i + D, where D is
// the converter's delay measured once with an impulse; the length is
// round(input frames fed x r_out / r_in), padded by flushing silence through
// the converter and never longer.
//
// Clips longer than one section (at least 65536 input frames, a whole number
// of periods of the rate ratio) are cut into sections resampled independently
// and in parallel, each with a lead-in and a tail, and joined without a seam
// because every section boundary falls on the ratio's period. Sections go in
// batches, each section resampled and encoded for the file on the pool: while
// the pool works on one batch, the caller goes on reading and writes the batch
// before it, so reading and writing overlap the resampling.
//
// A clip of one section or less runs in single mode: one mono converter per
// channel, the channels of each block resampled side by side on the pool.
//
// One thread at a time (the clip writer's); sections and channels run on the
// data-parallel pool; all writing happens on the calling thread, in order.
// Destroying a stage waits for its batch in flight.
#include <atomic>
#include <memory>
#include <cstddef>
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
  Varispeed(Varispeed&&) noexcept;
  Varispeed& operator=(Varispeed&&) noexcept;
  ~Varispeed();

  // Rates in hundredths of a hertz (input already multiplied by the speed).
  // `pool_threads`: sections per batch at most; 0 = the pool's concurrency.
  [[nodiscard]] static Result<Varispeed, std::string> create(std::uint32_t r_in,
                                                             std::uint32_t r_out,
                                                             std::uint16_t channels,
                                                             std::uint64_t range_frames,
                                                             std::size_t pool_threads = 0);

  // Resamples one block of interleaved frames and writes what is due.
  [[nodiscard]] Result<void, std::string> feed(std::span<const float> block, ClipWriter& writer);
  // Pushes the tail out and checks the exact length; `cancel` is polled before
  // each flush block.
  [[nodiscard]] Result<void, VarispeedFailure> finish(std::uint64_t input_frames_fed,
                                                      ClipWriter& writer,
                                                      const std::atomic<bool>& cancel);

  // Tests see with it which way of resampling was chosen.
  bool section_mode_for_tests() const { return section_; }
  std::int64_t delay() const { return delay_; }
  std::uint64_t expected_frames() const { return expected_; }
  std::uint64_t written_frames() const { return written_; }

 private:
  Varispeed(std::vector<audio_core::SincResampler> resamplers, std::uint16_t channels,
            double ratio, std::int64_t delay, std::uint64_t expected);
  Result<void, std::string> place(const std::vector<float>& out, ClipWriter& writer);
  // Single mode: the block through the channels' converters, interleaved again.
  Result<std::vector<float>, std::string> resample_by_channel(std::span<const float> block);

  struct Section {
    std::uint64_t s, e, os, oe;
  };
  // What a section's resampling needs, copied into each batch: tasks on the
  // pool never refer to the stage, which may move.
  struct SectionPlan {
    std::uint32_t r_in = 1, r_out = 0;
    std::uint16_t channels = 1;
    std::int64_t delay = 0;
    std::uint64_t p_in = 1, p_out = 0, lead = 0, tail = 0;
  };
  struct Batch;
  static Result<std::vector<float>, std::string> run_section(const SectionPlan& plan,
                                                             const Batch& batch,
                                                             const Section& section);
  // Hands the batch's input over, keeping what later sections need, starts the
  // batch on the pool, then writes the batch before it.
  Result<void, std::string> start_batch(std::vector<Section> sections, bool end_of_clip,
                                        ClipWriter& writer);
  // Waits for the batch in flight, if any, and writes its sections in order.
  Result<void, std::string> write_pending(ClipWriter& writer);
  std::uint64_t buffer_end() const { return base_ + input_.size() / channels_; }

  std::vector<audio_core::SincResampler> resamplers_;  // single mode: one per channel
  std::vector<std::vector<float>> split_;              // single mode: one block per channel
  std::uint16_t channels_;
  double ratio_;
  std::int64_t delay_;
  std::uint64_t expected_;
  std::uint64_t drop_;
  std::uint64_t silence_;
  std::uint64_t written_ = 0;

  // Section mode.
  bool section_ = false;
  SectionPlan plan_;
  std::uint64_t s_ = 0;
  std::size_t batch_ = 1;
  std::unique_ptr<Batch> pending_;  // resampling on the pool, not yet written
  std::vector<float> input_;  // interleaved, first frame = base_
  std::vector<float> spare_;  // a written batch's input buffer, for reuse
  std::uint64_t base_ = 0;
  std::uint64_t next_ = 0;  // input frame where the next section starts
};

// The channels' outputs of one block as interleaved frames; they must be of
// one length, else "チャンネルごとのリサンプル結果の長さが揃いません".
[[nodiscard]] Result<std::vector<float>, std::string> interleave_channel_outputs(
    const std::vector<std::vector<float>>& channels);

// "リサンプリングエラー: {}" or "無効なパラメータ: {}".
std::string resampler_error_text(const audio_core::ResampleError& error);

}  // namespace orvane::domain::export_files
