// Stream parameters of MP3 and raw ADTS files, and of FLAC's STREAMINFO.
// MP3: the first frame's header and its Xing/Info/VBRI header. A file without
// a frame count is counted frame by frame, since a length estimated from the
// first frame's bit rate is wrong for VBR by up to half. ADTS always is: its
// headers are all there is. Both counts stop after 32 MiB and extrapolate.
#include <algorithm>
#include <array>

#include "audio_core/probe.h"
#include "read/stream_params.h"

namespace orvane::audio_core {
namespace {

constexpr std::size_t kSyncWindow = 64 * 1024;
constexpr std::size_t kFirstFrameBytes = 4096;  // the largest Layer III frame is 2,881
constexpr std::size_t kWalkBlock = 256 * 1024;
constexpr std::uint64_t kMaxCountedBytes = 32 * 1024 * 1024;
constexpr std::uint64_t kMaxId3Tags = 16;

constexpr std::uint32_t kAdtsRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                          22050, 16000, 12000, 11025, 8000,  7350};
constexpr std::uint16_t kAdtsChannels[8] = {0, 1, 2, 3, 4, 5, 6, 8};

// Forward reads of a file through one reused buffer.
class Window {
 public:
  explicit Window(const FileSource& file) : file_(file) {}

  // The bytes from `pos` on, at least `want` of them unless the file ends.
  Result<bytes::Bytes, std::error_code> at(std::uint64_t pos, std::size_t want) {
    if (pos < start_ || pos + want > start_ + buffer_.size()) {
      buffer_.resize(std::max(want, kWalkBlock));
      auto got = file_.read_into(pos, buffer_.data(), buffer_.size());
      ORVANE_TRY(got);
      buffer_.resize(*got);
      start_ = pos;
    }
    return bytes::Bytes(buffer_).subspan(static_cast<std::size_t>(pos - start_));
  }

