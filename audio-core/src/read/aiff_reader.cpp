// FORM/AIFF and FORM/AIFC reader. All integers big-endian.
//   header  "FORM", 32-bit size (unused), "AIFF" | "AIFC"
//   chunks  from offset 12: id, 32-bit size, payload, pad byte when odd
//   COMM    channels u16 @0, frames u32 @2 (unused), sample size u16 @6,
//           rate as 80-bit extended @8; AIFC: compression type @18
//   SSND    offset u32 @0, block size u32 @4, then samples
//   INST    notes and velocities @0-5, gain s16 @6, sustain loop: play mode
//           u16 @8, begin marker u16 @10, end marker u16 @12
//   MARK    count u16, then id u16, position u32, padded Pascal name
//   NAME, AUTH, "(c) ", ANNO  plain text of the chunk's length (no length
//                             byte), ended early by a NUL
#include <fmt/format.h>

#include "read/container_readers.h"
#include "read/id3v2_file_reader.h"
#include "read/tag_readers.h"
#include "read/text_decode.h"

namespace orvane::audio_core {
namespace {

// Longer texts than this (annotations of a page or more) are cut.
constexpr std::size_t kMaxTextBytes = 64 * 1024;

struct Comm {
  std::string encoding;
  bool little_endian = false;
  std::uint16_t channels = 0;
  std::uint16_t bit_depth = 0;
  std::uint32_t sample_rate = 0;
};

Result<Comm, AudioParseError> read_comm(bytes::Bytes p, std::uint32_t size, bool aifc) {
  if (size < (aifc ? 22u : 18u) || p.size() < (aifc ? 22u : 18u)) {
    return unexpected(AudioParseError::invalid_header("COMMチャンクが小さすぎます"));
  }
  Comm c;
  c.channels = bytes::be16(p, 0);
  c.bit_depth = bytes::be16(p, 6);
  c.sample_rate = aiff_sample_rate(p.subspan(8, 10));
  c.encoding = "pcm";
  if (aifc) {
    const std::string_view type = bytes::as_text(p.subspan(18, 4));
    if (type == "NONE" || type == "none" || type == "twos" || type == "in16" || type == "in24" ||
        type == "in32") {
      c.encoding = "pcm";
    } else if (type == "sowt") {
      c.little_endian = true;
    } else if (type == "fl32" || type == "FL32" || type == "fl64" || type == "FL64") {
      c.encoding = "float";
    } else {
      return unexpected(AudioParseError::unsupported(
          fmt::format("AIFC圧縮タイプ '{}' は未対応です", utf8_lossy(type))));
    }
  }
  const std::uint16_t b = c.bit_depth;
  // Integer sample points of any width up to 32 bits are stored
  // left-justified in whole bytes (12 in 2, 20 in 3).
  const bool ok = c.encoding == "float" ? (b == 32 || b == 64) : (b >= 8 && b <= 32);
  if (!ok) return unexpected(AudioParseError::unsupported(fmt::format("{}bit は未対応です", b)));
  return c;
}

// Plain text of the chunk's length. Some tools write a Pascal string (a
// length byte first): taken as one only when that byte gives exactly the rest
// of the chunk, since a plain text's first letter otherwise reads as a length
// ("Footsteps" would lose its "F" and be cut after 70 bytes).
std::string read_text_chunk(bytes::Bytes p) {
  std::size_t end = p.size();
  while (end > 0 && p[end - 1] == 0) --end;
  if (end > 1 && std::size_t{p[0]} == end - 1) {
    const std::string_view text = bytes::as_text(p.subspan(1, end - 1));
    if (is_valid_utf8_text(text)) return trimmed(text);
  }
  return decode_legacy_text(p);
}

// What the chunks of a FORM file hold, read in file order.
struct AiffChunks {
  std::optional<Comm> comm;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> ssnd;  // offset, size
  // Marker ids of the sustain loop (plain fields: g++ 12 warns falsely about
  // std::optional<std::pair> here).
  bool has_sustain = false;
  std::uint16_t sustain_begin = 0, sustain_end = 0;
  std::vector<AiffMarker> markers;
  std::optional<std::string> name, author, copyright, annotation;
  std::optional<AudioMetadata> id3_tags;
};

// Walks the chunks after the 12-byte header; a truncated chunk ends the walk.
Result<AiffChunks, AudioParseError> read_aiff_chunks(const FileSource& file, bool aifc) {
  AiffChunks out;
  std::uint64_t pos = 12;
  while (file.size() >= 20 && pos + 8 <= file.size()) {
    auto chunk_header = file.read_at(pos, 8);
    if (!chunk_header) return unexpected(AudioParseError::io(chunk_header.error()));
    if (chunk_header->size() < 8) break;
    const bytes::Bytes ch = *chunk_header;
    const std::string_view id = bytes::as_text(ch.first(4));
    const std::uint32_t size = bytes::be32(ch, 4);
    const std::uint64_t payload = pos + 8;
    bool truncated = false;
    auto read_payload = [&](std::size_t cap) -> Result<std::vector<std::uint8_t>, AudioParseError> {
      const std::size_t want = std::min<std::size_t>(size, cap);
      auto got = file.read_at(payload, want);
      if (!got) return unexpected(AudioParseError::io(got.error()));
      truncated = got->size() < want;
      return std::move(*got);
    };

    if (id == "COMM") {
      auto p = read_payload(64);
      ORVANE_TRY(p);
      if (!truncated) {
        auto c = read_comm(*p, size, aifc);
        ORVANE_TRY(c);
        out.comm = std::move(*c);
      }
    } else if (id == "SSND") {
      auto p = read_payload(8);
      ORVANE_TRY(p);
      if (!truncated && p->size() == 8) {
        const std::uint32_t offset = bytes::be32(*p, 0);
        const std::uint64_t skip = std::uint64_t{offset} + 8;
        out.ssnd = std::make_pair(pos + 16 + offset, size >= skip ? size - skip : 0);
      }
    } else if (id == "INST") {
      auto p = read_payload(64);
      ORVANE_TRY(p);
      if (!truncated) {
        out.has_sustain = p->size() >= 20 && bytes::be16(*p, 8) != 0;
        if (out.has_sustain) {
          out.sustain_begin = bytes::be16(*p, 10);
          out.sustain_end = bytes::be16(*p, 12);
        }
      }
    } else if (id == "MARK") {
      auto p = read_payload(4096);
      ORVANE_TRY(p);
      if (!truncated) out.markers = read_aiff_markers(*p);
    } else if (id == "NAME" || id == "AUTH" || id == "(c) " || id == "ANNO") {
      auto p = read_payload(kMaxTextBytes);
      ORVANE_TRY(p);
      if (!truncated) {
        std::string text = read_text_chunk(*p);
        if (!text.empty()) {
          if (id == "NAME")
            out.name = std::move(text);
          else if (id == "AUTH")
            out.author = std::move(text);
          else if (id == "(c) ")
            out.copyright = std::move(text);
          else if (!out.annotation)
            out.annotation = std::move(text);
        }
      }
    } else if (id == "ID3 " || id == "id3 ") {
      truncated = size > file.size() - payload;
      if (!truncated) {
        auto tags = read_id3v2_in_file(file, payload, size);
        if (!tags) return unexpected(AudioParseError::io(tags.error()));
        if (*tags) out.id3_tags = std::move(*tags);
      }
    }
    if (truncated) break;
    pos = payload + size + (size & 1);
  }
  return out;
}

// The sustain loop, when both its markers are found.
void set_sustain_loop(AudioFileInfo& info, const AiffChunks& c) {
  if (!c.has_sustain) return;
  std::optional<std::uint32_t> begin, end;
  for (const AiffMarker& m : c.markers) {
    if (!begin && m.id == c.sustain_begin) begin = m.position;
    if (!end && m.id == c.sustain_end) end = m.position;
  }
  if (begin && end) {
    info.loop_start = *begin;
    info.loop_end = *end;
  }
}

// ID3 tags first; the text chunks fill what they leave empty.
void attach_metadata(AudioFileInfo& info, AiffChunks& c) {
  auto fill = [](std::optional<std::string>& to, const std::optional<std::string>& from) {
    if (!to && from) to = from;
  };
  if (c.id3_tags) {
    fill(c.id3_tags->title, c.name);
    fill(c.id3_tags->artist, c.author);
    fill(c.id3_tags->copyright, c.copyright);
    fill(c.id3_tags->comment, c.annotation);
    info.metadata = std::move(c.id3_tags);
  } else if (c.name || c.author || c.copyright || c.annotation) {
    AudioMetadata m;
    m.title = c.name;
    m.artist = c.author;
    m.copyright = c.copyright;
    m.comment = c.annotation;
    info.metadata = std::move(m);
  }
}

}  // namespace

std::uint32_t aiff_sample_rate(bytes::Bytes b) {
  const std::uint16_t exponent = bytes::be16(b, 0) & 0x7FFF;
  const std::uint64_t mantissa = bytes::be64(b, 2);
  if (exponent == 0 && mantissa == 0) return 0;
  const int e = static_cast<int>(exponent) - 16383;
  if (e < 0 || e > 31) return 0;
  return static_cast<std::uint32_t>(mantissa >> (63 - e));
}

ParseResult read_aiff(const FileSource& file) {
  auto header = file.read_at(0, 12);
  if (!header) return unexpected(AudioParseError::io(header.error()));
  if (header->size() < 12) return unexpected(AudioParseError::end_of_file());
  const bytes::Bytes h = *header;
  if (!bytes::has_tag(h, 0, "FORM")) {
    return unexpected(AudioParseError::invalid_header("FORMシグネチャがありません"));
  }
  const bool aifc = bytes::has_tag(h, 8, "AIFC");
  if (!aifc && !bytes::has_tag(h, 8, "AIFF")) {
    return unexpected(AudioParseError::invalid_header("AIFF/AIFCフォーマットではありません"));
  }

  auto chunks = read_aiff_chunks(file, aifc);
  ORVANE_TRY(chunks);
  AiffChunks& c = *chunks;
  const auto& comm = c.comm;
  const auto& ssnd = c.ssnd;
  if (!comm) return unexpected(AudioParseError::missing_chunk("COMM"));
  if (!ssnd) return unexpected(AudioParseError::missing_chunk("SSND"));

  AudioFileInfo info;
  info.format_type = aifc ? "aifc" : "aiff";
  info.encoding = comm->encoding;
  info.sample_rate = comm->sample_rate;
  info.bit_depth = comm->bit_depth;
  info.channels = comm->channels;
  if (auto refused = refuse_empty_format(info)) return unexpected(*refused);
  auto frame_bytes = frame_layout(0, info.channels, info.bit_depth);
  ORVANE_TRY(frame_bytes);
  info.block_align = *frame_bytes;
  info.total_samples = ssnd->second / *frame_bytes;
  info.data_offset = ssnd->first;
  info.data_size = ssnd->second;
  info.declared_data_size = ssnd->second;
  set_sustain_loop(info, c);
  info.file_size = file.size();
  info.modified = file.modified();
  info.little_endian = comm->little_endian;
  fill_uncompressed_derived(info);
  attach_metadata(info, c);
  return info;
}

}  // namespace orvane::audio_core
