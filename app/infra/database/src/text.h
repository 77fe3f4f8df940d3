#pragma once
// Small text helpers of this library.
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::infra::database {

// Trims ASCII and Unicode white space at both ends (UTF-8).
std::string_view trim(std::string_view text);
// ASCII letters to lower case, other bytes unchanged.
std::string ascii_lower(std::string_view text);
bool is_ascii(std::string_view text);

}  // namespace orvane::infra::database
