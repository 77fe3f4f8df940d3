// The refusals of the listing verbs.
#include "cli_verbs/listing_errors.h"

#include "base/logging.h"
#include "cli/ready_errors.h"
#include "cli_tree/tree_rules.h"

namespace orvane::cli_verbs {

// Gives listing verbs their errors: require_db before a read when the app holds no database yet,
// read_failure_error after a read has failed.
cli::CmdError app_not_started_reply() {
  return cli::app_not_ready_reply().with_hint("wait until the app has started, then retry");
}

Result<std::shared_ptr<infra::database::Db>, cli::CmdError> require_db(const shell::AppHandle& app) {
  auto db = app.state().try_get<infra::database::Db>();
  if (!db) return unexpected(app_not_started_reply());
  // The shared pointer keeps the database alive for as long as the caller holds it.
  return db;
}

cli::CmdError read_failure_error(std::string_view what, const std::string& error) {
  logging::record(logging::Level::Warn, "orvane::cli", "CLI: 構造の読み取りに失敗しました",
                  {{"what", std::string(what)}, {"error", error}});
  // Damage is tested first, because the general "internal" answer below would hide it.
  if (auto damaged = cli::tree::damaged_database_error(what, error)) return *damaged;
  return cli::CmdError::make("internal", "could not read " + std::string(what) + ": " + error);
}

}  // namespace orvane::cli_verbs
