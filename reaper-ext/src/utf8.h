#pragma once
// UTF-8 checks for texts that cross into or out of the extension: request
// lines and the launcher's output must be valid as they stand; file-system
// paths, which are bytes, are handed to the host with each invalid byte
// replaced by U+FFFD.
#include <string>

namespace orvane::reaper {

bool valid_utf8(const std::string& text);
std::string lossy_utf8(const std::string& bytes);

}  // namespace orvane::reaper