 private:
  const FileSource& file_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t start_ = 0;
};

// Bytes the tag starting at `b` takes, or 0 when none starts there: the tags
// one file ends in and the next begins with, where MP3 files are joined.
// ID3v1 (128 bytes); ID3v2 (its header, size and footer); APEv2 when it
// starts with its header (a tag with only a footer is not told from junk).
std::uint64_t tag_length(bytes::Bytes b) {
  constexpr std::size_t kApeHeaderBytes = 32;
  constexpr std::uint32_t kApeIsHeader = 1u << 29;
  if (bytes::has_tag(b, 0, "TAG")) return 128;
  if (bytes::has_tag(b, 0, "ID3") && b.size() >= 10) {
    if (b[3] == 0xFF || b[4] == 0xFF) return 0;
    if ((b[6] | b[7] | b[8] | b[9]) & 0x80) return 0;  // not a syncsafe size
    return 10 + std::uint64_t{bytes::syncsafe32(b, 6)} + ((b[5] & 0x10) ? 10 : 0);
  }
  if (bytes::has_tag(b, 0, "APETAGEX") && b.size() >= kApeHeaderBytes &&
      (bytes::le32(b, 20) & kApeIsHeader)) {
    // The size counts the items and the footer, not the header.
    return kApeHeaderBytes + std::uint64_t{bytes::le32(b, 12)};
  }
  return 0;
}

constexpr std::size_t kTagHeadBytes = 32;  // all tag_length reads

// Past every tag from `pos` on (as many as kMaxId3Tags). Tags are rare
// there, so each head is read on its own.
Result<std::uint64_t, std::error_code> skip_tags(const FileSource& file, std::uint64_t pos) {
  std::uint8_t head[kTagHeadBytes];
  for (std::uint64_t n = 0; n < kMaxId3Tags && pos < file.size(); ++n) {
    auto got = file.read_into(pos, head, sizeof head);
    ORVANE_TRY(got);
    const std::uint64_t length = tag_length(bytes::Bytes(head, *got));
    if (length == 0) break;
    pos += length;
  }
  return pos;
}

// What count_mp3_frames answers for whole frames past `give_up_past` bytes.
constexpr std::uint64_t kUncounted = ~std::uint64_t{0};

// Counts the Layer III frames from `pos` until a header is no longer valid
// (the end, junk) as the decoder gives them, passing the tags between files
// joined one after another.
// Past kMaxCountedBytes the count is extrapolated over the rest of the file:
// an estimate for very long files without a VBR header, which the decoders
// never take as a limit. With `whole_only` the count is exact instead: a last
// frame the file ends inside is not counted, and past `give_up_past` bytes the
// answer is kUncounted.
Result<std::uint64_t, std::error_code> count_mp3_frames(const FileSource& file, std::uint64_t pos,
                                                        bool whole_only = false,
                                                        std::uint64_t give_up_past = kUncounted) {
  Window window(file);
  const std::uint64_t start = pos;
  std::uint64_t frames = 0;
  while (pos + 4 <= file.size()) {
    if (whole_only && pos - start > give_up_past) return kUncounted;
    if (!whole_only && pos - start > kMaxCountedBytes) {
      const auto total = static_cast<unsigned __int128>(frames) * (file.size() - start);
      return static_cast<std::uint64_t>(total / (pos - start));
    }
    auto b = window.at(pos, 4);
    ORVANE_TRY(b);
    auto header = parse_mpeg_header(*b, 0);
    bool after_tags = false;
    if (!header) {
      auto past = skip_tags(file, pos);
      ORVANE_TRY(past);
      if (*past == pos || *past + 4 > file.size()) break;
      pos = *past;
      b = window.at(pos, 4);
      ORVANE_TRY(b);
      header = parse_mpeg_header(*b, 0);
      if (!header) break;
      after_tags = true;
    }
    // FFmpeg's parser hands the tags' bytes to the decoder together with the
    // frame after them, and the decoder drops that packet whole: the frame
    // never decodes, and is not counted. (Bytes in a tag that pass for a
    // frame header can cost it one more; the first full decode puts the
    // catalogue's length right.)
    if (whole_only && header->length > file.size() - pos) break;
    if (!after_tags) ++frames;
    pos += header->length;
  }
  return frames;
}

// Whether a frame of the same rate and channels as `first` starts at `end`,
// where a VBR header says its stream ends, or right after the tags there (the
// first file's ID3v1 or APE tag, the next one's ID3v2).
Result<bool, std::error_code> joined_stream_at(const FileSource& file, std::uint64_t end,
                                               const MpegFrameHeader& first) {
  std::uint8_t head[kTagHeadBytes];
  for (std::uint64_t n = 0; n <= kMaxId3Tags && end < file.size(); ++n) {
    auto got = file.read_into(end, head, sizeof head);
    ORVANE_TRY(got);
    const bytes::Bytes b(head, *got);
    if (const std::uint64_t length = tag_length(b)) {
      end += length;
      continue;
    }
    const auto next = parse_mpeg_header(b, 0);
    return next && next->sample_rate == first.sample_rate && next->channels == first.channels;
  }
  return false;
}

// Whether a run of frames (or a tag right away) starts within the sync
// window from `pos`; true when too few bytes are left to tell.
Result<bool, std::error_code> frames_follow(const FileSource& file, std::uint64_t pos) {
  if (pos >= file.size() || file.size() - pos < kTagHeadBytes) return true;
  // The next frame nearly always starts right there: the first few KiB tell.
  for (const std::size_t want : {kFirstFrameBytes, kSyncWindow + kFirstFrameBytes}) {
    std::vector<std::uint8_t> b(want);
    auto got = file.read_into(pos, b.data(), b.size());
    ORVANE_TRY(got);
    b.resize(*got);
    const bytes::Bytes bytes(b);
    if (tag_length(bytes) != 0) return true;
    if (const auto sync = find_mp3_frame_sync(bytes); sync && (want > kFirstFrameBytes || *sync == 0)) return true;
    if (*got < want) break;
  }
  return false;
}

std::uint32_t default_channel_mask(std::uint16_t channels) {
  // The layouts decoders assign by channel count (FLAC's and MPEG's rules).
  constexpr std::array<std::uint32_t, 9> kMasks = {0,    0x4,  0x3,   0x7,  0x33,
                                                   0x37, 0x3F, 0x70F, 0x63F};
  return channels < kMasks.size() ? kMasks[channels] : 0;
}

}  // namespace

