#pragma once
// The description help and describe give a command's result field.
#include <string_view>

namespace orvane::cli {

// Empty only for a field no command prints.
std::string_view field_description(std::string_view words, std::string_view field);

}  // namespace orvane::cli
