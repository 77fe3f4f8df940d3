// FLAC, MP3, AAC (ADTS), MP4/M4A and Ogg files: container and codec from the
// file's own bytes, tags from our own readers, stream parameters from FFmpeg's
// demuxers. Only the blocks that matter are read: the head of the file, the
// FLAC metadata blocks, the ID3v2 tag and the `moov` atom, so a file of many
// gigabytes costs no more than a small one.
#include <bit>
#include <cmath>
#include <mutex>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include "audio_core/probe.h"
#include "base/logging.h"
#include "read/container_readers.h"
#include "read/mp4_atoms.h"
#include "read/tag_readers.h"

namespace orvane::audio_core {
namespace {

constexpr std::string_view kLog = "audio_core::parser::file";
constexpr std::size_t kHeadBytes = 256 * 1024;  // two Ogg pages at most, any header
constexpr std::size_t kSyncWindow = 64 * 1024;
constexpr std::size_t kMaxBlockBytes = 64 * 1024 * 1024;  // tag or atom we still read

struct Container {
  std::string format;
  std::string codec;
};

std::size_t id3_tag_end(bytes::Bytes head, bool with_footer) {
  if (head.size() < 10 || !bytes::has_tag(head, 0, "ID3")) return 0;
  std::size_t end = 10 + std::size_t{bytes::syncsafe32(head, 6)};
  if (with_footer && (head[5] & 0x10)) end += 10;
  return end;
}

bool contains(bytes::Bytes b, std::string_view needle) {
  const std::string_view text = bytes::as_text(b);
  return text.find(needle) != std::string_view::npos;
}

Result<Container, AudioParseError> identify(bytes::Bytes head) {
  if (bytes::has_tag(head, 0, "fLaC")) return Container{"flac", "flac"};
  if (bytes::has_tag(head, 0, "ID3")) {
    const std::size_t end = id3_tag_end(head, true);
    if (head.size() >= end + 2 && head[end] == 0xFF && (head[end + 1] & 0xF6) == 0xF0) {
      return Container{"aac", "aac"};
    }
    return Container{"mp3", "mp3"};
  }
  if (head[0] == 0xFF) {
    if ((head[1] & 0xF6) == 0xF0) return Container{"aac", "aac"};
    if (head[1] >= 0xE0) return Container{"mp3", "mp3"};
  }
  if (bytes::has_tag(head, 0, "OggS")) {
    const bytes::Bytes first = head.first(std::min<std::size_t>(head.size(), 200));
    if (contains(first, "OpusHead")) {
      return unexpected(AudioParseError::unsupported("Ogg Opus は現在サポートされていません"));
    }
    if (contains(first, std::string_view("\x01vorbis", 7))) return Container{"ogg", "vorbis"};
    if (contains(first, std::string_view("\x7F"
                                         "FLAC",
                                         5)))
      return Container{"ogg", "flac"};
    return Container{"ogg", "vorbis"};
  }
  if (bytes::has_tag(head, 4, "ftyp")) return Container{"m4a", "aac"};
  if (find_mp3_frame_sync(head.first(std::min(head.size(), kSyncWindow))))
    return Container{"mp3", "mp3"};
  return unexpected(AudioParseError::unsupported("Unknown compressed format"));
}

// FLAC metadata blocks from offset 4: header byte (bit 7 last, bits 0-6 type),
// 24-bit big-endian length. Read block by block; audio frames never.
Result<std::optional<AudioMetadata>, AudioParseError> read_flac_tags(const FileSource& file) {
  std::optional<AudioMetadata> comments;
  FlacForeignMetadata foreign;
  std::uint64_t pos = 4;
  while (pos + 4 <= file.size()) {
    auto header = file.read_at(pos, 4);
    if (!header) return unexpected(AudioParseError::io(header.error()));
    if (header->size() < 4) break;
    const std::uint8_t kind = (*header)[0] & 0x7F;
    const bool last = ((*header)[0] & 0x80) != 0;
    const std::uint32_t length =
        (std::uint32_t{(*header)[1]} << 16) | (std::uint32_t{(*header)[2]} << 8) | (*header)[3];
    const std::uint64_t body = pos + 4;
    if (body + length > file.size()) break;
    if (kind == 4 || kind == 2) {
      auto block = file.read_at(body, length);
      if (!block) return unexpected(AudioParseError::io(block.error()));
      if (block->size() < length) break;
      if (kind == 4)
        comments = read_vorbis_comments(*block);
      else
        foreign.add_application_block(*block);
    }
    if (last) break;
    pos = body + length;
  }
  return foreign.merge_into(std::move(comments));
}

// Ogg pages of the head: the Vorbis comment header that follows the
// identification header, from this page's payload only.
std::optional<AudioMetadata> read_ogg_tags(bytes::Bytes b) {
  if (b.size() < 58) return std::nullopt;
  bool identified = false;
  std::size_t pos = 0;
  while (b.size() - pos >= 28) {
    if (!bytes::has_tag(b, pos, "OggS")) {
      ++pos;
      continue;
    }
    const std::size_t segments = b[pos + 26];
    const std::size_t table = pos + 27;
    if (table + segments > b.size()) break;
    std::size_t payload_size = 0;
    for (std::size_t i = 0; i < segments; ++i) payload_size += b[table + i];
    const std::size_t payload = table + segments;
    if (payload + payload_size > b.size()) break;
    const bytes::Bytes p = b.subspan(payload, payload_size);
    if (p.size() > 6 && bytes::has_tag(p, 1, "vorbis")) {
      if (p[0] == 0x01)
        identified = true;
      else if (p[0] == 0x03 && identified)
        return read_vorbis_comments(p.subspan(7));
    }
    pos = payload + payload_size;
  }
  return std::nullopt;
}

// The `moov` atom with its header, found by walking the top-level atoms by
// position (64-bit sizes of `mdat` included), or an empty buffer.
Result<std::vector<std::uint8_t>, AudioParseError> read_moov(const FileSource& file) {
  std::uint64_t pos = 0;
  while (pos + 8 <= file.size()) {
    auto header = file.read_at(pos, 16);
    if (!header) return unexpected(AudioParseError::io(header.error()));
    if (header->size() < 8) break;
    const bytes::Bytes h = *header;
    std::uint64_t size = bytes::be32(h, 0);
    if (size == 1 && h.size() >= 16)
      size = bytes::be64(h, 8);
    else if (size == 0)
      size = file.size() - pos;
    if (size < 8 || size > file.size() - pos) break;
    if (bytes::has_tag(h, 4, "moov")) {
      if (size > kMaxBlockBytes) break;
      auto moov = file.read_at(pos, static_cast<std::size_t>(size));
      if (!moov) return unexpected(AudioParseError::io(moov.error()));
      return std::move(*moov);
    }
    pos += size;
  }
  return std::vector<std::uint8_t>{};
}

// Channels of the first `mp4a` sample entry of the first track, if given.
std::optional<std::uint32_t> mp4_channels(bytes::Bytes moov) {
  auto trak = mp4::find_path(moov, {"moov", "trak"});
  if (!trak) return std::nullopt;
  auto stsd = mp4::find_path(trak->payload, {"mdia", "minf", "stbl", "stsd"});
  if (!stsd || stsd->payload.size() < 8) return std::nullopt;
  auto entry = mp4::find_atom(stsd->payload.subspan(8), "mp4a");
  if (!entry || entry->whole.size() <= 25) return std::nullopt;
  const bytes::Bytes p = entry->payload;
  if (p.size() >= 18 && bytes::be16(p, 8) == 2 && bytes::be16(p, 16) == 3 &&
      entry->whole.size() > 51 && p.size() >= 44) {
    return bytes::be32(p, 40);
  }
  if (p.size() < 18) return std::nullopt;
  const std::uint16_t channels = bytes::be16(p, 16);
  if (channels >= 1 && channels <= 8) return channels;
  return std::nullopt;
}

// Raw length in frames of the first track's media (before any edit), when
// its media header gives one.
std::optional<std::uint64_t> mp4_media_frames(bytes::Bytes moov, std::uint32_t sample_rate) {
  auto trak = mp4::find_path(moov, {"moov", "trak"});
  if (!trak) return std::nullopt;
  auto mdhd = mp4::find_path(trak->payload, {"mdia", "mdhd"});
  if (!mdhd) return std::nullopt;
  const bytes::Bytes p = mdhd->payload;
  std::uint32_t scale = 0;
  std::uint64_t duration = 0;
  if (p.size() >= 32 && p[0] == 1)
    scale = bytes::be32(p, 20), duration = bytes::be64(p, 24);
  else if (p.size() >= 20 && p[0] == 0)
    scale = bytes::be32(p, 12), duration = bytes::be32(p, 16);
  if (scale == 0 || duration == 0) return std::nullopt;
  return static_cast<std::uint64_t>(static_cast<unsigned __int128>(duration) * sample_rate / scale);
}

struct StreamParams {
  std::uint32_t sample_rate = 0;
  std::optional<std::uint32_t> channel_mask;
  std::uint32_t channel_count = 0;
  std::optional<std::uint64_t> frames;
  std::uint16_t bits_per_sample = 0;
};

const char* demuxer_name(const Container& c) {
  if (c.format == "flac") return "flac";
  if (c.format == "mp3") return "mp3";
  if (c.format == "aac") return "aac";
  if (c.format == "m4a") return "mov";
  return "ogg";
}

std::string av_error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

Result<StreamParams, AudioParseError> probe_stream(const std::filesystem::path& path,
                                                   const Container& c) {
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
  AVFormatContext* ctx = nullptr;
  const AVInputFormat* demuxer = av_find_input_format(demuxer_name(c));
  int rc = avformat_open_input(&ctx, path.c_str(), demuxer, nullptr);
  if (rc < 0) return unexpected(AudioParseError::unsupported("FFmpeg probe: " + av_error_text(rc)));
  struct Closer {
    AVFormatContext** ctx;
    ~Closer() { avformat_close_input(ctx); }
  } closer{&ctx};
  int index = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  auto needs_more = [&] {
    if (index < 0) return true;
    const AVStream* s = ctx->streams[index];
    return s->codecpar->sample_rate <= 0 ||
           (s->duration == AV_NOPTS_VALUE && ctx->duration == AV_NOPTS_VALUE);
  };
  if (needs_more()) {
    // Raw ADTS and MP3 without a Xing header learn rate and length only here.
    rc = avformat_find_stream_info(ctx, nullptr);
    if (rc < 0)
      return unexpected(AudioParseError::unsupported("FFmpeg probe: " + av_error_text(rc)));
    index = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  }
  if (index < 0) return unexpected(AudioParseError::missing_chunk("audio track"));
  const AVStream* s = ctx->streams[index];
  const AVCodecParameters* cp = s->codecpar;
  if (cp->sample_rate <= 0)
    return unexpected(AudioParseError::invalid_header("sample_rate not found"));
  StreamParams p;
  p.sample_rate = static_cast<std::uint32_t>(cp->sample_rate);
  if (cp->ch_layout.order == AV_CHANNEL_ORDER_NATIVE && cp->ch_layout.u.mask != 0) {
    p.channel_mask = static_cast<std::uint32_t>(cp->ch_layout.u.mask);
  }
  p.channel_count =
      cp->ch_layout.nb_channels > 0 ? static_cast<std::uint32_t>(cp->ch_layout.nb_channels) : 0;
  if (s->duration != AV_NOPTS_VALUE && s->duration > 0) {
    p.frames = static_cast<std::uint64_t>(
        av_rescale_q(s->duration, s->time_base, AVRational{1, cp->sample_rate}));
  } else if (ctx->duration != AV_NOPTS_VALUE && ctx->duration > 0) {
    p.frames = static_cast<std::uint64_t>(
        av_rescale_q(ctx->duration, AVRational{1, AV_TIME_BASE}, AVRational{1, cp->sample_rate}));
  }
  p.bits_per_sample =
      static_cast<std::uint16_t>(cp->bits_per_raw_sample > 0 ? cp->bits_per_raw_sample : 0);
  return p;
}

// MP3 stream right after the ID3v2 tag (or found within 64 KiB of it).
bool mp3_stream_follows_tag(bytes::Bytes head) {
  const std::size_t start = id3_tag_end(head, false);
  if (start >= head.size()) return false;
  const bytes::Bytes rest = head.subspan(start);
  if (rest.size() >= 2 && rest[0] == 0xFF && rest[1] >= 0xE0 && ((rest[1] >> 1) & 0x03) != 0)
    return true;
  return find_mp3_frame_sync(rest).has_value();
}

}  // namespace

ParseResult parse_compressed(const std::filesystem::path& path, const FileSource& file) {
  auto head_read =
      file.read_at(0, static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), kHeadBytes)));
  if (!head_read) return unexpected(AudioParseError::io(head_read.error()));
  std::vector<std::uint8_t> head = std::move(*head_read);
  if (head.size() < 12)
    return unexpected(AudioParseError::invalid_header("ファイルが小さすぎます"));
  // An ID3v2 tag larger than the head (pictures): read it whole, and 64 KiB of
  // audio after it for the frame search and the LAME tag.
  if (const std::size_t tag_end = id3_tag_end(head, true);
      tag_end + kSyncWindow > head.size() && head.size() < file.size()) {
    const std::uint64_t want = std::min<std::uint64_t>(
        {file.size(), tag_end + kSyncWindow + 4096, kMaxBlockBytes + kSyncWindow});
    auto more = file.read_at(0, static_cast<std::size_t>(want));
    if (!more) return unexpected(AudioParseError::io(more.error()));
    head = std::move(*more);
  }

  auto container = identify(head);
  if (!container) return unexpected(container.error());

  std::optional<AudioMetadata> tags;
  std::vector<std::uint8_t> moov;
  const Container& c = *container;
  if (c.format == "flac") {
    auto flac_tags = read_flac_tags(file);
    if (!flac_tags) return unexpected(flac_tags.error());
    tags = std::move(*flac_tags);
  } else if (c.format == "mp3") {
    tags = read_id3v2_tag(head);
  } else if (c.format == "m4a" || c.format == "aac") {
    if (c.format == "m4a") {
      auto found = read_moov(file);
      if (!found) return unexpected(found.error());
      moov = std::move(*found);
    }
    tags = read_mp4_tags(moov);
    if (!tags) tags = read_id3v2_tag(head);
  } else {
    tags = read_ogg_tags(head);
  }

  auto params = probe_stream(path, c);
  if (!params) return unexpected(params.error());

  AudioFileInfo info;
  info.format_type = c.format;
  info.encoding = c.codec;
  info.sample_rate = params->sample_rate;
  info.channel_mask = params->channel_mask;
  if (params->channel_mask) {
    info.channels = static_cast<std::uint16_t>(std::popcount(*params->channel_mask));
  } else if (params->channel_count > 0) {
    info.channels = static_cast<std::uint16_t>(params->channel_count);
  } else if (auto mp4 = (c.format == "m4a" ? mp4_channels(moov) : std::nullopt)) {
    info.channels = static_cast<std::uint16_t>(*mp4);
  } else {
    info.channels = 2;
    logging::warn(kLog, "チャンネル数が取得できないため、ステレオ (2ch) をデフォルトとして使用");
  }
  if (auto refused = refuse_empty_format(info)) return unexpected(*refused);
  info.bit_depth = c.codec == "flac" ? params->bits_per_sample : 0;

  std::optional<GaplessInfo> gapless;
  std::optional<std::uint64_t> frames = params->frames;
  if (c.format == "mp3" && mp3_stream_follows_tag(head)) {
    gapless = read_lame_gapless(head);
  } else if (c.format == "m4a") {
    gapless = read_mp4_gapless(moov);
    // FFmpeg reports the length after the edit list; the delay and padding
    // are counted from the media's own length.
    if (auto media = mp4_media_frames(moov, info.sample_rate)) frames = media;
  } else if (c.format == "aac") {
    gapless = read_mp4_gapless(head);
  }
  if (frames) {
    info.total_samples = *frames;
    info.duration = static_cast<double>(*frames) / info.sample_rate;
    const std::uint64_t trim = gapless ? gapless->delay + gapless->padding : 0;
    if (trim != 0 && trim < *frames) {
      info.total_samples = *frames - trim;
      info.duration = static_cast<double>(info.total_samples) / info.sample_rate;
      info.gapless = gapless;
    }
  }
  if (info.duration > 0) {
    const double kbps = static_cast<double>(file.size()) * 8.0 / info.duration / 1000.0;
    info.bit_rate = static_cast<std::uint32_t>(std::clamp(kbps, 0.0, 4294967295.0));
  }
  info.data_offset = 0;
  info.little_endian = true;
  info.file_size = file.size();
  info.modified = file.modified();
  if (tags && !tags->loops.empty()) {
    info.loop_start = tags->loops.front().start;
    info.loop_end = tags->loops.front().end;
  }
  info.metadata = std::move(tags);
  return info;
}

}  // namespace orvane::audio_core
