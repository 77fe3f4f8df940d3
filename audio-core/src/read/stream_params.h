#pragma once
// Stream parameters of the compressed formats, read from the few hundred bytes
// that hold them (FLAC STREAMINFO, the first MPEG frame and its Xing/LAME tag,
// ADTS headers, the Vorbis identification header, the MP4 sample description
// and media header), never by opening the file a second time with a demuxer
// (but for a stream none of these recognise: read/decoder_probe.h).
// The probe and the decoders call the same readers, so the length the probe
// reports and the frames the decoders trim are worked out once.
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "audio_core/audio_error.h"
#include "audio_core/audio_file_info.h"
#include "base/result.h"
#include "read/bytes.h"
#include "read/file_source.h"

namespace orvane::audio_core {

struct StreamParams {
  std::uint32_t sample_rate = 0;  // of the decoded audio
  std::uint16_t channels = 0;
  std::optional<std::uint32_t> channel_mask;
  std::uint16_t bits_per_sample = 0;  // lossless codecs only
  // Decoded frames before any gapless trim, when the file tells them exactly.
  std::optional<std::uint64_t> frames;
  // Encoder delay and padding as the file records them (decoded frames).
  std::optional<GaplessInfo> gapless;
  // AAC without any record of its priming: decoders drop the usual 2048
  // frames. Other codecs in MP4 (ALAC and the like) have none to drop.
  bool default_priming = false;
  // The decoder's own delay on top of the recorded one (MP3: 529 frames).
  std::uint32_t decoder_delay = 0;
  // MP3: byte offset of the first frame (a VBR header frame included), where
  // the decoder must start so that it sees what the probe saw.
  std::optional<std::uint64_t> first_frame_offset;
  // The file ends before the stream does (an MP4 whose sample table lists
  // samples past its end, an MP3 short of its VBR header's frames, an Ogg
  // stream whose last page is cut or not its end): `frames` counts what it
  // holds, and no padding is dropped at its end.
  bool cut_off = false;
  // MP3 files joined one after another: `frames` counts them all, and only
  // the first one's delay is dropped (as FFmpeg plays them; no count tells
  // where its padding lies once another file follows).
  bool joined = false;
  // No audio follows whole headers (random bytes behind them: an MP3's VBR
  // header frame, an Ogg's header pages): nothing decodes, whatever the
  // header counts.
  bool no_frame_follows = false;
};

// AAC decoders start with this many frames of priming when nothing says.
inline constexpr std::uint64_t kAacDefaultPriming = 2048;
// The frames of one AAC frame.
inline constexpr std::uint64_t kAacFrame = 1024;
// An MP3 decoder's output lags its input by this many frames.
inline constexpr std::uint32_t kMp3DecoderDelay = 529;

// Decoded frames to drop at the start and the end of the stream: the recorded
// delay and padding moved by the decoder's own delay (the audio comes that
// much later, so that much less of the end is padding, and none when the
// padding is shorter than the decoder's delay: the audio's last frames never
// come out), nothing when that would take every frame the stream has; or
// AAC's usual priming when nothing is recorded, short of the stream's last
// AAC frame.
std::optional<GaplessInfo> decoded_trim(const StreamParams& stream);

// ---- tags around the audio ------------------------------------------------

// Offset just past every ID3v2 tag at the start of the file (some tools write
// a second one, or one far larger than its contents): where the audio or the
// container's own marker begins.
Result<std::uint64_t, std::error_code> skip_leading_id3v2(const FileSource& file);

// Where the tags appended after the audio begin (ID3v1, APEv2, Lyrics3 v1
// and v2, ID3v2 with its footer, in any order): the file's size when there
// are none. What an end-of-stream check looks at ends there.
Result<std::uint64_t, std::error_code> end_before_trailing_tags(const FileSource& file);

// ---- MPEG audio -----------------------------------------------------------

// A Layer III frame header.
struct MpegFrameHeader {
  std::size_t length = 0;  // bytes, header included
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint32_t samples_per_frame = 0;
};
std::optional<MpegFrameHeader> parse_mpeg_header(bytes::Bytes b, std::size_t at);

// Xing/Info (with its LAME-format extension, whatever encoder wrote it) or
// VBRI header in the frame starting at `frame`.
struct VbrHeader {
  std::optional<std::uint64_t> frames;  // audio frames after this one
  std::optional<std::uint64_t> bytes;   // of the stream, this frame included
  std::optional<GaplessInfo> gapless;   // delay > 0 only
};
std::optional<VbrHeader> read_vbr_header(bytes::Bytes frame);

// The MP3 stream starting at `audio_start` (after the leading tags): the
// first frame within 64 KiB of it, its parameters, the VBR header's frame
// count and gapless data. Without a frame count (none, or 0) the frames are
// counted by walking their headers (and past the tags between joined files)
// when `need_length` is set. A frame where the VBR header says the stream
// ends, or right after the tags there (ID3v1, ID3v2, APEv2), means files were
// joined: the frames of them all are counted, and `joined` set. Nothing when
// no frame is found.
Result<std::optional<StreamParams>, std::error_code> read_mp3_stream(const FileSource& file,
                                                                     std::uint64_t audio_start,
                                                                     bool need_length);

// A tag that may follow an MP3's last frame at `at`: ID3v1, APE, a trailing
// ID3v2, Lyrics3.
bool trailing_tag_at(bytes::Bytes b, std::size_t at);

// Whether an MP3's frames run on to its end: among its last bytes a run of
// frames, each header where the one before ends, reaches its end (or its
// trailing tags, or a last frame the end cuts). False when random bytes
// follow the part that decodes, a header among them by chance included.
Result<bool, std::error_code> mp3_frames_reach_the_end(const FileSource& file);

// Raw ADTS from `audio_start`: parameters of the first header and the frames
// of all headers (only the first two without `need_length`, and no length);
// nothing unless the first header's frame leads to a second.
Result<std::optional<StreamParams>, std::error_code> read_adts_stream(const FileSource& file,
                                                                      std::uint64_t audio_start,
                                                                      bool need_length = true);

// Whether a raw ADTS stream's frames run on to its end, as for MP3: a run of
// whole frames among its last bytes reaches it. False when random bytes
// follow the part that decodes.
Result<bool, std::error_code> adts_frames_reach_the_end(const FileSource& file);

// Whether the ADTS header at `audio_start` is one, and its frame ends within
// the file: a stream whose start is whole.
Result<bool, std::error_code> adts_first_frame_whole(const FileSource& file, std::uint64_t audio_start);

// Whether the ADTS header at `audio_start` is one whose frame runs past the
// file's end: a stream cut inside its first frame.
Result<bool, std::error_code> adts_first_frame_cut(const FileSource& file, std::uint64_t audio_start);

// ---- FLAC -----------------------------------------------------------------

// STREAMINFO block payload (34 bytes).
std::optional<StreamParams> read_flac_streaminfo(bytes::Bytes block);

// ---- MP4 ------------------------------------------------------------------

// The `moov` atom with its header, found by walking the top-level atoms by
// their sizes (64-bit `mdat` sizes included, never reading through `mdat`),
// or an empty buffer when there is none. A `moov` the file ends inside is
// what the file holds of it, its size made that (`cut` says so): the atoms
// it holds whole are read, those the end cuts are not there. A file that
// ends inside another atom before any `moov` is AudioParseErrorKind::CutOff.
Result<std::vector<std::uint8_t>, AudioParseError> read_moov(const FileSource& file, bool* cut = nullptr);

// The first sound track (handler `soun`) of a `moov` buffer (header included):
// rate, channels, length and gapless data, all in frames of the decoded audio.
// With `file`, a fragmented movie's length counts the samples of its
// fragments too. Nothing when the movie has no sound track.
std::optional<StreamParams> read_mp4_stream(bytes::Bytes moov, const FileSource* file = nullptr);

// The sound track of an MP4 file: its `moov` wherever it sits and, when the
// movie is fragmented, its fragments. Nothing when there is no `moov` or no
// sound track in it.
Result<std::optional<StreamParams>, AudioParseError> read_mp4_file_stream(const FileSource& file);

// ---- Ogg ------------------------------------------------------------------

struct OggStream {
  StreamParams params;
  std::string codec;                      // "vorbis" or "flac"
  std::optional<AudioMetadata> comments;  // from the comment header
  // Other streams follow the first (`cat a.ogg b.ogg`): no granule tells the
  // length of them all, and `params.frames` is not set.
  bool chained = false;
};

// The first logical stream of an Ogg file: identification header, comment
// header (read across pages; large values such as cover art are skipped, not
// held) and the length from the last page's granule position.
Result<std::optional<OggStream>, AudioParseError> read_ogg_stream(const FileSource& file);

// Whether the file's last page belongs to another stream than its first: one
// stream chained after another.
Result<bool, AudioParseError> ogg_streams_chained(const FileSource& file);

// Whether an Ogg file's pages run on to its end: its last page among its last
// bytes is whole with its own bytes (its CRC) and ends within a few bytes of
// the file's end, or the file ends inside it. False when bytes that are no
// page follow the last page, or overwrite it.
Result<bool, AudioParseError> ogg_pages_reach_the_end(const FileSource& file);

}  // namespace orvane::audio_core
