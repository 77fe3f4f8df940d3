#pragma once
// The notices of the outside software the program uses, compiled in.
#include <string_view>

namespace orvane::commands::settings {

std::string_view license_text();

}  // namespace orvane::commands::settings
