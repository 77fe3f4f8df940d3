// The system collections as the assistant's tools read them.
#include "collection_system.h"

#include <algorithm>
#include <map>
#include <set>

#include "base/logging.h"
#include "base/result.h"
#include "database/files.h"
#include "domain_search/catalogue_db.h"
#include "tree_support_args.h"

namespace orvane::mcp_tools {

using infra::database::Connection;
using infra::database::DbError;

namespace {

// Turns a built-in list's name into an ordered vector of item keys, or into an error the assistant
// can show. The Scratch tab is read from a store held in the application state, while Checked and
// Play history come from the database. Checked takes the longest path: its entries are read from
// the core database, grouped by library, looked up in each library's catalogue and then filtered
// in their first order. A list that was read but is empty becomes an invalid-params refusal, so a
// successful result holds at least one item.
constexpr std::string_view kScratchUnavailable =
    "the Scratch tab is unavailable in this app session, so it cannot be addressed right now";
constexpr std::string_view kScratchEmpty =
    "the Scratch tab is empty — ask the user to drop the sounds they want to work with into it first";

// The caller gets only the fixed `message` under the internal error code. The underlying `error`
// text goes to the log and is not part of the reply.
mcp::McpError read_failure(std::string_view target, std::string_view log, std::string_view message,
                           const std::string& error) {
  logging::record(logging::Level::Warn, target, log, logging::Fields{{"error", error}});
  return mcp::McpError{mcp::kInternalError, std::string(message), std::nullopt};
}

// `key` is (library id, file id). The uuid travels with it because the library's catalogue is
// opened by uuid, not by the numeric id.
struct CheckedRow {
  domain::mutation::ItemKey key;
  std::string library_uuid;
};

// Newest check first; a sound whose library is gone is gone with it.
Result<std::vector<CheckedRow>, DbError> checked_rows(infra::database::Db& db) {
  return infra::database::db::with_core(db, [](Connection& c) -> Result<std::vector<CheckedRow>, DbError> {
    // The inner join is what drops entries whose library row is gone. Ordering by rowid after
    // `added_at` puts the later inserted row first when two checks share a time, so the order
    // stays stable between calls.
    ORVANE_TRY_ASSIGN(auto st, c.prepare("SELECT c.library_id, l.uuid, c.file_id FROM check_entries c JOIN libraries l ON "
                                     "l.id = c.library_id ORDER BY c.added_at DESC, c.rowid DESC"));
    std::vector<CheckedRow> rows;
    for (;;) {
      ORVANE_TRY_ASSIGN(bool more, st.step());
      if (!more) break;
      CheckedRow row;
      ORVANE_TRY_ASSIGN(row.key.first, st.get_u32(0));
      ORVANE_TRY_ASSIGN(row.library_uuid, st.get_text(1));
      ORVANE_TRY_ASSIGN(row.key.second, st.get_i64(2));
      rows.push_back(std::move(row));
    }
    return rows;
  });
}

// The ids among `ids` that the library's catalogue still holds.
Result<std::set<std::int64_t>, DbError> files_still_there(infra::database::Db& db, const std::string& library_uuid,
                                                          const std::vector<std::int64_t>& ids) {
  return infra::database::db::with_library(db, library_uuid, [&](Connection& c) -> Result<std::set<std::int64_t>, DbError> {
    std::set<std::int64_t> found;
    // The ids go out in batches, since one statement takes at most kMaxIdsPerStatement
    // placeholders. With a limit of 500, for example, 1200 ids would run as 500, 500 and 200.
    // Empty `ids` runs no statement and gives an empty set.
    for (std::size_t from = 0; from < ids.size(); from += domain::search::kMaxIdsPerStatement) {
      const std::size_t n = std::min(domain::search::kMaxIdsPerStatement, ids.size() - from);
      ORVANE_TRY_ASSIGN(auto st, c.prepare("SELECT id FROM lib.files WHERE id IN (" + domain::search::placeholders(n) + ")"));
      // Parameters are numbered from 1, while `i` counts from 0 within the batch.
      for (std::size_t i = 0; i < n; ++i) ORVANE_TRY(st.bind(static_cast<int>(i + 1), ids[from + i]));
      for (;;) {
        ORVANE_TRY_ASSIGN(bool more, st.step());
        if (!more) break;
        ORVANE_TRY_ASSIGN(auto id, st.get_i64(0));
        found.insert(id);
      }
    }
    return found;
  });
}

// Checked as it stands now: a check whose file a scan has since removed
// from its library, or whose library's catalogue is gone, is not listed.
Result<std::vector<domain::mutation::ItemKey>, DbError> checked_keys(infra::database::Db& db) {
  ORVANE_TRY_ASSIGN(auto rows, checked_rows(db));
  // Grouping by uuid means each library is opened once, however many of its sounds are checked.
  std::map<std::string, std::vector<std::int64_t>> asked;
  for (const auto& row : rows) asked[row.library_uuid].push_back(row.key.second);
  std::map<std::string, std::set<std::int64_t>> present;
  for (const auto& entry : asked) {
    auto found = files_still_there(db, entry.first, entry.second);
    // A missing library counts as holding none of its files, so its checks drop out and the rest
    // of the list survives. Another kind of database error fails the whole read, because a
    // shortened list would look complete.
    if (!found && found.error().kind() != infra::database::DbErrorKind::LibraryMissing) return unexpected(found.error());
    present[entry.first] = found ? std::move(*found) : std::set<std::int64_t>{};
  }
  std::vector<domain::mutation::ItemKey> keys;
  // Walks `rows` again rather than the maps, which are sorted by uuid and would lose the
  // newest-first order. With checks A1, B7, A2 and only B7 gone from its catalogue, the result is
  // A1, A2.
  for (const auto& row : rows)
    if (present[row.library_uuid].count(row.key.second) > 0) keys.push_back(row.key);
  return keys;
}

}  // namespace

std::optional<SystemCollection> system_collection_from_name(std::string_view raw) {
  std::string name = trim_text(raw);
  // Only A to Z are lowered, by hand, so the result does not depend on the locale and other bytes
  // pass unchanged. "History" becomes "history" and matches; an unknown name gives nullopt.
  for (auto& ch : name) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
  if (name == "scratch") return SystemCollection::Scratch;
  if (name == "check") return SystemCollection::Check;
  if (name == "history") return SystemCollection::History;
  return std::nullopt;
}

std::string_view system_collection_name(SystemCollection which) {
  switch (which) {
    case SystemCollection::Scratch:
      return "scratch";
    case SystemCollection::Check:
      return "check";
    // History leaves the switch and takes the final return, which also gives the function a value
    // on every path.
    case SystemCollection::History:
      break;
  }
  return "history";
}

// A missing store and an empty tab are invalid params the user can act on; a failed read is an
// internal error. The store is tested first because the read dereferences it.
Result<std::vector<domain::scratch::ScratchItem>, mcp::McpError> read_system_collection_items(
    const shell::AppHandle& app, std::string_view failure_log) {
  auto store = app.state().try_get<domain::scratch::ScratchStore>();
  if (!store) return unexpected(mcp::invalid_params(std::string(kScratchUnavailable)));
  auto items = domain::scratch::list_scratch_items(*store);
  if (!items) {
    return unexpected(read_failure("orvane::scratch", failure_log, "failed to read the Scratch tab",
                                   items.error().display()));
  }
  if (items->empty()) return unexpected(mcp::invalid_params(std::string(kScratchEmpty)));
  return std::move(*items);
}

Result<std::vector<domain::mutation::ItemKey>, mcp::McpError> resolve_system_collection(
    const shell::AppHandle& app, infra::database::Db& db, SystemCollection which) {
  std::vector<domain::mutation::ItemKey> keys;
  if (which == SystemCollection::Scratch) {
    auto items = read_system_collection_items(app);
    ORVANE_TRY(items);
    // Scratch items have no library, so the first half of the key is 0 and the second is the item
    // id. Code that takes these keys must not look that 0 up as an ordinary library.
    for (const auto& item : *items) keys.emplace_back(0u, item.id);
    return keys;
  }
  if (which == SystemCollection::Check) {
    auto read = checked_keys(db);
    if (!read) {
      return unexpected(read_failure("orvane::mcp::system_collection", "MCP: チェック済み一覧の取得に失敗",
                                     "failed to read Checked", read.error().display()));
    }
    if (read->empty()) {
      return unexpected(mcp::invalid_params(
          "Checked is empty — ask the user to check the sounds they want to work with in the app first"));
    }
    return std::vector<domain::mutation::ItemKey>(read->begin(), read->end());
  }
  // Reached for History only, as both other values have returned by now.
  auto read = infra::database::load_history_played_keys(db);
  if (!read) {
    return unexpected(read_failure("orvane::mcp::system_collection", "MCP: 再生履歴一覧の取得に失敗",
                                   "failed to read Play history", read.error().display()));
  }
  if (read->empty()) {
    return unexpected(mcp::invalid_params("Play history is empty — nothing has been played in the app yet"));
  }
  return std::vector<domain::mutation::ItemKey>(read->begin(), read->end());
}

}  // namespace orvane::mcp_tools
