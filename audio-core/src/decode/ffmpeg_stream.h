#pragma once
// One audio track of a compressed file, demultiplexed and decoded by FFmpeg,
// handed out as interleaved floats with exact positions. The library's own
// gapless trimming is off (MP4 edit lists ignored, decoder skip info not
// applied): callers trim from the gapless information they read themselves.
// Positions are stream frames counted from the first decoded sample.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/result.h"

namespace orvane::audio_core::decode {

struct StreamOpenError {
  // LibraryMissing: the decoder library could not be loaded (text: why).
  enum class Kind { Io, LibraryMissing, Probe, NoTrack, NoSampleRate, Decoder, FirstPacket, FirstDecode } kind;
  std::error_code io;  // Io only
  std::string text;    // the library's text otherwise
};

enum class DecodeStatus { Frames, End, Error };

class FfmpegStream {
 public:
  ~FfmpegStream();
  FfmpegStream(const FfmpegStream&) = delete;
  FfmpegStream& operator=(const FfmpegStream&) = delete;

  // Opens `path` through a 64 KiB buffered reader and decodes the first frame
  // (which fixes the channel count and where positions count from).
  // `known_rate`: the rate the file's own header gave, used when the library
  // cannot tell one (0: none known, NoSampleRate then). `start_offset`: bytes
  // the library skips before it looks at the file (where our own reader found
  // the stream to begin). `stream_ends`: drop what the demuxer marks as past
  // each stream's end (Ogg: each chained stream's last granule), for a stream
  // read to its end with no count to stop at. `demuxer`: the library's name
  // of the format our own reader found (empty: the library guesses).
  static Result<std::unique_ptr<FfmpegStream>, StreamOpenError> open(
      const std::filesystem::path& path, std::uint32_t known_rate = 0,
      std::uint64_t start_offset = 0, bool stream_ends = false, std::string_view demuxer = {});

  std::uint64_t channel_mask() const;  // 0 when the track declares none
  std::size_t channels() const;        // of the decoded frames
  std::uint32_t sample_rate() const;
  std::uint64_t total_frames() const;  // the track's length, 0 when unknown
  std::string codec_name() const;      // the library's name of the decoder ("flac", "aac", ...)
  std::uint64_t position() const;      // stream frame of the next frame handed out
  bool broken() const;                 // a failed seek left it nowhere; reads end

  // Appends the next decoded frames (at least one, unless End or Error) to
  // `out` as interleaved floats of `out_channels` channels: missing channels
  // are 0, extra ones dropped. Corrupt packets are skipped. `frames` receives
  // the number appended; Error sets `error_text` to the library's text.
  DecodeStatus decode_next(std::vector<float>& out, std::size_t out_channels, std::size_t& frames,
                           std::string& error_text);

  // Positions the stream exactly on `frame` (or its end, when shorter): the
  // library seeks a little before it, the decoder is primed and the frames in
  // between are dropped. Returns the frame the stream now stands on. Error:
  // the library's text; the stream is then back at its start (position 0), or
  // at its end when even that failed.
  Result<std::uint64_t, std::string> seek_exact(std::uint64_t frame);
  // Decodes on from where the stream stands to `frame` (or its end), counting
  // frames, with no library seek: exact in a stream whose parts each number
  // their frames from 0. Error: `frame` lies behind the stream's position,
  // or the library's text.
  Result<std::uint64_t, std::string> decode_on_to(std::uint64_t frame);

  struct Impl;

 private:
  explicit FfmpegStream(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::audio_core::decode
