#pragma once
// The bodies of the commands that change the tags or ratings of many sounds.
#include "command_support.h"

namespace orvane::commands::tags {

Reply set_file_tag(const CommandContext& ctx);
Reply clear_file_tags(const CommandContext& ctx);
Reply set_file_ratings(const CommandContext& ctx);

}  // namespace orvane::commands::tags
