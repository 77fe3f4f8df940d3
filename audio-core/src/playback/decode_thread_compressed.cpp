// The compressed decode thread: 4096-frame reads from the trimmed playback
// source, converted and pushed. A seek that fails is published with where the
// source really stands, never as the target.
#include <optional>
#include <string>

#include "audio_core/audio_error.h"
#include "audio_core/playback_dsp.h"
#include "base/logging.h"
#include "playback/decode_loop.h"

namespace orvane::audio_core {
namespace {

using namespace playback;

constexpr std::size_t kReadFrames = 4096;

class CompressedLoop {
 public:
  CompressedLoop(DecodeThreadParams p, CompressedPlaybackSource source)
      : p_(std::move(p)), source_(std::move(source)), buffer_(kReadFrames * source_.channels()) {
    position_ = shared().start_frame.load();
  }

  // Why the play gave up on the file, or nothing.
  std::optional<std::string> run() {
    while (auto req = p_.requests->receive()) {
      if (req->kind == DecodeRequest::Kind::Stop) break;
      if (!cycle()) break;
    }
    if (nothing_decoded_) return std::string(kNoFrameDecodes);
    return std::move(failed_reads_).reason();
  }

 private:
  PlaybackShared& shared() const { return *p_.shared; }

  // Seeks the source to the output position and returns where playback now
  // really is; a failure is logged and published.
  std::uint64_t seek_source(std::uint64_t target, double g) {
    varispeed_.reset();
    shared().finished.store(false);
    std::uint64_t frame = to_file_frames(target, g);
    if (source_.total_frames() > 0) frame = std::min(frame, source_.total_frames());
    auto landed = seek_playback_source(source_, static_cast<std::int64_t>(frame));
    if (!landed) logging::error(kLog, "シークエラー: {}", landed.error().display());
    // Short of the frame asked for (a failed seek, or a file that ended
    // early): publish where the audio really continues.
    const bool exact = landed && *landed == frame;
    const std::uint64_t actual = exact ? target : to_output_frames(source_.position(), g);
    shared().seek_failed.store(!exact);
    shared().seek_landed.store(actual);
    return actual;
  }

  bool cycle() {
    const double g = output_per_file_frame(p_.rate_ratio, shared().speed.load());
    if (shared().seek_pending.exchange(false)) {
      const std::uint64_t at = seek_source(shared().seek_target.load(), g);
      wait_ring_drained(*p_.ring);
      shared().flush.store(false);
      position_ = at;
      silence_.reset();
    }
    if (p_.ring->free_space() <= kMinFreeFloats) return true;
    // The source's own (trimmed) length agrees with the compressed reader's;
    // the parse result's length stands in when the stream does not know it.
    const std::uint64_t total = source_.total_frames() ? source_.total_frames() : p_.total_frames;
    const std::uint64_t end = total ? to_output_frames(total, g) : ~std::uint64_t{0};

    if (position_ >= end) {
      shared().finished.store(true);
      if (!idle_while_finished(p_)) return false;
      if (shared().seek_pending.exchange(false)) {
        shared().finished.store(false);
        position_ = seek_source(shared().seek_target.load(), g);
        shared().flush.store(false);
      }
      return true;
    }
    auto got = read_playback_frames(source_, buffer_.data(), buffer_.size());
    if (!got) {
      if (failed_reads_.first_in_row())
        logging::error(kLog, "デコードエラー: {}", got.error().display());
      return failed_reads_.retry(got.error().display());
    }
    failed_reads_.read_ok();
    // A stream that ends before its first frame decodes had nothing to hear:
    // the play fails as damaged, never as a play that ended.
    if (*got == 0 && !decoded_any_) {
      nothing_decoded_ = true;
      return false;
    }
    if (*got > 0) decoded_any_ = true;
    const std::size_t ch = source_.channels();
    std::vector<float> resampled =
        *got == 0 ? varispeed_.flush() : varispeed_.process(buffer_.data(), *got * ch, ch, g);
    auto chunk = map_channels(resampled.data(), resampled.size(), ch, p_.output_channels);
    const std::size_t out_frames = chunk.size() / p_.output_channels;
    if (out_frames > 0) {
      silence_.examine(chunk, p_.output_channels, position_, end, shared(), true, nullptr,
                       [&](std::uint64_t from) { return scan_ahead(from, g, end); });
      if (!push_chunk(p_, chunk)) return false;
    }
    if (*got == 0) {
      shared().finished.store(true);
      position_ = end;
      return true;
    }
    position_ = std::min(position_ + out_frames, end);
    return true;
  }

  std::uint64_t scan_ahead(std::uint64_t from, double g, std::uint64_t end) {
    const std::uint64_t resume = source_.position();
    const std::uint64_t found =
        find_silence_end(source_, from, g, end, shared().silence_threshold.load(), shared());
    auto back = seek_playback_source(source_, static_cast<std::int64_t>(resume));
    if (!back) logging::error(kLog, "シークエラー: {}", back.error().display());
    return found;
  }

  DecodeThreadParams p_;
  CompressedPlaybackSource source_;
  std::vector<float> buffer_;
  std::uint64_t position_ = 0;
  FailedReads failed_reads_;
  bool decoded_any_ = false;
  bool nothing_decoded_ = false;
  Varispeed varispeed_;
  SilenceTracker silence_;
};

}  // namespace

std::optional<std::string> decode_thread_compressed(DecodeThreadParams params) {
  auto source = open_playback_source(params.path, params.format_type);
  if (!source) {
    std::string why = source.error().display();
    logging::error(kLog, "圧縮フォーマットリーダー作成エラー: {}", why);
    return why;
  }
  CompressedLoop loop(std::move(params), std::move(*source));
  return loop.run();
}

}  // namespace orvane::audio_core
