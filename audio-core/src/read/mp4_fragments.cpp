// Movie fragments: `moof`/`traf` with its `tfhd` (track and defaults), `tfdt`
// (decode time of the first sample) and `trun` runs (sample count, then per
// sample the fields its flags select).
#include "read/mp4_fragments.h"

#include "read/mp4_atoms.h"

namespace orvane::audio_core {
namespace {

// A larger moof is stepped over unread, so its samples don't count towards the end.
constexpr std::uint64_t kMaxMoofBytes = 16 * 1024 * 1024;

// tfhd flags
constexpr std::uint32_t kBaseDataOffset = 0x1, kDescriptionIndex = 0x2, kDefaultDuration = 0x8;
// trun flags
constexpr std::uint32_t kDataOffset = 0x1, kFirstSampleFlags = 0x4, kSampleDuration = 0x100,
                        kSampleSize = 0x200, kSampleFlags = 0x400, kCompositionOffset = 0x800;

// The top byte is the version, hence the mask. A payload too short for the word counts as having
// no flags.
std::uint32_t flags_of(bytes::Bytes full_atom_payload) {
  return full_atom_payload.size() >= 4 ? bytes::be32(full_atom_payload, 0) & 0xFFFFFF : 0;
}

// Durations of one run; `fallback` for samples without their own.
std::uint64_t run_duration(bytes::Bytes trun, std::uint32_t fallback) {
  if (trun.size() < 8) return 0;
  const std::uint32_t flags = flags_of(trun);
  const std::uint64_t count = bytes::be32(trun, 4);
  std::size_t at = 8;
  if (flags & kDataOffset) at += 4;
  if (flags & kFirstSampleFlags) at += 4;
  // No durations of their own: 10 samples with a fallback of 1024 give 10240.
  if (!(flags & kSampleDuration)) return count * fallback;
  // A sample's duration is the first field of its record, so `at` points at it and the stride
  // skips the others. Flags 0x301 start at byte 12 with a stride of 8.
  std::size_t stride = 4;
  for (std::uint32_t field : {kSampleSize, kSampleFlags, kCompositionOffset}) {
    if (flags & field) stride += 4;
  }
  std::uint64_t total = 0;
  // The count comes from the file, so the bytes present also bound the loop; a short run sums the
  // durations it holds.
  for (std::uint64_t i = 0; i < count && at + 4 <= trun.size(); ++i, at += stride) {
    total += bytes::be32(trun, at);
  }
  return total;
}

struct FragmentSpan {
  std::optional<std::uint64_t> start;  // tfdt
  std::uint64_t duration = 0;
  bool has_track = false;
};

// Adds up the runs of each traf that belongs to the track. A duration in the sample wins over
// tfhd's default, which wins over the one from trex. The first usable tfdt gives the start.
FragmentSpan track_in_fragment(bytes::Bytes moof_payload, const FragmentDefaults& defaults) {
  FragmentSpan span;
  mp4::for_each_atom(moof_payload, [&](const mp4::Atom& traf) {
    if (traf.type != "traf") return true;
    auto tfhd = mp4::find_atom(traf.payload, "tfhd");
    if (!tfhd || tfhd->payload.size() < 8 || bytes::be32(tfhd->payload, 4) != defaults.track_id)
      return true;
    span.has_track = true;
    std::uint32_t fallback = defaults.sample_duration;
    const std::uint32_t flags = flags_of(tfhd->payload);
    // The optional fields before the default duration shift it: with only the description index
    // ahead of it, it sits at byte 12.
    std::size_t at = 8;
    if (flags & kBaseDataOffset) at += 8;
    if (flags & kDescriptionIndex) at += 4;
    if ((flags & kDefaultDuration) && at + 4 <= tfhd->payload.size())
      fallback = bytes::be32(tfhd->payload, at);
    if (auto tfdt = mp4::find_atom(traf.payload, "tfdt"); tfdt && !span.start) {
      const bytes::Bytes p = tfdt->payload;
      // Version 1 stores a 64-bit time, version 0 a 32-bit one; another version leaves the start
      // unset.
      if (p.size() >= 12 && p[0] == 1)
        span.start = bytes::be64(p, 4);
      else if (p.size() >= 8 && p[0] == 0)
        span.start = bytes::be32(p, 4);
    }
    mp4::for_each_atom(traf.payload, [&](const mp4::Atom& trun) {
      if (trun.type == "trun") span.duration += run_duration(trun.payload, fallback);
      return true;
    });
    return true;
  });
  return span;
}

}  // namespace

// Nothing means the movie has no mvex. With an mvex but no matching trex, the default duration
// stays 0.
std::optional<FragmentDefaults> fragment_defaults(bytes::Bytes moov_payload,
                                                  std::uint32_t track_id) {
  auto mvex = mp4::find_atom(moov_payload, "mvex");
  if (!mvex) return std::nullopt;
  FragmentDefaults defaults{track_id, 0};
  mp4::for_each_atom(mvex->payload, [&](const mp4::Atom& trex) {
    if (trex.type != "trex" || trex.payload.size() < 16 || bytes::be32(trex.payload, 4) != track_id)
      return true;
    defaults.sample_duration = bytes::be32(trex.payload, 12);
    return false;
  });
  return defaults;
}

// Steps over the file's top-level atoms, reading 16 bytes of each and the whole of a moof. Nothing
// comes back when a read fails or no fragment holds the track. `moov_duration` must be in the same
// ticks as tfdt, as the two are mixed.
std::optional<std::uint64_t> fragmented_track_end(const FileSource& file,
                                                  const FragmentDefaults& defaults,
                                                  std::uint64_t moov_duration) {
  std::uint64_t end = moov_duration;
  bool found = false;
  std::uint64_t pos = 0;
  std::uint8_t h[16];
  while (pos + 8 <= file.size()) {
    auto got = file.read_into(pos, h, sizeof h);
    if (!got) return std::nullopt;
    if (*got < 8) break;
    const bytes::Bytes header(h, *got);
    std::uint64_t size = bytes::be32(header, 0);
    std::size_t header_bytes = 8;
    // Size 1 means a 64-bit size follows the type; size 0 means the atom runs to the end of the
    // file.
    if (size == 1 && header.size() >= 16) {
      size = bytes::be64(header, 8);
      header_bytes = 16;
    } else if (size == 0) {
      size = file.size() - pos;
    }
    // Refusing sizes below the header guarantees progress, and the end found so far is kept.
    if (size < header_bytes || size > file.size() - pos) break;
    if (bytes::has_tag(header, 4, "moof") && size <= kMaxMoofBytes) {
      auto moof = file.read_at(pos, static_cast<std::size_t>(size));
      if (!moof) return std::nullopt;
      if (moof->size() < header_bytes) break;  // the file shrank since it was opened
      const auto span = track_in_fragment(bytes::Bytes(*moof).subspan(header_bytes), defaults);
      if (span.has_track) {
        found = true;
        // A fragment with a tfdt sets the end anew; one without continues from the last. Start
        // 48000 plus 1024 gives 49024, and a next fragment of 1024 without tfdt gives 50048.
        end = span.start.value_or(end) + span.duration;
      }
    }
    pos += size;
  }
  if (!found) return std::nullopt;
  return end;
}

}  // namespace orvane::audio_core
