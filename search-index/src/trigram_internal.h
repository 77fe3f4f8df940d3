#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "search_index/text_cache.h"

namespace orvane::search_index {

// The six fields normalized and NUL-joined; `ascii` tells whether every raw byte
// was below 128.
std::string join_normalized_fields(const RowFields& raw_fields, bool& ascii);
// The same text appended to `out`, with no string of its own for an ASCII field.
void append_normalized_fields(const RowFields& raw_fields, std::string& out, bool& ascii);

// The distinct trigrams of `text` (already normalized) into `out`, in the
// order they first occur: what the build needs, without a sort per row.
void distinct_trigrams(std::string_view text, std::vector<Trigram>& out);

}  // namespace orvane::search_index
