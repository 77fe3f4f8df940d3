// The UCS auto-tagging commands.
#include "ucs_autotag.h"

#include <algorithm>

#include "base/logging.h"
#include "base/result.h"
#include "database/catalogue_attempts.h"
#include "database/held_database.h"
#include "database/libraries.h"
#include "domain_change_events/ucs_autotag_run.h"
#include "domain_library/scan_job.h"
#include "domain_mutation/node_gone.h"
#include "domain_mutation/ucs_autotag.h"
#include "domain_mutation/undo_history.h"
#include "search_index/state.h"
#include "scan/scan_coordinator.h"

namespace orvane::commands::tags {
namespace {

namespace dbs = infra::database;
namespace ce = domain::change_events;
namespace dm = domain::mutation;
using dbs::Connection;
using dbs::DbError;
using json::Json;

constexpr std::string_view kLog = "orvane::commands::ucs_autotag";
// Picks the metadata rows that name a real UCS value: blank values and those beginning with "#N/A"
// or "N/A" are left out. The target count in ucs_autotag_targets is built on it.
constexpr std::string_view kUcsCondition =
    "key = 'ucs' AND TRIM(value) <> '' AND value NOT LIKE '#N/A%' AND value NOT LIKE 'N/A%'";
constexpr std::string_view kBusy = "スキャン中のため自動タグ付けできません。完了を待ってください。";

// Saturates instead of wrapping: 4294967296 is sent as 4294967295, where a plain cast would give
// 0.
std::uint32_t held(std::uint64_t n) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, 0xFFFFFFFFull)); }

// Builds the one record shape that all phases share. library_count is fixed when the object is
// made, so callers pass only what changes; a field that has no meaning in a phase is sent as 0.
struct Progress {
  std::function<void(const Json&)> send;
  std::uint32_t library_count = 0;
  void operator()(const char* phase, std::size_t index, std::uint32_t library_id, std::uint64_t processed,
                  std::uint64_t total, std::uint64_t tagged) const {
    Json p = Json::object();
    p["phase"] = phase;
    p["libraryIndex"] = held(index);
    p["libraryCount"] = library_count;
    p["libraryId"] = library_id;
    p["processed"] = held(processed);
    p["total"] = held(total);
    p["taggedFiles"] = held(tagged);
    send(p);
  }
};

// The "error" key is present in both outcomes, null on success and text on failure.
// held_everywhere relies on this to tell a tagged library from a refused one.
Json library_result(std::uint32_t id, std::uint32_t tagged, std::uint32_t created, std::optional<std::string> error) {
  Json r = Json::object();
  r["libraryId"] = id;
  r["taggedFiles"] = tagged;
  r["createdTags"] = created;
  r["error"] = error ? Json(*error) : Json(nullptr);
  return r;
}

// No library tagged, each refused as held by another program: the run goes
// again once it lets go, waited for holding no library.
bool held_everywhere(const Json& results) {
  // all_of is true for an empty range, so without this test a run that reported no library would
  // count as held and be repeated.
  if (!results.is_array() || results.empty()) return false;
  // One entry with a null error, or with an error of another kind, makes this false. With one
  // library tagged and one held, the run is therefore not repeated and the held one stays in the
  // answer as an error.
  return std::all_of(results.begin(), results.end(), [](const Json& r) {
    return r.contains("error") && r["error"].is_string() && dbs::held_database_in(r["error"].get<std::string>());
  });
}

}  // namespace

// apply_ucs_autotag reads current() and does not reset anything itself, so resetting is a separate
// step for the caller.
Reply reset_ucs_autotag_cancel(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto cancel, ctx.args.state<UcsAutotagCancel>("cancel"));
  cancel->reset();
  return Json(nullptr);
}

Reply cancel_ucs_autotag(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto cancel, ctx.args.state<UcsAutotagCancel>("cancel"));
  cancel->cancel();
  return Json(nullptr);
}

