#pragma once
// UCS auto-tagging from the front-end: each file's UCS value becomes the tag
// path UCS / category / subcategory, its deepest tag attached to the file, by
// the same run as the command line's and the assistant's, unrecorded.
#include <cstdint>

#include "command_support.h"
#include "commands_tags/ucs_autotag_cancel.h"

namespace orvane::commands::tags {

Reply reset_ucs_autotag_cancel(const CommandContext& ctx);
Reply cancel_ucs_autotag(const CommandContext& ctx);
Reply apply_ucs_autotag(const CommandContext& ctx);
Reply ucs_autotag_targets(const CommandContext& ctx);

}  // namespace orvane::commands::tags
