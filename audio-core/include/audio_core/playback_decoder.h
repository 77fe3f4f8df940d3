#pragma once
// The decode thread of one playing sound: the only producer of the output
// ring. Cycle by cycle, on the output side's request, it reads the next part
// of the file, converts it to the output rate, speed and channel count, and
// pushes it; it carries out seeks, applies the loop region (PCM), finds long
// silences ahead for silence skipping and says when the data has run out.
// Positions: file frames, and output frames (output rate, current speed).
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "audio_core/pcm_decoder.h"
#include "audio_core/playback_ring.h"
#include "base/channel.h"
#include "base/result.h"

namespace orvane::audio_core {

struct DecodeRequest {
  enum class Kind { Fill, Stop } kind = Kind::Fill;
  std::uint64_t frame_budget = 0;  // Fill: output frames wanted
  std::uint64_t position = 0;      // ignored by the decode threads
};
using DecodeRequestChannel = BoundedChannel<DecodeRequest>;

struct LoopRegion {
  std::uint64_t loop_start = 0, loop_end = 0;          // file frames, end inclusive
  std::uint64_t loop_start_out = 0, loop_end_out = 0;  // output positions
  bool loop_enabled = false;
};

// State shared by the engine thread, the audio callback and the decode thread.
struct PlaybackShared {
  std::atomic<std::uint64_t> start_frame{0};  // output position where playback started
  std::atomic<bool> seek_pending{false};
  std::atomic<std::uint64_t> seek_target{0};  // output position
  std::atomic<bool> flush{false};
  std::atomic<float> speed{1.0f};
  // Where the last seek really landed (output position), and whether it failed.
  // A failed seek never leaves the target on show while audio plays elsewhere.
  std::atomic<std::uint64_t> seek_landed{0};
  std::atomic<bool> seek_failed{false};

  std::atomic<bool> loop_wrapped{false};
  std::atomic<bool> finished{false};

  std::atomic<bool> silence_skip_enabled{false};
  std::atomic<float> silence_threshold{0.0f};
  std::atomic<std::uint64_t> silence_min_frames{0};
  std::atomic<bool> silence_scanning{false};
  std::atomic<bool> silence_found{false};
  std::atomic<std::uint64_t> silence_start{0}, silence_end{0};

  // Engine side: writes the inactive slot, then flips the selector.
  void set_loop(const LoopRegion& loop);
  // Decode side: the active slot.
  LoopRegion loop() const;

 private:
  struct Slot {
    std::atomic<std::uint64_t> start{0}, end{0}, start_out{0}, end_out{0};
    std::atomic<bool> enabled{false};
  };
  Slot slots_[2];
  std::atomic<int> active_{0};
};

// Reads file frames [start, start + frames) of a PCM file as interleaved floats
// (fewer at the end of the file), or an error text. The engine builds it from
// the file's PCM layout; reentrant.
using PcmRangeReader = std::function<Result<std::vector<float>, std::string>(std::uint64_t start,
                                                                             std::uint64_t frames)>;

// The range reader of a PCM file: read_pcm_range on `source`.
PcmRangeReader file_range_reader(PcmSource source);

struct DecodeThreadParams {
  std::shared_ptr<DecodeRequestChannel> requests;
  PcmRangeReader pcm_reader;          // PCM thread
  std::filesystem::path path;         // compressed thread
  std::string format_type;            // compressed thread: "mp3", "m4a", ...
  std::uint16_t source_channels = 0;  // PCM thread
  std::uint64_t total_frames = 0;     // the file's frame count from its parse result
  double rate_ratio = 1.0;            // output rate / file rate
  std::uint16_t output_channels = 2;
  std::shared_ptr<FloatRing> ring;
  std::shared_ptr<PlaybackShared> shared;
};

// Thread bodies; they return when the thread ends: Stop, a closed channel, a
// compressed file that cannot be opened, or a file whose reads keep failing
// (32 in a row: deleted, moved or unplugged under the play). They then return
// why, for the player to tell; nothing when they were stopped.
std::optional<std::string> decode_thread_pcm(DecodeThreadParams params);
std::optional<std::string> decode_thread_compressed(DecodeThreadParams params);

struct LoopedRead {
  std::vector<float> samples;
  std::uint64_t next = 0;        // file frame after the last one read
  bool wrapped = false;          // the read went from loop_end back to loop_start
  std::uint64_t wrap_index = 0;  // frames read before the (first) wrap
};
// Reads `frames` file frames from `start`, following the loop region when it
// is enabled and ahead. Error: the range reader's text.
Result<LoopedRead, std::string> read_pcm_looped(const PcmRangeReader& reader,
                                                std::uint16_t channels, std::uint64_t start,
                                                std::uint64_t frames, const LoopRegion& loop);

struct PlaybackSourceError {
  enum class Kind { Io, Decode, Unsupported } kind;
  std::error_code io;
  std::string detail;
  // "I/Oエラー: {}", "デコードエラー: {}", "非対応フォーマット: {}".
  std::string display() const;
};

// A compressed file opened for playback, trimmed like the compressed reader
// (encoder delay and padding removed), so both count the same frames.
class CompressedPlaybackSource {
 public:
  CompressedPlaybackSource(CompressedPlaybackSource&&) noexcept;
  CompressedPlaybackSource& operator=(CompressedPlaybackSource&&) noexcept;
  ~CompressedPlaybackSource();

  std::size_t channels() const;
  std::uint32_t sample_rate() const;
  std::uint64_t total_frames() const;  // playable frames, 0 when unknown
  std::uint64_t position() const;      // file frames handed out so far

  struct State;

 private:
  explicit CompressedPlaybackSource(std::unique_ptr<State> s);
  friend Result<CompressedPlaybackSource, PlaybackSourceError> open_playback_source(
      const std::filesystem::path&, const std::string&);
  friend Result<std::size_t, PlaybackSourceError> read_playback_frames(CompressedPlaybackSource&,
                                                                       float*, std::size_t);
  friend Result<std::uint64_t, PlaybackSourceError> seek_playback_source(CompressedPlaybackSource&,
                                                                         std::int64_t);
  std::unique_ptr<State> state_;
};

// Errors: Io; Decode "フォーマット検出エラー: {}", "デコーダー作成エラー: {}",
// "デコードエラー（チャンネル検出中）: {}"; Unsupported "オーディオトラックが見つかりません",
// "サンプルレートが不明", "チャンネル数が0です".
Result<CompressedPlaybackSource, PlaybackSourceError> open_playback_source(
    const std::filesystem::path& path, const std::string& format_type);

// Whole frames written to `out` (0 at the end), or a Decode error.
Result<std::size_t, PlaybackSourceError> read_playback_frames(CompressedPlaybackSource& source,
                                                              float* out, std::size_t out_len);

// Positions the source exactly on `frame` (clamped to 0 .. total) and returns
// the position reached. A failed seek is an error; the source is then at its
// start (position() says where).
Result<std::uint64_t, PlaybackSourceError> seek_playback_source(CompressedPlaybackSource& source,
                                                                std::int64_t frame);

// Scans the source ahead for the first frame whose peak reaches `threshold`
// and returns its output position: from + g × (frames scanned before it).
// `limit` when the stream ends first; where the scan stopped when a seek is
// pending (`from` when pending on entry or when a read fails).
std::uint64_t find_silence_end(CompressedPlaybackSource& source, std::uint64_t from, double g,
                               std::uint64_t limit, float threshold, const PlaybackShared& shared);

}  // namespace orvane::audio_core