Result<std::uint64_t, std::error_code> skip_leading_id3v2(const FileSource& file) {
  std::uint64_t pos = 0;
  std::uint8_t h[10];
  for (std::uint64_t n = 0; n < kMaxId3Tags; ++n) {
    auto got = file.read_into(pos, h, sizeof h);
    ORVANE_TRY(got);
    const bytes::Bytes b(h, *got);
    if (*got < 10 || !bytes::has_tag(b, 0, "ID3")) break;
    pos += 10 + std::uint64_t{bytes::syncsafe32(b, 6)} + ((h[5] & 0x10) ? 10 : 0);
  }
  return pos;
}

Result<std::optional<StreamParams>, std::error_code> read_mp3_stream(const FileSource& file,
                                                                     std::uint64_t audio_start,
                                                                     bool need_length) {
  std::vector<std::uint8_t> head(kFirstFrameBytes);
  auto got = file.read_into(audio_start, head.data(), head.size());
  ORVANE_TRY(got);
  head.resize(*got);
  auto sync = find_mp3_frame_sync(head);
  if (!sync) {
    // Junk before the first frame: search the whole window.
    head.resize(kSyncWindow + kFirstFrameBytes);
    got = file.read_into(audio_start, head.data(), head.size());
    ORVANE_TRY(got);
    head.resize(*got);
    sync = find_mp3_frame_sync(head);
    if (!sync) {
      // A whole frame header (a VBR header's frame, or the first audio
      // frame's) where the audio starts, and no run of frames after it:
      // random bytes behind the header, which decode to nothing.
      const auto lone = parse_mpeg_header(head, 0);
      if (!lone) return std::optional<StreamParams>{};
      StreamParams p;
      p.sample_rate = lone->sample_rate;
      p.channels = lone->channels;
      p.no_frame_follows = true;
      return std::optional<StreamParams>(p);
    }
  }
  const auto header = parse_mpeg_header(head, *sync);
  if (!header) return std::optional<StreamParams>{};
  StreamParams p;
  p.sample_rate = header->sample_rate;
  p.channels = header->channels;
  p.channel_mask = default_channel_mask(p.channels);
  const bytes::Bytes frame = bytes::Bytes(head).subspan(*sync);
  std::uint64_t first_audio = audio_start + *sync;
  p.first_frame_offset = first_audio;
  if (auto vbr = read_vbr_header(frame.first(std::min(frame.size(), header->length)))) {
    p.gapless = vbr->gapless;
    if (p.gapless) p.decoder_delay = kMp3DecoderDelay;
    first_audio += header->length;  // the header frame holds no audio
    if (vbr->frames) p.frames = *vbr->frames * header->samples_per_frame;
    // The header frame holds no audio: a file whose bytes after it hold no
    // run of frames plays nothing, whatever the header counts.
    auto audio_follows = frames_follow(file, first_audio);
    ORVANE_TRY(audio_follows);
    if (!*audio_follows) p.no_frame_follows = true;
    if (p.frames && vbr->bytes) {
      // Another file's frames where this stream should end: files joined.
      auto next = joined_stream_at(file, p.first_frame_offset.value_or(0) + *vbr->bytes, *header);
      ORVANE_TRY(next);
      if (*next) {
        p.joined = true;
        p.frames.reset();
        need_length = true;
      }
    }
    // A file that ends before the stream its VBR header measures holds fewer
    // frames than it counts: the whole ones it holds are its length, and the
    // stream is cut off there. Counting them reads no more than the file
    // holds, and only a cut file pays it. A header that gives no size to tell
    // by is checked the same way as far as a long file's count would go.
    const bool short_of_its_bytes = vbr->bytes && file.size() < p.first_frame_offset.value_or(0) + *vbr->bytes;
    if (p.frames && !p.joined && (short_of_its_bytes || !vbr->bytes)) {
      auto held = count_mp3_frames(file, first_audio, true, short_of_its_bytes ? kUncounted : kMaxCountedBytes);
      ORVANE_TRY(held);
      if (*held < *vbr->frames) {
        p.cut_off = true;
        p.frames = *held * header->samples_per_frame;
      }
    }
  }
  if (!p.frames && need_length) {
    auto frames = count_mp3_frames(file, first_audio);
    ORVANE_TRY(frames);
    p.frames = *frames * header->samples_per_frame;
  }
  return std::optional<StreamParams>(p);
}

