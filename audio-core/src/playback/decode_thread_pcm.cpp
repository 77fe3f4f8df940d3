// The PCM decode thread. Besides the output position it keeps the file frame
// to read next: the varispeed carries its fractional position across chunks,
// so the next read must continue exactly where the last one ended rather than
// at a frame re-derived from the (rounded) output position.
#include <cmath>
#include <optional>
#include <string>

#include "audio_core/playback_dsp.h"
#include "base/logging.h"
#include "playback/decode_loop.h"

namespace orvane::audio_core {
namespace {

using namespace playback;

constexpr std::uint64_t kReadSlack = 16;
constexpr std::uint64_t kScanFrames = 8192;

class PcmLoop {
 public:
  explicit PcmLoop(DecodeThreadParams p) : p_(std::move(p)) {
    position_ = shared().start_frame.load();
    file_pos_ =
        to_file_frames(position_, output_per_file_frame(p_.rate_ratio, shared().speed.load()));
  }

  // Why the play gave up on the file, or nothing.
  std::optional<std::string> run() {
    while (auto req = p_.requests->receive()) {
      if (req->kind == DecodeRequest::Kind::Stop) break;
      if (!cycle(req->frame_budget)) break;
    }
    return std::move(failed_reads_).reason();
  }

 private:
  bool loop_applies(const LoopRegion& l) const {
    return l.loop_enabled && l.loop_start < l.loop_end &&
           l.loop_end_out >= shared().start_frame.load();
  }
  PlaybackShared& shared() const { return *p_.shared; }

  void jump_to(std::uint64_t out_pos, std::uint64_t file_pos) {
    position_ = out_pos;
    file_pos_ = file_pos;
    varispeed_.reset();
  }

  void take_seek(double g) {
    const std::uint64_t target = shared().seek_target.load();
    wait_ring_drained(*p_.ring);
    // Cleared before flush: the output side must never see the old "finished"
    // together with the new data.
    shared().finished.store(false);
    shared().flush.store(false);
    jump_to(target, to_file_frames(target, g));
    silence_.reset();
    shared().seek_landed.store(target);
    shared().seek_failed.store(false);
  }

  // False when the thread must end.
  bool cycle(std::uint64_t budget) {
    const double g = output_per_file_frame(p_.rate_ratio, shared().speed.load());
    if (shared().seek_pending.exchange(false)) take_seek(g);
    if (p_.ring->free_space() <= kMinFreeFloats) return true;
    const std::uint64_t end = to_output_frames(p_.total_frames, g);
    const LoopRegion loop = shared().loop();
    const bool looping = loop_applies(loop);

    if (position_ >= end) {
      if (looping) {
        jump_to(loop.loop_start_out, loop.loop_start);
      } else {
        shared().finished.store(true);
        if (!idle_while_finished(p_)) return false;
        if (shared().seek_pending.exchange(false)) {
          shared().finished.store(false);
          take_seek(g);
        }
        return true;
      }
    }
    const std::uint64_t wanted = std::min(end - std::min(end, position_), budget);
    if (wanted == 0) return true;
    const std::uint64_t p = file_pos_;
    if (p >= p_.total_frames) {
      if (looping)
        jump_to(loop.loop_start_out, loop.loop_start);
      else
        position_ = end;
      return true;
    }
    std::uint64_t n = static_cast<std::uint64_t>(std::floor(double(wanted) / g)) + kReadSlack;
    const bool loop_ahead =
        loop.loop_enabled && loop.loop_end >= p && loop.loop_start < loop.loop_end;
    if (!loop_ahead)
      n = std::min(n, p_.total_frames - p);
    else if (p + n - 1 == loop.loop_end)
      ++n;  // let the wrap happen inside this read

    auto read =
        read_pcm_looped(p_.pcm_reader, p_.source_channels, p, n, looping ? loop : LoopRegion{});
    if (!read) {
      if (failed_reads_.first_in_row())
        logging::error(kLog, "プリフェッチデコードエラー: {}", read.error());
      return failed_reads_.retry(read.error());
    }
    failed_reads_.read_ok();
    const auto resampled =
        varispeed_.process(read->samples.data(), read->samples.size(), p_.source_channels, g);
    const auto chunk =
        map_channels(resampled.data(), resampled.size(), p_.source_channels, p_.output_channels);
    const std::size_t out_frames = chunk.size() / p_.output_channels;
    if (out_frames == 0) {
      if (looping)
        jump_to(loop.loop_start_out, loop.loop_start);
      else
        file_pos_ = read->next;
      return true;
    }
    if (read->wrapped) shared().loop_wrapped.store(true);
    const std::uint64_t wrap_out = position_ + to_output_frames(read->wrap_index, g);
    silence_.examine(chunk, p_.output_channels, position_, end, shared(), false,
                     read->wrapped ? &wrap_out : nullptr, [&](std::uint64_t from) {
                       return scan_ahead(from, read->next, g, end, loop, looping);
                     });
    if (!push_chunk(p_, chunk)) return false;

    file_pos_ = read->next;
    if (read->wrapped) {
      position_ = to_output_frames(read->next, g);
    } else {
      position_ = std::min(position_ + out_frames, end);
      if (looping && file_pos_ > loop.loop_end) jump_to(loop.loop_start_out, loop.loop_start);
    }
    return true;
  }

  // Reads ahead from file frame `next` until a frame reaches the threshold.
  // The scan ends at the loop's wrap as a chunk does: the silence ends where
  // playback jumps back, and a loop region that is silent throughout would
  // otherwise be scanned round and round, pushing nothing and deaf to Stop.
  std::uint64_t scan_ahead(std::uint64_t from, std::uint64_t next, double g, std::uint64_t end,
                           const LoopRegion& loop, bool looping) {
    const float threshold = shared().silence_threshold.load();
    const std::size_t ch = p_.source_channels;
    std::uint64_t scanned = 0;
    while (!shared().seek_pending.load() && !p_.requests->is_closed()) {
      if (next >= p_.total_frames) return end;
      auto read = read_pcm_looped(p_.pcm_reader, p_.source_channels, next, kScanFrames,
                                  looping ? loop : LoopRegion{});
      if (!read || read->samples.size() < ch) return end;
      const std::size_t frames = read->wrapped ? read->wrap_index : read->samples.size() / ch;
      for (std::size_t f = 0; f < frames; ++f) {
        float peak = 0.0f;
        for (std::size_t c = 0; c < ch; ++c)
          peak = std::max(peak, std::abs(read->samples[f * ch + c]));
        if (peak >= threshold) return from + to_output_frames(scanned + f, g);
      }
      scanned += frames;
      if (read->wrapped) break;
      next = read->next;
    }
    return from + to_output_frames(scanned, g);
  }

  DecodeThreadParams p_;
  std::uint64_t position_ = 0;  // output frames
  std::uint64_t file_pos_ = 0;  // next file frame to read
  FailedReads failed_reads_;
  Varispeed varispeed_;
  SilenceTracker silence_;
};

}  // namespace

std::optional<std::string> decode_thread_pcm(DecodeThreadParams params) {
  PcmLoop loop(std::move(params));
  return loop.run();
}

}  // namespace orvane::audio_core
