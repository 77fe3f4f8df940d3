#pragma once
// Time as the catalogue stores it: whole seconds since 1970 (UTC).
#include <cstdint>

namespace orvane {

// A clock set before 1970 reads as 0.
std::int64_t now_unix_secs();

}  // namespace orvane
