// AI-client status reports for the log.
#include "ai_client_diagnostics.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <mutex>
#include <optional>

#include "base/logging.h"
#include "client_registration.h"

namespace orvane::commands::mcp {

// Logs what an AI client's check found, but only when the outcome is new. log_client_status boils
// the discovery and status down to one signature string, compares it with the one kept in that
// client's slot and returns early when they match. Otherwise it warns about unreadable places,
// then logs either the settings folder or a full report. The report is one string that the header
// and section writers append to in turn. The slots are function-local statics, so their memory
// lasts as long as the process.
struct StatusSignatureSlot {
  std::mutex mutex;
  // Empty until the first outcome is stored, so the first check of a client is logged whatever it
  // found.
  std::optional<std::string> last;
};

namespace {

constexpr std::string_view kLog = "orvane::commands::ai_setup";

std::string machine_name() {
  struct utsname u;
  if (::uname(&u) != 0) return "linux";
  return std::string("linux ") + u.machine;
}

// A known folder /h/c, detected and configured without problems, gives "Known|/h/c|11||"; nothing
// found gives "NotFound|-|00||". The candidates are not part of it, so a change in them alone logs
// nothing.
std::string signature(const ConfigDiscovery& d, const AiClientStatus& s) {
  std::string out = d.source == ConfigDiscovery::Source::Known ? "Known" : "NotFound";
  out += "|" + (d.config_dir ? d.config_dir->string() : std::string("-"));
  out += std::string("|") + (s.detected ? "1" : "0") + (s.already_configured ? "1" : "0") + "|";
  for (const auto& [path, error] : d.problems) out += path.string() + "=" + error + ";";
  out += "|";  // no web-app check on this system
  return out;
}

}  // namespace

std::string format_problem_list(const std::vector<Problem>& problems) {
  std::string out;
  for (const auto& [path, error] : problems) {
    if (!out.empty()) out += ", ";
    out += env_relative_path(path) + " (" + error + ")";
  }
  return out;
}

std::string diagnostics_header(std::string_view client_label, std::string_view version) {
  std::string out = "orvane AI integration diagnostics [" + std::string(client_label) + "]\n";
  out += "Version: " + std::string(version) + "\n";
  out += std::string("Edition: ") + (portable_edition() ? "portable" : "standard") + "\n";
  out += "OS: " + machine_name() + "\n";
  out += "Entry key: " + server_entry_name() + "\n";
  return out;
}

void write_checked_section(std::string& out, const ConfigDiscovery& d, bool configured) {
  out += "Checked (in order):\n";
  // An empty list gets its own line, so the heading never stands alone in the report.
  if (d.candidates.empty()) out += "  (no candidate: environment variable not set)\n";
  for (const auto& [path, found] : d.candidates)
    out += "  " + env_relative_path(path) + " : " + (found ? "found" : "missing") + "\n";
  out += "Result: " + (d.config_dir ? "found: " + env_relative_path(*d.config_dir) : std::string("not found")) + "\n";
  out += std::string("Configured for orvane: ") + (configured ? "yes" : "no") + "\n";
  write_problems_section(out, d.problems);
}

void write_problems_section(std::string& out, const std::vector<Problem>& problems) {
  if (problems.empty()) return;
  out += "Could not read (treated as unknown, not as absent):\n";
  for (const auto& [path, error] : problems) out += "  " + env_relative_path(path) + " : " + error + "\n";
}

std::string client_diagnostics_report(std::string_view client_label, std::string_view version,
                                      const ConfigDiscovery& discovery, bool configured) {
  std::string out = diagnostics_header(client_label, version);
  if (client_label == "Codex") {
    const char* home = std::getenv("CODEX_HOME");
    // Only whether the variable is set goes into the report, not its value; a variable set to
    // empty text counts as not set.
    out += std::string("CODEX_HOME: ") + (home && *home ? "set" : "not set") + "\n";
  }
  write_checked_section(out, discovery, configured);
  return out;
}

StatusSignatureSlot& claude_status_slot() {
  static StatusSignatureSlot slot;
  return slot;
}

StatusSignatureSlot& codex_status_slot() {
  static StatusSignatureSlot slot;
  return slot;
}

void log_client_status(StatusSignatureSlot& slot, std::string_view label, std::string_view version,
                       const ConfigDiscovery& d, const AiClientStatus& status) {
  std::string now = signature(d, status);
  {
    // Comparing and storing under one lock means two simultaneous checks with the same outcome log
    // once. The lock is released before the log calls.
    std::lock_guard lock(slot.mutex);
    if (slot.last == now) return;
    slot.last = now;
  }
  if (!d.problems.empty())
    logging::warn(kLog, "AI 連携: {} の確認で読めなかった場所があります (登録の判定は「不明」として扱います): {}", label,
                  format_problem_list(d.problems));
  if (d.config_dir)
    logging::info(kLog, "AI 連携: {} の設定フォルダ = {} (設定済み: {})", label, env_relative_path(*d.config_dir),
                  status.already_configured ? "true" : "false");
  else
    logging::info(kLog, "AI 連携: {} が見つかりません。確認情報:\n{}", label,
                  client_diagnostics_report(label, version, d, false));
}

}  // namespace orvane::commands::mcp
