// The UCS auto-tagging plan of update libraries and the reply of its run.
#include "cli_plans/ucs_autotag_plan.h"

#include <algorithm>
#include <map>
#include <set>

#include "base/result.h"
#include "cli_tree/tree_refs.h"
#include "cli_tree/tree_rules.h"
#include "database/libraries.h"
#include "database/tags.h"
#include "domain_mutation/ucs_autotag.h"
#include "domain_search/catalogue_db.h"

namespace orvane::cli::plans {
namespace {

namespace dbs = infra::database;
using dbs::Connection;
using dbs::DbError;

// Added to the warnings when the planned attachments exceed kAutotagUndoLimit. The figure in the
// text is typed out, not built from that constant, so the two have to be changed together.
constexpr std::string_view kTooManyForUndo =
    "this change cannot be undone (too many tags to record: one Undo step holds at most 100000); the previous change can "
    "no longer be undone either";
// Goes into the reply's warnings whenever the rebuild failed, and doubles as the error message
// when no library failed.
constexpr std::string_view kIndexNotRebuilt =
    "the tags were applied, but the search index could not be rebuilt, so searches may not show them yet; re-scan the "
    "library in the app";

// Adds without wrapping round. UINT64_MAX - b cannot underflow, so the test itself cannot
// overflow: with a = UINT64_MAX - 1 and b = 3, a is greater than UINT64_MAX - 3 and the sum stays
// at UINT64_MAX.
std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

using Path = std::vector<std::string>;

// Each distinct path's tag, looked up level by level under one hold of the
// core database; none when some level does not exist yet.
Result<std::map<Path, std::optional<std::uint32_t>>, DbError> existing_tags(dbs::Db& db, const std::set<Path>& paths) {
  return dbs::db::with_core(db, [&](Connection& c) -> Result<std::map<Path, std::optional<std::uint32_t>>, DbError> {
    // IS rather than = because a top-level tag has a NULL parent, and in SQL NULL = NULL is not
    // true. One prepared statement thus serves the top level and the levels below it.
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT id FROM tags WHERE parent_id IS ?1 AND name = ?2"));
    std::map<Path, std::optional<std::uint32_t>> out;
    for (const auto& path : paths) {
      // Starts empty for each path, so that the first name is looked up among the top-level tags.
      std::optional<std::uint32_t> parent;
      bool found = true;
      for (const auto& name : path) {
        // SQLite does not accept new bindings on a statement that has been stepped and not reset,
        // so this comes before the binds.
        stmt.reset();
        if (parent) {
          ORVANE_TRY(stmt.bind(1, std::int64_t{*parent}));
        } else {
          ORVANE_TRY(stmt.bind_null(1));
        }
        ORVANE_TRY(stmt.bind(2, std::string_view(name)));
        ORVANE_TRY_ASSIGN(bool row, stmt.step());
        // Nothing can lie below a missing level, so the walk stops. The flag is needed because
        // parent still holds the last ancestor found: for A/B with A as tag 4 and no B, parent is
        // 4, yet the answer must be none.
        if (!row) {
          found = false;
          break;
        }
        ORVANE_TRY_ASSIGN(auto id, stmt.get_u32(0));
        parent = id;
      }
      // Every path asked for gets an entry, even when it has no tag, and count_attachments relies
      // on that when it looks paths up.
      out[path] = found ? parent : std::nullopt;
    }
    return out;
  });
}

// Reads all (file, tag) pairs of one library into a set, so that count_attachments can test each
// pair in memory instead of running a query per file.
Result<std::set<std::pair<std::int64_t, std::uint32_t>>, DbError> attachments(dbs::Db& db, const std::string& uuid) {
  return dbs::db::with_library(db, uuid, [](Connection& c) -> Result<std::set<std::pair<std::int64_t, std::uint32_t>>, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT file_id, tag_id FROM lib.file_tags"));
    std::set<std::pair<std::int64_t, std::uint32_t>> out;
    for (;;) {
      ORVANE_TRY_ASSIGN(bool row, stmt.step());
      if (!row) break;
      ORVANE_TRY_ASSIGN(auto file, stmt.get_i64(0));
      ORVANE_TRY_ASSIGN(auto tag, stmt.get_u32(1));
      out.emplace(file, tag);
    }
    return out;
  });
}

// The attachments one library's tagging would make.
Result<std::uint64_t, DbError> count_attachments(dbs::Db& db, const std::string& uuid) {
  // Gives file and value pairs; a read that fails here or below ends the count with its error,
  // never with a partial number.
  ORVANE_TRY_ASSIGN(auto rows, domain::mutation::read_usable_ucs_values(db, uuid));
  // Paths as the tagging itself makes them, so the count predicts its tags.
  std::set<std::pair<std::int64_t, Path>> pairs;
  // Kept apart from the pairs so that a path shared by many files is looked up once.
  std::set<Path> paths;
  for (const auto& [file, value] : rows) {
    // A value that yields no path stands for no tag and is not counted. The path is copied into
    // paths before it is moved into pairs; the other order would insert a moved-from path.
    auto path = dbs::ucs_value_tag_path(value);
    if (path.empty()) continue;
    paths.insert(path);
    pairs.emplace(file, std::move(path));
  }
  ORVANE_TRY_ASSIGN(auto tags, existing_tags(db, paths));
  ORVANE_TRY_ASSIGN(auto held, attachments(db, uuid));
  std::uint64_t count = 0;
  for (const auto& [file, path] : pairs) {
    const auto& tag = tags[path];
    // A tag that does not exist yet cannot be on any file, so its pair counts as new. If files 1
    // and 2 share a path whose tag is 7 and held contains (1, 7), the count is 1.
    if (!tag || !held.count({file, *tag})) ++count;
  }
  return count;
}

CmdError read_error(const DbError& error) { return tree::tree_change_error(error); }

}  // namespace

