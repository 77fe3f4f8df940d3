#pragma once
// The bodies of the commands that recolour, reorder, move or clear tags.
#include "command_support.h"

namespace orvane::commands::tags {

Reply set_tag_color(const CommandContext& ctx);
Reply sort_tag_children(const CommandContext& ctx);
Reply move_tag(const CommandContext& ctx);
Reply clear_all_tags(const CommandContext& ctx);

}  // namespace orvane::commands::tags
