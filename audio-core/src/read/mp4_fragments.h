#pragma once
// Track lengths of fragmented MP4 files: the `moov` of such a file may hold
// no samples at all (an "empty moov"), and the media then lies in movie
// fragments (`moof` atoms between the `mdat`s), each giving its samples'
// durations in its `trun` runs.
#include <cstdint>
#include <optional>

#include "read/bytes.h"
#include "read/file_source.h"

namespace orvane::audio_core {

struct FragmentDefaults {
  std::uint32_t track_id = 0;
  std::uint32_t sample_duration = 0;  // the track's `trex` default, media time scale
};

// The track's `trex` entry inside a `moov` payload's `mvex`; nothing when the
// movie is not fragmented.
std::optional<FragmentDefaults> fragment_defaults(bytes::Bytes moov_payload,
                                                  std::uint32_t track_id);

// Where the track's media ends, in its media time scale: `moov_duration`
// (the samples of the `moov` itself) plus the durations of the track's
// samples in every fragment; a fragment's `tfdt` decode time, when present,
// says where it starts. Top-level atoms are walked by their sizes; `mdat`
// is never read. Nothing on a read error or when no fragment has the track.
std::optional<std::uint64_t> fragmented_track_end(const FileSource& file,
                                                  const FragmentDefaults& defaults,
                                                  std::uint64_t moov_duration);

}  // namespace orvane::audio_core
