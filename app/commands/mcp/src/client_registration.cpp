// The shared pieces of the AI-client registration.
#include "client_registration.h"

#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include <toml++/toml.h>

#include "base/logging.h"
#include "base/strict_json.h"
#include "bridge_copy.h"
#include "client_config_file.h"
#include "codex_config.h"
#include "platform/data_paths.h"

namespace orvane::commands::mcp {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLog = "orvane::commands::ai_setup";

// The outcome of reading one file. The entry checks return any state other than Present as their
// own answer; text is filled only for Present.
struct ConfigText {
  EntryState state = EntryState::Undecided;  // Absent: no file
  std::string text;
};

// Reads one client's file, logging the two kinds of failure once.
ConfigText read_for_check(const ConfigDiscovery& discovery, std::string_view file_name) {
  auto folder = config_dir_to_use(discovery);
  // The default state is Undecided, so a missing folder or a failed read can never lead to the
  // bridge copy being removed.
  if (!folder) return {};
  fs::path file = *folder / std::string(file_name);
  auto read = read_client_config(file);
  if (!read) {
    logging::record(logging::Level::Warn, std::string(kLog),
                    "AI 連携: 設定を読めないため共有ブリッジは削除しません: " + env_relative_path(file),
                    {{"error", read.error()}});
    return {};
  }
  if (!*read) return {EntryState::Absent, {}};
  return {EntryState::Present, std::move(**read)};  // Present here means "read"
}

// Call only after read_for_check gave Present for the same discovery: that proves
// config_dir_to_use has a value, which is dereferenced here unchecked.
void warn_unparsable(const ConfigDiscovery& discovery, std::string_view file_name) {
  logging::warn(kLog, "AI 連携: 設定を解釈できないため共有ブリッジは削除しません: {}",
                env_relative_path(*config_dir_to_use(discovery) / std::string(file_name)));
}

}  // namespace

namespace {
std::atomic<int> g_edition_for_tests{-1};  // -1: the real edition
}  // namespace

bool portable_edition() {
  int forced = g_edition_for_tests.load();
  // A forced 1 means portable and 0 means standard; only -1 looks at the real installation.
  return forced >= 0 ? forced == 1 : platform::detect_portable_root().has_value();
}

void set_portable_edition_for_tests(std::optional<bool> portable) {
  g_edition_for_tests = portable ? (*portable ? 1 : 0) : -1;
}

bool test_profile_in_effect() {
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  // decide_override needs some temporary folder to judge against, even when the system's cannot be
  // determined.
  if (ec) temp = "/tmp";
  return platform::decide_override(std::getenv("ORVANE_E2E_DATA_DIR"), std::getenv("ORVANE_ALLOW_TEST_PROFILE_OVERRIDE"),
                                   temp)
             .verdict == platform::OverrideVerdict::Honoured;
}

// The two editions use different names, so their entries can stand side by side in one client's
// file.
std::string server_entry_name() { return portable_edition() ? "orvane-portable" : "orvane"; }

// Picks the longest matching base folder, not the first. With HOME=/home/u and
// CODEX_HOME=/home/u/.codex, /home/u/.codex/a becomes %CODEX_HOME%/a, while /home/u/b becomes ~/b.
// A path under none of them is returned unchanged.
std::string env_relative_path(const fs::path& path) {
  static constexpr std::pair<const char*, const char*> kTable[] = {
      {"LOCALAPPDATA", "%LOCALAPPDATA%"}, {"APPDATA", "%APPDATA%"}, {"USERPROFILE", "%USERPROFILE%"},
      {"HOME", "~"}, {"CODEX_HOME", "%CODEX_HOME%"}};
  std::string text = path.string();
  std::size_t best = 0;
  const char* placeholder = nullptr;
  for (const auto& [var, shown] : kTable) {
    const char* value = std::getenv(var);
    if (!value) continue;
    std::string base = value;
    while (!base.empty() && base.back() == '/') base.pop_back();
    // A base of "/" is empty once its slashes are stripped and is skipped, since it would match
    // every absolute path. On equal length the earlier table row wins.
    if (base.empty() || base.size() <= best || !text.starts_with(base)) continue;
    // The match must end at a path separator: /home/u must not claim /home/user2.
    if (text.size() != base.size() && text[base.size()] != '/') continue;
    best = base.size();
    placeholder = shown;
  }
  return placeholder ? placeholder + text.substr(best) : text;
}

// Compares spelling only, so /opt/a/../b equals /opt/b, but links are not resolved and the disk is
// not read. No registration is never a match.
bool same_command_path(const std::optional<std::string>& registered, const fs::path& expected) {
  return registered && fs::path(*registered).lexically_normal() == expected.lexically_normal();
}

