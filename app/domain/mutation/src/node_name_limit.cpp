/*
 * Decides which kinds of node have a name limit and checks a name against it.
 */
#include "domain_mutation/node_name_limit.h"

#include <algorithm>

namespace orvane::domain::mutation {

bool name_limited_kind(std::string_view kind) {
  return kind == "collection" || kind == "smart" || kind == "collection_folder" || kind == "folder";
}

// Counts characters, not bytes: "é" (C3 A9) counts once, as A9 & C0 is 80. Exactly
// kMaxNodeNameChars still passes.
Result<void, MutError> validate_node_name_length(std::string_view name) {
  // A UTF-8 character is one lead byte and its continuation bytes.
  const auto chars = std::count_if(name.begin(), name.end(), [](char b) { return (static_cast<unsigned char>(b) & 0xC0) != 0x80; });
  if (static_cast<std::size_t>(chars) > kMaxNodeNameChars) {
    return unexpected(MutError{MutErrorKind::Invalid, "name is too long (max 256 characters)", {}});
  }
  return {};
}

}  // namespace orvane::domain::mutation
