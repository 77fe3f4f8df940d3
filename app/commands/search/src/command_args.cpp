/*
 * Builds the rejection text that command bodies return when a state they need is a null pointer.
 */
#include "commands_search/command_args.h"

#include <fmt/format.h>

namespace orvane::commands::search {

std::string state_not_managed(std::string_view field, std::string_view command) {
  return fmt::format(
      "state not managed for field `{}` on command `{}`. You must call `.manage()` before using "
      "this command",
      field, command);
}

}  // namespace orvane::commands::search
