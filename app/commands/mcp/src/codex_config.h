#pragma once
// Codex's config.toml: where its home is and minimal edits of the program's
// entry in the `mcp_servers` table. Comments, layout and the user's other
// entries stay as they are; every edit is read back and checked.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "claude_config.h"

namespace orvane::commands::mcp {

inline constexpr std::string_view kCodexConfigFileName = "config.toml";

// CODEX_HOME when set and not empty, else ~/.codex.
ConfigDiscovery discover_codex_home();

// The text with `mcp_servers.<name>` set to exactly { command, args = [] }.
// Blank or missing text starts an empty document.
Result<std::string, std::string> codex_config_with_entry(std::string_view text, std::string_view name,
                                                         std::string_view command);

// The text without the entry; none when there was nothing to remove.
Result<std::optional<std::string>, std::string> codex_config_without_entry(std::string_view text,
                                                                           std::string_view name);

std::optional<std::string> codex_registered_command(std::string_view text, std::string_view name);

}  // namespace orvane::commands::mcp
