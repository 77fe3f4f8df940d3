#pragma once
// One request line to one reply text (without its line feed): the checks,
// the time of every well-formed request, hello, and the hand-over of the
// operations that need the host.
#include <optional>
#include <string>

namespace orvane::reaper {

std::string dispatch_request(const std::string& text);

// <resource folder>/UserPlugins/reaper_orvane.json, when the folder is known.
std::optional<std::string> config_file_path();
// The launcher path stored in the file's text, when absolute.
std::optional<std::string> read_orvane_cli(const std::string& file_text);
// Component-wise equality: repeated separators and "." count for nothing.
bool same_launcher_path(const std::string& a, const std::string& b);

}  // namespace orvane::reaper
