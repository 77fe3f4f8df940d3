#pragma once
// Compact JSON appended straight to a text, byte for byte what dump_compact
// writes for the same value, for replies that stream many small records and
// cannot afford a JSON value per record.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cmd_error.h"

namespace orvane::cli {

// A JSON string: well-formed UTF-8 is copied as it is, with quotes,
// backslashes and control characters escaped as the serializer escapes them;
// a text with bytes that are not UTF-8 goes through the serializer, so its
// replacements match it.
void append_json_string(std::string& out, std::string_view text);
void append_json_integer(std::string& out, std::int64_t value);
// The serializer's shortest form ("15.0", "0.1"); not finite: null.
void append_json_number(std::string& out, double value);
void append_json_strings(std::string& out, const std::vector<std::string>& texts);
// Any value; scalars without building a text of their own.
void append_json(std::string& out, const SortedJson& value);

}  // namespace orvane::cli
