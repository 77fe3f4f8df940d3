#pragma once
// The one limit on a collection's or a collection folder's name, as the tag
// model has its own: at most 256 characters (Unicode scalar values, not
// bytes). The node's creation and rename refuse a longer one for every face;
// a face that plans first (the command line's --dry-run) asks here too.
#include <string_view>

#include "base/result.h"
#include "domain_mutation/mut_error.h"

namespace orvane::domain::mutation {

inline constexpr std::size_t kMaxNodeNameChars = 256;

// Whether `kind` ("collection", "collection_folder", "folder", "smart") has
// names under this limit.
bool name_limited_kind(std::string_view kind);

// Invalid "name is too long (max 256 characters)" for a longer name.
[[nodiscard]] Result<void, MutError> validate_node_name_length(std::string_view name);

}  // namespace orvane::domain::mutation
