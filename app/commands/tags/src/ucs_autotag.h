#pragma once
// UCS auto-tagging from the front-end: each file's UCS value becomes the tag
// path UCS / category / subcategory, its deepest tag attached to the file.
#include <cstdint>

#include "command_support.h"
#include "commands_tags/ucs_autotag_cancel.h"

namespace orvane::commands::tags {

// Rows tagged per core transaction: the core lock is given back between
// batches so other work is not held up for a whole library.
inline constexpr std::size_t kUcsBatchRows = 500;

Reply reset_ucs_autotag_cancel(const CommandContext& ctx);
Reply cancel_ucs_autotag(const CommandContext& ctx);
Reply apply_ucs_autotag(const CommandContext& ctx);
Reply ucs_autotag_targets(const CommandContext& ctx);

}  // namespace orvane::commands::tags
