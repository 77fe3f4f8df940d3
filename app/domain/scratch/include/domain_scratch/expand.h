#pragma once
// Turning folders of an add into the audio files they hold, at most 5000
// files per call.
#include <cstdint>
#include <vector>

#include "domain_scratch/add_types.h"

namespace orvane::domain::scratch {

inline constexpr std::size_t kMaxFilesPerAdd = 5000;

struct Expansion {
  std::vector<ScratchAddRequest> requests;
  std::uint32_t failed = 0;  // folder entries that could not be read
  bool capped = false;
};

// Folders are walked without following links; hidden entries (leading '.')
// are skipped and hidden folders not entered; files with the extensions wav,
// aif, aiff, mp3, ogg, m4a, aac, flac (ASCII case ignored) are collected,
// sorted by their bytes and appended after the earlier requests. Blocks.
Expansion expand_scratch_requests(std::vector<ScratchAddRequest> requests);

}  // namespace orvane::domain::scratch
