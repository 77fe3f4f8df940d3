#pragma once
// Unicode white space trimmed at both ends, as names and field lists are read.
#include <string>
#include <string_view>

#include "search_index/text.h"

namespace orvane::cli::queries {

inline std::string trim_white(std::string_view text) {
  auto cps = search_index::decode_utf8(text);
  std::size_t first = 0, last = cps.size();
  while (first < last && search_index::is_unicode_whitespace(cps[first])) ++first;
  while (last > first && search_index::is_unicode_whitespace(cps[last - 1])) --last;
  std::string out;
  for (std::size_t i = first; i < last; ++i) search_index::append_utf8(out, cps[i]);
  return out;
}

}  // namespace orvane::cli::queries
