// FLAC, MP3, AAC (ADTS), MP4/M4A and Ogg files: container and codec from the
// file's own bytes, tags from our own readers, stream parameters from the few
// bytes that hold them (see stream_params.h). Only the blocks that matter are
// read: the first bytes, the ID3v2 tag, the FLAC metadata blocks, the `moov`
// atom, the first MPEG frame, the Ogg header pages and last page, so a file of
// many gigabytes costs no more than a small one. MP3 files without a frame
// count and raw ADTS are the exception: their frames are counted. A stream
// that starts like ADTS but does not chain (a FLAC frame without its marker)
// takes its parameters from the decoder library, which is what plays it.
#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "audio_core/probe.h"
#include "read/container_readers.h"
#include "read/decoder_probe.h"
#include "read/flac_frames.h"
#include "read/id3v2_file_reader.h"
#include "read/private_table.h"
#include "read/stream_params.h"
#include "read/tag_readers.h"

namespace orvane::audio_core {
namespace {

constexpr std::string_view kLog = "audio_core::parser::file";
constexpr std::size_t kFirstBytes = 256;  // the Ogg Opus test looks at 200

struct Container {
  std::string format;
  std::string codec;
};

bool is_adts(bytes::Bytes b) { return b.size() >= 2 && b[0] == 0xFF && (b[1] & 0xF6) == 0xF0; }

bool contains(bytes::Bytes b, std::string_view needle) {
  return bytes::as_text(b).find(needle) != std::string_view::npos;
}

// `head`: the file's first bytes; `after_tags`: the first bytes after its
// leading ID3v2 tags (the same bytes when there are none).
Result<Container, AudioParseError> identify(bytes::Bytes head, bytes::Bytes after_tags,
                                            const FileSource& file, std::uint64_t audio_start) {
  if (bytes::has_tag(head, 0, "fLaC")) return Container{"flac", "flac"};
  if (bytes::has_tag(head, 0, "ID3")) {
    // What follows the tag decides: FLAC files are tagged so by some tools.
    if (bytes::has_tag(after_tags, 0, "fLaC")) return Container{"flac", "flac"};
    if (is_adts(after_tags)) return Container{"aac", "aac"};
    return Container{"mp3", "mp3"};
  }
  if (head[0] == 0xFF) {
    if (is_adts(head)) return Container{"aac", "aac"};
    if (head[1] >= 0xE0) return Container{"mp3", "mp3"};
  }
  if (bytes::has_tag(head, 0, "OggS")) {
    const bytes::Bytes first = head.first(std::min<std::size_t>(head.size(), 200));
    if (contains(first, "OpusHead")) {
      return unexpected(AudioParseError::unsupported("Ogg Opus は現在サポートされていません"));
    }
    if (contains(first, std::string_view("\x01vorbis", 7))) return Container{"ogg", "vorbis"};
    if (contains(first, std::string_view("\x7F" "FLAC", 5))) return Container{"ogg", "flac"};
    return Container{"ogg", "vorbis"};
  }
  if (bytes::has_tag(head, 4, "ftyp")) return Container{"m4a", "aac"};
  auto sniff = file.read_at(audio_start, 64 * 1024);
  if (!sniff) return unexpected(AudioParseError::io(sniff.error()));
  if (find_mp3_frame_sync(*sniff)) return Container{"mp3", "mp3"};
  return unexpected(AudioParseError::unsupported("Unknown compressed format"));
}

// The speaker mask that FLAC files converted from WAVE_FORMAT_EXTENSIBLE keep
// in a comment ("WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x0033"); decoders use it
// in place of the default layout for the channel count.
std::optional<std::uint32_t> flac_channel_mask_comment(bytes::Bytes block) {
  constexpr std::string_view kKey = "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=";
  if (block.size() < 8) return std::nullopt;
  std::size_t pos = 4 + std::size_t{bytes::le32(block, 0)};
  if (pos > block.size() - 4) return std::nullopt;
  const std::uint32_t count = bytes::le32(block, pos);
  pos += 4;
  for (std::uint32_t i = 0; i < count && block.size() - pos >= 4; ++i) {
    const std::uint32_t length = bytes::le32(block, pos);
    pos += 4;
    if (length > block.size() - pos) break;
    std::string_view comment = bytes::as_text(block.subspan(pos, length));
    pos += length;
    if (comment.size() <= kKey.size()) continue;
    std::string key(comment.substr(0, kKey.size()));
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (key != kKey) continue;
    comment.remove_prefix(kKey.size());
    if (comment.starts_with("0x") || comment.starts_with("0X")) comment.remove_prefix(2);
    std::uint32_t mask = 0;
    auto [end, ec] = std::from_chars(comment.data(), comment.data() + comment.size(), mask, 16);
    if (ec == std::errc() && end == comment.data() + comment.size() && mask != 0) return mask;
  }
  return std::nullopt;
}

struct FlacBlocks {
  std::optional<StreamParams> stream;
  std::vector<std::uint8_t> streaminfo;
  std::uint64_t frames_at = 0;  // just past the last block
  std::optional<AudioMetadata> tags;
};

// FLAC metadata blocks from `pos` (just after "fLaC"): header byte (bit 7
// last, bits 0-6 type), 24-bit big-endian length. Read block by block; audio
// frames never.
Result<FlacBlocks, AudioParseError> read_flac_blocks(const FileSource& file, std::uint64_t pos) {
  FlacBlocks out;
  FlacForeignMetadata foreign;
  std::optional<std::uint32_t> mask;
  std::uint8_t h[4];
  while (pos + 4 <= file.size()) {
    auto got = file.read_into(pos, h, 4);
    if (!got) return unexpected(AudioParseError::io(got.error()));
    if (*got < 4) break;
    const std::uint8_t kind = h[0] & 0x7F;
    const bool last = (h[0] & 0x80) != 0;
    const std::uint32_t length = (std::uint32_t{h[1]} << 16) | (std::uint32_t{h[2]} << 8) | h[3];
    const std::uint64_t body = pos + 4;
    if (body + length > file.size()) {
      // The file ends inside its metadata: no frame follows.
      pos = body + length;
      break;
    }
    if (kind == 0 || kind == 4 || kind == 2) {
      auto block = file.read_at(body, length);
      if (!block) return unexpected(AudioParseError::io(block.error()));
      if (block->size() < length) break;
      if (kind == 0) {
        if (!out.stream) {
          out.stream = read_flac_streaminfo(*block);
          out.streaminfo = *block;
        }
      } else if (kind == 4) {
        out.tags = read_vorbis_comments(*block);
        mask = flac_channel_mask_comment(*block);
      } else {
        foreign.add_application_block(*block);
      }
    }
    pos = body + length;
    if (last) break;
  }
  out.frames_at = pos;
  out.tags = foreign.merge_into(std::move(out.tags));
  if (out.stream && mask && std::popcount(*mask) == out.stream->channels) {
    out.stream->channel_mask = mask;
  }
  return out;
}

// The first ID3v2 tag, when the file starts with one.
Result<std::optional<AudioMetadata>, AudioParseError> read_leading_id3(const FileSource& file,
                                                                      bytes::Bytes head) {
  if (head.size() < 10 || !bytes::has_tag(head, 0, "ID3")) return std::optional<AudioMetadata>{};
  auto tags = read_id3v2_in_file(file, 0, file.size());
  if (!tags) return unexpected(AudioParseError::io(tags.error()));
  return std::move(*tags);
}

struct Parsed {
  Container container;
  StreamParams stream;
  std::optional<AudioMetadata> tags;
};

Result<Parsed, AudioParseError> parse_container(const std::filesystem::path& path, const FileSource& file,
                                              bytes::Bytes head) {
  auto audio_start = skip_leading_id3v2(file);
  if (!audio_start) return unexpected(AudioParseError::io(audio_start.error()));
  std::uint8_t after[16] = {};
  auto got = file.read_into(*audio_start, after, sizeof after);
  if (!got) return unexpected(AudioParseError::io(got.error()));
  auto container = identify(head, bytes::Bytes(after, *got), file, *audio_start);
  ORVANE_TRY(container);
  Parsed out{*container, {}, {}};
  const std::string& format = container->format;
  const auto no_stream = [] {
    return unexpected(AudioParseError::missing_chunk("audio track"));
  };
  if (format == "ogg") {
    auto ogg = read_ogg_stream(file);
    ORVANE_TRY(ogg);
    if (!*ogg) return no_stream();
    if ((*ogg)->params.no_frame_follows) return unexpected(AudioParseError::no_frame_decodes());
    out.stream = (*ogg)->params;
    out.tags = std::move((*ogg)->comments);
    if ((*ogg)->chained) {
      // The reader decodes every stream of the chain: so long is the file.
      auto counted = count_decoded_frames(path);
      ORVANE_TRY(counted);
      out.stream.frames = *counted;
    }
    return out;
  }
  auto id3 = read_leading_id3(file, head);
  ORVANE_TRY(id3);
  if (format == "flac") {
    const std::uint64_t marker = bytes::has_tag(head, 0, "fLaC") ? 0 : *audio_start;
    auto blocks = read_flac_blocks(file, marker + 4);
    ORVANE_TRY(blocks);
    if (!blocks->stream) return no_stream();
    out.stream = *blocks->stream;
    // A whole header over bytes that hold no frame plays nothing.
    auto framed_at_all = flac_frame_follows_metadata(file, blocks->streaminfo, blocks->frames_at);
    if (!framed_at_all) return unexpected(AudioParseError::io(framed_at_all.error()));
    if (!*framed_at_all) return unexpected(AudioParseError::no_frame_decodes());
    // The frames decide the length when they run past STREAMINFO's count.
    auto framed = flac_stream_frames(file, blocks->streaminfo, blocks->frames_at, &out.stream.cut_off);
    if (!framed) return unexpected(AudioParseError::io(framed.error()));
    if (*framed) {
      out.stream.frames = *framed;
    } else {
      // Neither STREAMINFO nor the frames near the end tell (no count, and the
      // end lies behind padding or its frames change rate): decode it, as the
      // reader will.
      auto counted = count_decoded_frames(path);
      ORVANE_TRY(counted);
      out.stream.frames = *counted;
    }
    out.tags = blocks->tags ? std::move(blocks->tags) : std::move(*id3);
    return out;
  }
  if (format == "m4a") {
    bool moov_cut = false;
    auto moov = read_moov(file, &moov_cut);
    ORVANE_TRY(moov);
    auto stream = read_mp4_stream(*moov, &file);
    // The end took the sound track's own atoms: nothing tells where its
    // samples lie.
    if (!stream && moov_cut) return unexpected(AudioParseError::cut_before_audio());
    if (!stream) return no_stream();
    out.stream = *stream;
    out.tags = read_mp4_tags(*moov);
    if (!out.tags) out.tags = std::move(*id3);
    return out;
  }
  out.tags = std::move(*id3);
  auto stream = format == "aac" ? read_adts_stream(file, *audio_start)
                                : read_mp3_stream(file, *audio_start, true);
  if (!stream) return unexpected(AudioParseError::io(stream.error()));
  if (!*stream && format == "aac") {
    // Bytes that only look like ADTS: what the decoder makes of them, as it
    // will play them.
    auto probed = probe_stream_with_decoder(path);
    // A whole first frame that leads to nothing the decoder takes: random
    // bytes behind an ADTS stream's start, which decode to nothing. (Without
    // the decoder, or unable to read the file, nothing is told of them.)
    const bool decoder_refused =
        probed ? probed->sample_rate == 0
               : probed.error().kind != AudioParseErrorKind::DecoderMissing && probed.error().kind != AudioParseErrorKind::Io;
    if (decoder_refused) {
      auto whole = adts_first_frame_whole(file, *audio_start);
      if (!whole) return unexpected(AudioParseError::io(whole.error()));
      if (*whole) return unexpected(AudioParseError::no_frame_decodes());
      // A header whose frame the end cuts: a stream cut inside its first
      // frame, of which nothing decodes, as a file of any format cut so short.
      auto cut = adts_first_frame_cut(file, *audio_start);
      if (!cut) return unexpected(AudioParseError::io(cut.error()));
      if (*cut) return unexpected(AudioParseError::cut_before_audio());
    }
    ORVANE_TRY(probed);
    out.stream = *probed;
    // FLAC frames without their marker are FLAC to the user too.
    if (probed->codec == "flac") out.container = Container{"flac", "flac"};
    return out;
  }
  if (!*stream) return no_stream();
  if ((*stream)->no_frame_follows) return unexpected(AudioParseError::no_frame_decodes());
  out.stream = **stream;
  return out;
}

}  // namespace

ParseResult parse_compressed(const std::filesystem::path& path, const FileSource& file) {
  std::uint8_t first[kFirstBytes];
  auto got = file.read_into(0, first, sizeof first);
  if (!got) return unexpected(AudioParseError::io(got.error()));
  if (*got < 12) return unexpected(AudioParseError::invalid_header("ファイルが小さすぎます"));
  auto parsed = parse_container(path, file, bytes::Bytes(first, *got));
  ORVANE_TRY(parsed);
  const Container& c = parsed->container;
  const StreamParams& stream = parsed->stream;
  if (stream.sample_rate == 0)
    return unexpected(AudioParseError::invalid_header("sample_rate not found"));

  AudioFileInfo info;
  info.format_type = c.format;
  info.encoding = c.codec;
  info.sample_rate = stream.sample_rate;
  info.channel_mask = stream.channel_mask;
  if (stream.channel_mask && *stream.channel_mask != 0) {
    info.channels = static_cast<std::uint16_t>(std::popcount(*stream.channel_mask));
  } else if (stream.channels > 0) {
    info.channel_mask.reset();
    info.channels = stream.channels;
  } else {
    info.channel_mask.reset();
    info.channels = 2;
    warn_or_defer(kLog, "チャンネル数が取得できないため、ステレオ (2ch) をデフォルトとして使用");
  }
  if (auto refused = refuse_empty_format(info)) return unexpected(*refused);
  info.bit_depth = c.codec == "flac" ? stream.bits_per_sample : 0;

  // The length is what the decoders hand out after their trim
  // (stream_params.h); `gapless` keeps the values as recorded, or AAC's usual
  // priming when nothing is recorded.
  const std::optional<GaplessInfo> dropped_ends = decoded_trim(stream);
  std::optional<GaplessInfo> recorded = stream.gapless;
  if (!recorded && stream.default_priming) recorded = dropped_ends;
  if (stream.frames) {
    info.total_samples = *stream.frames;
    const std::uint64_t dropped = dropped_ends ? dropped_ends->delay + dropped_ends->padding : 0;
    if (dropped != 0 && dropped < *stream.frames) {
      info.total_samples = *stream.frames - dropped;
      info.gapless = recorded;
    } else if (dropped != 0) {
      // Only the encoder's priming (an AAC stream of two frames): no sound
      // that a play, a clip or the analysis could use.
      return unexpected(AudioParseError::invalid_header(fmt::format(
          "エンコーダーの先頭の {} フレームを除くと音が残りません ({} フレームしかありません)",
          dropped, *stream.frames)));
    }
    info.duration = static_cast<double>(info.total_samples) / info.sample_rate;
  }
  if (info.duration > 0) {
    const double kbps = static_cast<double>(file.size()) * 8.0 / info.duration / 1000.0;
    info.bit_rate = static_cast<std::uint32_t>(std::clamp(kbps, 0.0, 4294967295.0));
  }
  info.stream_cut_off = stream.cut_off;
  info.data_offset = 0;
  info.little_endian = true;
  info.file_size = file.size();
  info.modified = file.modified();
  auto& tags = parsed->tags;
  if (tags && !tags->loops.empty()) {
    info.loop_start = tags->loops.front().start;
    info.loop_end = tags->loops.front().end;
  }
  info.metadata = std::move(tags);
  return info;
}

}  // namespace orvane::audio_core
