/*
 * Explains a --sort name that cannot be used by asking find_sound_field whether it names a sound
 * field: if not, the hint points to the field list, otherwise to the sort keys. The name length is
 * looked up as length_s.
 */
#include "sort_refusal.h"

#include <string>

#include "cli/sound_fields.h"

namespace orvane::cli::queries {

CmdError sort_refusal(std::string_view name) {
  const std::string_view field = name == "length" ? std::string_view("length_s") : name;
  if (!find_sound_field(field))
    return CmdError::make("fieldNotAllowed", "--sort: " + std::string(name) + " is not a field you can use")
        .with_hint("run: orvane describe --json (the fields of search sounds are listed there)");
  return CmdError::make("fieldNotAllowed", "cannot sort by: " + std::string(name))
      .with_hint("sort keys: name title producer length_s size_bytes modified_at sample_rate format bit_rate channels bit_depth "
                 "library loop description genre ucs rating relative_path");
}

}  // namespace orvane::cli::queries
