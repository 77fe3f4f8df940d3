// RIFF/WAVE (and RF64/BW64) reader. All integers little-endian.
//   header  "RIFF"|"RF64"|"BW64", 32-bit size (unused), "WAVE"
//   chunks  from offset 12: 4-byte id, 32-bit payload size, payload, a pad
//           byte when the size is odd
//   fmt     tag u16 @0, channels u16 @2, rate u32 @4, block align u16 @12,
//           bits u16 @14; for
//           WAVE_FORMAT_EXTENSIBLE the channel mask u32 @20, sub-format @24
//   smpl    loop count u32 @28, 24-byte loops from @36: cue id, type, start,
//           end, fraction, play count
//   ds64    (RF64/BW64) riff size u64 @0, data size u64 @8, sample count
//           u64 @16: the real size of a `data` chunk that says 0xFFFFFFFF
// Only capped pieces are read; the sample data is skipped by position.
#include <fmt/format.h>

#include <utility>

#include "audio_core/probe.h"
#include "read/container_readers.h"
#include "read/id3v2_file_reader.h"
#include "read/tag_readers.h"
#include "read/text_decode.h"

namespace orvane::audio_core {
namespace {

constexpr std::uint32_t kRf64SizeMarker = 0xFFFFFFFF;

struct Format {
  std::string encoding;
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t bit_depth = 0;
  std::uint16_t block_align = 0;
  std::optional<std::uint32_t> channel_mask;
};

Result<Format, AudioParseError> read_fmt(bytes::Bytes p, std::uint32_t size) {
  if (size < 16) return unexpected(AudioParseError::invalid_header("fmtチャンクが小さすぎます"));
  Format f;
  const std::uint16_t tag = bytes::le16(p, 0);
  f.channels = bytes::le16(p, 2);
  f.sample_rate = bytes::le32(p, 4);
  f.block_align = bytes::le16(p, 12);
  f.bit_depth = bytes::le16(p, 14);
  if (tag == 1) {
    f.encoding = "pcm";
  } else if (tag == 3) {
    f.encoding = "float";
  } else if (tag == 0xFFFE) {
    if (size < 40) {
      return unexpected(
          AudioParseError::invalid_header("EXTENSIBLEフォーマットですが、拡張情報がありません"));
    }
    f.channel_mask = bytes::le32(p, 20);
    const std::uint16_t sub = bytes::le16(p, 24);
    if (sub == 1)
      f.encoding = "pcm";
    else if (sub == 3)
      f.encoding = "float";
    else
      return unexpected(
          AudioParseError::unsupported(fmt::format("SubFormat 0x{:04X} は未対応です", sub)));
  } else {
    return unexpected(
        AudioParseError::unsupported(fmt::format("AudioFormat 0x{:04X} は未対応です", tag)));
  }
  // Whole-byte widths only, for integer and float samples alike; a width the
  // decoder has no conversion for fails there, with its own words.
  const std::uint16_t b = f.bit_depth;
  if (b != 8 && b != 16 && b != 24 && b != 32 && b != 64) {
    return unexpected(AudioParseError::unsupported(fmt::format("{}bit は未対応です", b)));
  }
  return f;
}

// The first forward loop of the records read, else the first record when a
// whole one is present, else none.
// (g++ 12 warns falsely about std::optional<std::pair> here, hence the flag.)
struct LoopPoints {
  bool present = false;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

LoopPoints read_smpl(bytes::Bytes p, std::uint32_t size) {
  if (size < 36 || p.size() < 36) return {};
  const std::uint32_t count = bytes::le32(p, 28);
  if (count == 0) return {};
  const std::size_t records = std::min<std::size_t>(count, (p.size() - 36) / 24);
  for (std::size_t i = 0; i < records; ++i) {
    const std::size_t at = 36 + i * 24;
    if (bytes::le32(p, at + 4) == 0) return {true, bytes::le32(p, at + 8), bytes::le32(p, at + 12)};
  }
  if (size >= 60 && p.size() >= 60) return {true, bytes::le32(p, 44), bytes::le32(p, 48)};
  return {};
}

void fill_from_info(AudioMetadata& id3, const AudioMetadata& info) {
  auto fill = [](std::optional<std::string>& to, const std::optional<std::string>& from) {
    if (!to && from) to = from;
  };
  fill(id3.title, info.title);
  fill(id3.artist, info.artist);
  fill(id3.comment, info.comment);
  fill(id3.copyright, info.copyright);
  fill(id3.genre, info.genre);
  fill(id3.creation_date, info.creation_date);
}

// One chunk as the walk meets it. A data chunk's size is ds64's when its own
// says 0xFFFFFFFF (RF64, BW64), and never runs past the end of the file.
struct WavChunk {
  std::string_view id;
  std::uint32_t size32 = 0;  // as its header says
  std::uint64_t payload = 0;
  std::uint64_t size = 0;
  std::uint64_t declared = 0;  // a data chunk's size before the cut to the file's end
};

// Checks the header of a RIFF, RF64 or BW64 WAVE file and hands `visit` each
// chunk in order (ds64 is read here) until the file ends or `visit` gives
// false (a chunk it found cut off by the end). Errors: visit's, Io,
// EndOfFile, InvalidHeader for another header, MissingChunk "ds64" for a data
// chunk whose size only ds64 could give.
template <typename Visit>
Result<void, AudioParseError> walk_wav_chunks(const FileSource& file, Visit&& visit) {
  auto header = file.read_at(0, 12);
  if (!header) return unexpected(AudioParseError::io(header.error()));
  if (header->size() < 12) return unexpected(AudioParseError::end_of_file());
  const bytes::Bytes h = *header;
  const bool rf64 = bytes::has_tag(h, 0, "RF64") || bytes::has_tag(h, 0, "BW64");
  if (!bytes::has_tag(h, 0, "RIFF") && !rf64) {
    return unexpected(AudioParseError::invalid_header("RIFFシグネチャがありません"));
  }
  if (!bytes::has_tag(h, 8, "WAVE")) {
    return unexpected(AudioParseError::invalid_header("WAVEフォーマットではありません"));
  }
  std::optional<std::uint64_t> ds64_data_size;
  std::uint64_t pos = 12;
  while (pos + 8 <= file.size()) {
    auto chunk_header = file.read_at(pos, 8);
    if (!chunk_header) return unexpected(AudioParseError::io(chunk_header.error()));
    if (chunk_header->size() < 8) break;
    const bytes::Bytes ch = *chunk_header;
    WavChunk c{bytes::as_text(ch.first(4)), bytes::le32(ch, 4), pos + 8, bytes::le32(ch, 4)};
    if (c.id == "ds64" && rf64) {
      const std::uint64_t want = std::min<std::uint64_t>(c.size, 64);
      auto p = file.read_at(c.payload, static_cast<std::size_t>(want));
      if (!p) return unexpected(AudioParseError::io(p.error()));
      if (p->size() >= 16) ds64_data_size = bytes::le64(*p, 8);
      if (p->size() < want) break;
    } else if (c.id == "data") {
      if (rf64 && c.size32 == kRf64SizeMarker) {
        if (!ds64_data_size) return unexpected(AudioParseError::missing_chunk("ds64"));
        c.size = *ds64_data_size;
      }
      // Recorders that stopped before finishing the file leave the size
      // placeholder (0xFFFFFFFF) or a size past the end: the data is what
      // the file holds.
      c.declared = c.size;
      c.size = std::min(c.size, file.size() - c.payload);
    }
    auto more = visit(std::as_const(c));
    ORVANE_TRY(more);
    if (!*more) break;
    pos = c.payload + c.size + (c.size & 1);
    if (pos < c.payload) break;  // a 64-bit size that wraps
  }
  return {};
}

}  // namespace

std::optional<AudioMetadata> read_info_list(bytes::Bytes p) {
  if (p.size() < 12 || !bytes::has_tag(p, 0, "INFO")) return std::nullopt;
  using Field = std::optional<std::string> AudioMetadata::*;
  static const std::pair<std::string_view, Field> kFields[] = {
      {"INAM", &AudioMetadata::title},         {"IART", &AudioMetadata::artist},
      {"IPRD", &AudioMetadata::album},         {"ICMT", &AudioMetadata::comment},
      {"ICOP", &AudioMetadata::copyright},     {"ISFT", &AudioMetadata::software},
      {"ICRD", &AudioMetadata::creation_date}, {"IGNR", &AudioMetadata::genre}};
  AudioMetadata m;
  bool stored = false;
  std::size_t pos = 4;
  while (p.size() - pos >= 8) {
    const std::string_view id = bytes::as_text(p.subspan(pos, 4));
    const std::uint32_t size = bytes::le32(p, pos + 4);
    if (size > p.size() - pos - 8) break;
    std::string text = decode_legacy_text(p.subspan(pos + 8, size));
    if (!text.empty()) {
      for (const auto& [tag, field] : kFields) {
        if (tag == id) {
          m.*field = std::move(text);
          stored = true;
          break;
        }
      }
    }
    pos += 8 + std::size_t{size} + (size & 1);
    if (pos > p.size()) break;
  }
  if (!stored) return std::nullopt;
  return m;
}

void fill_uncompressed_derived(AudioFileInfo& info) {
  const std::uint64_t kbps =
      std::uint64_t{info.channels} * info.bit_depth * info.sample_rate / 1000;
  info.bit_rate = static_cast<std::uint32_t>(kbps);
  info.duration = info.sample_rate == 0 ? 0.0
                                        : static_cast<double>(info.total_samples) /
                                              static_cast<double>(info.sample_rate);
}

std::optional<AudioParseError> refuse_empty_format(const AudioFileInfo& info) {
  if (info.channels == 0) return AudioParseError::invalid_header("チャンネル数が0です");
  if (info.sample_rate == 0) return AudioParseError::invalid_header("サンプルレートが0です");
  return std::nullopt;
}

ParseResult read_wav(const FileSource& file) {
  std::optional<Format> format;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> data;  // offset, size
  std::uint64_t declared_data = 0;
  LoopPoints loop;
  std::optional<AudioMetadata> info_tags, id3_tags;

  auto walked = walk_wav_chunks(file, [&](const WavChunk& c) -> Result<bool, AudioParseError> {
    auto read_payload = [&](std::size_t cap) -> Result<std::vector<std::uint8_t>, AudioParseError> {
      auto got =
          file.read_at(c.payload, static_cast<std::size_t>(std::min<std::uint64_t>(c.size, cap)));
      if (!got) return unexpected(AudioParseError::io(got.error()));
      return std::move(*got);
    };
    bool truncated = false;
    if (c.id == "fmt ") {
      auto p = read_payload(64);
      ORVANE_TRY(p);
      truncated = p->size() < std::min<std::uint64_t>(c.size, 64);
      if (!truncated) {
        std::vector<std::uint8_t> zero_filled(*p);
        zero_filled.resize(64, 0);
        auto f = read_fmt(zero_filled, c.size32);
        ORVANE_TRY(f);
        format = std::move(*f);
      }
    } else if (c.id == "data") {
      data = std::make_pair(c.payload, c.size);
      declared_data = c.declared;
    } else if (c.id == "smpl") {
      auto p = read_payload(256);
      ORVANE_TRY(p);
      truncated = p->size() < std::min<std::uint64_t>(c.size, 256);
      if (!truncated) loop = read_smpl(*p, c.size32);
    } else if (c.id == "LIST") {
      auto p = read_payload(4096);
      ORVANE_TRY(p);
      truncated = p->size() < std::min<std::uint64_t>(c.size, 4096);
      if (!truncated) {
        if (auto tags = read_info_list(*p)) info_tags = std::move(tags);
      }
    } else if (c.id == "ID3 " || c.id == "id3 ") {
      truncated = c.size > file.size() - c.payload;
      if (!truncated) {
        auto tags = read_id3v2_in_file(file, c.payload, c.size);
        if (!tags) return unexpected(AudioParseError::io(tags.error()));
        if (*tags) id3_tags = std::move(*tags);
      }
    }
    // A chunk cut off by the end of the file ends the walk; what was seen
    // before still counts.
    return !truncated;
  });
  ORVANE_TRY(walked);

  if (!format) return unexpected(AudioParseError::missing_chunk("fmt "));
  if (!data) return unexpected(AudioParseError::missing_chunk("data"));

  AudioFileInfo info;
  info.format_type = "wav";
  info.encoding = format->encoding;
  info.sample_rate = format->sample_rate;
  info.bit_depth = format->bit_depth;
  info.channels = format->channels;
  info.channel_mask = format->channel_mask;
  // A format of no channels is read as it says: a file of 0 frames, which the
  // decoder refuses to play. A rate of 0 is refused: its frames would reach
  // the resamplers and the analysis as a stream of no length in time.
  if (info.sample_rate == 0) return unexpected(AudioParseError::invalid_header("サンプルレートが0です"));
  if (info.channels > 0) {
    auto frame_bytes = frame_layout(format->block_align, info.channels, info.bit_depth);
    ORVANE_TRY(frame_bytes);
    info.block_align = *frame_bytes;
    info.total_samples = data->second / *frame_bytes;
  }
  info.data_offset = data->first;
  info.data_size = data->second;
  info.declared_data_size = std::max(declared_data, data->second);
  if (loop.present) {
    info.loop_start = loop.start;
    info.loop_end = loop.end;
  }
  info.file_size = file.size();
  info.modified = file.modified();
  info.little_endian = true;
  fill_uncompressed_derived(info);
  if (id3_tags) {
    if (info_tags) fill_from_info(*id3_tags, *info_tags);
    info.metadata = std::move(id3_tags);
  } else {
    info.metadata = std::move(info_tags);
  }
  return info;
}

Result<std::optional<std::vector<std::uint8_t>>, AudioParseError> read_wav_chunk(
    const std::filesystem::path& path, std::string_view id, std::size_t max_bytes) {
  auto file = FileSource::open(path);
  if (!file) return unexpected(AudioParseError::io(file.error()));
  std::optional<std::vector<std::uint8_t>> found;
  auto walked = walk_wav_chunks(*file, [&](const WavChunk& c) -> Result<bool, AudioParseError> {
    if (c.id != id) return true;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(c.size, max_bytes));
    auto got = file->read_at(c.payload, want);
    if (!got) return unexpected(AudioParseError::io(got.error()));
    if (got->size() == want) found = std::move(*got);
    return false;
  });
  ORVANE_TRY(walked);
  return found;
}

}  // namespace orvane::audio_core
