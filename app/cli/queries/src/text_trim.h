#pragma once
// Unicode white space trimmed at both ends, as names and field lists are read.
#include <string>
#include <string_view>

#include "search_index/text.h"

namespace orvane::cli::queries {

inline std::string trim_white(std::string_view text) { return search_index::trim_unicode_space(text); }

}  // namespace orvane::cli::queries