Result<bool, std::error_code> mp3_frames_reach_the_end(const FileSource& file) {
  // A few of the largest frames (1,441 bytes at 320 kbit/s): a run found
  // further back is where the decodable part ends, not the file.
  constexpr std::uint64_t kTail = 4 * 1024;
  // Trailing tags are no frames, however large (lyrics, cover art).
  auto audio_end = end_before_trailing_tags(file);
  ORVANE_TRY(audio_end);
  const std::uint64_t end = *audio_end;
  const std::uint64_t from = end > kTail ? end - kTail : 0;
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(end - from));
  auto got = file.read_into(from, tail.data(), tail.size());
  ORVANE_TRY(got);
  tail.resize(*got);
  const bytes::Bytes b(tail);
  // A header alone counts as a run once the end cuts its frame, so random
  // bytes hold one often enough: a run reaches the end only through a frame
  // that is whole.
  for (std::size_t at = 0; at < b.size();) {
    const auto sync = find_mp3_frame_sync(b.subspan(at));
    if (!sync) return false;
    std::size_t pos = at + *sync, whole = 0;
    for (;;) {
      if (b.size() - pos < 4 || trailing_tag_at(b, pos)) return whole > 0;
      const auto header = parse_mpeg_header(b, pos);
      if (!header) break;
      if (header->length > b.size() - pos) return whole > 0;
      pos += header->length;
      ++whole;
    }
    at = pos + 1;  // the run stops before the end: a later one may reach it
  }
  return false;
}

Result<std::optional<StreamParams>, std::error_code> read_adts_stream(const FileSource& file,
                                                                      std::uint64_t audio_start,
                                                                      bool need_length) {
  Window window(file);
  std::uint64_t pos = audio_start;
  std::uint64_t frames = 0;
  std::uint64_t headers = 0;
  StreamParams p;
  p.default_priming = true;
  while (pos + 7 <= file.size()) {
    if (!need_length && headers >= 2) break;
    if (p.sample_rate != 0 && pos - audio_start > kMaxCountedBytes) {
      // As for MP3: an estimate past this, never taken as a limit.
      frames = static_cast<std::uint64_t>(static_cast<unsigned __int128>(frames) *
                                          (file.size() - audio_start) / (pos - audio_start));
      break;
    }
    auto got = window.at(pos, 7);
    ORVANE_TRY(got);
    const bytes::Bytes b = *got;
    if (b.size() < 7 || b[0] != 0xFF || (b[1] & 0xF6) != 0xF0) break;
    const std::size_t length =
        (std::size_t(b[3] & 0x03) << 11) | (std::size_t{b[4]} << 3) | (b[5] >> 5);
    if (length < 7) break;
    // A last frame cut short decodes to nothing: it is not counted, and the
    // stream is cut off there.
    if (length > file.size() - pos) {
      p.cut_off = headers > 0;
      break;
    }
    if (p.sample_rate == 0) {
      const unsigned rate_index = (b[2] >> 2) & 0x0F;
      if (rate_index >= std::size(kAdtsRates)) break;
      p.sample_rate = kAdtsRates[rate_index];
      p.channels = kAdtsChannels[((b[2] & 0x01) << 2) | (b[3] >> 6)];
      p.channel_mask = default_channel_mask(p.channels);
    }
    frames += 1024u * ((b[6] & 0x03) + 1u);
    pos += length;
    ++headers;
  }
  // Two bytes that look like an ADTS header are common in other streams (a
  // FLAC frame starts FF F8): only a header whose frame leads to a second one,
  // or ends exactly where the file does, makes an ADTS stream.
  const bool one_whole_frame = headers == 1 && pos == file.size();
  if (p.sample_rate == 0 || (headers < 2 && !one_whole_frame)) return std::optional<StreamParams>{};
  if (need_length) p.frames = frames;
  return std::optional<StreamParams>(p);
}

namespace {

// The length of the ADTS frame whose header is at `at` (0 when none is).
std::size_t adts_frame_length(bytes::Bytes b, std::size_t at) {
  if (b.size() - at < 7 || b[at] != 0xFF || (b[at + 1] & 0xF6) != 0xF0) return 0;
  if (((b[at + 2] >> 2) & 0x0F) >= std::size(kAdtsRates)) return 0;
  const std::size_t length = (std::size_t(b[at + 3] & 0x03) << 11) | (std::size_t{b[at + 4]} << 3) | (b[at + 5] >> 5);
  return length < 7 ? 0 : length;
}

}  // namespace

