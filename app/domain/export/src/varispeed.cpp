// Exact-length varispeed through the sinc converter.
#include "domain_export/varispeed.h"

#include <fmt/format.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>

namespace orvane::domain::export_files {
namespace {

constexpr std::size_t kBlock = audio_core::kResampleChunkFrames;

std::uint64_t round_frames(double v) {
  // Written as a negated comparison so that NaN yields 0 as well as zero and negative values.
  if (!(v > 0)) return 0;
  if (v >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(std::llround(v));
}

}  // namespace

std::string resampler_error_text(const audio_core::ResampleError& error) { return error.display(); }

// One section's output, encoded for the clip's file on the pool.
struct EncodedSection {
  // Ready for the clip's file, already in its sample type and container layout.
  std::vector<std::uint8_t> bytes;
  // Kept beside the bytes because the frame count is what written_ is compared with, and a frame's
  // size in bytes depends on the sample type.
  std::uint64_t frames = 0;
};

// A batch of sections on the pool: the input they need (it is the batch's own,
// so the caller goes on buffering) and one result per section.
struct Varispeed::Batch {
  // A copy, so running tasks read nothing from the Varispeed, which may be moved or go on
  // buffering meanwhile.
  SectionPlan plan;
  SampleType type = SampleType::F32;
  ClipContainer container = ClipContainer::Wav;
  std::vector<Section> sections;
  bool end_of_clip = false;
  std::vector<float> input;  // interleaved, first frame = base
  std::uint64_t base = 0;
  std::vector<Result<EncodedSection, std::string>> results;
  tbb::task_group group;

