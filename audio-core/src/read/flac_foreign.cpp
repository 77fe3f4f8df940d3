// FLAC files converted from WAV or AIFF keep the source's chunks in
// APPLICATION blocks: application id "riff" or "aiff", then one chunk (4-byte
// id, 32-bit size little-endian for riff and big-endian for aiff, data). Of
// them the sampler loops and instrument data are read.
#include "read/tag_readers.h"

namespace orvane::audio_core {
namespace {

using Chunk = std::optional<std::vector<std::uint8_t>>;

// The first marker with the id wins when several share it.
std::optional<std::uint32_t> marker_position(const std::vector<AiffMarker>& markers,
                                             std::uint16_t id) {
  for (const AiffMarker& m : markers) {
    if (m.id == id) return m.position;
  }
  return std::nullopt;
}

}  // namespace

// Copies the chunks merge_into can use; a later block with the same chunk replaces the earlier
// one.
void FlacForeignMetadata::add_application_block(bytes::Bytes p) {
  if (p.size() < 4) return;
  const bool riff = bytes::has_tag(p, 0, "riff");
  const bool aiff = bytes::has_tag(p, 0, "aiff");
  if (!riff && !aiff) return;
  // Set before the chunk itself is checked, so even one that is not read or is truncated makes
  // merge_into return a record.
  if (p.size() > 4) saw_foreign_block_ = true;
  if (p.size() < 12) return;
  const std::string_view id = bytes::as_text(p.subspan(4, 4));
  const std::uint32_t size = riff ? bytes::le32(p, 8) : bytes::be32(p, 8);
  // p holds at least 12 bytes here, so the subtraction cannot wrap; a chunk claiming more than its
  // block holds is dropped whole.
  if (size > p.size() - 12) return;
  const bytes::Bytes data = p.subspan(12, size);
  Chunk copy = std::vector<std::uint8_t>(data.begin(), data.end());
  // These least sizes cover the fixed offsets merge_into reads without checking again, and keep
  // its s.size() - 36 from wrapping.
  if (riff && id == "smpl" && size >= 36)
    riff_smpl_ = std::move(copy);
  else if (riff && id == "inst" && size >= 7)
    riff_inst_ = std::move(copy);
  else if (aiff && id == "INST" && size >= 20)
    aiff_inst_ = std::move(copy);
  else if (aiff && id == "MARK" && size >= 2)
    aiff_mark_ = std::move(copy);
}

// Loops already in the record are kept, and so is its instrument unless a riff inst chunk is there
// to replace it.
std::optional<AudioMetadata> FlacForeignMetadata::merge_into(
    std::optional<AudioMetadata> record) const {
  AudioMetadata m = record ? std::move(*record) : AudioMetadata{};
  if (riff_smpl_) {
    const bytes::Bytes s = *riff_smpl_;
    const std::uint32_t count = bytes::le32(s, 28);
    // The loops that fit limit the recorded count: 84 bytes hold (84 - 36) / 24 = 2, so a count of
    // 5 still reads two.
    const std::size_t whole = (s.size() - 36) / 24;
    std::vector<SampleLoop> loops;
    for (std::size_t i = 0; i < std::min<std::size_t>(count, whole); ++i) {
      const std::size_t at = 36 + i * 24;
      const std::uint32_t type = bytes::le32(s, at + 4);
      loops.push_back({type == 1 ? LoopType::Pingpong : LoopType::Forward, bytes::le32(s, at + 8),
                       bytes::le32(s, at + 12), 0});
    }
    if (!loops.empty() && m.loops.empty()) m.loops = std::move(loops);
    if (!m.instrument) {
      InstrumentInfo i;
      i.root_note = static_cast<std::uint8_t>(bytes::le32(s, 12) & 0xFF);
      m.instrument = i;
    }
  }
  if (riff_inst_) {
    const auto& c = *riff_inst_;
    // Assigned without testing for an instrument, so it also replaces the one just made from smpl.
    // The gain byte passes through int8_t to keep its sign: 0xFA becomes -6, not 250.
    m.instrument = InstrumentInfo{c[0],
                                  static_cast<std::int8_t>(c[1]),
                                  static_cast<std::int16_t>(static_cast<std::int8_t>(c[2])),
                                  c[3],
                                  c[4],
                                  c[5],
                                  c[6]};
  }
  if (aiff_inst_) {
    const bytes::Bytes c = *aiff_inst_;
    if (!m.instrument) {
      m.instrument = InstrumentInfo{c[0],
                                    static_cast<std::int8_t>(c[1]),
                                    static_cast<std::int16_t>(bytes::be16(c, 6)),
                                    c[2],
                                    c[3],
                                    c[4],
                                    c[5]};
    }
    const std::uint16_t play_mode = bytes::be16(c, 8);
    // INST names its loop ends by marker id: without a MARK chunk, or with either id not found, no
    // loop is added. Play mode 0 means no loop.
    if (m.loops.empty() && play_mode != 0 && aiff_mark_) {
      const auto markers = read_aiff_markers(*aiff_mark_);
      auto begin = marker_position(markers, bytes::be16(c, 10));
      auto end = marker_position(markers, bytes::be16(c, 12));
      if (begin && end) {
        m.loops.push_back(
            {play_mode == 2 ? LoopType::Pingpong : LoopType::Forward, *begin, *end, 0});
      }
    }
  }
  // A foreign block alone is enough to return a record, even one with no other content.
  const bool keep = m.title || m.artist || saw_foreign_block_ || !m.loops.empty() || m.instrument;
  if (!keep) return std::nullopt;
  return m;
}

}  // namespace orvane::audio_core
