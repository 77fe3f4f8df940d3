/*
 * Switches a library's watch flag as a single journalled mutation that can be undone. It reads the
 * current flag, returns early when nothing would change, checks the folder when enabling, journals
 * the record and only then writes the flag. The closing call gets the history, the record and a
 * callback that puts the old flag back.
 */
#include "domain_mutation/watch_switch.h"

#include "base/logging.h"
#include "base/result.h"
#include "database/libraries.h"
#include "domain_library/library_settings.h"
#include "domain_mutation/restore_primitives.h"
#include "domain_mutation/single_mutation.h"

namespace orvane::domain::mutation {

using infra::database::Connection;
namespace db = infra::database::db;

namespace {

constexpr std::string_view kFailed = "failed to set watch";
constexpr std::string_view kUnreachable =
    "watch-root-unavailable: the library folder is not reachable. This can be TEMPORARY (network/external drive "
    "disconnected - reconnect it and try again) or PERMANENT (the folder was moved, renamed or deleted - reconnecting "
    "will not help; the user must restore the path or re-register the library in the app). The server cannot tell "
    "which - present both possibilities, and do not suggest an app restart (restarting fixes neither case)";

}  // namespace

Result<void, MutError> set_watch_journaled(infra::database::Db& database, UndoHistory& history,
                                           std::uint32_t library_id, bool enabled) {
  auto row = db::with_core(database, [&](Connection& c) -> Result<std::pair<std::string, bool>, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT uuid, watch_enabled FROM libraries WHERE id = ?1"));
    ORVANE_TRY(stmt.bind(1, std::int64_t{library_id}));
    ORVANE_TRY_ASSIGN(bool found, stmt.step());
    // An unknown id travels as a database error, so the caller sees an internal error and not a
    // NotFound.
    if (!found) return unexpected(DbError::other("library not found: " + std::to_string(library_id)));
    ORVANE_TRY_ASSIGN(auto uuid, stmt.get_text(0));
    ORVANE_TRY_ASSIGN(bool on, stmt.get_bool(1));
    return std::pair{std::move(uuid), on};
  });
  if (!row) return unexpected(mut_internal_error(kFailed, row.error()));
  const auto& [uuid, current] = *row;
  // Comes before the folder check, so enabling a watch that is already on succeeds even when the
  // folder is away, and no record is journalled.
  if (current == enabled) return {};
  // Switching off skips the check, so a watch can still be disabled after its folder has gone.
  if (enabled) {
    auto directory = library::watch_root_is_directory(database, library_id);
    if (!directory) return unexpected(mut_internal_error(kFailed, directory.error()));
    if (!*directory) {
      return unexpected(MutError{MutErrorKind::Unavailable, kUnreachable, std::nullopt});
    }
  }
  // The record names the library by uuid, not by id, and holds the flag before and after:
  // switching on gives false, then true.
  const OpRecord record = WatchSet{uuid, current, enabled};
  auto session = begin_single_mutation(database, record);
  ORVANE_TRY(session);
  if (auto written = infra::database::set_library_watch_enabled(database, library_id, enabled); !written) {
    // The flag was not written, so the journalled record must not stay behind as if it had been.
    clear_journal_after_failure(database, *session);
    logging::record(logging::Level::Warn, "orvane::domain::mutation::node", "変更系: watch_set の適用に失敗",
                    {{"error", written.error().display()}});
    return unexpected(mut_internal_error(kFailed, written.error().display()));
  }
  // Plain locals for the lambda to capture; structured bindings cannot be captured before C++20.
  const std::string library_uuid = uuid;
  const bool before = current;
  return finish_single_mutation(database, std::move(*session), history, record, [&]() -> Result<void, std::string> {
    auto back = restore_watch_enabled(database, library_uuid, enabled, before);
    if (!back) return unexpected(back.error().display());
    return {};
  });
}

}  // namespace orvane::domain::mutation