// Turns the references into library ids, counts what tagging each library would add, and builds
// the reply from the totals. Any reference or read that fails ends the whole plan with an error.
// The dry_run flag changes nothing but the reply built by tree_result_json.
Result<UcsAutotagPlan, CmdError> plan_ucs_autotag(dbs::Db& db, const std::vector<std::string>& refs, bool dry_run) {
  if (refs.empty())
    return unexpected(CmdError::make("badArgs", "give the libraries to tag (library:<name>, library:#<id> or libfolder:<name>)"));
  auto list = dbs::load_library_list(db);
  if (!list) return unexpected(tree::tree_read_error(list.error().display()));
  std::vector<std::uint32_t> ids;
  // Keeps the order in which libraries were first named and drops repeats. A library given by id
  // and again through its folder would otherwise have its sounds and attachments added twice.
  auto select = [&ids](std::uint32_t id) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  };
  for (const auto& ref : refs) {
    auto node = tree::resolve_tree_ref(db, ref);
    ORVANE_TRY(node);
    if (node->kind == tree::RefKind::Library) {
      select(node->id);
    } else if (node->kind == tree::RefKind::LibFolder) {
      // Two layers to unwrap: the outer one is a failed read and ends the plan, the inner one is
      // an absent list, which selects nothing.
      auto inside = domain::search::organizing_folder_scope_ids(db, node->id);
      if (!inside) return unexpected(read_error(inside.error()));
      if (*inside)
        for (auto id : **inside) select(id);
    } else {
      return unexpected(tree::wrong_kind_error("update libraries --autotag-ucs",
                                               "libraries (library:\u2026) or library folders (libfolder:\u2026)",
                                               tree::kind_word(node->kind)));
    }
  }

  UcsAutotagPlan plan;
  for (auto id : ids) {
    AutotagLibrary library;
    auto entry = std::find_if(list->entries.begin(), list->entries.end(), [&](const auto& e) { return e.id == id; });
    auto broken = std::find_if(list->unavailable.begin(), list->unavailable.end(), [&](const auto& e) { return e.id == id; });
    if (entry != list->entries.end()) {
      library = {id, entry->uuid, entry->display_name};
    } else if (broken != list->unavailable.end()) {
      // Counted like the others: its catalogue cannot be read, which is the answer.
      library = {id, broken->uuid, broken->display_name};
    } else {
      // An id that is in neither part of the list is left out of the plan and its totals, without
      // an error.
      continue;
    }
    auto ucs = domain::mutation::count_ucs_files(db, id);
    if (!ucs) return unexpected(read_error(ucs.error()));
    plan.ucs_sounds = add_sat(plan.ucs_sounds, ucs->first);
    auto attach = count_attachments(db, library.uuid);
    if (!attach) return unexpected(read_error(attach.error()));
    plan.attached = add_sat(plan.attached, *attach);
    // Moved last, since count_attachments above still needs the uuid.
    plan.libraries.push_back(std::move(library));
  }

  SortedJson libraries = SortedJson::array();
  for (const auto& l : plan.libraries) libraries.push_back({{"id", l.id}, {"uuid", l.uuid}, {"name", l.name}});
  plan.result = tree::tree_result_json(plan.libraries.size(), plan.attached, {}, dry_run);
  plan.result["unchanged"] = 0;
  plan.result["libraries"] = std::move(libraries);
  plan.result["ucs_sounds"] = plan.ucs_sounds;
  plan.result["attached"] = plan.attached;
  // Strictly greater: a plan of exactly kAutotagUndoLimit attachments carries no warning.
  if (plan.attached > kAutotagUndoLimit) plan.result["warnings"] = SortedJson::array({kTooManyForUndo});
  return plan;
}