Reply apply_ucs_autotag(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto ids, ctx.args.required<std::vector<std::uint32_t>>("libraryIds"));
  ORVANE_TRY_ASSIGN(auto channel, ctx.args.required<Json>("onProgress"));
  ORVANE_TRY_ASSIGN(auto cancel, ctx.args.state<UcsAutotagCancel>("cancel"));
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  ORVANE_TRY_ASSIGN(auto coordinator, ctx.args.state<infra::scan::ScanCoordinator>("coordinator"));
  (void)coordinator;  // required here; the run claims through it
  ORVANE_TRY_ASSIGN(auto index, ctx.args.state<search_index::SearchIndexState>("indexState"));
  ORVANE_TRY_ASSIGN(auto index_port, ctx.args.state<domain::library::ScanIndexPort>("indexPort"));
  // A library removed from another face meanwhile refuses the whole run, as
  // the assistant's does: nothing is tagged.
  for (std::uint32_t id : ids) ORVANE_TRY(dm::refuse_gone_node(*db, "library", id));
  // Read once, ahead of the attempts, so that a repeated attempt asks cancelled() about the same
  // run number.
  const std::uint64_t run = cancel->current();
  auto cancelled = [&] { return cancel->cancelled(run); };
  const auto app = ctx.app;
  const auto window = ctx.window_label;
  // App, window and channel are captured by value. Records go only to the calling window, and the
  // channel it passed as onProgress travels inside each one, because the event name alone does not
  // say which call it belongs to.
  Progress progress{[app, window, channel](const Json& record) {
                      Json payload = Json::object();
                      payload["channel"] = channel;
                      payload["payload"] = record;
                      (void)app.emit_to(window, "orvane://progress", payload);  // undelivered: ignored
                    },
                    held(ids.size())};
  // A missing undo history is no error: the run context needs an object to refer to, and
  // unused_history fills that place.
  auto undo = ctx.app.state().try_get<domain::mutation::UndoHistory>();
  domain::mutation::UndoHistory unused_history;  // the window's run leaves the undo step alone
  // Declared outside the attempt so that the last attempt's answer outlives it; each attempt
  // overwrites it whole.
  Result<Json, std::string> job = unexpected(std::string());
  dbs::run_in_attempts([&] {
    job = run_job("UCS 自動タグ付け", [&]() -> Result<Json, std::string> {
      // Made anew in each attempt; kept across attempts, the refusals of the earlier one would be
      // listed again beside the new entries.
      Json results = Json::array();
      domain::mutation::UcsAutotagContext run_ctx{*db, *index, undo ? *undo : unused_history,
                                                  ce::scan_claims(app), cancelled};
      // While rows are being worked through the tagged count is sent as 0; the real number follows
      // with "libraryDone".
      run_ctx.reporting.rows = [&](const dm::UcsRowProgress& rows) {
        progress("tagging", rows.index, rows.library_id, rows.processed, rows.total, 0);
      };
      run_ctx.reporting.library_done = [&](const dm::UcsLibraryReport& done) {
        // Both failure branches add a result entry but send no "libraryDone" record, so a listener
        // learns of a failed library from the final reply. A busy library gets the fixed scan
        // message, other failures their own detail.
        if (done.failure == dm::UcsLibraryFailure::Busy) {
          results.push_back(library_result(done.library_id, 0, 0, std::string(kBusy)));
          return;
        }
        if (done.failure != dm::UcsLibraryFailure::None) {
          results.push_back(library_result(done.library_id, 0, 0, done.detail));
          return;
        }
        results.push_back(library_result(done.library_id, done.tagged_files, done.created_tags, std::nullopt));
        progress("libraryDone", done.index, done.library_id, 0, 0, done.tagged_files);
      };
      auto run = dm::run_ucs_autotag(run_ctx, ids, dm::UcsJournalMode::Unrecorded);
      // A run in which no library could be tagged still answers library by library.
      if (!run) return results.empty() ? Result<Json, std::string>(unexpected(run.error().message)) : results;
      // Nothing changed, for instance when each file already had its tag, so the costly rebuild,
      // the event and the save are skipped. Both counts must be 0: a tag created without an
      // attachment still changes the tree.
      if (run->created_tags == 0 && run->new_attachments == 0) return results;
      progress("rebuilding", 0, 0, 0, 0, 0);
      // The rebuild comes before the broadcast, so that windows reloading on the event query the
      // new index and not the old one.
      if (auto rebuilt = index_port->rebuild_and_swap(); !rebuilt) {
        return unexpected("検索インデックス再構築に失敗: " + rebuilt.error());
      }
      // The tag tree changed: windows reload it, cached unions are stale.
      ce::broadcast_data_changed(app, {ce::DataDomain::Tags});
      // A failed save does not fail the command: the index in memory is already current, and only
      // the copy on disk lags behind.
      if (auto saved = index_port->save_all_libraries(); !saved) {
        logging::record(logging::Level::Warn, kLog, "UCS 自動タグ付け後の per-library save 失敗 (次回起動で binary load が古いまま)",
                        {{"error", saved.error()}});
      }
      return results;
    });
    // True asks for another attempt. A job that failed as a whole gives false and is returned as
    // it is.
    return job && held_everywhere(*job);
  });
  return job;
}

// Lists, for each library, how many files the UCS condition matches and how many there are in
// total. It is all or nothing: one library that cannot be read fails the whole reply, whereas a
// tagging run reports failures library by library.
Reply ucs_autotag_targets(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  auto list = dbs::load_library_list(*db);
  if (!list) return unexpected(list.error().display());
  Json out = Json::array();
  for (const auto& library : list->entries) {
    auto counts = dbs::db::with_library(*db, library.uuid, [](Connection& c) -> Result<std::pair<std::int64_t, std::int64_t>, DbError> {
      // DISTINCT counts a file once even if two of its metadata rows match. An aggregate without
      // GROUP BY yields exactly one row, 0 for an empty table, so the value is read right after
      // step() without asking whether a row came.
      ORVANE_TRY_ASSIGN(auto targets, c.prepare("SELECT COUNT(DISTINCT file_id) FROM lib.file_metadata WHERE " + std::string(kUcsCondition)));
      ORVANE_TRY(targets.step());
      ORVANE_TRY_ASSIGN(auto target_count, targets.get_i64(0));
      ORVANE_TRY_ASSIGN(auto files, c.prepare("SELECT COUNT(*) FROM lib.files"));
      ORVANE_TRY(files.step());
      ORVANE_TRY_ASSIGN(auto file_count, files.get_i64(0));
      return std::make_pair(target_count, file_count);
    });
    if (!counts) return unexpected(counts.error().display());
    Json t = Json::object();
    t["libraryId"] = library.id;
    t["name"] = library.display_name;
    t["targetCount"] = held(static_cast<std::uint64_t>(counts->first));
    t["totalCount"] = held(static_cast<std::uint64_t>(counts->second));
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace orvane::commands::tags