Result<fs::path, std::string> bridge_path_for_clients() {
  auto beside = bridge_exe_path();
  if (!beside) return beside;
  // A configuration naming a command that is not there would only fail later,
  // inside the client, where the user cannot see why.
  if (auto missing = bridge_unusable(*beside)) return unexpected(std::move(*missing));
  if (!portable_edition()) return beside;
  // Checked before any folder is looked up or written, because the copy would land outside the
  // test profile.
  if (test_profile_in_effect()) return unexpected(std::string("E2E 隔離中は OS 側へブリッジをコピーしません"));
  auto home = bridge_home();
  if (!home) return unexpected(std::string("OS 側のブリッジ置き場を決められませんでした"));
  auto copy = install_os_side_bridge(*beside, *home);
  if (!copy) return copy;
  // The copy is a separate file, so the check on the original does not cover it.
  if (auto missing = bridge_unusable(*copy)) return unexpected(std::move(*missing));
  return copy;
}

// Works out the path without testing that a file is there; the portable branch must name the same
// place that bridge_path_for_clients installs to.
Result<fs::path, std::string> expected_bridge_path() {
  if (!portable_edition()) return bridge_exe_path();
  auto copy = os_side_bridge_path();
  if (!copy) return unexpected(std::string("OS 側のブリッジ置き場を決められませんでした"));
  return *copy;
}

EntryState claude_entry_state(const ConfigDiscovery& discovery, std::string_view name) {
  ConfigText read = read_for_check(discovery, kClaudeConfigFileName);
  if (read.state != EntryState::Present) return read.state;
  // The client itself does not read a file with a byte-order mark: nor do we.
  json::Json doc = read.text.starts_with("\xEF\xBB\xBF") ? json::Json(json::Json::value_t::discarded)
                                                        : json::Json::parse(read.text, nullptr, false);
  // Parsing runs without exceptions, so bad text arrives as a discarded value. An empty file lands
  // here too and is Undecided, although claude_config_with_entry reads it as {}.
  if (doc.is_discarded()) {
    warn_unparsable(discovery, kClaudeConfigFileName);
    return EntryState::Undecided;
  }
  // The text was understood and has no place for an entry, so this is a definite Absent, unlike
  // the parse failure above.
  if (!doc.is_object()) return EntryState::Absent;
  auto servers = doc.find("mcpServers");
  if (servers == doc.end() || !servers->is_object()) return EntryState::Absent;
  return servers->contains(std::string(name)) ? EntryState::Present : EntryState::Absent;
}

EntryState codex_entry_state(const ConfigDiscovery& discovery, std::string_view name) {
  ConfigText read = read_for_check(discovery, kCodexConfigFileName);
  if (read.state != EntryState::Present) return read.state;
  try {
    toml::table doc = toml::parse(read.text);
    const toml::table* servers = doc["mcp_servers"].as_table();
    // Null both when the key is missing and when it is not a table. An empty file is valid TOML
    // and ends here as Absent.
    if (!servers) return EntryState::Absent;
    return servers->contains(name) ? EntryState::Present : EntryState::Absent;
  } catch (const toml::parse_error&) {
    warn_unparsable(discovery, kCodexConfigFileName);
    return EntryState::Undecided;
  }
}

// The two flags are not opposites: with one client Absent and the other Undecided, both are false.
// Only the running edition's entry name is looked for.
RegistrationState bridge_registration_state() {
  const std::string name = server_entry_name();
  EntryState claude = claude_entry_state(discover_claude_config(), name);
  EntryState codex = codex_entry_state(discover_codex_home(), name);
  RegistrationState state;
  state.registered_somewhere = claude == EntryState::Present || codex == EntryState::Present;
  state.absent_everywhere = claude == EntryState::Absent && codex == EntryState::Absent;
  return state;
}

bool registered_exe_missing(std::string_view command) {
  std::string_view trimmed = command;
  while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.front()))) trimmed.remove_prefix(1);
  while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back()))) trimmed.remove_suffix(1);
  // A blank command can start nothing, so it counts as missing.
  if (trimmed.empty()) return true;
  struct stat st;
  if (::stat(std::string(trimmed).c_str(), &st) != 0) {
    // Only these two codes prove that nothing is there. Others, such as EACCES, may hide a working
    // program, so the registration stays.
    if (errno == ENOENT || errno == ENOTDIR) return true;
    logging::record(logging::Level::Warn, std::string(kLog),
                    "AI 連携の登録点検: 実行ファイルの状態を確認できないため登録を残します",
                    {{"error", std::strerror(errno)}});
    return false;
  }
  struct stat own;
  if (::lstat(std::string(trimmed).c_str(), &own) == 0 && S_ISLNK(own.st_mode)) return true;
  return !S_ISREG(st.st_mode);
}

