#pragma once
// The catalogue of the 26 output fields of a sound, the --fields option read
// against it, and the projection of one item onto the chosen fields.
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"

namespace orvane::cli {

struct SoundField {
  std::string_view name;
  std::string_view kind;  // the JSON type: string, integer, number, boolean, object, array
  std::string_view description;
};

// The 26 fields in catalogue order.
const std::vector<SoundField>& sound_fields();
// Exact, case-sensitive; none for a name outside the catalogue.
const SoundField* find_sound_field(std::string_view name);
// id, path, name, length_s, format, sample_rate, bit_depth, channels, rating, tags.
const std::vector<std::string>& default_sound_fields();

// Comma-separated names over every value, trimmed; "all" gives every field.
// Errors: badArgs for an empty name, fieldNotAllowed for an unknown one.
Result<std::vector<std::string>, CmdError> parse_fields_option(const std::vector<std::string>& values);
// Keeps the chosen fields and always `input` and `match`.
SortedJson project_item_fields(SortedJson item, const std::vector<std::string>& fields);

}  // namespace orvane::cli
