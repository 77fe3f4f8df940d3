#pragma once
// Decoding of MP3, AAC/M4A, FLAC and Ogg Vorbis files to interleaved floats,
// with MP3 and AAC encoder delay and padding removed and exact seeking by
// frame. Positions are frames of the trimmed sound.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "audio_core/audio_file_info.h"
#include "base/result.h"

namespace orvane::audio_core {

struct CompressedReadError {
  // DecoderMissing: the decoder library (decoder_library.h) could not be
  // loaded; the file may be fine.
  enum class Kind { Io, Message, DecoderMissing } kind;
  std::error_code io;   // Io
  std::string message;  // Message: "probe error: …", "no audio track", "no sample rate: …",
                        // "decoder error: …", "seek error: …", "チャンネル数が0です";
                        // DecoderMissing: the loader's reason
  std::string display() const;
};

class CompressedReader {
 public:
  CompressedReader(CompressedReader&&) noexcept;
  CompressedReader& operator=(CompressedReader&&) noexcept;
  ~CompressedReader();

  std::size_t channels() const;
  std::uint32_t sample_rate() const;
  std::uint64_t total_frames() const;     // decoded frames before trimming, 0 if unknown
  std::uint64_t delay_frames() const;     // dropped at the start
  // The frames the reader hands out in all: tests hold the trim to it.
  std::uint64_t playable_frames_for_tests() const;
  std::uint64_t frames_emitted() const;   // read position

  struct State;

 private:
  explicit CompressedReader(std::unique_ptr<State> state);
  friend Result<CompressedReader, CompressedReadError> open_compressed_reader(
      const std::filesystem::path&, const AudioFileInfo&);
  friend Result<std::size_t, CompressedReadError> read_compressed_frames(CompressedReader&, float*,
                                                                         std::size_t);
  friend Result<std::uint64_t, CompressedReadError> seek_to_frame(CompressedReader&, std::int64_t);
  std::unique_ptr<State> state_;
};

// Opens the file, reads its gapless information and sets up the decoder. Of
// the parse result it uses `format_type` (which trim applies), and `channels`,
// `total_samples` and `sample_rate` where the track does not state them.
// Errors: Io (the file cannot be opened), "probe error: {}", "no audio track",
// "decoder error: {}". Blocks on file I/O; any thread.
[[nodiscard]] Result<CompressedReader, CompressedReadError> open_compressed_reader(
    const std::filesystem::path& path, const AudioFileInfo& info);

// Writes up to out_len / channels frames at the start of `out`; 0 at the end.
// A decoding failure ends the call early with the frames it has (0 next time).
// Error: "チャンネル数が0です". Raw ADTS ("aac") reads on to the end of the stream.
[[nodiscard]] Result<std::size_t, CompressedReadError> read_compressed_frames(
    CompressedReader& reader, float* out, std::size_t out_len);

// Moves the read position to exactly `frame` (clamped to 0 .. playable) and
// returns it. When the file cannot be sought the reader goes back to the start
// and returns 0, never claiming a position it is not at. Error: "seek error: {}"
// when it can go nowhere.
[[nodiscard]] Result<std::uint64_t, CompressedReadError> seek_to_frame(CompressedReader& reader,
                                                                       std::int64_t frame);

}  // namespace orvane::audio_core
