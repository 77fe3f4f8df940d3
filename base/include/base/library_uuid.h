#pragma once
// The texts a library's uuid is written as, and the sound id `<uuid>:<file id>`
// built on it: one reading for the catalogue's folder checks and for every
// reference the command line takes from outside.
#include <optional>
#include <string_view>
#include <utility>

namespace orvane {

enum class HexCase { Lower, Either };

// True when `text` is a uuid in the hyphenated 8-4-4-4-12 form (36 characters,
// what registration writes) or as 32 bare digits (what earlier versions wrote;
// such libraries keep their uuid). `Lower` takes only a-f among the letters, as
// the catalogue stores them; `Either` also takes A-F, as a user may type them.
bool is_library_uuid(std::string_view text, HexCase hex_case);

// The uuid and the rest of `<library uuid>:<rest>`, split at the first colon,
// when the part before it is a library uuid of either case; the rest is not
// judged. Nothing otherwise (then the text is a path or another reference).
std::optional<std::pair<std::string_view, std::string_view>> split_sound_id(std::string_view text);

}  // namespace orvane
