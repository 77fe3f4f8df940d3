#pragma once
// Writing JSON text directly, for replies of thousands of rows where building a
// document first costs more than the search. Strings that are not valid UTF-8
// (Linux file names may hold any bytes) are written with U+FFFD in place of the
// bad bytes, never refused.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain_search/json_reader.h"

namespace orvane::domain::search {

void append_json_string(std::string& out, std::string_view text);

// A document as compact text, invalid UTF-8 replaced.
std::string dump_json(const OrderedJson& value);

}  // namespace orvane::domain::search
