#pragma once
// Tag readers: each turns one tag block into a metadata record, or nothing
// when it stored no field. Malformed input never fails: a reader stops where
// its data ends and keeps what it read.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio_core/audio_metadata.h"
#include "read/bytes.h"

namespace orvane::audio_core {

// ID3v2.3/2.4 tag at the start of `data`; nothing unless the whole tag fits.
std::optional<AudioMetadata> read_id3v2_tag(bytes::Bytes data);

// A text frame's data (encoding byte first): trimmed non-empty text.
std::optional<std::string> decode_id3_text_frame(bytes::Bytes data);

// "(17)" -> "Rock"; "(17)Rock & Roll" -> "Rock & Roll"; anything else as is.
std::string parse_id3_genre(std::string_view value);

// "n" or "n/m"; nothing when n is not an unsigned 32-bit number.
std::optional<std::pair<std::uint32_t, std::optional<std::uint32_t>>> parse_number_pair(
    std::string_view text);

// A Vorbis comment block (vendor, count, KEY=value comments), loop tags too.
std::optional<AudioMetadata> read_vorbis_comments(bytes::Bytes data);

// Comments beyond this count are not read.
inline constexpr std::uint32_t kMaxVorbisComments = 65536;

// The same, one "KEY=value" comment at a time, for comment headers that are
// walked rather than held whole (Ogg pages).
class VorbisCommentCollector {
 public:
  void add(std::string_view comment);
  // The record, or nothing when no field was stored.
  std::optional<AudioMetadata> finish();

  struct LoopTags {
    std::optional<std::uint64_t> start, end, length;
  };

 private:
  AudioMetadata record_;
  LoopTags loop_;
  bool stored_ = false;
};

// The `moov`/`udta`/`meta`/`ilst` items among the top-level atoms in `data`.
std::optional<AudioMetadata> read_mp4_tags(bytes::Bytes data);
std::optional<std::pair<std::uint32_t, std::optional<std::uint32_t>>> read_mp4_number_pair(
    bytes::Bytes item_payload);
std::optional<std::uint16_t> read_mp4_u16(bytes::Bytes item_payload);

// AIFF `MARK` payload: count, then id, position (frames) and a padded Pascal
// name per marker; reading stops when a marker's 6 fixed bytes do not fit.
struct AiffMarker {
  std::uint16_t id;
  std::uint32_t position;
};
std::vector<AiffMarker> read_aiff_markers(bytes::Bytes mark);

// Foreign chunks that FLAC files converted from WAV or AIFF carry in
// APPLICATION blocks ("riff"/"aiff"): sampler loops and instrument data.
class FlacForeignMetadata {
 public:
  // One APPLICATION block's payload (application id first).
  void add_application_block(bytes::Bytes payload);
  // Merges loops and instrument into `record` (the Vorbis comment record or
  // nothing) and decides whether a record remains.
  std::optional<AudioMetadata> merge_into(std::optional<AudioMetadata> record) const;

 private:
  bool saw_foreign_block_ = false;
  std::optional<std::vector<std::uint8_t>> riff_smpl_;
  std::optional<std::vector<std::uint8_t>> riff_inst_;
  std::optional<std::vector<std::uint8_t>> aiff_inst_;
  std::optional<std::vector<std::uint8_t>> aiff_mark_;
};

}  // namespace orvane::audio_core
