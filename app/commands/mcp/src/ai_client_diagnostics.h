#pragma once
// The status an AI client's check answers, and the plain-text report written
// to the log when the client cannot be found, so that a support request shows
// where the program looked and what it could not read. The report and the log
// lines are written only when the status or its evidence changed since the
// last check of that client in this process.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "claude_config.h"

namespace orvane::commands::mcp {

struct AiClientStatus {
  bool detected = false;
  bool already_configured = false;
};

using Problem = std::pair<std::filesystem::path, std::string>;

// "path (error)" joined with ", ".
std::string format_problem_list(const std::vector<Problem>& problems);
std::string diagnostics_header(std::string_view client_label, std::string_view version);
void write_checked_section(std::string& out, const ConfigDiscovery& discovery, bool configured);
void write_problems_section(std::string& out, const std::vector<Problem>& problems);
std::string client_diagnostics_report(std::string_view client_label, std::string_view version,
                                      const ConfigDiscovery& discovery, bool configured);

// Logs what a client's check found when it differs from the last logged
// outcome of that client. `slot` is the client's own memory of it.
struct StatusSignatureSlot;
StatusSignatureSlot& claude_status_slot();
StatusSignatureSlot& codex_status_slot();
void log_client_status(StatusSignatureSlot& slot, std::string_view client_label, std::string_view version,
                       const ConfigDiscovery& discovery, const AiClientStatus& status);

}  // namespace orvane::commands::mcp
