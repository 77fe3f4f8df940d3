#pragma once
// The bodies of the commands that edit or read the tag tree.
#include "command_support.h"

namespace orvane::commands::tags {

Reply create_tag(const CommandContext& ctx);
Reply rename_tag(const CommandContext& ctx);
Reply delete_tag(const CommandContext& ctx);
Reply delete_tags(const CommandContext& ctx);
Reply get_tag_tree(const CommandContext& ctx);

}  // namespace orvane::commands::tags
