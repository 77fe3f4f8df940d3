#pragma once
// The extension's one log: "[reaper_orvane <seconds>] <message>" to standard
// error and appended to ext.log (emptied above 1 MiB). Never fails.
#include <string>

namespace orvane::reaper {

void log_line(const std::string& message);

// The line as written, for a time in seconds since 1970.
std::string format_log_line(double seconds, const std::string& message);

}  // namespace orvane::reaper
