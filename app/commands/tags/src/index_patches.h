#pragma once
// Carrying committed tag and rating changes into the live search index in
// place, so results reflect them without a rebuild. Called outside every
// database lock; holds the rebuild guard shared while it edits.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "command_support.h"
#include "search_index/state.h"

namespace orvane::commands::tags {

enum class TagChangeMode { Attach, Detach, Clear };

struct TagChange {
  TagChangeMode mode = TagChangeMode::Attach;
  std::uint32_t tag = 0;
  std::vector<std::uint32_t> conflicting;  // Attach: taken off first
  std::set<SoundKey> keep;                 // Attach: rows whose conflicting tags stay
};

// The number of rows patched; keys the index does not hold are skipped.
// Errors: "rebuild guard poisoned (read): {}", "internal lock poisoned: {}"
// (before any row is touched).
[[nodiscard]] Result<std::uint32_t, std::string> apply_file_tag_change_in_memory(
    search_index::SearchIndexState& index, const std::vector<SoundKey>& keys, const TagChange& change,
    std::uint64_t quoted_generation);

// The debug line of a rating change the window made: keys written, rows of
// the live index patched, whether the front-end's generation is current.
void log_ratings_patched(std::size_t committed, std::size_t applied, bool generation_match);

}  // namespace orvane::commands::tags