bool remove_unreferenced_bridge() {
  if (!portable_edition() || test_profile_in_effect()) return false;
  // Testing absent_everywhere, not the lack of registered_somewhere, keeps the copy while either
  // client is Undecided.
  if (!bridge_registration_state().absent_everywhere) return false;
  auto home = bridge_home();
  if (!home) return false;
  auto removed = remove_os_side_bridge(*home);
  // False covers both "nothing to do" and "removed"; only a failed removal gives true.
  if (removed) return false;
  logging::warn(kLog, "AI 連携: 共有ブリッジの削除に失敗: {}", removed.error());
  return true;
}

namespace {

// One client's pass: the entries named in `names` whose executable is gone.
struct PruneClient {
  std::string_view file_name;
  // None when the text holds no such entry, and for Claude also when it cannot be parsed, which is
  // why parse_problem has to run first.
  std::function<std::optional<std::string>(std::string_view text, std::string_view name)> registered;
  // An inner none means there was nothing to remove; an error means the text could not be edited.
  std::function<Result<std::optional<std::string>, std::string>(std::string_view text, std::string_view name)> without;
  std::function<std::optional<std::string>(std::string_view text)> parse_problem;
};

// Edits the text in memory for both names and writes at most once at the end. Failures are logged
// and end this client's pass, so the other client is still handled.
void prune_client(const ConfigDiscovery& discovery, const PruneClient& client) {
  auto folder = config_dir_to_use(discovery);
  if (!folder) return;
  fs::path file = *folder / std::string(client.file_name);
  auto read = read_client_config(file);
  if (!read) {
    logging::record(logging::Level::Warn, std::string(kLog),
                    "AI 連携の登録点検: 設定ファイルを読めませんでした: " + env_relative_path(file),
                    {{"error", read.error()}});
    return;
  }
  if (!*read) return;
  std::string text = std::move(**read);
  if (auto problem = client.parse_problem(text)) {
    logging::warn(kLog, "AI 連携の登録点検: 設定を解釈できないため点検を見送りました ({}): {}", env_relative_path(file),
                  *problem);
    return;
  }
  std::vector<std::string> removed;
  // Both editions' names are checked whichever edition is running.
  for (std::string_view name : {"orvane", "orvane-portable"}) {
    auto command = client.registered(text, name);
    if (!command || !registered_exe_missing(*command)) continue;
    auto edited = client.without(text, name);
    if (!edited) {
      logging::warn(kLog, "AI 連携の登録点検: 設定を解釈できないため点検を見送りました ({}): {}", env_relative_path(file),
                    edited.error());
      // Drops an edit already made for the first name as well; the file on disk is still
      // untouched.
      return;
    }
    if (!*edited) continue;
    // The second name is looked up in the already edited text, so one write carries both removals.
    text = std::move(**edited);
    removed.emplace_back(name);
  }
  // Without a removal nothing is written, which leaves the user's layout and file time alone.
  if (removed.empty()) return;
  // False asks for no backup, so a .bak from an earlier write is left as it is.
  if (auto written = write_client_config(file, text, false); !written) {
    logging::warn(kLog, "AI 連携の登録点検: 設定の書き込みに失敗しました ({}): {}", env_relative_path(file), written.error());
    return;
  }
  std::string names;
  for (const auto& n : removed) names += (names.empty() ? "" : ", ") + n;
  logging::warn(kLog, "AI 連携の登録点検: 実行ファイルが存在しない登録を削除しました ({}): {}", env_relative_path(file), names);
}

}  // namespace

void prune_dead_registrations() {
  prune_client(discover_claude_config(),
               {kClaudeConfigFileName, claude_registered_command, claude_config_without_entry,
                [](std::string_view text) -> std::optional<std::string> {
                  json::Json doc = json::Json::parse(text, nullptr, false);
                  if (doc.is_discarded())
                    return std::string("既存の設定ファイルを解釈できませんでした (JSON 形式ではありません): parse error");
                  if (!doc.is_object()) return std::string("設定ファイルの最上位が JSON オブジェクトではありません");
                  return std::nullopt;
                }});
  prune_client(discover_codex_home(),
               {kCodexConfigFileName, codex_registered_command, codex_config_without_entry,
                [](std::string_view text) -> std::optional<std::string> {
                  // toml::parse reports bad text by throwing; catching it here turns it into the
                  // reason that prune_client logs.
                  try {
                    (void)toml::parse(text);
                    return std::nullopt;
                  } catch (const toml::parse_error& e) {
                    return "既存の設定ファイルを解釈できませんでした (TOML 形式ではありません): " + std::string(e.description());
                  }
                }});
}

}  // namespace orvane::commands::mcp
