// Claude Desktop's configuration: discovery and the entry edits.
#include "claude_config.h"

#include <cstdlib>

#include "base/strict_json.h"

namespace orvane::commands::mcp {
namespace {

namespace fs = std::filesystem;

// Ends in a colon because the parser's reason is appended to it; the two texts below stand alone.
constexpr std::string_view kNotJson = "既存の設定ファイルを解釈できませんでした (JSON 形式ではありません): ";
constexpr std::string_view kTopNotObject = "設定ファイルの最上位が JSON オブジェクトではありません";
constexpr std::string_view kServersNotObject = "mcpServers が JSON オブジェクトではありません";

bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// The whole document again, every object's members sorted by key and two
// spaces per level, the one layout the client's own settings screen and a
// person reading the file can both rely on. Text that is not valid UTF-8 is
// written with the replacement character, never dropped.
Result<std::string, std::string> render(const json::Json& doc) {
  try {
    // Going through text lets nlohmann::json rebuild the objects in its default map type, which is
    // what sorts the keys; arrays keep their order. The replace handler matters here because the
    // default one throws on invalid UTF-8.
    nlohmann::json sorted = nlohmann::json::parse(doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return sorted.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  } catch (const std::exception& e) {
    return unexpected(std::string("設定の書き出しに失敗: ") + e.what());
  }
}

Result<json::Json, std::string> parse_document(std::string_view text) {
  // The client itself does not read a file that starts with a byte-order mark.
  if (text.starts_with("\xEF\xBB\xBF")) return unexpected(std::string(kNotJson) + "byte-order mark before the JSON text");
  auto doc = json::parse_strict(text);
  if (!doc) return unexpected(std::string(kNotJson) + doc.error());
  // The edits below look members up by key, so a valid document such as [] or 3 has to stop here.
  if (!doc->is_object()) return unexpected(std::string(kTopNotObject));
  return std::move(*doc);
}

// Whether `path` is a folder; a failure other than absence is a problem.
bool probe_dir(const fs::path& path, ConfigDiscovery& d) {
  std::error_code ec;
  auto st = fs::status(path, ec);
  // A path that is merely absent can also set ec, so these two codes mean "not there". Others,
  // such as permission denied, leave the question open and are recorded.
  if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
    d.problems.emplace_back(path, ec.message());
    return false;
  }
  return fs::is_directory(st);
}

}  // namespace

std::optional<fs::path> config_dir_to_use(const ConfigDiscovery& d) {
  if (d.config_dir) return d.config_dir;
  // After a failed probe the folder may well exist, so no folder is offered instead of guessing
  // the fallback.
  if (!d.problems.empty()) return std::nullopt;
  return d.fallback_dir;
}

ConfigDiscovery discover_claude_config() {
  ConfigDiscovery d;
  fs::path folder;
  // A variable that is set but empty counts as unset, and the next one is tried. The forced value
  // is the folder itself, with no "Claude" appended.
  if (const char* forced = std::getenv("ORVANE_CLAUDE_CONFIG_DIR"); forced && *forced) folder = forced;
  else if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) folder = fs::path(xdg) / "Claude";
  else if (const char* home = std::getenv("HOME"); home && *home) folder = fs::path(home) / ".config" / "Claude";
  else return d;
  bool found = probe_dir(folder, d);
  d.candidates.emplace_back(folder, found);
  if (found) {
    d.config_dir = folder;
    d.source = ConfigDiscovery::Source::Known;
  } else {
    // Also reached when the probe failed; config_dir_to_use then withholds this folder because
    // problems is not empty.
    d.fallback_dir = folder;
  }
  return d;
}

Result<std::string, std::string> claude_config_with_entry(const std::optional<std::string>& previous,
                                                          std::string_view name, std::string_view command) {
  json::Json doc = json::Json::object();
  if (previous && !blank(*previous)) {
    auto parsed = parse_document(*previous);
    ORVANE_TRY(parsed);
    doc = std::move(*parsed);
  }
  if (!doc.contains("mcpServers")) doc["mcpServers"] = json::Json::object();
  json::Json& servers = doc["mcpServers"];
  // A member that exists with another type, null included, is refused and not overwritten, so the
  // user's value is never lost.
  if (!servers.is_object()) return unexpected(std::string(kServersNotObject));
  json::Json entry = json::Json::object();
  entry["command"] = std::string(command);
  entry["args"] = json::Json::array();
  // Replaces an existing entry whole, including members the user added to it. With no previous
  // text, name "orvane" and command "/opt/b", the result is {"mcpServers": {"orvane": {"args": [],
  // "command": "/opt/b"}}}; args comes first because render sorts.
  servers[std::string(name)] = std::move(entry);
  return render(doc);
}

Result<std::optional<std::string>, std::string> claude_config_without_entry(std::string_view text,
                                                                            std::string_view name) {
  auto doc = parse_document(text);
  ORVANE_TRY(doc);
  auto servers = doc->find("mcpServers");
  if (servers == doc->end() || !servers->is_object() || !servers->contains(std::string(name)))
    return std::optional<std::string>();
  // Removing the last entry leaves an empty mcpServers object behind.
  servers->erase(std::string(name));
  auto rendered = render(*doc);
  ORVANE_TRY(rendered);
  return std::optional<std::string>(std::move(*rendered));
}

// Unparsable text, a missing entry and a command that is not a string all give none, so a caller
// that must tell them apart has to check the text first.
std::optional<std::string> claude_registered_command(std::string_view text, std::string_view name) {
  auto doc = json::parse_strict(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  auto servers = doc->find("mcpServers");
  if (servers == doc->end() || !servers->is_object()) return std::nullopt;
  auto entry = servers->find(std::string(name));
  if (entry == servers->end() || !entry->is_object()) return std::nullopt;
  auto command = entry->find("command");
  if (command == entry->end() || !command->is_string()) return std::nullopt;
  return command->get<std::string>();
}

}  // namespace orvane::commands::mcp
