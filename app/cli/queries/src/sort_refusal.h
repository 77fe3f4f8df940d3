#pragma once
// Why --sort cannot use a name: it names no sound field, or a field the
// search index keeps no order of.
#include <string_view>

#include "cli/cmd_error.h"

namespace orvane::cli::queries {

CmdError sort_refusal(std::string_view name);

}  // namespace orvane::cli::queries
