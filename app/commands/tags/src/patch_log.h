#pragma once
// The debug lines of the window's in-place patches of the live index.
#include <cstddef>
#include <cstdint>

namespace orvane::commands::tags {

// The debug line of a tag change the window made: sounds written, rows of
// the live index they reach, whether the front-end's generation is current.
void log_tags_patched(std::size_t committed, std::uint32_t applied, bool generation_match);

// The same for a rating change.
void log_ratings_patched(std::size_t committed, std::size_t applied, bool generation_match);

}  // namespace orvane::commands::tags