  // End of the buffered input in frames of the whole clip. With base 1000, two channels and 600
  // floats it is 1300.
  std::uint64_t input_end() const { return base + input.size() / plan.channels; }
  // Tasks hold a raw pointer to the batch, so its memory must not go before they end. wait() can
  // rethrow a task's exception, which must not leave a destructor.
  ~Batch() {
    try {
      group.wait();
    } catch (...) {
      // Only a stage dropped after a failure gets here; its results go unused.
    }
  }
};

// Splits the converter's delay, in output frames, into two corrections for place(). A delay of 12
// drops the first 12 frames; a delay of -3 puts 3 frames of silence in front.
Varispeed::Varispeed(std::vector<audio_core::SincResampler> resamplers, std::uint16_t channels,
                     double ratio, std::int64_t delay, std::uint64_t expected)
    : resamplers_(std::move(resamplers)),
      channels_(channels),
      ratio_(ratio),
      delay_(delay),
      expected_(expected),
      drop_(delay > 0 ? static_cast<std::uint64_t>(delay) : 0),
      silence_(delay < 0 ? static_cast<std::uint64_t>(-delay) : 0) {}
Varispeed::Varispeed(Varispeed&&) noexcept = default;
Varispeed& Varispeed::operator=(Varispeed&&) noexcept = default;
Varispeed::~Varispeed() = default;

// Measures the converter's delay, then picks one of two ways of working. Streaming keeps one
// converter per channel and feeds it block by block. Section mode cuts the input where input and
// output frames line up exactly, so sections can be resampled independently in parallel and joined
// without drift.
Result<Varispeed, std::string> Varispeed::create(std::uint32_t r_in, std::uint32_t r_out,
                                                 std::uint16_t channels, std::uint64_t range_frames,
                                                 std::size_t pool_threads) {
  if (channels == 0) return unexpected(std::string("無効なパラメータ: チャンネル数が0です"));
  const double ratio = static_cast<double>(r_out) / static_cast<double>(r_in);
  // Delay: an impulse at 2N through a mono converter; the loudest output sample
  // is where the impulse landed.
  auto probe = audio_core::create_sinc_resampler(r_in, r_out, 1);
  if (!probe) return unexpected(resampler_error_text(probe.error()));
  // The impulse sits two blocks in, with almost four blocks of silence after it, so that its
  // response has room to come out of the converter.
  std::vector<float> impulse(6 * kBlock, 0.0f);
  impulse[2 * kBlock] = 1.0f;
  auto response = audio_core::resample_interleaved(*probe, impulse.data(), impulse.size());
  if (!response) return unexpected(resampler_error_text(response.error()));
  if (response->empty()) return unexpected(std::string("リサンプラーの遅延を測れません"));
  std::size_t loudest = 0;
  for (std::size_t i = 0; i < response->size(); ++i) {
    // With >= the last of several equally loud samples wins.
    if (std::abs((*response)[i]) >= std::abs((*response)[loudest])) loudest = i;
  }
  // Where the impulse landed minus where an ideal converter would put it. The result can be
  // negative.
  const std::int64_t delay =
      static_cast<std::int64_t>(loudest) - std::llround(2.0 * static_cast<double>(kBlock) * ratio);
  // An estimate from the planned range; finish() replaces it with the value for the frames
  // actually fed.
  const std::uint64_t expected = round_frames(static_cast<double>(range_frames) * ratio);
  // The period is the smallest input length that maps to a whole number of output frames. For
  // 44100 to 48000 the divisor is 300, so 147 input frames give 160 output frames.
  const std::uint64_t g =
      r_out == 0 ? r_in
                 : std::max<std::uint64_t>(1, std::gcd(std::uint64_t{r_in}, std::uint64_t{r_out}));
  const std::uint64_t p_in = std::max<std::uint64_t>(1, r_in / g);
  // The first multiple of the period that reaches 65536 frames. With a period of 147 that is 446
  // periods: 65562 frames in, 71360 out.
  const std::uint64_t section = p_in * ((65536 + p_in - 1) / p_in);
  // Sections do not pay off when the period is very long or one section would cover the whole
  // range, so the streaming converters are built instead.
  if (p_in > 16384 || section >= range_frames) {
    std::vector<audio_core::SincResampler> resamplers;
    resamplers.reserve(channels);
    for (std::uint16_t c = 0; c < channels; ++c) {
      auto resampler = audio_core::create_sinc_resampler(r_in, r_out, 1);
      if (!resampler) return unexpected(resampler_error_text(resampler.error()));
      resamplers.push_back(std::move(*resampler));
    }
    return Varispeed(std::move(resamplers), channels, ratio, delay, expected);
  }
  // No converters are kept in this mode; run_section creates a fresh one for each section.
  Varispeed v({}, channels, ratio, delay, expected);
  v.section_ = true;
  v.plan_.r_in = r_in;
  v.plan_.r_out = r_out;
  v.plan_.channels = channels;
  v.plan_.delay = delay;
  v.plan_.p_in = p_in;
  v.plan_.p_out = r_out / g;
  v.s_ = section;
  // Zero means the caller has no preference, and the concurrency of the current task arena is
  // used.
  const std::size_t threads = std::max<std::size_t>(
      1, pool_threads ? pool_threads
                      : static_cast<std::size_t>(tbb::this_task_arena::max_concurrency()));
  const std::uint64_t samples = std::uint64_t{channels} * section;
  // Bounds the memory of a batch by samples, then by threads. Stereo sections of 65562 frames are
  // 131124 samples, so at most 31 fit, and with 8 threads the batch is 8. A section over the limit
  // still runs, one at a time.
  v.batch_ = samples <= 4194304
                 ? std::max<std::size_t>(1, std::min<std::size_t>(4194304 / samples, threads))
                 : 1;
  // The delay in input frames sizes the lead-in and the tail of each section.
  const auto delay_in =
      static_cast<std::uint64_t>(std::ceil(static_cast<double>(std::llabs(delay)) / ratio));
  // Rounding up to whole periods keeps a section's start on the period after the lead-in is
  // subtracted, which run_section requires.
  const auto up = [&](std::uint64_t n) { return p_in * ((n + p_in - 1) / p_in); };
  // With no delay and a period of 147, the 1024 frames become a lead-in of 1029 and the 2560
  // frames a tail of 2646.
  v.plan_.lead = up(delay_in + 1024);
  v.plan_.tail = up(2 * delay_in + 2560);
  return v;
}

// One section resampled from its own lead-in: output frame k of the section
// is converter output frame os + D - o + k, o being the output frame of the
// first input frame fed (exact, since that frame lies on the period).
Result<std::vector<float>, std::string> Varispeed::run_section(const SectionPlan& plan,
                                                               const Batch& batch,
                                                               const Section& sec) {
  const std::uint64_t channels = plan.channels;
  // Start of the lead-in, which fills the converter's filter with real signal before the section
  // begins. Near the start of the clip there is less to take, so it is clamped to 0 and to the
  // batch's first frame.
  const std::uint64_t h = std::max(sec.s > plan.lead ? sec.s - plan.lead : 0, batch.base);
  if (h % plan.p_in != 0)
    return unexpected(std::string("リサンプルの区間の境目が周期に揃っていません"));
  const std::uint64_t u = std::min(sec.e + plan.tail, batch.input_end());
  if (h < batch.base || u > batch.input_end() || u < h) {
    return unexpected(std::string("リサンプルの区間の入力が貯めにありません"));
  }
  auto resampler = audio_core::create_sinc_resampler(plan.r_in, plan.r_out, plan.channels);
  if (!resampler) return unexpected(resampler_error_text(resampler.error()));
  // Dividing first is exact because h is a multiple of the period. For h = 64533 and 147 to 160
  // this is 439 * 160 = 70240.
  const std::int64_t o = static_cast<std::int64_t>(h / plan.p_in * plan.p_out);
  // Frames the converter must deliver, counted from o, to reach the section's last output frame
  // with the delay included.
  const std::int64_t need_signed = static_cast<std::int64_t>(sec.oe) + plan.delay - o;
  const std::uint64_t need = need_signed > 0 ? static_cast<std::uint64_t>(need_signed) : 0;
  auto out = audio_core::resample_interleaved(
      *resampler, batch.input.data() + (h - batch.base) * channels, (u - h) * channels);
  if (!out) return unexpected(resampler_error_text(out.error()));
  std::vector<float> produced = std::move(*out);
  std::uint64_t q = produced.size() / channels;
  // Too little output in mid-clip means the tail was too short, which is an error. At the end of
  // the clip no more input exists, so silence is fed to push out what the converter still holds.
  if (q < need) {
    if (!batch.end_of_clip) {
      return unexpected(
          fmt::format("リサンプルの区間の後ろの入力が足りません ({} フレーム)", need - q));
    }
    const std::vector<float> zeros(kBlock * channels, 0.0f);
    // Room for several times the blocks that should be needed, so a converter that stops producing
    // ends in an error, not an endless loop.
    const std::uint64_t limit = (need - q + kBlock - 1) / kBlock * 4 + 8;
    for (std::uint64_t i = 0; i < limit && q < need; ++i) {
      auto more = audio_core::resample_interleaved(*resampler, zeros.data(), zeros.size());
      if (!more) return unexpected(resampler_error_text(more.error()));
      produced.insert(produced.end(), more->begin(), more->end());
      q = produced.size() / channels;
    }
    if (q < need)
      return unexpected(fmt::format("リサンプラーの出力が {} フレーム足りません", need - q));
  }
  // Frames j of the section are produced frames first + j; those outside what
  // was produced stay silent. One copy of the whole run.
  const std::int64_t length = static_cast<std::int64_t>(sec.oe - sec.os);
  std::vector<float> result(static_cast<std::size_t>(length) * channels, 0.0f);
  // Position in the converter's output of the section's first frame. With os = 71360, o = 70240
  // and no delay it is 1120, the length of the lead-in in output frames.
  const std::int64_t first = static_cast<std::int64_t>(sec.os) + plan.delay - o;
  // A negative `first` occurs at the clip's start when the delay is negative. With -3, copying
  // begins at result frame 3 and the three before it stay silent.
  const std::int64_t from = std::max<std::int64_t>(0, -first);
  const std::int64_t to = std::min(length, static_cast<std::int64_t>(q) - first);
  if (from < to) {
    const auto width = static_cast<std::int64_t>(channels);
    std::copy(produced.begin() + (first + from) * width, produced.begin() + (first + to) * width,
              result.begin() + from * width);
  }
  return result;
}

// Puts the new batch to work before writing the previous one, so resampling overlaps with file
// output. One batch is pending at a time, which bounds memory and keeps the output in order.
// `sections` must not be empty.
Result<void, std::string> Varispeed::start_batch(std::vector<Section> sections, bool end_of_clip,
                                                 ClipWriter& writer) {
  auto batch = std::make_unique<Batch>();
  batch->plan = plan_;
  batch->end_of_clip = end_of_clip;
  // The next section's lead-in stays buffered; the batch takes the rest.
  const std::uint64_t next = sections.back().e;
  // The lead-in of the next section overlaps input that this batch also needs, so that stretch is
  // copied and the rest moves into the batch without a copy.
  const std::uint64_t keep_from =
      std::min(std::max(next > plan_.lead ? next - plan_.lead : 0, base_), buffer_end());
  // The buffers go round (filling, in flight, written), so a long clip
  // allocates none after the first batches.
  std::vector<float> filling = std::move(spare_);
  filling.assign(input_.begin() + static_cast<std::ptrdiff_t>((keep_from - base_) * channels_),
                 input_.end());
  batch->base = base_;
  batch->input = std::move(input_);
  input_ = std::move(filling);
  base_ = keep_from;
  batch->sections = std::move(sections);
  batch->type = writer.sample_type();
  batch->container = writer.container();
  // One slot per section, sized before any task starts. Each task writes its own slot, so no lock
  // is needed and the vector does not move under them.
  batch->results.assign(batch->sections.size(), EncodedSection{});
  for (std::size_t i = 0; i < batch->sections.size(); ++i) {
    // The raw pointer stays valid when the unique_ptr is moved into pending_, since the batch
    // itself stays where it is.
    Batch* b = batch.get();
    // Each section is encoded where it was resampled: the writing thread only
    // appends bytes.
    b->group.run([b, i] {
      auto samples = run_section(b->plan, *b, b->sections[i]);
      if (!samples) {
        // Failures travel as values in the slot, and write_pending reports the first one in
        // section order.
        b->results[i] = unexpected(samples.error());
        return;
      }
      b->results[i] = EncodedSection{encode_clip_samples(b->type, b->container, *samples),
                                     samples->size() / b->plan.channels};
    });
  }
  // The earlier batch must reach the file before pending_ is overwritten. The new batch is stored
  // even if that write failed, and its destructor then waits for its tasks.
  auto written = write_pending(writer);
  pending_ = std::move(batch);
  return written;
}

// Waits for the batch in flight and appends its sections in order. With nothing pending it
// succeeds at once. pending_ is emptied first, so a failed batch is not written again.
Result<void, std::string> Varispeed::write_pending(ClipWriter& writer) {
  if (!pending_) return {};
  const std::unique_ptr<Batch> batch = std::move(pending_);
  batch->group.wait();
  for (auto& r : batch->results) {
    ORVANE_TRY(r);
    if (auto w = write_clip_bytes(writer, r->bytes); !w) return unexpected(w.error().display());
    written_ += r->frames;
  }
  // The input buffer is handed back for start_batch to fill again.
  spare_ = std::move(batch->input);
  return {};
}

// Streaming mode's output step: silence for a negative delay, then the frames to drop for a
// positive one, then a cut at expected_ so that the clip does not run long.
Result<void, std::string> Varispeed::place(const std::vector<float>& out, ClipWriter& writer) {
  const std::uint64_t due = expected_ > written_ ? expected_ - written_ : 0;
  if (silence_ > 0) {
    const std::uint64_t n = std::min(silence_, due);
    const std::vector<float> zeros(n * channels_, 0.0f);
    if (auto w = write_clip_samples(writer, zeros); !w) return unexpected(w.error().display());
    written_ += n;
    silence_ = 0;
  }
  std::uint64_t frames = out.size() / channels_;
  // The drop may span several calls. With 500 frames to drop and 300 delivered, all 300 go and 200
  // remain for the next call.
  std::uint64_t first = std::min(frames, drop_);
  drop_ -= first;
  // Counted again because the silence above may have used up part of what was due.
  const std::uint64_t left = expected_ > written_ ? expected_ - written_ : 0;
  const std::uint64_t take = std::min(frames - first, left);
  if (take == 0) return {};
  const std::span<const float> part(out.data() + first * channels_, take * channels_);
  if (auto w = write_clip_samples(writer, part); !w) return unexpected(w.error().display());
  written_ += take;
  return {};
}

// Accepts interleaved input of any length. Section mode buffers it and starts a batch whenever
// enough has gathered; streaming mode converts and writes it right away.
Result<void, std::string> Varispeed::feed(std::span<const float> block, ClipWriter& writer) {
  if (section_) {
    input_.insert(input_.end(), block.begin(), block.end());
    // The tail beyond the last section must be buffered too, as its final output frames depend on
    // later input. Eight sections of 65562 with a tail of 2646 start once 527142 frames past next_
    // are there. A large block can start several batches.
    while (buffer_end() >= next_ + batch_ * s_ + plan_.tail) {
      std::vector<Section> batch;
      for (std::size_t i = 0; i < batch_; ++i) {
        const std::uint64_t s = next_ + i * s_;
        const std::uint64_t e = s + s_;
        // Both ends lie on the period, so the output bounds are exact and each section begins
        // where the one before it ended.
        batch.push_back({s, e, s / plan_.p_in * plan_.p_out, e / plan_.p_in * plan_.p_out});
      }
      next_ += batch_ * s_;
      if (auto started = start_batch(std::move(batch), false, writer); !started) return started;
    }
    return {};
  }
  auto out = resample_by_channel(block);
  ORVANE_TRY(out);
  return place(*out, writer);
}

// Runs one converter per channel in parallel and interleaves the results. The converters keep
// their state between calls, so blocks must arrive in order. Mono skips the splitting and the
// tasks.
Result<std::vector<float>, std::string> Varispeed::resample_by_channel(std::span<const float> block) {
  if (channels_ == 1) {
    auto out = audio_core::resample_interleaved(resamplers_[0], block.data(), block.size());
    if (!out) return unexpected(resampler_error_text(out.error()));
    return std::move(*out);
  }
  const std::size_t frames = block.size() / channels_;
  // Kept as a member so that the per-channel buffers are reused from block to block.
  split_.resize(channels_);
  std::vector<Result<std::vector<float>, audio_core::ResampleError>> outs(channels_, std::vector<float>{});
  tbb::task_group group;
  for (std::size_t c = 0; c < channels_; ++c) {
    group.run([this, &block, &outs, c, frames] {
      // Each task touches the buffer, converter and result of its own channel alone.
      std::vector<float>& mono = split_[c];
      mono.resize(frames);
      for (std::size_t f = 0; f < frames; ++f) mono[f] = block[f * channels_ + c];
      outs[c] = audio_core::resample_interleaved(resamplers_[c], mono.data(), mono.size());
    });
  }
  // The tasks refer to locals of this call, so they must end before it goes on or returns.
  group.wait();
  std::vector<std::vector<float>> channels;
  channels.reserve(channels_);
  for (auto& out : outs) {
    if (!out) return unexpected(resampler_error_text(out.error()));
    channels.push_back(std::move(*out));
  }
  return interleave_channel_outputs(channels);
}

// Turns {L0, L1} and {R0, R1} into L0 R0 L1 R1. Unequal lengths are an error because they would
// shift the channels against each other; no channels give an empty result.
Result<std::vector<float>, std::string> interleave_channel_outputs(
    const std::vector<std::vector<float>>& channels) {
  if (channels.empty()) return std::vector<float>{};
  const std::size_t frames = channels.front().size();
  for (const auto& c : channels) {
    if (c.size() != frames) {
      return unexpected(std::string("チャンネルごとのリサンプル結果の長さが揃いません"));
    }
  }
  const std::size_t width = channels.size();
  std::vector<float> out(frames * width);
  for (std::size_t c = 0; c < width; ++c) {
    for (std::size_t f = 0; f < frames; ++f) out[f * width + c] = channels[c][f];
  }
  return out;
}

// Call once after the last feed(). It settles the exact output length from the frames really fed,
// writes what is still held back, and fails when the total does not match. A cancelled run returns
// a failure with its first field true.
Result<void, VarispeedFailure> Varispeed::finish(std::uint64_t input_frames_fed, ClipWriter& writer,
                                                 const std::atomic<bool>& cancel) {
  if (section_) {
    // For 100000 frames fed at 44100 to 48000 the quotient is 108843.54, so 108844 frames are
    // expected.
    expected_ = round_frames(static_cast<double>(plan_.r_out) *
                             static_cast<double>(input_frames_fed) /
                             static_cast<double>(plan_.r_in));
    std::vector<Section> left;
    // The last section may be shorter and end off the period, so its output end is the expected
    // total, not a multiple. In the example the sections give 0 to 71360 and 71360 to 108844.
    for (std::uint64_t s = next_; s < input_frames_fed; s += s_) {
      const std::uint64_t e = std::min(s + s_, input_frames_fed);
      left.push_back({s, e, std::min(expected_, s / plan_.p_in * plan_.p_out),
                      e == input_frames_fed ? expected_ : e / plan_.p_in * plan_.p_out});
    }
    for (std::size_t i = 0; i < left.size(); i += batch_) {
      if (cancel.load(std::memory_order_relaxed)) {
        // Dropping the batch waits for its running tasks; their output is not written.
        pending_.reset();
        return unexpected(VarispeedFailure{true, {}});
      }
      std::vector<Section> batch(
          left.begin() + static_cast<std::ptrdiff_t>(i),
          left.begin() + static_cast<std::ptrdiff_t>(std::min(left.size(), i + batch_)));
      // Marked as the end of the clip, which allows run_section to feed silence where real input
      // runs out.
      if (auto done = start_batch(std::move(batch), true, writer); !done)
        return unexpected(VarispeedFailure{false, done.error()});
    }
    // start_batch leaves the newest batch pending, so the last one is written here. This also
    // covers a clip with no sections left over.
    if (auto done = write_pending(writer); !done)
      return unexpected(VarispeedFailure{false, done.error()});
    next_ = input_frames_fed;
    // The sections should join without gap or overlap; a difference either way means a wrong clip
    // length and is reported.
    if (written_ != expected_) {
      const std::uint64_t off = written_ > expected_ ? written_ - expected_ : expected_ - written_;
      return unexpected(VarispeedFailure{
          false,
          fmt::format("リサンプルの出力が {} フレームずれました (期待 {})", off, expected_)});
    }
    return {};
  }
  expected_ = round_frames(static_cast<double>(input_frames_fed) * ratio_);
  const std::uint64_t missing = expected_ > written_ ? expected_ - written_ : 0;
  // Output still to come, including frames yet to be dropped, is converted to input blocks. The
  // lower bound on the ratio avoids a division by zero.
  const double blocks = std::ceil(static_cast<double>(missing + drop_) / std::max(ratio_, 1e-9) /
                                  static_cast<double>(kBlock));
  // A few blocks above the estimate cover the converter's own buffering while still ending the
  // loop if no output comes.
  const std::uint64_t limit = round_frames(blocks) + 4;
  const std::vector<float> zeros(kBlock * channels_, 0.0f);
  // Silence pushes the remaining signal out of the converters. place() cuts the surplus of the
  // last block, so the loop stops exactly at expected_.
  for (std::uint64_t i = 0; i < limit && written_ < expected_; ++i) {
    if (cancel.load(std::memory_order_relaxed)) return unexpected(VarispeedFailure{true, {}});
    auto out = resample_by_channel(zeros);
    if (!out) return unexpected(VarispeedFailure{false, out.error()});
    if (auto placed = place(*out, writer); !placed)
      return unexpected(VarispeedFailure{false, placed.error()});
  }
  if (written_ < expected_) {
    return unexpected(VarispeedFailure{
        false, fmt::format("リサンプラーの出力が {} フレーム足りません", expected_ - written_)});
  }
  return {};
}

}  // namespace orvane::domain::export_files
