#pragma once
// The modules the window loads into each of its page processes: web-extensions/
// beside the program (the page heap module, app/shell/page_heap).
#include <filesystem>
#include <optional>

namespace orvane::shell {

// The folder, or none (said in the log) where the build left none beside
// the program.
std::optional<std::filesystem::path> page_extensions_directory();

}  // namespace orvane::shell
