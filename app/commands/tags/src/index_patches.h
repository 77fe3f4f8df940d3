#pragma once
// Carrying the window's committed tag clearing into the live search index in
// place, so results reflect it without a rebuild, and the debug lines of the
// window's in-place patches. Called outside every database lock.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "command_support.h"
#include "search_index/state.h"

namespace orvane::commands::tags {

// The number of rows whose tags were all taken off; keys the index does not
// hold are skipped. Errors: "rebuild guard poisoned (read): {}", "internal
// lock poisoned: {}" (before any row is touched).
[[nodiscard]] Result<std::uint32_t, std::string> clear_tags_in_memory(search_index::SearchIndexState& index,
                                                                      const std::vector<SoundKey>& keys,
                                                                      std::uint64_t quoted_generation);

// The debug line of a tag change the window made: sounds written, rows of
// the live index they reach, whether the front-end's generation is current.
void log_tags_patched(std::size_t committed, std::uint32_t applied, bool generation_match);

// The same for a rating change.
void log_ratings_patched(std::size_t committed, std::size_t applied, bool generation_match);

}  // namespace orvane::commands::tags
