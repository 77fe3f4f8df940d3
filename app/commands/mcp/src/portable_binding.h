#pragma once
// The portable edition's AI integration is bound to one machine and user: at
// every start the bound identifier is compared with the current one; a changed
// environment switches the integration off (and tells the window once the
// splash closes), an unchanged one repairs the bridge copy. The same start-up
// check removes registrations whose bridge is gone, in both editions.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace orvane::infra::database {
class Db;
}

namespace orvane::commands::mcp {

// The machine id (the first readable of `id_files`, trimmed) and "/" and the uid.
std::optional<std::string> machine_identifier_from(const std::vector<std::filesystem::path>& id_files, unsigned uid);
// /etc/machine-id, else /var/lib/dbus/machine-id, with this process's user.
std::optional<std::string> machine_identifier();
void set_machine_id_files_for_tests(std::vector<std::filesystem::path> files);

Result<std::optional<std::string>, std::string> load_bound_machine_id(infra::database::Db& db);
// Stores the current identifier; none to store is success.
Result<void, std::string> bind_machine_id(infra::database::Db& db);
void forget_machine_id(infra::database::Db& db);
Result<void, std::string> store_ai_integration_enabled(infra::database::Db& db, bool on);

enum class RepairOutcome { NotApplicable, Healthy, Restored, Failed, Cleared };
std::string_view repair_outcome_name(RepairOutcome outcome);
RepairOutcome self_repair_bridge();

// Runs on the set-up thread before the switch decides whether MCP serving starts;
// a notice for the window is left for the start-up hand-off.
void portable_ai_startup_check(infra::database::Db& db);

}  // namespace orvane::commands::mcp
