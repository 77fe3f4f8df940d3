#pragma once
// Claude Desktop's claude_desktop_config.json: where it is on this system and
// the edits of the program's entry under "mcpServers". Edits keep the user's
// other members, their order and the file's indentation.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace orvane::commands::mcp {

inline constexpr std::string_view kClaudeConfigFileName = "claude_desktop_config.json";

// Where an AI client's configuration was looked for and found. A folder that
// could not be examined is a problem, never taken for an absent one.
struct ConfigDiscovery {
  std::vector<std::pair<std::filesystem::path, bool>> candidates;
  std::vector<std::pair<std::filesystem::path, std::string>> problems;
  std::optional<std::filesystem::path> config_dir;
  std::optional<std::filesystem::path> fallback_dir;
  enum class Source { Known, NotFound } source = Source::NotFound;
};

// The folder to use: the one found; else, with no problems, the fallback.
std::optional<std::filesystem::path> config_dir_to_use(const ConfigDiscovery& d);

// ORVANE_CLAUDE_CONFIG_DIR (tests), else $XDG_CONFIG_HOME/Claude, else ~/.config/Claude.
ConfigDiscovery discover_claude_config();

// The configuration text with the entry `name` set to {"command", "args": []}.
// `previous`: none when there is no file; blank text reads as {}.
Result<std::string, std::string> claude_config_with_entry(const std::optional<std::string>& previous,
                                                          std::string_view name, std::string_view command);

// The text without the entry; none when there was nothing to remove.
Result<std::optional<std::string>, std::string> claude_config_without_entry(std::string_view text,
                                                                            std::string_view name);

// The registered command of the entry, when the text holds one.
std::optional<std::string> claude_registered_command(std::string_view text, std::string_view name);

}  // namespace orvane::commands::mcp