// Writes attach as 0 from 2^32 upwards, so 5000000000 planned attachments are logged as attach=0,
// while the plan's reply keeps the full number.
std::string autotag_plan_log_line(const UcsAutotagPlan& plan) {
  return "libraries=" + std::to_string(plan.libraries.size()) + " ucs_sounds=" + std::to_string(plan.ucs_sounds) +
         " attach=" + std::to_string(plan.attached < (1ULL << 32) ? plan.attached : 0);
}

// Combines the plan's names and sound count with what the run reports. The result is filled in
// even when an error is set, so the caller can show what was done next to what failed.
AutotagReply autotag_run_reply(const UcsAutotagPlan& plan, const domain::mutation::UcsAutotagOutcome& outcome,
                               bool index_rebuild_failed) {
  AutotagReply out;
  SortedJson failed = SortedJson::array();
  SortedJson failed_libraries = SortedJson::array();
  for (const auto& failure : outcome.failed_libraries) {
    const std::uint32_t id = failure.first;
    const std::string& reason = failure.second;
    auto target = std::find_if(plan.libraries.begin(), plan.libraries.end(), [&](const auto& l) { return l.id == id; });
    // Each failure is reported twice: here by id, name and reason, and in failed by reference and
    // code. A library the plan does not know gets an empty name.
    failed_libraries.push_back({{"id", id}, {"name", target == plan.libraries.end() ? "" : target->name}, {"reason", reason}});
    // Held libraries are a marked part of the failures; the mark turns the code from internal into
    // busy.
    const bool held = std::find(outcome.held_libraries.begin(), outcome.held_libraries.end(), id) != outcome.held_libraries.end();
    failed.push_back({{"ref", "library:#" + std::to_string(id)}, {"code", held ? "busy" : "internal"}, {"message", reason}});
  }
  SortedJson libraries = SortedJson::array();
  for (const auto& l : plan.libraries) libraries.push_back({{"id", l.id}, {"uuid", l.uuid}, {"name", l.name}});
  // Counts what the run really attached, not the plan's forecast.
  out.result = tree::tree_result_json(plan.libraries.size(), outcome.new_attachments, {}, false);
  out.result["unchanged"] = 0;
  out.result["failed"] = std::move(failed);
  out.result["libraries"] = std::move(libraries);
  out.result["ucs_sounds"] = plan.ucs_sounds;
  out.result["created_tags"] = outcome.created_tags;
  out.result["attached"] = outcome.new_attachments;
  out.result["tagged_files"] = outcome.tagged_files;
  out.result["failed_libraries"] = std::move(failed_libraries);
  out.result["cancelled"] = outcome.cancelled;
  // Both conditions matter: the forecast decides whether the change was too large to record, and a
  // run that attached nothing has no change to warn about.
  if (plan.attached > kAutotagUndoLimit && outcome.new_attachments > 0)
    out.result["warnings"] = SortedJson::array({kTooManyForUndo});
  if (!outcome.failed_libraries.empty()) {
    // What to do about each cause among the failures, the held files' first.
    const bool some_held = !outcome.held_libraries.empty();
    // Comparing sizes is enough as long as each held library is also listed among the failed ones.
    const bool all_held = outcome.held_libraries.size() == outcome.failed_libraries.size();
    std::string hint = some_held ? "wait until the other program has finished with Orvane's data folder" : "";
    // With three failures of which one is held, both pieces of advice are given, joined by a
    // semicolon; if all are held, just the first is.
    if (!all_held) hint += std::string(some_held ? "; " : "") + "if a scan or export is running, wait for it to finish";
    out.error = CmdError::make("partial", std::to_string(outcome.failed_libraries.size()) + " of " +
                                              std::to_string(plan.libraries.size()) +
                                              " libraries could not be tagged (see failed_libraries); the others were tagged")
                    .with_hint(hint + " and run the command again for those libraries");
  }
  if (index_rebuild_failed) {
    // Reading a missing key through [] creates a null value, which is not an array. An undo
    // warning set above is kept, and the new one goes after it.
    if (!out.result["warnings"].is_array()) out.result["warnings"] = SortedJson::array();
    out.result["warnings"].push_back(kIndexNotRebuilt);
    // A partial failure keeps its own error and hint; the index message is then found in the
    // warnings alone.
    if (!out.error) out.error = CmdError::make("internal", std::string(kIndexNotRebuilt)).with_hint("see the app's log for the reason");
  }
  return out;
}

}  // namespace orvane::cli::plans