Result<bool, std::error_code> adts_frames_reach_the_end(const FileSource& file) {
  // Two of the largest frames (8,191 bytes).
  constexpr std::uint64_t kTail = 16 * 1024;
  auto audio_end = end_before_trailing_tags(file);
  ORVANE_TRY(audio_end);
  const std::uint64_t end = *audio_end;
  const std::uint64_t from = end > kTail ? end - kTail : 0;
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(end - from));
  auto got = file.read_into(from, tail.data(), tail.size());
  ORVANE_TRY(got);
  tail.resize(*got);
  const bytes::Bytes b(tail);
  // Two bytes in a frame look like a header now and then: a run counts from
  // a header whose frame is whole and is followed by the next header, by the
  // end, or by a last frame the end cuts.
  for (std::size_t start = 0; start < b.size(); ++start) {
    std::size_t pos = start, whole = 0;
    for (std::size_t length; pos < b.size() && (length = adts_frame_length(b, pos)) != 0; ++whole) {
      if (length > b.size() - pos) break;
      pos += length;
    }
    if (whole > 0 && (pos == b.size() || adts_frame_length(b, pos) != 0)) return true;
  }
  return false;
}

namespace {

// The length of the ADTS frame whose header is at `audio_start`, 0 when none
// is there.
Result<std::size_t, std::error_code> first_adts_frame_length(const FileSource& file, std::uint64_t audio_start) {
  std::uint8_t h[7];
  auto got = file.read_into(audio_start, h, sizeof h);
  ORVANE_TRY(got);
  return adts_frame_length(bytes::Bytes(h, *got), 0);
}

}  // namespace

Result<bool, std::error_code> adts_first_frame_whole(const FileSource& file, std::uint64_t audio_start) {
  auto length = first_adts_frame_length(file, audio_start);
  ORVANE_TRY(length);
  return *length != 0 && *length <= file.size() - audio_start;
}

Result<bool, std::error_code> adts_first_frame_cut(const FileSource& file, std::uint64_t audio_start) {
  auto length = first_adts_frame_length(file, audio_start);
  ORVANE_TRY(length);
  return *length != 0 && *length > file.size() - audio_start;
}

std::optional<GaplessInfo> decoded_trim(const StreamParams& stream) {
  std::optional<GaplessInfo> trim;
  if (stream.gapless) {
    const GaplessInfo& g = *stream.gapless;
    const std::uint64_t lag = stream.decoder_delay;
    trim = GaplessInfo{g.delay + lag, g.padding > lag && !stream.joined && !stream.cut_off ? g.padding - lag : 0};
    // A recorded trim that would leave nothing is none: the stream is shorter
    // than its own record says, and all of it plays.
    if (stream.frames && trim->delay + trim->padding >= *stream.frames) return std::nullopt;
  } else if (stream.default_priming) {
    // Unrecorded priming is the usual 2048 frames, its first frames the
    // encoder's start-up, but never the stream's last AAC frame: three ADTS
    // frames leave 1024, and so do two, as one does (which only the decoder
    // measures, with nothing dropped). A complete stream is never all priming.
    std::uint64_t delay = kAacDefaultPriming;
    if (stream.frames) delay = std::min(delay, *stream.frames > kAacFrame ? *stream.frames - kAacFrame : 0);
    trim = GaplessInfo{delay, 0};
  }
  return trim;
}

std::optional<StreamParams> read_flac_streaminfo(bytes::Bytes b) {
  if (b.size() < 18) return std::nullopt;
  StreamParams p;
  p.sample_rate = (std::uint32_t{b[10]} << 12) | (std::uint32_t{b[11]} << 4) | (b[12] >> 4);
  p.channels = static_cast<std::uint16_t>(((b[12] >> 1) & 0x07) + 1);
  p.bits_per_sample = static_cast<std::uint16_t>((((b[12] & 0x01) << 4) | (b[13] >> 4)) + 1);
  const std::uint64_t total = (std::uint64_t{b[13] & 0x0Fu} << 32) | bytes::be32(b, 14);
  if (total != 0) p.frames = total;
  p.channel_mask = default_channel_mask(p.channels);
  if (p.sample_rate == 0) return std::nullopt;
  return p;
}

}  // namespace orvane::audio_core
