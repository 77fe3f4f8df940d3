#pragma once
#include <string>

#include "search_index/text_cache.h"

namespace orvane::search_index {

// The six fields normalized and NUL-joined; `ascii` tells whether every raw byte
// was below 128.
std::string join_normalized_fields(const RowFields& raw_fields, bool& ascii);

}  // namespace orvane::search_index
